/*
 * Keeps one list of worksheet function bodies and expands it to declare them, so that the
 * declarations cannot drift from the list. Each entry pairs a function kind with the name of its
 * body, and the bodies share one signature: the model, the argument nodes, which a body evaluates
 * itself, and a cell. The list macro stays defined after the header, so an includer can expand it
 * again with an X of its own.
 */
#pragma once
// The bodies of the lookup, information, counting and criteria families.
#include "evaluation/values.h"
#include "expressions/formula_node.h"

#define TARNELL_LOOKUP_BODIES(X) \
  X(VLOOKUP, fn_vlookup) X(HLOOKUP, fn_hlookup) X(MATCH, fn_match) X(LOOKUP, fn_lookup) X(XMATCH, fn_xmatch) \
  X(XLOOKUP, fn_xlookup) X(INDEX, fn_index) X(COUNTIF, fn_countif) X(COUNTIFS, fn_countifs) X(SUMIF, fn_sumif) \
  X(SUMIFS, fn_sumifs) X(AVERAGEIF, fn_averageif) X(AVERAGEIFS, fn_averageifs) X(MAXIFS, fn_maxifs) \
  X(MINIFS, fn_minifs) X(ROWS, fn_rows) X(COLUMNS, fn_columns) X(ROW, fn_row) X(COLUMN, fn_column) \
  X(AREAS, fn_areas) X(CHOOSE, fn_choose) X(ADDRESS, fn_address) X(OFFSET, fn_offset) X(INDIRECT, fn_indirect) \
  X(HYPERLINK, fn_hyperlink) X(ISBLANK, fn_isblank) X(ISERR, fn_iserr) X(ISERROR, fn_iserror) \
  X(ISLOGICAL, fn_islogical) X(ISNA, fn_isna) X(ISNONTEXT, fn_isnontext) X(ISNUMBER, fn_isnumber) \
  X(ISTEXT, fn_istext) X(ISOMITTED, fn_isomitted) X(ISEVEN, fn_iseven) X(ISODD, fn_isodd) X(ISREF, fn_isref) \
  X(NA, fn_na) X(ERROR_TYPE, fn_error_type) X(TYPE, fn_type) X(N, fn_n) X(SHEETS, fn_sheets) X(SHEET, fn_sheet) \
  X(CELL, fn_cell) X(INFO, fn_info) X(ISFORMULA, fn_isformula) X(FORMULATEXT, fn_formulatext) \
  X(AVERAGE, fn_average) X(AVERAGEA, fn_averagea) X(MAXA, fn_maxa) X(MINA, fn_mina) X(GEOMEAN, fn_geomean) \
  X(HARMEAN, fn_harmean) X(DEVSQ, fn_devsq) X(AVEDEV, fn_avedev) X(COUNT, fn_count) X(COUNTA, fn_counta) \
  X(COUNTBLANK, fn_countblank)

namespace vantrel {
class Model;
namespace functions {
// Only the body name is used here: X(MATCH, fn_match) becomes the declaration of fn_match, and the
// kind is dropped.
#define TARNELL_DECLARE(kind, body) CalcValue body(Model& model, const NodeList& arguments, CellReferenceIndex cell);
TARNELL_LOOKUP_BODIES(TARNELL_DECLARE)
#undef TARNELL_DECLARE
}  // namespace functions
}  // namespace vantrel
