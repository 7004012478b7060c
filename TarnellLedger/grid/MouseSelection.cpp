/*
 * Turns pointer positions into cells, headers and selections. The hit tests divide the viewport
 * alike: a row header strip on the side where the columns begin, a column header band along the
 * top, then frozen rows and scrolled rows. Pointer positions are in grid coordinates that move
 * with scrolling, so y is shifted back by the viewport's top over the frozen rows before a row is
 * looked up. The selection builders and fillDragTo work on addresses alone.
 */
#include "grid/MouseSelection.h"

#include <algorithm>

namespace tarnell {

namespace {

// The row headers are at the right of the viewport on a right-to-left sheet, otherwise at the
// left.
bool inRowStrip(const GridGeometry& geometry, const GridRect& viewport, double x) {
  return geometry.rightToLeft() ? x > viewport.right() - GridGeometry::kHeaderWidth : x < viewport.x + GridGeometry::kHeaderWidth;
}
}  // namespace

std::optional<Address> cellAddressAt(const GridGeometry& geometry, const GridRect& viewport, double x, double y) {
  const bool outsideStrip = geometry.rightToLeft() ? x < viewport.right() - GridGeometry::kHeaderWidth : x >= viewport.x + GridGeometry::kHeaderWidth;
  if (!outsideStrip || y < viewport.y + GridGeometry::kHeaderHeight || geometry.displayedRowCount() == 0) return std::nullopt;
  const std::optional<std::int64_t> col = geometry.columnAt(x, viewport);
  if (!col) return std::nullopt;
  // Frozen rows are pinned to the viewport's top; their offsets are measured from there.
  if (y < viewport.y + GridGeometry::kHeaderHeight + geometry.frozenRowsHeight()) y -= viewport.y;
  const std::int64_t position = geometry.rowAtOffset(y);
  if (y >= geometry.rowOffsets().back()) return std::nullopt;  // below the last displayed row
  Address cell{geometry.sheetRowAt(position), *col};
  // A hit anywhere in a merged range answers with its first cell, so callers never get a covered
  // one.
  if (const MergeRange* merge = geometry.mergedRangeAt(cell.row, cell.col)) cell = merge->start;
  return cell;
}

// The corner where the two header areas meet belongs to no column, and rowHeaderAt leaves it out
// as well.
std::optional<std::int64_t> columnHeaderAt(const GridGeometry& geometry, const GridRect& viewport, double x, double y) {
  if (y >= viewport.y + GridGeometry::kHeaderHeight || y < viewport.y || inRowStrip(geometry, viewport, x)) return std::nullopt;
  return geometry.columnAt(x, viewport);
}

std::optional<std::int64_t> rowHeaderAt(const GridGeometry& geometry, const GridRect& viewport, double x, double y) {
  if (!inRowStrip(geometry, viewport, x) || y <= viewport.y + GridGeometry::kHeaderHeight || geometry.displayedRowCount() == 0) {
    return std::nullopt;
  }
  // Over the frozen rows, a pointer at 540 in a viewport that starts at 500 is looked up at offset
  // 40.
  if (y < viewport.y + GridGeometry::kHeaderHeight + geometry.frozenRowsHeight()) y -= viewport.y;
  if (y >= geometry.rowOffsets().back()) return std::nullopt;
  return geometry.sheetRowAt(geometry.rowAtOffset(y));
}

// The height of the pointer plays no part, so a column is still found when the pointer is above or
// below the header band.
std::optional<std::int64_t> columnUnderPointer(const GridGeometry& geometry, const GridRect& viewport, double x) {
  if (inRowStrip(geometry, viewport, x)) return std::nullopt;
  return geometry.columnAt(x, viewport);
}

std::optional<std::int64_t> rowUnderPointer(const GridGeometry& geometry, const GridRect& viewport, double y) {
  // Uses an x just inside the strip, so rowHeaderAt finds the row wherever the pointer is
  // sideways.
  const double stripX = geometry.rightToLeft() ? viewport.right() - 1 : viewport.x + 1;
  return rowHeaderAt(geometry, viewport, stripX, y);
}

// Anchor 5 and column 2 with 10 used rows give row 0, column 5 to row 9, column 2. The head may
// lie before the anchor, so readers must take the smaller and larger of the two.
Selection columnSpanSelection(std::int64_t anchorColumn, std::int64_t column, std::pair<std::int64_t, std::int64_t> usedBounds) {
  Selection span = columnSelection(column, usedBounds);
  span.anchor.col = anchorColumn;
  return span;
}

Selection rowSpanSelection(std::int64_t anchorRow, std::int64_t row, std::pair<std::int64_t, std::int64_t> usedBounds) {
  Selection span = rowSelection(row, usedBounds);
  span.anchor.row = anchorRow;
  return span;
}

Selection columnSelection(std::int64_t column, std::pair<std::int64_t, std::int64_t> usedBounds) {
  // An empty sheet still gets one selected row, since a count of 0 would put the head at row -1.
  const std::int64_t rows = std::clamp<std::int64_t>(usedBounds.first, 1, kMaxRows);
  return Selection{Address{0, column}, Address{rows - 1, column}};
}

Selection rowSelection(std::int64_t row, std::pair<std::int64_t, std::int64_t> usedBounds) {
  const std::int64_t columns = std::clamp<std::int64_t>(usedBounds.second, 1, kMaxColumns);
  return Selection{Address{row, 0}, Address{row, columns - 1}};
}

Selection selectAllSelection(Address active, std::pair<std::int64_t, std::int64_t> usedBounds) {
  // The far corner stretches to take in the active cell: with 10 by 4 cells used and row 20,
  // column 1 active, the head is row 20, column 3.
  Selection all{Address{0, 0}, Address{std::max(usedBounds.first - 1, active.row), std::max(usedBounds.second - 1, active.col)}};
  // The anchor is the first cell, so an active cell elsewhere has to be remembered separately.
  if (active != all.anchor) all.keptActive = active;
  return all;
}

bool onFillHandle(const GridGeometry& geometry, const GridRect& viewport, const Selection& selection, double x,
                  double y) {
  const std::int64_t row = std::max(selection.anchor.row, selection.head.row);
  const std::int64_t col = std::max(selection.anchor.col, selection.head.col);
  const GridRect rect = geometry.cellRect(row, col, viewport);
  if (rect.isZero()) return false;
  // The handle is a square of 12 centred on the selection's bottom right corner. For a corner at
  // (200, 50) it covers x from 194 up to 206 and y from 44 up to 56.
  const double left = rect.right() - 6, top = rect.bottom() - 6;
  return x >= left && x < left + 12 && y >= top && y < top + 12;
}

FillDrag fillDragTo(const Selection& source, Address cell) {
  const std::int64_t r1 = std::min(source.anchor.row, source.head.row), r2 = std::max(source.anchor.row, source.head.row);
  const std::int64_t c1 = std::min(source.anchor.col, source.head.col), c2 = std::max(source.anchor.col, source.head.col);
  FillDrag drag;
  // The order of the tests settles the diagonals: above wins over left and right, left wins over
  // below, and below wins over right. A cell inside the source falls through to down and leaves
  // the range unchanged.
  if (cell.row < r1) {
    drag.direction = FillDirection::up;
  } else if (cell.col < c1) {
    drag.direction = FillDirection::left;
  } else if (cell.col > c2 && cell.row <= r2) {
    drag.direction = FillDirection::right;
  } else {
    drag.direction = FillDirection::down;
  }
  if (drag.direction == FillDirection::down || drag.direction == FillDirection::up) {
    // The range grows along one axis only. From rows 2 to 4 and columns 1 to 2, a pointer at row
    // 7, column 5 fills down to row 7 and keeps columns 1 to 2.
    drag.selection = Selection{Address{std::min(r1, cell.row), c1}, Address{std::max(r2, cell.row), c2}};
  } else {
    drag.selection = Selection{Address{r1, std::min(c1, cell.col)}, Address{r2, std::max(c2, cell.col)}};
  }
  return drag;
}

}  // namespace tarnell
