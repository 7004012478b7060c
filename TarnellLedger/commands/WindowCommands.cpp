/*
 * Works out window commands as values, without touching the workbook passed in: the AutoSum
 * formula, pop-up indexes, restyled cells and frozen panes. Restyling is handed on to the
 * formatting code. Freezing checks the request first, then edits a copy and returns that copy or a
 * refusal.
 */
#include "commands/WindowCommands.h"

#include <algorithm>

#include "formatting/StyleCommands.h"
#include "formatting/TextRuns.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"

namespace tarnell {

// Scans upwards from the cell just above the active one and stops at the first non-number or the
// sheet's edge. With the active cell in row index 9 and numbers in indexes 1 to 8, k ends at 1 and
// the formula covers rows 2 to 9. The row to the left is scanned only when the cell directly above
// holds no number.
std::variant<std::string, Refusal> autoSumFormula(const Sheet& sheet, const Address& active, const NumberTest& isNumber) {
  if (!sheet.cellAt(active.row, active.col).input.empty()) return Refusal{kAutoSumOccupiedMessage};
  const auto cellText = [](std::int64_t row, std::int64_t col) { return cellKey(row, col); };
  std::int64_t k = active.row;
  while (k - 1 >= 0 && isNumber(k - 1, active.col)) --k;
  if (k < active.row) return "=SUM(" + cellText(k, active.col) + ":" + cellText(active.row - 1, active.col) + ")";
  std::int64_t m = active.col;
  while (m - 1 >= 0 && isNumber(active.row, m - 1)) --m;
  if (m < active.col) return "=SUM(" + cellText(active.row, m) + ":" + cellText(active.row, active.col - 1) + ")";
  return Refusal{kAutoSumNoNumbersMessage};
}

// The result is a position in kFormatPresets, so reordering that array changes what each index
// means: "percent" gives 3, while an unlisted format gives 0, the same as "general".
int formatPresetIndex(std::string_view format) {
  for (int i = 0; i < static_cast<int>(std::size(kFormatPresets)); ++i) {
    if (format == kFormatPresets[i]) return i;
  }
  return 0;
}

int fillPresetIndex(std::string_view fill) {
  for (int i = 0; i < static_cast<int>(std::size(kFillPresets)); ++i) {
    if (fill == kFillPresets[i]) return i;
  }
  return 0;
}

RichRun applyStyleControlChange(const RichRun& run, bool force, const CellStyle& oldStyle, const CellStyle& newStyle,
                                const std::string& actionName) {
  return followCellStyleInRun(run, force, oldStyle, newStyle, actionName);
}

CellChangeBatch restyledCells(const Sheet& sheet, const std::vector<Address>& addresses,
                              const std::function<void(CellStyle&)>& change, const std::string& actionName) {
  return restyleCells(sheet, addresses, change, actionName);
}

// Only a count of exactly one turns freezing off: 3 frozen rows become 1, not 0.
FreezeRequest toggleFirstRowRequest(const Sheet& sheet) {
  return FreezeRequest{effectiveFrozenRows(sheet) == 1 ? 0 : 1, effectiveFrozenColumns(sheet)};
}

std::variant<Workbook, Refusal> freezePanes(const Workbook& book, const std::string& sheetID, FreezeRequest request,
                                            std::int64_t displayedRows, std::int64_t displayedColumns) {
  const std::int64_t rows = request.rows;
  const std::int64_t columns = request.columns;
  // The bounds are strict so that something is left to scroll: with 5 displayed rows, 4 may be
  // frozen and 5 are refused. This test runs before the size limits, so its message wins when both
  // fail.
  if (rows < 0 || columns < 0 || rows >= displayedRows || columns >= displayedColumns) return Refusal{kFreezeScrollMessage};
  if (rows > 1000 || columns > 100) return Refusal{kFreezeLimitMessage};
  const std::optional<std::size_t> index = sheetIndexWithID(book.sheets, sheetID);
  const Sheet* current = index ? &book.sheets[*index] : (book.sheets.empty() ? nullptr : &book.sheets.front());
  if (current && current->merges) {
    for (const MergeRange& merge : *current->merges) {
      // A merge's end is inclusive. With 1 row frozen, a merge over row indexes 0 to 1 crosses the
      // boundary; with 2 frozen it lies wholly inside and passes.
      const bool crossesRows = merge.start.row < rows && merge.end.row >= rows;
      const bool crossesColumns = merge.start.col < columns && merge.end.col >= columns;
      if (crossesRows || crossesColumns) return Refusal{kFreezeMergeMessage};
    }
  }
  Workbook copy = book;
  if (index) {
    Sheet& sheet = copy.sheets[*index];
    sheet.frozenRowCount = rows;
    sheet.frozenColumnCount = columns;
    // Keeps the flag in step with the count, so it is true for one frozen row and false for 0 or
    // 2.
    sheet.frozenFirstRow = rows == 1;
    // The displayed grid can be larger than the sheet, so the sheet grows to keep one row past the
    // boundary: freezing 12 rows of a 10-row sheet makes it 13.
    sheet.rowCount = std::max(sheet.rowCount, rows + 1);
    sheet.columnCount = std::max(sheet.columnCount, columns + 1);
  }
  // A request that leaves the workbook equal to the original skips the read-only check and is not
  // refused by it.
  if (!(copy == book)) {
    if (const Sheet* readOnly = changedReadOnlySheet(book.sheets, copy)) {
      return Refusal{readOnly->readOnlyReason.value_or(std::string())};
    }
  }
  return copy;
}

}  // namespace tarnell
