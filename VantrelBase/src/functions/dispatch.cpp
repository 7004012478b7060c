// Model::dispatch_function: one indexed jump to the body of a function kind.
#include "functions/dispatch.h"

#include <string>

#include "model/model.h"

namespace vantrel {
namespace functions {
namespace {

BodyTable build_table() {
  BodyTable table;
  table.fill(nullptr);  // families not built yet
  register_logical_functions(table);
  register_lambda_functions(table);
  register_reference_functions(table);
  register_math_functions(table);
  register_date_time_functions(table);
  return table;
}

}  // namespace

const BodyTable& body_table() {
  static const BodyTable table = build_table();
  return table;
}

}  // namespace functions

CalcValue Model::dispatch_function(FunctionKind kind, const NodeList& arguments, CellReferenceIndex cell) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kFunctionKindCount) return CalcValue::error(ErrorKind::NAME, "Invalid function", cell);
  const functions::Body body = functions::body_table()[index];
  if (!body)
    return CalcValue::error(ErrorKind::NIMPL,
                            "Function " + std::string(english_function_name(kind)) + " is not implemented yet", cell);
  return body(*this, arguments, cell);
}

CalcValue Model::evaluate_function_node(const node::Function& call, CellReferenceIndex cell) {
  return dispatch_function(call.kind, call.args, cell);
}

}  // namespace vantrel
