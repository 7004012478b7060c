// Functions that fold every number of their arguments: PRODUCT, SUMSQ, GCD, LCM, MULTINOMIAL,
// SERIESSUM, PERCENTOF, MAX and MIN.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using math::walk_range;

// Each function evaluates its arguments in order and folds the numbers into a running value, and
// the first error found ends the work. Callbacks signal this with an optional value: nullopt means
// go on, anything else is returned as the result. GCD and LCM share integer_fold, which feeds an
// IntegerFold, while MAX and MIN share fold_extreme, which receives the comparison as a function
// pointer. PERCENTOF leaves its adding to fn_sum. What counts as a number depends on where it
// stands: a text or boolean written in the call may be treated differently from one in a cell or
// array.
CalcValue error_in_array(ErrorKind kind, CellReferenceIndex cell) { return CalcValue::error(kind, "Error in array", cell); }

// The running integer of GCD or LCM, fed one value at a time.
struct IntegerFold {
  const char* name;
  bool lcm;
  // Tells a fold that has received nothing from one whose value is really 0.
  bool seen = false;
  // Stays at or below 2^53, so the final conversion to double is exact.
  std::uint64_t value = 0;

  // Returns nullopt to continue, or the error that must end the whole function. For LCM, feeding 4
  // and then 6 gives gcd 2, factor 4 / 2 = 2 and value 2 * 6 = 12.
  std::optional<CalcValue> feed(double x, CellReferenceIndex cell) {
    // Must come first: NaN would pass both comparisons below, and casting it to an integer is
    // undefined.
    if (!std::isfinite(x)) return CalcValue::error(ErrorKind::VALUE, std::string("Non-finite number in ") + name, cell);
    // The sign is tested before truncation, so -0.5 is refused instead of turning into 0.
    if (x < 0) return CalcValue::error(ErrorKind::NUM, std::string(name) + " only accepts non-negative integers", cell);
    const double whole = std::trunc(x);
    // The limit is 2^53 - 1. It is tested on the truncated value, so 4.9 simply counts as 4.
    if (whole > 9007199254740991.0) return CalcValue::error(ErrorKind::NUM, "Argument too large", cell);
    const auto n = static_cast<std::uint64_t>(whole);
    // The first value is taken as it is. Combining it with the initial 0 would make every LCM 0.
    if (!seen) {
      value = n;
      seen = true;
      return std::nullopt;
    }
    if (!lcm) {
      value = gcd(value, n);
      return std::nullopt;
    }
    // Zero is handled apart because gcd(0, 0) is 0 and the limit test divides by n; both would be
    // divisions by zero. Once the LCM is 0 it stays 0, though later values are still validated.
    if (value == 0 || n == 0) {
      value = 0;
      return std::nullopt;
    }
    // Dividing before multiplying keeps the numbers small: the plain product of two values near
    // 2^53 would not fit in 64 bits. The division leaves no remainder, since the gcd divides
    // value.
    const std::uint64_t factor = value / gcd(value, n);
    // The product is above 2^53 exactly when the factor is above 2^53 / n.
    if (factor > (std::uint64_t{1} << 53) / n)
      return CalcValue::error(ErrorKind::NUM, std::string(name) + " result too large", cell);
    value = factor * n;
    return std::nullopt;
  }

  // Euclid's algorithm. For 12 and 18 the pair goes (18, 12), (12, 6), (6, 0) and the result is 6.
  // If one side is 0 the other is returned, so a 0 never changes a running GCD.
  static std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
      const std::uint64_t r = a % b;
      a = b;
      b = r;
    }
    return a;
  }
};

