#pragma once
// The body of every function kind: a dense table indexed by FunctionKind, filled from the
// function table.
#include <array>

#include "base/values.h"
#include "expressions/formula_node.h"
#include "base/function_kind.h"

namespace vantrel {

class Model;

namespace functions {

using Body = CalcValue (*)(Model& model, const NodeList& arguments, CellReferenceIndex cell);
using BodyTable = std::array<Body, kFunctionKindCount>;

// The table, built once.
const BodyTable& body_table();

}  // namespace functions
}  // namespace vantrel
