// COUNT, COUNTA, COUNTBLANK, AVERAGE, AVERAGEA, MAXA, MINA, GEOMEAN, HARMEAN, DEVSQ and AVEDEV.
#include <algorithm>
#include <cmath>
#include <limits>

#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/statistical/counting_collect.h"
#include "functions/statistical/stat_math.h"
#include "number_format/parse_number.h"
#include "sheet_data/grid.h"

namespace vantrel::functions {
namespace {

using Range = CalcValue::Range;

// Most functions here gather their numbers into one vector through collect_numbers_of and then
// reduce it to a mean, an extreme or a measure of spread. The collector walks the arguments and
// applies a separate rule to written or single-cell arguments, to range cells and to array
// elements, with the Collection kind deciding what texts and booleans are worth. COUNT and COUNTA
// tally during the walk instead, and COUNTBLANK walks a single reference and adds the cells
// outside the used area by arithmetic. A visitor returns nothing to continue, or an error that
// becomes the function's result.
bool from_reference(const Model& model, const FormulaNode& node) { return names_one_cell(model, node); }

// The cells of a range that the walk does not visit, beyond the used area (all blank).
std::int64_t cells_beyond_used_area(Model& model, const Range& r) {
  auto clipped = clip_range_to_used_area(model, r.left.sheet, r.left.row, r.left.column, r.right.row, r.right.column);
  // When the range cannot be clipped, no extra cells are added.
  if (!clipped) return 0;
  // The sides are widened to 64 bits before multiplying: 1,048,576 rows by 16,384 columns is
  // 17,179,869,184 cells, far beyond 32 bits.
  const std::int64_t all = (std::int64_t{r.right.row} - r.left.row + 1) * (std::int64_t{r.right.column} - r.left.column + 1);
  // Each side is floored at zero on its own, because a used area ending before the range on both
  // axes would give two negative sides and a positive product. For rows 1 to 10 of one column with
  // row 4 as the last used row, 4 cells are walked and 6 remain.
  const std::int64_t walked = std::max<std::int64_t>(0, std::int64_t{clipped->first} - r.left.row + 1) *
                              std::max<std::int64_t>(0, std::int64_t{clipped->second} - r.left.column + 1);
  return all - walked;
}

CalcValue cannot_cast(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "Argument cannot be cast into number", cell);
}

CalcValue arrays_not_supported(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
}

// A value written in the formula, or read from a single-cell reference (`referenced`).
WalkResult collect_argument(Model& model, const CalcValue& value, bool referenced, Collection kind,
                            std::vector<double>& out, CellReferenceIndex cell) {
  if (const auto* n = value.get_if<CalcValue::Number>()) {
    out.push_back(n->value);
  } else if (value.is<CalcValue::Error>()) {
    return value;
  } else if (const auto* s = value.get_if<CalcValue::String>()) {
    if (referenced) {
      // AVERAGEA, MAXA and MINA count a referenced text as 0, as they do inside a range.
      if (kind == Collection::AverageA || kind == Collection::MaxA) out.push_back(0);
      // For the Average and Plain kinds a referenced text is skipped without an error, even if it
      // looks like a number.
      return std::nullopt;
    }
    // Written text is read as a plain number for AVERAGEA, but by the locale's number formats for
    // the other kinds.
    const std::optional<double> read = kind == Collection::AverageA
                                           ? parse_finite_f64(s->text)
                                           : number_format::parse_formatted_number(locale_of(model), s->text);
    // A written text that is not a number ends the call, unlike the same text in a cell.
    if (!read) return cannot_cast(cell);
    out.push_back(*read);
  } else if (const auto* b = value.get_if<CalcValue::Boolean>()) {
    // A written boolean counts for every kind, a referenced one only for AVERAGEA, MAXA and MINA.
    // So AVERAGE(TRUE,3) is 2, but with TRUE in a referenced cell it is 3.
    if (!referenced || kind == Collection::AverageA || kind == Collection::MaxA) out.push_back(b->value ? 1 : 0);
  } else if (value.is<CalcValue::Lambda>() && kind == Collection::AverageA) {
    return arrays_not_supported(cell);
  }
  // A value that matches no branch adds nothing and is not an error.
  return std::nullopt;
}

// A cell of a range argument.
WalkResult collect_cell(const CalcValue& value, Collection kind, std::vector<double>& out, CellReferenceIndex cell) {
  if (const auto* n = value.get_if<CalcValue::Number>()) {
    out.push_back(n->value);
  } else if (value.is<CalcValue::Error>()) {
    return value;
  } else if (value.is<Range>()) {
    // A cell is expected to hold a single value, so a range found inside one is reported rather
    // than expanded.
    return CalcValue::error(ErrorKind::ERROR, "Unexpected Range", cell);
  } else if (const auto* b = value.get_if<CalcValue::Boolean>()) {
    if (kind == Collection::AverageA || kind == Collection::MaxA) out.push_back(b->value ? 1 : 0);
  } else if (value.is<CalcValue::String>()) {
    // Text weighs in as 0 and so changes the count as well as the sum: a range with 4 and a text
    // averages 2 in AVERAGEA and 4 in AVERAGE.
    if (kind == Collection::AverageA || kind == Collection::MaxA) out.push_back(0);
  } else if (value.is<CalcValue::Array>() || value.is<CalcValue::Lambda>()) {
    if (kind == Collection::AverageA) return arrays_not_supported(cell);
  }
  return std::nullopt;
}

// An element of an array argument.
WalkResult collect_element(const ArrayElement& element, Collection kind, std::vector<double>& out,
                           CellReferenceIndex cell) {
  // This test comes first, so AVERAGEA rejects an array even when it holds only numbers.
  if (kind == Collection::AverageA) return arrays_not_supported(cell);
  // Booleans in arrays count for every remaining kind but Plain, and texts only for MaxA.
  // AVERAGE({3,TRUE}) therefore averages 3 and 1, while DEVSQ({3,TRUE}) sees only the 3.
  if (element.is_number()) out.push_back(std::get<double>(element.data));
  else if (element.is_error()) return CalcValue::error(std::get<ErrorKind>(element.data), "Error in array", cell);
  else if (element.is_boolean() && kind != Collection::Plain) out.push_back(std::get<bool>(element.data) ? 1 : 0);
  else if (element.is_string() && kind == Collection::MaxA) out.push_back(0);
  return std::nullopt;
}

// Single-cell references are read as written arguments that came from a cell.
constexpr WalkOptions kArgumentsAsWritten{false, false};
// The same, for counts that weigh an element by how many it stands for.
constexpr WalkOptions kWeighedArgumentsAsWritten{false, false, true};

}  // namespace

