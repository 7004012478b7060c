#pragma once
// Reading the value and date lists of the cash-flow functions.
#include <optional>
#include <vector>

#include "functions/arguments.h"
#include "model/model.h"

namespace vantrel::functions {

// Calls visit(value, in_list) with the argument's value (in_list false), or with each cell of
// a reference (row by row, the range cut to the used area) and each element of an array
// (in_list true). A value that visit returns ends the walk and is given back.
template <typename Visit>
std::optional<CalcValue> visit_values(Model& model, const FormulaNode& node, CellReferenceIndex cell, Visit visit) {
  CalcValue value = model.evaluate_reference_node(node, cell);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
    auto clipped = clip_range_to_used_area(model, range->left.sheet, range->left.row, range->left.column,
                                           range->right.row, range->right.column);
    if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
    model.record_range_read(range->left.sheet, range->left.column, range->left.row, clipped->second,
                            clipped->first);
    const CellReferenceIndex corner = range->left;
    for (std::int32_t row = corner.row; row <= clipped->first; ++row) {
      for (std::int32_t column = corner.column; column <= clipped->second; ++column) {
        if (std::optional<CalcValue> stop = visit(model.evaluate_cell({corner.sheet, column, row}), true)) return stop;
      }
    }
    return std::nullopt;
  }
  if (const auto* array = value.get_if<CalcValue::Array>()) {
    for (const auto& row : array->rows) {
      for (const ArrayElement& element : row) {
        if (std::optional<CalcValue> stop = visit(CalcValue::from_array_element(element, cell), true)) return stop;
      }
    }
    return std::nullopt;
  }
  return visit(value, false);
}

// The numbers of one argument in reading order (IRR, MIRR, FVSCHEDULE): other values are left
// out, an error ends the reading and is the result.
Expected<std::vector<double>, CalcValue> cash_flow_rate_core(Model& model, const FormulaNode& node,
                                                             CellReferenceIndex cell);

// The values or dates of XNPV and XIRR: in a reference or an array, empty cells count as 0 and
// any other non-number is `not_number` "Expected number"; a single value is accepted only
// when `single_allowed` (XNPV), else VALUE "Expected range of numbers".
Expected<std::vector<double>, CalcValue> collect_dated_series(Model& model, const FormulaNode& node,
                                                              CellReferenceIndex cell, bool single_allowed,
                                                              ErrorKind not_number);

}  // namespace vantrel::functions
