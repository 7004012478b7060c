/*
 * Tests a table's corners before its columns and its header and totals rows, because width and
 * height mean something only for ordered corners.
 */
#include "model/TableShape.h"

namespace tarnell {

std::optional<std::string> tableShapeFault(const SpreadsheetTable& table) {
  const MergeRange& range = table.range;
  const bool ordered = range.start.row >= 0 && range.start.col >= 0 && range.end.row >= range.start.row &&
                       range.end.col >= range.start.col;
  if (!ordered) return kTableShapeMessage;
  const std::int64_t width = range.end.col - range.start.col + 1;
  const std::int64_t height = range.end.row - range.start.row + 1;
  if (static_cast<std::int64_t>(table.columns.size()) != width) return kTableShapeMessage;
  if (table.headerRows != 0 && table.headerRows != 1) return kTableShapeMessage;
  // A header with a totals row needs a height of 2; no data row is required.
  if (table.headerRows + (table.totals ? 1 : 0) > height) return kTableShapeMessage;
  return std::nullopt;
}

}  // namespace tarnell