Expected<std::vector<double>, CalcValue> collect_numbers_of(Model& model, const NodeList& arguments, Collection kind,
                                                           CellReferenceIndex cell) {
  std::vector<double> out;
  auto visit = [&](const WalkItem& item) -> WalkResult {
    switch (item.source) {
      case ItemSource::argument:
        // The value alone does not tell where it came from, so the argument's formula node is
        // looked up by its index to separate a written value from a one-cell reference.
        return collect_argument(model, *item.value, from_reference(model, arguments[item.argument]), kind, out, cell);
      case ItemSource::cell: return collect_cell(*item.value, kind, out, cell);
      case ItemSource::element: return collect_element(*item.element, kind, out, cell);
    }
    return std::nullopt;
  };
  // On failure the numbers gathered so far are dropped and only the error is returned.
  if (WalkResult failure = walk_arguments(model, arguments, cell, kArgumentsAsWritten, visit)) return *failure;
  return out;
}

namespace {

CalcValue mean_of(Model& model, const NodeList& args, Collection kind, CellReferenceIndex cell) {
  auto numbers = collect_numbers_of(model, args, kind, cell);
  if (!numbers) return numbers.error();
  // Arguments that hold only skipped values leave the list empty, which would otherwise divide 0
  // by 0.
  if (numbers->empty()) return CalcValue::error(ErrorKind::DIV, "Division by Zero", cell);
  double sum = 0;
  for (double x : *numbers) sum += x;
  return CalcValue::number(sum / static_cast<double>(numbers->size()));
}

CalcValue extreme_a(Model& model, const NodeList& args, bool max, CellReferenceIndex cell) {
  auto numbers = collect_numbers_of(model, args, Collection::MaxA, cell);
  if (!numbers) return numbers.error();
  // Starting from the opposite infinity lets the first number replace it, whatever its sign.
  double best = max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // Tracks whether a usable number was seen, since the starting infinity could also be a real
  // result. A list of nothing but NaN counts as having no values.
  bool any = false;
  for (double x : *numbers) {
    if (std::isnan(x)) continue;
    best = max ? std::max(best, x) : std::min(best, x);
    any = true;
  }
  if (!any)
    return CalcValue::error(ErrorKind::VALUE, max ? "No numeric values for MAXA" : "No numeric values for MINA", cell);
  return CalcValue::number(best);
}

}  // namespace

CalcValue fn_average(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return mean_of(model, args, Collection::Average, cell);
}

CalcValue fn_averagea(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return mean_of(model, args, Collection::AverageA, cell);
}

CalcValue fn_maxa(Model& model, const NodeList& args, CellReferenceIndex cell) { return extreme_a(model, args, true, cell); }

CalcValue fn_mina(Model& model, const NodeList& args, CellReferenceIndex cell) { return extreme_a(model, args, false, cell); }

// Averages the logarithms instead of multiplying the values, whose product could overflow: two
// values of 1e200 would give infinity. For 2 and 8 the mean logarithm is about 1.386, and its
// exponential is 4.
CalcValue fn_geomean(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto numbers = collect_numbers_of(model, args, Collection::Average, cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return CalcValue::error(ErrorKind::NUM, "GEOMEAN requires at least one numeric value", cell);
  double logs = 0;
  for (double x : *numbers) {
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!(x > 0)) return CalcValue::error(ErrorKind::NUM, "GEOMEAN requires all values to be positive", cell);
    logs += std::log(x);
  }
  return CalcValue::number(std::exp(logs / static_cast<double>(numbers->size())));
}

