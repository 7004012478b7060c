#pragma once
// Reading the value and date lists of the cash-flow functions.
#include <optional>
#include <vector>

#include "functions/arguments.h"
#include "functions/context.h"

namespace vantrel::functions {

// Calls visit(value, in_list) with the argument's value (in_list false), or with each cell of
// a reference (row by row, the range cut to the used area; empty cells only when asked for)
// and each element of an array (in_list true). A value that visit returns ends the walk and
// is given back.
template <typename Visit>
std::optional<CalcValue> visit_values(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                                      bool include_empty_cells, Visit visit) {
  const CalcValue value = evaluate_reference(model, node, cell);
  WalkOptions options;
  options.include_empty_cells = include_empty_cells;
  auto visitor = [&](const WalkItem& item) -> WalkResult {
    if (item.source == ItemSource::element) return visit(CalcValue::from_array_element(*item.element, cell), true);
    return visit(*item.value, item.source == ItemSource::cell);
  };
  return walk_value(model, value, 0, cell, options, visitor);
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
