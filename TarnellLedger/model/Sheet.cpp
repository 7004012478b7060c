/*
 * Reads and writes single cells of a sheet and measures how far the stored ones reach. The cell
 * store is sparse: a place without an entry takes its look from inheritedStyle, which cellAt uses
 * to build its answer and setCell uses to decide whether a blank cell must be stored. Both bounds
 * functions see stored cells only, so a row, column or sheet style does not widen them.
 */
#include "model/Sheet.h"

#include <algorithm>

#include "model/Queries.h"
#include "model/Uuid.h"

namespace tarnell {

CellStyle Sheet::inheritedStyle(std::int64_t row, std::int64_t col) const {
  if (rowStyles) {
    // The first entry found wins, even one that equals the default style; the column and the sheet
    // are then not asked.
    auto found = rowStyles->find(std::to_string(row));
    if (found != rowStyles->end()) return found->second;
  }
  if (columnStyles) {
    auto found = columnStyles->find(std::to_string(col));
    if (found != columnStyles->end()) return found->second;
  }
  if (defaultStyle) return *defaultStyle;
  return CellStyle{};
}

Cell Sheet::cellAt(std::int64_t row, std::int64_t col) const {
  if (const Cell* stored = cells.find(Address{row, col})) return *stored;
  Cell empty;
  const CellStyle style = inheritedStyle(row, col);
  if (!style.isDefault()) empty.styleBox = internStyle(style);
  return empty;
}

bool Sheet::setCell(std::int64_t row, std::int64_t col, Cell cell) {
  const Address address{row, col};
  if (address.row < 0 || address.row >= kMaxRows || address.col < 0 || address.col >= kMaxColumns) return false;
  const Cell* existing = cells.find(address);
  if (cell.sourceCellLocation == 0 && existing != nullptr) cell.sourceCellLocation = existing->sourceCellLocation;
  // A blank cell in the default style is not stored, unless its row, column or sheet has a
  // style of its own: then the stored cell is what keeps the place unformatted.
  if (isBlankDefaultCell(cell) && inheritedStyle(row, col).isDefault()) {
    // Still a success when nothing was stored here.
    cells.erase(address);
    return true;
  }
  return cells.set(address, std::move(cell));
}

std::pair<std::int64_t, std::int64_t> Sheet::usedBounds() const {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  for (const auto& [address, cell] : cells) {
    // Addresses count from 0, so a lone cell at row 4, column 2 gives (5, 3).
    rows = std::max(rows, address.row + 1);
    cols = std::max(cols, address.col + 1);
  }
  return {rows, cols};
}

std::pair<std::int64_t, std::int64_t> Sheet::contentBounds() const {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  for (const auto& [address, cell] : cells) {
    if (!cellHoldsContent(cell)) continue;
    rows = std::max(rows, address.row + 1);
    cols = std::max(cols, address.col + 1);
  }
  return {rows, cols};
}

Sheet defaultSheet() {
  Sheet sheet;
  sheet.id = newUUIDText();
  return sheet;
}

}  // namespace tarnell