// Divides the count by the sum of reciprocals. For 2 and 6 that is 2 / (1/2 + 1/6) = 3.
CalcValue fn_harmean(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto numbers = collect_numbers_of(model, args, Collection::Average, cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return CalcValue::error(ErrorKind::NUM, "HARMEAN requires at least one numeric value", cell);
  double reciprocals = 0;
  for (double x : *numbers) {
    // Zero must be refused before its reciprocal is taken, and the negated test also catches NaN.
    if (!(x > 0)) return CalcValue::error(ErrorKind::NUM, "HARMEAN requires strictly positive values", cell);
    reciprocals += 1 / x;
  }
  return CalcValue::number(static_cast<double>(numbers->size()) / reciprocals);
}

CalcValue fn_devsq(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto numbers = collect_numbers_of(model, args, Collection::Plain, cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return CalcValue::error(ErrorKind::NUM, "DEVSQ with no numeric data", cell);
  // Deviations from the mean, in a second pass: the one-pass form (sum of squares less the
  // squared sum over the count) loses every digit for large values close together.
  const double mean = stats::mean(*numbers);
  // For 2, 4 and 9 the mean is 5 and the squares are 9 + 1 + 16 = 26.
  double squares = 0;
  for (double x : *numbers) squares += (x - mean) * (x - mean);
  return CalcValue::number(squares);
}

CalcValue fn_avedev(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto numbers = collect_numbers_of(model, args, Collection::Plain, cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return CalcValue::error(ErrorKind::NUM, "AVEDEV with no numeric data", cell);
  const double mean = stats::mean(*numbers);
  double deviations = 0;
  // Absolute values are needed because signed deviations from the mean cancel out. For 2, 4 and 9
  // they add up to 3 + 1 + 4 = 8, and the result is 8 / 3.
  for (double x : *numbers) deviations += std::fabs(x - mean);
  return CalcValue::number(deviations / static_cast<double>(numbers->size()));
}

CalcValue fn_count(Model& model, const NodeList& args, CellReferenceIndex cell) {
  double count = 0;
  auto visit = [&](const WalkItem& item) -> WalkResult {
    // A one-cell reference follows the rule for range cells: only a real number counts, not a
    // boolean or a text that reads as one.
    if (item.source == ItemSource::argument && from_reference(model, args[item.argument])) {
      if (item.is_number()) count += 1;
    } else if (item.source == ItemSource::argument) {
      // Values written in the call are judged more loosely: COUNT(TRUE,"5","x") is 2. Text that
      // cannot be read is passed over instead of failing the call.
      if (item.is_number() || item.is_boolean() || (item.is_text() && parse_finite_f64(item.text()))) count += 1;
    } else if (item.is_number()) {
      // Numbers of ranges and of arrays count alike: COUNT({1,2,3}) is 3.
      count += static_cast<double>(item.repeat);
    }
    return std::nullopt;
  };
  if (WalkResult failure = walk_arguments(model, args, cell, kWeighedArgumentsAsWritten, visit)) return *failure;
  return CalcValue::number(count);
}

CalcValue fn_counta(Model& model, const NodeList& args, CellReferenceIndex cell) {
  double count = 0;
  auto visit = [&](const WalkItem& item) -> WalkResult {
    // One item can stand for several equal elements, so its repeat is added rather than 1. The
    // visitor never returns an error, so an error value is counted like other content.
    if (!item.is_empty()) count += static_cast<double>(item.repeat);
    return std::nullopt;
  };
  if (WalkResult failure = walk_arguments(model, args, cell, kWeighedArgumentsAsWritten, visit)) return *failure;
  return CalcValue::number(count);
}

CalcValue fn_countblank(Model& model, const NodeList& args, CellReferenceIndex cell) {
  // A reference to one empty cell counts it, as a range of one cell does.
  CalcValue value = evaluate_reference(model, args[0], cell);
  if (const auto* r = value.get_if<Range>()) {
    double count = 0;
    auto visit = [&](const WalkItem& item) -> WalkResult {
      // A cell holding an empty text counts as blank, just like a cell with no content.
      if (item.is_empty() || (item.is_text() && item.text().empty())) count += 1;
      return std::nullopt;
    };
    if (WalkResult failure = walk_value(model, value, 0, cell, WalkOptions{true, true}, visit)) return *failure;
    // Adds the cells the walk did not reach. If 4 of 10 cells are walked and 1 of them is blank,
    // the result is 1 + 6 = 7.
    return CalcValue::number(count + static_cast<double>(cells_beyond_used_area(model, *r)));
  }
  // The argument may yield a plain value instead of a range. An empty text then counts as one
  // blank, an error is passed on, and anything else gives 0.
  if (const auto* s = value.get_if<CalcValue::String>()) return CalcValue::number(s->text.empty() ? 1 : 0);
  if (value.is<CalcValue::Error>()) return value;
  return CalcValue::number(0);
}

}  // namespace vantrel::functions
