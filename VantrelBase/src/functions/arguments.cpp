// Argument readers and value casts of the worksheet functions.
#include "functions/arguments.h"

#include <cmath>

#include "model/model.h"

namespace vantrel::functions {
namespace {

// Turns the argument nodes of a function call into typed values: the model evaluates a node, and a
// cast narrows the result or yields an error value. The readers of references ask for the node as
// a reference instead, so that a range keeps its corners. Two guards deal with size: one bounds
// the dimensions of an array, the other shortens a range before it is walked and records what it
// cut off as read. Nothing is kept here between calls.
CalcValue make_error(ErrorKind kind, std::string message, CellReferenceIndex cell) {
  return CalcValue::error(kind, std::move(message), cell);
}

}  // namespace

CalcValue wrong_arg_count(CellReferenceIndex cell) {
  return make_error(ErrorKind::ERROR, "Wrong number of arguments", cell);
}

Arg<double> number_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return value_to_number(model, model.evaluate_node(node, cell), cell);
}

// The value is reduced to a scalar before the Boolean test, and the test comes before the number
// cast, because after that cast a Boolean could no longer be told from a number.
Arg<double> numeric_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = value_to_scalar(model, model.evaluate_node(node, cell), cell);
  if (value.is<CalcValue::Boolean>()) return make_error(ErrorKind::VALUE, "Expecting number", cell);
  return value_to_number(model, std::move(value), cell);
}

Arg<bool> boolean_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return value_to_boolean(model, model.evaluate_node(node, cell), cell);
}

Arg<std::string> string_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return value_to_text(model, model.evaluate_node(node, cell), cell);
}

Arg<ArrayRows> array_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return value_to_array(model, model.evaluate_node(node, cell), cell);
}

Arg<std::pair<CellReferenceIndex, CellReferenceIndex>> reference_argument(Model& model, const FormulaNode& node,
                                                                         CellReferenceIndex cell) {
  // Plain evaluation would give the value of a single referenced cell and lose its position.
  CalcValue value = model.evaluate_reference_node(node, cell);
  if (auto* range = value.get_if<CalcValue::Range>()) return std::make_pair(range->left, range->right);
  if (value.is<CalcValue::Error>()) return value;
  return make_error(ErrorKind::VALUE, "Expected reference", cell);
}

Arg<std::pair<std::int64_t, std::int64_t>> rows_or_columns_count(Model& model, const FormulaNode& node,
                                                                 CellReferenceIndex cell) {
  CalcValue value = model.evaluate_reference_node(node, cell);
  // Both corners count, hence the + 1: B2:D5 gives 5 - 2 + 1 = 4 rows and 4 - 2 + 1 = 3 columns.
  // Only the corners are used; no cell value is looked at.
  if (auto* range = value.get_if<CalcValue::Range>())
    return std::make_pair(std::int64_t{range->right.row} - range->left.row + 1,
                          std::int64_t{range->right.column} - range->left.column + 1);
  if (auto* array = value.get_if<CalcValue::Array>())
    return std::make_pair(static_cast<std::int64_t>(array->rows.size()),
                          static_cast<std::int64_t>(array_width(array->rows)));
  if (value.is<CalcValue::Error>()) return value;
  return std::make_pair(std::int64_t{1}, std::int64_t{1});
}

std::optional<CalcValue> check_array_size(std::int64_t rows, std::int64_t columns, CellReferenceIndex cell) {
  if (columns > kMaxColumn) return make_error(ErrorKind::VALUE, "columns exceeds sheet limit of 16384", cell);
  if (rows > kMaxRow) return make_error(ErrorKind::VALUE, "rows exceeds sheet limit of 100000", cell);
  // Each side can pass its own limit while the product does not: 10000 rows by 11 columns is
  // 110000 elements and is refused. The sides are checked first, so the product of two positive
  // counts stays small here.
  if (rows * columns > 100000)
    return make_error(ErrorKind::ERROR, "rows * columns exceeds matrix size limit of 100000", cell);
  return std::nullopt;
}

Result<std::pair<std::int32_t, std::int32_t>> clip_range_to_used_area(Model& model, std::uint32_t sheet,
                                                                      std::int32_t first_row,
                                                                      std::int32_t first_column,
                                                                      std::int32_t last_row,
                                                                      std::int32_t last_column) {
  const bool whole_columns = first_row == 1 && last_row == kMaxRow;
  const bool whole_rows = first_column == 1 && last_column == kMaxColumn;
  // Any range larger than an array may be is cut as well (A1:XFD99999 is a whole sheet in all
  // but name): its cells past the used area are empty, and reading them one by one would take
  // minutes. Smaller ranges are read as they are, without measuring the sheet.
  const bool large = (std::int64_t{last_row} - first_row + 1) * (std::int64_t{last_column} - first_column + 1) >
                     values::kMaxArrayElements;
  if (!whole_columns && !whole_rows && !large) return std::make_pair(last_row, last_column);
  Result<Worksheet*> found = model.worksheet(sheet);
  if (!found) return fail("Invalid worksheet index: '" + std::to_string(sheet) + "'");
  const CellExtent extent = (*found)->dimension();
  const bool cut_rows = whole_columns || large;
  const bool cut_columns = whole_rows || large;
  // The floor of first_row - 1 serves a range that starts below the used area: with first_row 50
  // and a last used row of 20 the new last row is 49, so a loop from 50 runs zero times.
  const std::int32_t new_last_row = cut_rows ? std::min(last_row, std::max(extent.last_row, first_row - 1)) : last_row;
  const std::int32_t new_last_column =
      cut_columns ? std::min(last_column, std::max(extent.last_column, first_column - 1)) : last_column;
  // The cut cells still count as read, as a formula may come to depend on them. This strip holds
  // the rows below the new last row at full width. For A:C used down to row 20 it is rows 21 to
  // the sheet's end.
  model.record_range_read(sheet, first_column, new_last_row + 1, last_column, last_row);
  // The strip to the right stops at the new last row, so it does not overlap the one below. The
  // caller records the rectangle that remains, as walk_range does.
  model.record_range_read(sheet, new_last_column + 1, first_row, last_column, new_last_row);
  return std::make_pair(new_last_row, new_last_column);
}

}  // namespace vantrel::functions
