// Model::dispatch_function: the argument count checked from the function table, then one
// indexed jump to the body.
#include "functions/dispatch.h"

#include "functions/arguments.h"
#include "functions/bodies.h"
#include "base/function_facts.h"
#include "model/model.h"

namespace vantrel {
namespace functions {

namespace {

#pragma push_macro("F_TEST")
#undef F_TEST

BodyTable build_table() {
  BodyTable table{};
#define TARNELL_FUNCTION(kind, number, name, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                  \
  table[number] = &body;
#include "common/function_table.def"
#undef TARNELL_FUNCTION
  return table;
}

#pragma pop_macro("F_TEST")

}  // namespace

const BodyTable& body_table() {
  static const BodyTable table = build_table();
  return table;
}

}  // namespace functions

CalcValue Model::dispatch_function(FunctionKind kind, const NodeList& arguments, CellReferenceIndex cell) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kFunctionKindCount)
    return CalcValue::error(ErrorKind::NAME, "Invalid function", cell, ErrorCause::unknown_function);
  // The count is checked before any argument is evaluated.
  if (!accepts_argument_count(function_facts(kind), arguments.size())) return functions::wrong_arg_count(cell);
  return functions::body_table()[index](*this, arguments, cell);
}

CalcValue Model::evaluate_function_node(const node::Function& call, CellReferenceIndex cell) {
  return dispatch_function(call.kind, call.args, cell);
}

}  // namespace vantrel
