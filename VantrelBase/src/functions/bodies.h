#pragma once
// The body of every built function kind, declared from the function table. A body lives in its
// family's folder and is named in the kind's row.
#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel {

class Model;

namespace functions {

#define TARNELL_FUNCTION(kind, number, name, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                  \
  CalcValue body(Model& model, const NodeList& arguments, CellReferenceIndex cell);
#include "common/function_table.def"
#undef TARNELL_FUNCTION

}  // namespace functions
}  // namespace vantrel