// Evaluates each argument and feeds its numbers to one fold that lives across all arguments.
// Booleans are refused wherever they stand, unlike in MULTINOMIAL's neighbours SERIESSUM and MAX,
// which accept some.
CalcValue integer_fold(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool lcm) {
  IntegerFold fold{lcm ? "LCM" : "GCD", lcm};
  const CalcValue boolean_error =
      CalcValue::error(ErrorKind::VALUE, std::string("Booleans not allowed in ") + fold.name, cell);
  const CalcValue non_numeric = CalcValue::error(ErrorKind::VALUE, "Non-numeric string", cell);
  for (const FormulaNode& argument : arguments) {
    CalcValue value = evaluate(model, argument, cell);
    if (value.is<CalcValue::Error>()) return value;
    if (value.is<CalcValue::EmptyArg>()) return CalcValue::error(ErrorKind::NA, "Empty argument", cell);
    if (value.is<CalcValue::Boolean>()) return boolean_error;
    // An argument that itself evaluates to an empty cell adds nothing, whereas a blank inside a
    // range is fed as 0 below. The difference matters for LCM, where a single 0 makes the result
    // 0.
    if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::Lambda>()) continue;
    if (const auto* range = value.get_if<CalcValue::Range>()) {
      const std::optional<CalcValue> stop =
          walk_range(model, *range, cell, true, [&](const CalcValue& item) -> std::optional<CalcValue> {
            if (const auto* number = item.get_if<CalcValue::Number>()) return fold.feed(number->value, cell);
            if (item.is<CalcValue::EmptyCell>()) return fold.feed(0, cell);
            if (item.is<CalcValue::Boolean>()) return boolean_error;
            if (item.is<CalcValue::Error>()) return item;
            if (item.is<CalcValue::String>()) {
              // Text in a cell counts if it reads as a number. Otherwise the conversion's own
              // error is replaced by the common non-numeric one.
              const Arg<double> read = value_to_number(model, item, cell);
              if (!read) return non_numeric;
              return fold.feed(*read, cell);
            }
            return std::nullopt;
          });
      if (stop) return *stop;
      continue;
    }
    if (const auto* array = value.get_if<CalcValue::Array>()) {
      for (const auto& row : array->rows) {
        for (const ArrayElement& element : row) {
          std::optional<CalcValue> stop;
          // The cases follow the order of the element variant: 0 boolean, 1 number, 2 text, 3
          // error. Any other index is a blank and is fed as 0. Reordering the variant would
          // silently break this switch.
          switch (element.data.index()) {
            case 0: return boolean_error;
            case 1: stop = fold.feed(std::get<double>(element.data), cell); break;
            case 2: {
              const Arg<double> read = value_to_number(model, CalcValue::string(std::get<std::string>(element.data)), cell);
              if (!read) return non_numeric;
              stop = fold.feed(*read, cell);
              break;
            }
            case 3: return error_in_array(std::get<ErrorKind>(element.data), cell);
            default: stop = fold.feed(0, cell); break;
          }
          if (stop) return *stop;
        }
      }
      continue;
    }
    // For a value written directly in the call, the conversion's own error is returned, not the
    // shared non-numeric one.
    const Arg<double> number = value_to_number(model, std::move(value), cell);
    if (!number) return number.error();
    if (std::optional<CalcValue> stop = fold.feed(*number, cell)) return *stop;
  }
  // Reached without a value when, for example, every argument was an empty cell and was skipped.
  if (!fold.seen) return CalcValue::error(ErrorKind::VALUE, "No valid numbers found", cell);
  return CalcValue::number(static_cast<double>(fold.value));
}

// The number of ways to choose k of n as a whole number (the shorter side of the product).
double choose(double n, double k) {
  // C(n, k) equals C(n, n - k), so C(10, 8) is computed as C(10, 2): 10 / 1 = 10, then 10 * 9 / 2
  // = 45. With k at most half of n every factor is above 1, so the running product does not
  // overflow before the result would.
  if (k > n - k) k = n - k;
  double product = 1;
  for (double i = 0; i < k && std::isfinite(product); ++i) product *= (n - i) / (i + 1);
  // The quotients may be fractions, such as 9 / 2, so rounding removes the small error they can
  // leave.
  return std::round(product);
}

// NaN-ignoring maximum and minimum.
double fold_max(double v, double accumulator) { return std::fmax(v, accumulator); }
double fold_min(double v, double accumulator) { return std::fmin(v, accumulator); }

}  // namespace

CalcValue fn_product(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double product = 1;
  // Separates a product of nothing from a real product of 1: if no number is found, the result is
  // 0.
  bool any = false;
  for (const FormulaNode& argument : arguments) {
    CalcValue value = math::evaluate_as_range(model, argument, cell);
    if (const auto* range = value.get_if<CalcValue::Range>()) {
      const std::optional<CalcValue> stop =
          walk_range(model, *range, cell, false, [&](const CalcValue& item) -> std::optional<CalcValue> {
            if (const auto* number = item.get_if<CalcValue::Number>()) {
              product *= number->value;
              any = true;
            } else if (item.is<CalcValue::Error>()) {
              return item;
            }
            return std::nullopt;
          });
      if (stop) return *stop;
      continue;
    }
    if (value.is<CalcValue::Error>()) return value;
    // Outside a range the value must convert to a number, so a text written in the call that does
    // not convert ends the function with an error.
    const Arg<double> number = value_to_number(model, std::move(value), cell);
    if (!number) return number.error();
    product *= *number;
    any = true;
  }
  return math::finite_number(any ? product : 0, cell);
}

