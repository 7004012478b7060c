/*
 * Evaluates function calls that take a union of references or a run of sheets as an argument.
 * evaluate_multi_area_call answers AREAS, SHEETS and INDEX by rules of their own; for other listed
 * functions it rewrites the arguments, either as one range per area or as a single array of
 * numbers, and hands the new call to the model's dispatch_function. Both rewrites rest on
 * collect_areas, which turns a node into a flat list of one-sheet ranges or returns the error that
 * ends the call. multi_area_value supplies the error for such a node when it is evaluated for a
 * value of its own.
 */
#include "evaluation/multi_area.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "model/model.h"

namespace vantrel {
namespace {

using Areas = std::vector<CalcValue::Range>;

bool is_multi_area(const FormulaNode& node) { return node.is<node::Union>() || node.is<node::SheetSpan>(); }

CalcValue missing_sheet(CellReferenceIndex cell) { return CalcValue::error(ErrorKind::REF, "Wrong reference", cell); }

// Puts the top left corner first, so B5:A2 becomes A2:B5. Both corners take the left one's sheet,
// so the caller must have checked that the sheets agree or set the sheet itself afterwards.
CalcValue::Range ordered(const CalcValue::Range& r) {
  return {{r.left.sheet, std::min(r.left.column, r.right.column), std::min(r.left.row, r.right.row)},
          {r.left.sheet, std::max(r.left.column, r.right.column), std::max(r.left.row, r.right.row)}};
}

// Appends the areas a node stands for: each area of a union (nested unions flattened), every
// sheet of a run of sheets, or the node's own reference. An error value when a part of a union
// is no reference or a sheet of a run is missing.
std::optional<CalcValue> collect_areas(Model& model, const FormulaNode& node, CellReferenceIndex cell, Areas& out) {
  if (const auto* u = node.get_if<node::Union>()) {
    // Nested unions append to the same list, which keeps the areas in written order. After a
    // failure the list may be partly filled, so callers return the error and drop it.
    for (const FormulaNode& area : u->areas)
      if (std::optional<CalcValue> failed = collect_areas(model, area, cell, out)) return failed;
    return std::nullopt;
  }
  if (const auto* span = node.get_if<node::SheetSpan>()) {
    if (!span->first_index || !span->last_index) return missing_sheet(cell);
    const CalcValue value = model.evaluate_reference_node(*span->area, cell);
    const auto* range = value.get_if<CalcValue::Range>();
    if (!range) return value.is<CalcValue::Error>() ? value : missing_sheet(cell);
    // The run may be written in either direction: indexes 3 and 1 give sheets 1, 2 and 3. The area
    // is evaluated once, and its rectangle is repeated on each sheet.
    const std::uint32_t low = std::min(*span->first_index, *span->last_index);
    const std::uint32_t high = std::max(*span->first_index, *span->last_index);
    for (std::uint32_t sheet = low; sheet <= high; ++sheet) {
      CalcValue::Range area = ordered(*range);
      area.left.sheet = area.right.sheet = sheet;
      out.push_back(area);
    }
    return std::nullopt;
  }
  CalcValue value = model.evaluate_reference_node(node, cell);
  // A range whose corners lie on different sheets is not accepted here and ends in the #VALUE!
  // error below.
  if (const auto* range = value.get_if<CalcValue::Range>(); range && range->left.sheet == range->right.sheet) {
    out.push_back(ordered(*range));
    return std::nullopt;
  }
  if (value.is<CalcValue::Error>()) return value;
  return CalcValue::error(ErrorKind::VALUE, "A union joins references only", cell);
}

// An area as a range node, absolute, on its own sheet: a single cell of a union is read as a
// cell of a range, as every area is.
FormulaNode area_node(const CalcValue::Range& area) {
  // The node takes row before column, the reverse of the corners built in ordered().
  return node::Range{std::nullopt, area.left.sheet, area.left.row, area.left.column, area.right.row,
                     area.right.column, true, true, true, true};
}

// Functions whose arguments are all lists of values: several areas read as several arguments.
bool reads_each_area(FunctionKind kind) {
  // SUM((A1:A2, C1)) becomes SUM(A1:A2, C1:C1). A function whose arguments have fixed roles must
  // not be listed, because the extra areas would push its later arguments out of place.
  switch (kind) {
    case FunctionKind::SUM: case FunctionKind::SUMSQ: case FunctionKind::PRODUCT: case FunctionKind::COUNT:
    case FunctionKind::COUNTA: case FunctionKind::AVERAGE: case FunctionKind::AVERAGEA: case FunctionKind::MAX:
    case FunctionKind::MAXA: case FunctionKind::MIN: case FunctionKind::MINA: case FunctionKind::STDEV:
    case FunctionKind::STDEV_S: case FunctionKind::STDEV_P: case FunctionKind::STDEVA: case FunctionKind::STDEVP:
    case FunctionKind::STDEVPA: case FunctionKind::VAR: case FunctionKind::VAR_S: case FunctionKind::VAR_P:
    case FunctionKind::VARA: case FunctionKind::VARP: case FunctionKind::VARPA: case FunctionKind::MEDIAN:
    case FunctionKind::MODE: case FunctionKind::MODE_SNGL: case FunctionKind::MODE_MULT: case FunctionKind::DEVSQ:
    case FunctionKind::AVEDEV: case FunctionKind::GEOMEAN: case FunctionKind::HARMEAN: case FunctionKind::KURT:
    case FunctionKind::SKEW: case FunctionKind::SKEW_P: case FunctionKind::AND: case FunctionKind::OR:
    case FunctionKind::XOR:
      return true;
    default:
      return false;
  }
}

// The argument that takes the numbers of a reference (RANK's list, LARGE's array), if any.
std::optional<std::size_t> numbers_argument(FunctionKind kind) {
  // Positions count from zero, and the caller checks that the call has such an argument.
  switch (kind) {
    case FunctionKind::RANK: case FunctionKind::RANK_EQ: case FunctionKind::RANK_AVG:
      return 1;
    case FunctionKind::LARGE: case FunctionKind::SMALL: case FunctionKind::PERCENTILE:
    case FunctionKind::PERCENTILE_INC: case FunctionKind::PERCENTILE_EXC: case FunctionKind::QUARTILE:
    case FunctionKind::QUARTILE_INC: case FunctionKind::QUARTILE_EXC: case FunctionKind::PERCENTRANK:
    case FunctionKind::PERCENTRANK_INC: case FunctionKind::PERCENTRANK_EXC:
      return 0;
    default:
      return std::nullopt;
  }
}

// The numbers of all areas as one array constant, as the cells of one range would give them:
// texts, logicals and empty cells are passed over, and the first error found is the result.
std::variant<FormulaNode, CalcValue> numbers_node(Model& model, const Areas& areas, CellReferenceIndex cell) {
  std::vector<ArrayElement> numbers;
  for (const CalcValue::Range& area : areas) {
    for (const std::vector<ArrayElement>& row : model.get_range_values(area.left, area.right, cell)) {
      for (const ArrayElement& element : row) {
        if (element.is_error()) return CalcValue::error(std::get<ErrorKind>(element.data), std::string(), cell);
        // A cell that is no number keeps its place as an empty element: 4, "x", 7 becomes 4,
        // empty, 7 in the single row.
        numbers.push_back(element.is_number() ? element : ArrayElement::empty());
      }
    }
  }
  if (numbers.empty()) numbers.push_back(ArrayElement::empty());
  return FormulaNode(node::Array{ArrayRows{std::move(numbers)}});
}

// Counts areas as written, so a run of sheets is one area here although collect_areas lists one
// per sheet.
std::size_t area_count(const FormulaNode& node) {
  if (const auto* u = node.get_if<node::Union>()) {
    std::size_t count = 0;
    for (const FormulaNode& area : u->areas) count += area_count(area);
    return count;
  }
  return 1;
}

CalcValue index_of_union(Model& model, const node::Function& call, CellReferenceIndex cell) {
  Areas areas;
  // All areas are resolved before the area number is read, so a bad area ends the call even when
  // another one is chosen.
  if (std::optional<CalcValue> failed = collect_areas(model, call.args[0], cell, areas)) return *failed;
  double chosen = 1;
  if (call.args.size() >= 4 && !call.args[3].is<node::EmptyArgument>()) {
    CalcValue number = model.get_number(call.args[3], cell);
    if (number.is<CalcValue::Error>()) return number;
    const auto* n = number.get_if<CalcValue::Number>();
    if (!n) return CalcValue::error(ErrorKind::VALUE, "Expecting number", cell);
    chosen = std::trunc(n->value);
  }
  // Written as a negated range test so that NaN fails too, before the cast to an index. With three
  // areas, 3.9 was cut to 3 and passes, while 0.5 was cut to 0 and does not.
  if (!(chosen >= 1 && chosen <= static_cast<double>(areas.size())))
    return CalcValue::error(ErrorKind::REF, "Area number is outside the reference", cell);
  NodeList args;
  args.push_back(area_node(areas[static_cast<std::size_t>(chosen) - 1]));
  // Only the row and column arguments are passed on; the area number has been used up by the
  // choice above.
  for (std::size_t i = 1; i < std::min<std::size_t>(call.args.size(), 3); ++i) args.push_back(call.args[i]);
  return model.dispatch_function(FunctionKind::INDEX, args, cell);
}

}  // namespace

bool has_multi_area_argument(const node::Function& call) {
  return std::any_of(call.args.begin(), call.args.end(), is_multi_area);
}

CalcValue evaluate_multi_area_call(Model& model, const node::Function& call, CellReferenceIndex cell) {
  if (call.kind == FunctionKind::AREAS && call.args.size() == 1) {
    Areas areas;
    // Run for its errors alone; the size of the list would count each sheet of a run.
    if (std::optional<CalcValue> failed = collect_areas(model, call.args[0], cell, areas)) return *failed;
    return CalcValue::number(static_cast<double>(area_count(call.args[0])));
  }
  if (call.kind == FunctionKind::SHEETS && call.args.size() == 1) {
    if (const auto* span = call.args[0].get_if<node::SheetSpan>()) {
      if (!span->first_index || !span->last_index) return missing_sheet(cell);
      const auto low = std::min(*span->first_index, *span->last_index);
      const auto high = std::max(*span->first_index, *span->last_index);
      // Both ends count, so indexes 2 and 5 give 4. The area itself is not evaluated.
      return CalcValue::number(static_cast<double>(high - low + 1));
    }
  }
  if (call.kind == FunctionKind::INDEX && !call.args.empty() && call.args[0].is<node::Union>() &&
      call.args.size() <= 4)
    return index_of_union(model, call, cell);
  if (reads_each_area(call.kind)) {
    NodeList args;
    for (const FormulaNode& argument : call.args) {
      if (!is_multi_area(argument)) {
        args.push_back(argument);
        continue;
      }
      Areas areas;
      if (std::optional<CalcValue> failed = collect_areas(model, argument, cell, areas)) return *failed;
      for (const CalcValue::Range& area : areas) args.push_back(area_node(area));
    }
    return model.dispatch_function(call.kind, args, cell);
  }
  if (const std::optional<std::size_t> at = numbers_argument(call.kind); at && *at < call.args.size()) {
    if (is_multi_area(call.args[*at])) {
      Areas areas;
      if (std::optional<CalcValue> failed = collect_areas(model, call.args[*at], cell, areas)) return *failed;
      std::variant<FormulaNode, CalcValue> numbers = numbers_node(model, areas, cell);
      if (auto* error = std::get_if<CalcValue>(&numbers)) return *error;
      // The call is const and belongs to the formula, so the array replaces the argument in a
      // copy.
      NodeList args = call.args;
      args[*at] = std::move(std::get<FormulaNode>(numbers));
      return model.dispatch_function(call.kind, args, cell);
    }
  }
  // Other calls, such as INDEX over a run of sheets, go on with their arguments unchanged.
  return model.dispatch_function(call.kind, call.args, cell);
}

CalcValue multi_area_value(const FormulaNode& node, CellReferenceIndex cell) {
  // A missing sheet is reported first, as a reference error, ahead of the general #VALUE!.
  if (const auto* span = node.get_if<node::SheetSpan>(); span && (!span->first_index || !span->last_index))
    return missing_sheet(cell);
  return CalcValue::error(ErrorKind::VALUE, "Only functions that read several areas take a union or several sheets",
                          cell);
}

}  // namespace vantrel
