/*
 * Adds sheets to the result table on first write, looks up cells that must exist, and compares
 * whole results regardless of order.
 */
#include "calculation/ResultCells.h"

#include <stdexcept>

namespace tarnell {

const CalculatedCell& ResultCells::at(const CellKey& key) const {
  const CalculatedCell* cell = find(key);
  if (cell == nullptr) throw std::out_of_range("no calculated cell under this key");
  return *cell;
}

ResultCells::SheetMap& ResultCells::cellsForWriting(std::string_view sheetID) {
  if (SheetMap* sheet = sheetCells(sheetID)) return *sheet;
  // Appending to a deque keeps references to its elements valid, so tables handed out earlier
  // survive this.
  return sheets_.emplace_back(SheetResults{std::string(sheetID), SheetMap()}).cells;
}

bool operator==(const ResultCells& a, const ResultCells& b) {
  if (a.size() != b.size()) return false;
  for (const ResultCells::SheetResults& sheet : a.sheets_) {
    // Empty sheets count as absent. With equal totals and each filled sheet matched, `b` can hold
    // no extra cell.
    if (sheet.cells.empty()) continue;
    const ResultCells::SheetMap* other = b.sheetCells(sheet.id);
    if (other == nullptr || other->size() != sheet.cells.size()) return false;
    for (const auto& [packed, cell] : sheet.cells) {
      const auto found = other->find(packed);
      if (found == other->end() || !(found->second == cell)) return false;
    }
  }
  return true;
}

}  // namespace tarnell
