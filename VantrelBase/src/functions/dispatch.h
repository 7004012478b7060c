#pragma once
// The body of every function kind: a dense table indexed by FunctionKind. Each family fills
// its own entries; a kind whose family is not built yet answers #N/IMPL!.
#include <array>

#include "evaluation/values.h"
#include "expressions/formula_node.h"
#include "functions/function_kind.h"

namespace vantrel {

class Model;

namespace functions {

using Body = CalcValue (*)(Model& model, const NodeList& arguments, CellReferenceIndex cell);
using BodyTable = std::array<Body, kFunctionKindCount>;

inline void set_body(BodyTable& table, FunctionKind kind, Body body) { table[static_cast<std::size_t>(kind)] = body; }

// The table, built once.
const BodyTable& body_table();

// Family registrations (one source each).
void register_logical_functions(BodyTable& table);
void register_lambda_functions(BodyTable& table);
void register_reference_functions(BodyTable& table);
void register_math_functions(BodyTable& table);
void register_date_time_functions(BodyTable& table);

}  // namespace functions
}  // namespace vantrel
