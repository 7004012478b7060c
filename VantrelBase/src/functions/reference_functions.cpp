// ROWS and COLUMNS: the size of a reference or an array.
#include "functions/arguments.h"
#include "functions/dispatch.h"
#include "functions/lookup/lookup_bodies.h"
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
  set_body(table, FunctionKind::VLOOKUP, fn_vlookup);
  set_body(table, FunctionKind::HLOOKUP, fn_hlookup);
  set_body(table, FunctionKind::MATCH, fn_match);
  set_body(table, FunctionKind::LOOKUP, fn_lookup);
  set_body(table, FunctionKind::XMATCH, fn_xmatch);
  set_body(table, FunctionKind::XLOOKUP, fn_xlookup);
  set_body(table, FunctionKind::INDEX, fn_index);
  set_body(table, FunctionKind::COUNTIF, fn_countif);
  set_body(table, FunctionKind::COUNTIFS, fn_countifs);
  set_body(table, FunctionKind::SUMIF, fn_sumif);
  set_body(table, FunctionKind::SUMIFS, fn_sumifs);
  set_body(table, FunctionKind::AVERAGEIF, fn_averageif);
  set_body(table, FunctionKind::AVERAGEIFS, fn_averageifs);
  set_body(table, FunctionKind::MAXIFS, fn_maxifs);
  set_body(table, FunctionKind::MINIFS, fn_minifs);
}

void register_math_functions(BodyTable& table) { set_body(table, FunctionKind::SUM, fn_sum); }

}  // namespace vantrel::functions
