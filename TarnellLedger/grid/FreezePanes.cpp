/*
 * Turns a selection or the sheet's present panes into a `FreezeRequest`, tests such a request and
 * writes it into a copy of the sheet. `frozenSheet` tests nothing itself, so `freezeRefusal` has
 * to be asked first.
 */
#include "grid/FreezePanes.h"

#include <algorithm>

#include "common/expected.h"
#include "model/SheetHelpers.h"

namespace tarnell {

std::int64_t frozenRowLimit(const Sheet& sheet) {
  std::int64_t limit = 0;
  // A stored count wins over the older-style flag even when it is 0; the flag matters only without
  // a count.
  if (sheet.frozenRowCount) {
    limit = std::max<std::int64_t>(*sheet.frozenRowCount, 0);
  } else if (sheet.frozenFirstRow) {
    limit = 1;
  }
  return std::min(limit, std::max<std::int64_t>(sheet.rowCount, 0));
}

std::int64_t frozenColumnLimit(const Sheet& sheet) {
  const std::int64_t count = sheet.frozenColumnCount ? std::max<std::int64_t>(*sheet.frozenColumnCount, 0) : 0;
  return std::min(count, std::max<std::int64_t>(sheet.columnCount, 0));
}

// Indexes start at 0, so the active cell's row equals the number of rows above it: row index 4
// freezes 4 rows.
FreezeRequest freezeAtSelection(const Selection& selection) { return {selection.active().row, selection.active().col}; }

FreezeRequest freezeSelectedRows(const Selection& selection, const Sheet& sheet) {
  return {std::max(selection.anchor.row, selection.head.row) + 1, frozenColumnLimit(sheet)};
}

FreezeRequest freezeSelectedColumns(const Selection& selection, const Sheet& sheet) {
  return {frozenRowLimit(sheet), std::max(selection.anchor.col, selection.head.col) + 1};
}

// Any limit other than 1 becomes 1, so 5 frozen rows shrink to the first one. The frozen columns
// stay.
FreezeRequest toggleFreezeFirstRow(const Sheet& sheet) {
  return {frozenRowLimit(sheet) == 1 ? 0 : 1, frozenColumnLimit(sheet)};
}

std::optional<std::string> freezeRefusal(const Sheet& sheet, const FreezeRequest& request,
                                         std::int64_t displayedRowCount, std::int64_t displayedColumnCount) {
  if (request.rows < 0 || request.columns < 0 || request.rows >= displayedRowCount ||
      request.columns >= displayedColumnCount) {
    return std::string(kKeepScrollingSentence);
  }
  if (request.rows > kMaximumFrozenRows || request.columns > kMaximumFrozenColumns) {
    return std::string(kFreezeLimitSentence);
  }
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      // A merge crosses when it starts before the boundary and ends at or after it. Rows 2 to 4
      // cross a request for 3 rows, but not one for 5.
      const bool rowsCross = merge.start.row < request.rows && merge.end.row >= request.rows;
      const bool columnsCross = merge.start.col < request.columns && merge.end.col >= request.columns;
      if (rowsCross || columnsCross) return std::string(kFreezeCrossesMergeSentence);
    }
  }
  return std::nullopt;
}

Sheet frozenSheet(Sheet sheet, const FreezeRequest& request) {
  sheet.frozenRowCount = request.rows;
  sheet.frozenColumnCount = request.columns;
  sheet.frozenFirstRow = request.rows == 1;
  // Freezing 3 rows needs at least 4, which also keeps `frozenRowLimit` from clamping the new
  // count.
  sheet.rowCount = std::max(sheet.rowCount, request.rows + 1);
  sheet.columnCount = std::max(sheet.columnCount, request.columns + 1);
  return sheet;
}

bool isFreezeMenuCommand(std::string_view command) {
  for (const FreezeMenuEntry& entry : kFreezeMenuEntries) {
    if (command == entry.command) return true;
  }
  return false;
}

}  // namespace tarnell
