// ROWS and COLUMNS: the size of a reference or an array.
#include "functions/arguments.h"
#include "functions/dispatch.h"
#include "model/model.h"

namespace vantrel::functions {
namespace {

CalcValue rows_or_columns(Model& model, const NodeList& args, CellReferenceIndex cell, bool rows) {
  if (args.size() != 1) return wrong_arg_count(cell);
  auto size = rows_or_columns_count(model, args[0], cell);
  if (!size) return size.error();
  return CalcValue::number(static_cast<double>(rows ? size->first : size->second));
}

CalcValue fn_rows(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return rows_or_columns(model, args, cell, true);
}

CalcValue fn_columns(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return rows_or_columns(model, args, cell, false);
}

}  // namespace

void register_reference_functions(BodyTable& table) {
  set_body(table, FunctionKind::ROWS, fn_rows);
  set_body(table, FunctionKind::COLUMNS, fn_columns);
}

void register_math_functions(BodyTable& table) { set_body(table, FunctionKind::SUM, fn_sum); }

}  // namespace vantrel::functions