// Adds squares according to the kind of each argument; kinds without a branch, such as an omitted
// argument, add nothing. SUMSQ(3, "4") gives 9 + 16 = 25.
CalcValue fn_sumsq(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double total = 0;
  for (const FormulaNode& argument : arguments) {
    // A reference to one cell is read as a range (its text skipped); a text or a logical written
    // in the call counts as its number.
    CalcValue value = math::evaluate_as_range(model, argument, cell);
    if (const auto* number = value.get_if<CalcValue::Number>()) {
      total += number->value * number->value;
    } else if (value.is<CalcValue::String>() || value.is<CalcValue::Boolean>()) {
      const Arg<double> read = value_to_number(model, std::move(value), cell);
      if (!read) return read.error();
      total += *read * *read;
    } else if (value.is<CalcValue::Error>()) {
      return value;
    } else if (const auto* range = value.get_if<CalcValue::Range>()) {
      const std::optional<CalcValue> stop =
          walk_range(model, *range, cell, false, [&](const CalcValue& item) -> std::optional<CalcValue> {
            if (const auto* n = item.get_if<CalcValue::Number>()) total += n->value * n->value;
            else if (item.is<CalcValue::Error>()) return item;
            return std::nullopt;
          });
      if (stop) return *stop;
    } else if (const auto* array = value.get_if<CalcValue::Array>()) {
      // Texts and booleans inside an array are skipped, although the same values written directly
      // as arguments would count.
      for (const auto& row : array->rows) {
        for (const ArrayElement& element : row) {
          if (element.is_number()) {
            const double x = std::get<double>(element.data);
            total += x * x;
          } else if (element.is_error()) {
            return error_in_array(std::get<ErrorKind>(element.data), cell);
          }
        }
      }
    }
  }
  return math::finite_number(total, cell);
}

CalcValue fn_gcd(Model& m, const NodeList& a, CellReferenceIndex c) { return integer_fold(m, a, c, false); }
CalcValue fn_lcm(Model& m, const NodeList& a, CellReferenceIndex c) { return integer_fold(m, a, c, true); }

// Collects all counts first and calculates afterwards, so an invalid value anywhere is reported
// before any overflow.
CalcValue fn_multinomial(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const CalcValue not_numeric = CalcValue::error(ErrorKind::VALUE, "MULTINOMIAL requires numeric values", cell);
  const CalcValue negative = CalcValue::error(ErrorKind::NUM, "MULTINOMIAL requires non-negative values", cell);
  std::vector<double> counts;
  // One value of an argument, a cell or an element; an error value ends the collection.
  auto take = [&](const CalcValue& item) -> std::optional<CalcValue> {
    if (const auto* number = item.get_if<CalcValue::Number>()) {
      // Tested before truncation, so -0.5 is an error while 2.7 counts as 2.
      if (number->value < 0) return negative;
      counts.push_back(std::trunc(number->value));
      return std::nullopt;
    }
    if (item.is<CalcValue::EmptyCell>() || item.is<CalcValue::EmptyArg>()) {
      // A blank counts as 0, which leaves the result unchanged because choose(total, 0) is 1.
      counts.push_back(0);
      return std::nullopt;
    }
    if (item.is<CalcValue::Error>()) return item;
    return not_numeric;
  };
  for (const FormulaNode& argument : arguments) {
    CalcValue value = evaluate(model, argument, cell);
    std::optional<CalcValue> stop;
    if (const auto* range = value.get_if<CalcValue::Range>()) {
      stop = walk_range(model, *range, cell, true, take);
    } else if (const auto* array = value.get_if<CalcValue::Array>()) {
      for (const auto& row : array->rows) {
        for (const ArrayElement& element : row) {
          // Converting the element lets it follow the same rules as a cell. The break leaves only
          // the inner loop, so stop is tested again after each row.
          if ((stop = take(CalcValue::from_array_element(element, cell)))) break;
        }
        if (stop) break;
      }
    } else {
      stop = take(value);
    }
    if (stop) return *stop;
  }
  // (n1 + n2 + ...)! / (n1! n2! ...) as a product of binomial coefficients: every factor is a
  // whole number, so nothing overflows on the way unless the result itself does.
  double result = 1;
  double total = 0;
  // For the counts 2, 3 and 4 the totals are 2, 5 and 9, and the factors C(2, 2) = 1, C(5, 3) = 10
  // and C(9, 4) = 126 multiply to 1260. total must grow before choose is called, since n is picked
  // out of the new total.
  for (const double n : counts) {
    total += n;
    result *= choose(total, n);
    if (!std::isfinite(result)) break;
  }
  return math::finite_number(result, cell, "MULTINOMIAL: result overflow");
}

