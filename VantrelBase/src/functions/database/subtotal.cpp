// SUBTOTAL: eleven aggregates over the cells of its references, leaving out rows that a table
// filter hides, with 101 to 111 also rows hidden otherwise, and never counting a cell whose
// formula is itself a SUBTOTAL call (nor a SUBTOTAL call given as an argument), so subtotals
// nested in a list are not counted twice. Whole-column references are walked only over the
// sheet's used rows.
#include <cmath>
#include <string>
#include <unordered_map>

#include "functions/arguments.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

// Reduces the function code to an operation, walks the references once in the way that operation
// needs, then turns what was gathered into one result. fn_subtotal reads the code and picks a
// Walker; walk visits the arguments after it and hands each value to take_argument, or each cell
// of a range to take_cell, which both add to one Gathered. These two return an empty optional to
// go on, or an error value that ends the walk and becomes the result. Only operations 2 and 3 use
// the count; the other nine use the numbers.
enum class Walker { collect, count, counta };

bool is_subtotal_call(const FormulaNode& node) {
  const auto* call = node.get_if<node::Function>();
  return call && call->kind == FunctionKind::SUBTOTAL;
}

// What a walk gathered: the numbers (collect) or the count.
struct Gathered {
  std::vector<double> numbers;
  double count = 0;
};

CalcValue arrays_not_supported(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
}

// One value of an argument that is not a range.
std::optional<CalcValue> take_argument(Walker walker, const CalcValue& value, Gathered& out, CellReferenceIndex cell) {
  const bool number = value.is<CalcValue::Number>();
  const bool empty = value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>();
  const bool array = value.is<CalcValue::Array>() || value.is<CalcValue::Lambda>();
  switch (walker) {
    case Walker::collect:
      if (value.is<CalcValue::Error>()) return value;
      if (array) return arrays_not_supported(cell);
      // A value that is not a range adds 0 when it is empty, while an empty cell of a range adds
      // nothing: 4 and an empty argument average 2. Text and booleans are passed over in both
      // cases.
      if (number) out.numbers.push_back(value.as<CalcValue::Number>().value);
      else if (empty) out.numbers.push_back(0);
      return std::nullopt;
    case Walker::count:
      // Errors and arrays neither count nor stop the walk here, unlike under collect.
      if (number) out.count += 1;
      return std::nullopt;
    case Walker::counta:
      if (array) return arrays_not_supported(cell);
      // Whatever is not empty counts, error values and text included.
      if (!empty) out.count += 1;
      return std::nullopt;
  }
  return std::nullopt;
}

// One cell value of a range.
std::optional<CalcValue> take_cell(Walker walker, const CalcValue& value, Gathered& out) {
  // Empty cells leave here for every walker, which lets the counta case below count without a
  // test.
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return std::nullopt;
  switch (walker) {
    case Walker::collect:
      if (value.is<CalcValue::Error>()) return value;
      if (const auto* number = value.get_if<CalcValue::Number>()) out.numbers.push_back(number->value);
      return std::nullopt;
    case Walker::count:
      if (value.is<CalcValue::Number>()) out.count += 1;
      return std::nullopt;
    case Walker::counta: out.count += 1; return std::nullopt;
  }
  return std::nullopt;
}

Arg<Gathered> walk(Model& model, const NodeList& arguments, CellReferenceIndex cell, Walker walker, bool skip_hidden) {
  Gathered out;
  // Argument 0 is the function code, which fn_subtotal has already read.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // Only an argument that is itself the call is skipped; a SUBTOTAL inside a larger expression
    // is evaluated with that expression.
    if (is_subtotal_call(arguments[i])) continue;
    CalcValue value = evaluate_reference(model, arguments[i], cell);
    const auto* range = value.get_if<CalcValue::Range>();
    if (!range) {
      if (std::optional<CalcValue> stop = take_argument(walker, value, out, cell)) return *stop;
      continue;
    }
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
    const CalcValue::Range r = *range;
    // The pair holds the last row first and the last column second, so the two change places in
    // the column-before-row call to record_range_read.
    auto clipped = clip_range_to_used_area(model, r.left.sheet, r.left.row, r.left.column, r.right.row, r.right.column);
    if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
    record_range_read(model, r.left.sheet, r.left.column, r.left.row, clipped->second, clipped->first);
    std::unordered_map<std::int32_t, RowVisibility> hidden;
    for (const auto& [row, visibility] : hidden_rows_between(model, r.left.sheet, r.left.row, clipped->first, r.left.column))
      hidden.emplace(row, visibility);
    for (std::int32_t row = r.left.row; row <= clipped->first; ++row) {
      if (const auto found = hidden.find(row); found != hidden.end()) {
        // Filtered rows are left out under every code; rows hidden otherwise only under 101 to
        // 111.
        if (found->second == RowVisibility::filtered) continue;
        if (found->second == RowVisibility::hidden && skip_hidden) continue;
      }
      for (std::int32_t column = r.left.column; column <= clipped->second; ++column) {
        // Tested before the cell's value is taken, so an error in a nested subtotal does not stop
        // the walk either.
        if (cell_formula_calls(model, {r.left.sheet, column, row}, FunctionKind::SUBTOTAL)) continue;
        if (std::optional<CalcValue> stop = take_cell(walker, cell_value(model, {r.left.sheet, column, row}), out))
          return *stop;
      }
    }
  }
  return out;
}

