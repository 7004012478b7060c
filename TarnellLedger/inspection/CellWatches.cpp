/*
 * Lists, adds and removes watched cells on workbook values. The two editing functions work on a
 * copy and return it only when every cell passes, so an error leaves no partial change and the
 * given workbook is never altered. Cells are stored as the text from cellKey, which is also what
 * duplicates and removals are matched by.
 */
#include "inspection/CellWatches.h"

#include <algorithm>
#include <cstdlib>

namespace tarnell {
namespace {

Sheet* watchSheetByID(Workbook& book, const std::string& id) {
  for (Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// A missing sheet counts as not editable, so callers refuse an unknown sheet ID without a null
// check of their own.
bool watchSheetEditable(const Sheet* sheet) {
  return sheet && !sheet->readOnlyReason && !sheet->unmodeledWatches.value_or(false);
}

}  // namespace

std::vector<WatchedCell> watchedCellEntries(const Workbook& book) {
  std::vector<WatchedCell> entries;
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.watchedCells) continue;
    for (const std::string& text : *sheet.watchedCells)
      if (const std::optional<Address> address = parseAddress(text)) entries.push_back(WatchedCell{sheet.id, *address});
  }
  return entries;
}

std::variant<Workbook, FileError> validateWatchAddition(const Workbook& book, const std::vector<WatchedCell>& cells) {
  if (cells.size() > kMaxWatchesPerAddition) return FileError(kWatchAdditionLimitSentence);
  Workbook result = book;
  for (const WatchedCell& cell : cells) {
    if (cell.address.row < 0 || cell.address.row >= kMaxRows || cell.address.col < 0 || cell.address.col >= kMaxColumns)
      return FileError(kWatchOutsideSentence);
    Sheet* sheet = watchSheetByID(result, cell.sheetID);
    if (!watchSheetEditable(sheet)) return FileError(kWatchAddUnsafeSentence);
    const std::string text = cellKey(cell.address);
    std::vector<std::string>& list = sheet->watchedCells.editOrCreate();
    // Checked before the size limit, so a full list still accepts a cell it already holds.
    if (std::find(list.begin(), list.end(), text) != list.end()) continue;
    list.push_back(text);
    // Tested after the insertion: the 1,000th cell passes and the 1,001st fails the whole
    // addition.
    if (list.size() > kMaxWatchesPerSheet) return FileError(kWatchSheetLimitSentence);
  }
  return result;
}

std::variant<Workbook, FileError> removeWatchedCells(const Workbook& book, const std::vector<WatchedCell>& cells) {
  Workbook result = book;
  for (const WatchedCell& cell : cells) {
    Sheet* sheet = watchSheetByID(result, cell.sheetID);
    if (!watchSheetEditable(sheet)) return FileError(kWatchRemoveUnsafeSentence);
    // Asking first keeps editOrCreate from making a list just to remove from it.
    if (!sheet->watchedCells) continue;
    const std::string text = cellKey(cell.address);
    std::vector<std::string>& list = sheet->watchedCells.editOrCreate();
    std::erase(list, text);
    if (list.empty()) sheet->watchedCells.reset();
  }
  return result;
}

std::optional<std::string> watchSelectionRefusal(const std::vector<Selection>& areas) {
  std::size_t count = 0;
  for (const Selection& area : areas) {
    // The anchor may lie on either side of the head, and both ends count: B3 dragged to A1 is 3
    // rows by 2 columns, 6 cells. Overlapping areas are counted once for each area.
    const std::int64_t rows = std::abs(area.head.row - area.anchor.row) + 1;
    const std::int64_t columns = std::abs(area.head.col - area.anchor.col) + 1;
    count += static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // Checked after each area, so the count stops at the first one that exceeds the limit.
    if (count > kMaxWatchSelectionCells) return std::string(kWatchSelectionLimitSentence);
  }
  return std::nullopt;
}

std::string watchStatusText(std::size_t count) {
  return std::to_string(count) + " watched cells \u00B7 Values update after calculation \u00B7 Double-click to navigate";
}

}  // namespace tarnell
