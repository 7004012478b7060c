#pragma once
// Calls given several areas at once: a union, (A1:B2,C3), or a reference through a run of
// sheets, Sheet2:Sheet5!A11. No value holds several areas, so such an argument is resolved at
// the call: the aggregates read each area as an argument of its own, RANK and its kin read the
// numbers of all areas, AREAS counts them, INDEX picks one and SHEETS counts the sheets of a
// run. Anywhere else it is #VALUE!.
#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel {

class Model;

// Whether an argument of the call is a union or a reference through sheets.
bool has_multi_area_argument(const node::Function& call);

// The value of such a call.
CalcValue evaluate_multi_area_call(Model& model, const node::Function& call, CellReferenceIndex cell);

// The value of a union or a reference through sheets where no function reads it.
CalcValue multi_area_value(const FormulaNode& node, CellReferenceIndex cell);

}  // namespace vantrel