CalcValue division_by_zero(CellReferenceIndex cell) { return CalcValue::error(ErrorKind::DIV, "Division by 0!", cell); }

double sum_of(const std::vector<double>& numbers) {
  double sum = 0;
  for (double x : numbers) sum += x;
  return sum;
}

// The numbers 2, 4 and 6 have mean 4 and squared deviations adding up to 8: as a sample that gives
// 8 / 2 = 4 with root 2, as a whole population 8 / 3.
CalcValue variance(const std::vector<double>& numbers, bool sample, bool root, CellReferenceIndex cell) {
  const auto n = static_cast<double>(numbers.size());
  // Keeps the divisor from being 0, which one number would make it for a sample and no numbers for
  // a population.
  if (sample ? numbers.size() <= 1 : numbers.empty()) return division_by_zero(cell);
  const double mean = sum_of(numbers) / n;
  const double divisor = sample ? n - 1 : n;
  double v = 0;
  for (double x : numbers) v += (x - mean) * (x - mean) / divisor;
  return CalcValue::number(root ? std::sqrt(v) : v);
}

}  // namespace

CalcValue fn_subtotal(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<double> read = number_argument(model, arguments[0], cell);
  if (!read) return read.error();
  const double t = std::trunc(*read);
  // NaN and values past the 32-bit limits are settled before the cast, which is undefined for a
  // double the integer cannot hold. The replacements all fail the check below.
  const std::int64_t code = std::isnan(t) ? 0 : t >= 2147483647.0 ? 2147483647 : t <= -2147483648.0 ? -2147483648LL
                                                                                                     : static_cast<std::int64_t>(t);
  const bool skip_hidden = code >= 101 && code <= 111;
  // Code 109 becomes operation 9 with hidden rows skipped; code 50 stays 50 and is refused.
  const std::int64_t operation = skip_hidden ? code - 100 : code;
  if (operation < 1 || operation > 11 || (code > 11 && !skip_hidden))
    return CalcValue::error(ErrorKind::VALUE, "Invalid value for SUBTOTAL: " + std::to_string(code), cell);

  const Walker walker = operation == 2 ? Walker::count : operation == 3 ? Walker::counta : Walker::collect;
  Arg<Gathered> gathered = walk(model, arguments, cell, walker, skip_hidden);
  if (!gathered) return gathered.error();
  const std::vector<double>& x = gathered->numbers;
  switch (operation) {
    case 1:
      if (x.empty()) return division_by_zero(cell);
      return CalcValue::number(sum_of(x) / static_cast<double>(x.size()));
    case 2:
    case 3: return CalcValue::number(gathered->count);
    case 4:
    case 5: {
      std::optional<double> best;
      for (double v : x) {
        // Comparisons with NaN are false, so a NaN taken first would never be replaced.
        if (std::isnan(v)) continue;
        if (!best || (operation == 4 ? v > *best : v < *best)) best = v;
      }
      // Without any number the maximum and minimum are 0, whereas the average above is a division
      // error.
      return CalcValue::number(best.value_or(0));
    }
    case 6: {
      double product = 1;
      for (double v : x) product *= v;
      return CalcValue::number(product);
    }
    case 7: return variance(x, true, true, cell);
    case 8: return variance(x, false, true, cell);
    case 9: return CalcValue::number(sum_of(x));
    case 10: return variance(x, true, false, cell);
    default: return variance(x, false, false, cell);
  }
}

}  // namespace vantrel::functions
