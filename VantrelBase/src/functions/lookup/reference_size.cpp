// ROWS and COLUMNS: the size of a reference or an array.
#include "functions/arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {
namespace {

CalcValue rows_or_columns(Model& model, const NodeList& args, CellReferenceIndex cell, bool rows) {
  auto size = rows_or_columns_count(model, args[0], cell);
  if (!size) return size.error();
  return CalcValue::number(static_cast<double>(rows ? size->first : size->second));
}

}  // namespace

CalcValue fn_rows(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return rows_or_columns(model, args, cell, true);
}

CalcValue fn_columns(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return rows_or_columns(model, args, cell, false);
}

}  // namespace vantrel::functions