// Reads four arguments by position without checking the count. The first three must be single
// numbers, and they are read in order so that the leftmost error wins.
CalcValue fn_seriessum(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double read[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const Arg<double> value = numeric_argument(model, arguments[i], cell);
    if (!value) return value.error();
    read[i] = *value;
  }
  const double x = read[0], n = read[1], m = read[2];
  // Checked before the coefficients are evaluated, so with x = 0 an error among them does not
  // show.
  if (x == 0) return CalcValue::error(ErrorKind::NUM, "SERIESSUM: x=0", cell);
  Arg<ArrayRows> coefficients = array_argument(model, arguments[3], cell);
  if (!coefficients) return coefficients.error();
  double total = 0;
  // Counts elements row by row across the whole array, not per row, so a two-dimensional array
  // acts as one long list.
  double i = 0;
  for (const auto& row : *coefficients) {
    for (const ArrayElement& element : row) {
      double c = 0;
      switch (element.data.index()) {
        case 0: c = std::get<bool>(element.data) ? 1 : 0; break;
        case 1: c = std::get<double>(element.data); break;
        case 2: return CalcValue::error(ErrorKind::VALUE, "SERIESSUM: coefficients must be numeric", cell);
        case 3: return CalcValue::error(std::get<ErrorKind>(element.data), "SERIESSUM received an error value", cell);
        // A blank has coefficient 0 but still advances i, so the terms after it keep their
        // exponents.
        default: break;
      }
      // With x = 2, n = 1, m = 2 and the coefficients 1 and 3, the terms are 1 * 2^1 = 2 and 3 *
      // 2^3 = 24, which add up to 26.
      total += c * std::pow(x, n + i * m);
      ++i;
    }
  }
  return math::finite_number(total, cell, "SERIESSUM: result is not finite");
}

// Each argument is summed alone through fn_sum, so both follow SUM's rules for texts, blanks and
// errors. A sum that is not a number is returned as it is, the subset's before the total's. Sums
// of 25 and 200 give 0.125.
CalcValue fn_percentof(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const CalcValue subset = fn_sum(model, NodeList{arguments[0]}, cell);
  if (!subset.is<CalcValue::Number>()) return subset;
  const CalcValue total = fn_sum(model, NodeList{arguments[1]}, cell);
  if (!total.is<CalcValue::Number>()) return total;
  const double whole = total.as<CalcValue::Number>().value;
  if (whole == 0) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
  return math::finite_number(subset.as<CalcValue::Number>().value / whole, cell);
}

namespace {

CalcValue fold_extreme(Model& model, const NodeList& arguments, CellReferenceIndex cell, double (*fold)(double, double)) {
  // NaN stands for no number yet. The folds ignore it, so the first number replaces it whatever
  // its sign; starting from 0 would make the maximum of -3 and -5 come out as 0.
  double accumulator = std::nan("");
  auto visit = [&](const WalkItem& item) -> WalkResult {
    // The same value is judged by its source: a text written in the call is converted or refused,
    // while texts and booleans in cells and arrays are ignored. Errors stop the walk from any
    // source.
    switch (item.source) {
      case ItemSource::argument: {
        const CalcValue& value = *item.value;
        if (value.is<CalcValue::Error>()) return value;
        if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::Lambda>()) return std::nullopt;
        if (const auto* string = value.get_if<CalcValue::String>()) {
          const Arg<double> read = value_to_number(model, CalcValue::string(string->text), cell);
          if (!read) return CalcValue::error(ErrorKind::VALUE, "Argument cannot be cast into number", cell);
          accumulator = fold(*read, accumulator);
          return std::nullopt;
        }
        // Numbers, booleans (1 or 0) and an omitted argument (0).
        accumulator = fold(item.number(), accumulator);
        return std::nullopt;
      }
      case ItemSource::cell:
        if (item.is_error()) return item.error_value(cell);
        if (item.value->is<CalcValue::Number>()) accumulator = fold(item.number(), accumulator);
        return std::nullopt;
      case ItemSource::element:
        if (item.element->is_error()) return CalcValue::error(std::get<ErrorKind>(item.element->data), "", cell);
        if (item.element->is_number()) accumulator = fold(item.number(), accumulator);
        return std::nullopt;
    }
    return std::nullopt;
  };
  // An element repeated gives the same extreme as once.
  WalkOptions options;
  options.repeated_elements = true;
  if (WalkResult stop = walk_arguments(model, arguments, cell, options, visit)) return std::move(*stop);
  // If no number was folded the accumulator is still NaN, and the result is 0.
  return CalcValue::number(std::isfinite(accumulator) ? accumulator : 0);
}

}  // namespace

CalcValue fn_max(Model& m, const NodeList& a, CellReferenceIndex c) { return fold_extreme(m, a, c, fold_max); }
CalcValue fn_min(Model& m, const NodeList& a, CellReferenceIndex c) { return fold_extreme(m, a, c, fold_min); }

}  // namespace vantrel::functions
