/*
 * Finds the draggable edges of the visible headers, turns a pointer drag into a new size, and
 * works out the sizes that fit cell content. A drag runs from headerResizeZones through
 * headerResizeZoneAt to beginHeaderResizeDrag, and then to draggedHeaderSize for each pointer
 * position. draggedHeaderSize only returns a size, so the caller has to put it in draftSize before
 * resizeDraftOf reads it. Storing a size works on a copy of the workbook and leaves the one passed
 * in as it was. No state is kept between calls.
 */
#include "grid/HeaderResize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/Address.h"

namespace tarnell {

namespace {


// Rectangles that only touch, or miss each other, give a default rectangle, which
// headerResizeZones drops through isEmpty.
GridRect intersect(const GridRect& a, const GridRect& b) {
  const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const double right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
  if (right <= left || bottom <= top) return {};
  return GridRect{left, top, right - left, bottom - top};
}

// The right and bottom edges are outside, so a point on the border of two adjoining rectangles
// lies in just one of them.
bool contains(const GridRect& rect, double x, double y) {
  return x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom();
}

// The result points into the workbook, so it must not outlive it. If an id occurs twice, the first
// sheet wins.
Sheet* sheetWithID(Workbook& book, const std::string& id) {
  for (Sheet& sheet : book.sheets) {
    if (sheet.id == id) return &sheet;
  }
  return nullptr;
}

const Sheet* sheetWithID(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id == id) return &sheet;
  }
  return nullptr;
}

// Searches the merges in their stored order for each call. Null means the cell is not merged.
const MergeRange* firstMergeHolding(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.merges) return nullptr;
  for (const MergeRange& merge : *sheet.merges) {
    if (merge.contains(row, col)) return &merge;
  }
  return nullptr;
}

// One flag a column, true where the sheet hides it: asked once per cell of a fit, so a sheet
// with thousands of hidden columns is not searched again for each.
std::vector<bool> resizeHiddenColumns(const Sheet& sheet) {
  // The vector covers the whole column range, and the test below drops stored numbers outside it,
  // which would otherwise write past its end.
  std::vector<bool> hidden(static_cast<std::size_t>(kMaxColumns), false);
  if (sheet.hiddenColumns)
    for (const std::int64_t col : *sheet.hiddenColumns)
      if (col >= 0 && col < kMaxColumns) hidden[static_cast<std::size_t>(col)] = true;
  return hidden;
}

// A column outside the sheet's range counts as not hidden.
bool resizeColumnHidden(const std::vector<bool>& hidden, std::int64_t col) {
  return col >= 0 && col < kMaxColumns && hidden[static_cast<std::size_t>(col)];
}

}  // namespace

std::vector<HeaderResizeZone> headerResizeZones(const GridGeometry& geometry, const GridRect& v, double m) {
  std::vector<HeaderResizeZone> zones;
  // Column c lies between offsets c and c + 1, so fewer than two offsets mean no column. Row zones
  // are not built in that case either.
  if (geometry.columnOffsets().size() < 2) return zones;
  // Half the zone's width in grid units. At magnification 2 it is 2.5, so the zone is 5 grid units
  // wide, which is 10 points on screen.
  const double h = 5 / (m > 0 ? m : 1);
  const bool rtl = geometry.rightToLeft();
  // The two bands are the header areas without their shared corner. Zones are clipped to them, so
  // none reaches into the corner or over the cells.
  const GridRect columnBand{rtl ? v.x : v.x + GridGeometry::kHeaderWidth, v.y, std::max(v.width - GridGeometry::kHeaderWidth, 0.0), GridGeometry::kHeaderHeight};
  const GridRect rowBand{rtl ? v.right() - GridGeometry::kHeaderWidth : v.x, v.y + GridGeometry::kHeaderHeight, GridGeometry::kHeaderWidth,
                         std::max(v.height - GridGeometry::kHeaderHeight, 0.0)};
  const std::int64_t frozenColumns = geometry.frozenColumnCount();
  // Frozen columns go in first because headerResizeZoneAt returns the first match: where a
  // scrolled edge lies close to a frozen one, the frozen one is grabbed. The filter in the loop
  // below keeps a frozen column from being listed twice.
  std::vector<std::int64_t> columns = geometry.visibleFrozenColumns(v);
  for (const std::int64_t col : geometry.visibleColumns(v)) {
    if (col >= frozenColumns) columns.push_back(col);
  }
  for (const std::int64_t col : columns) {
    const GridRect header = geometry.columnHeaderRect(col, v);
    if (header.width <= 0) continue;
    // Columns run leftwards on a right-to-left sheet, so the edge that moves when the width
    // changes is the left one.
    const double edge = rtl ? header.x : header.right();
    if (col >= frozenColumns) {
      // A scrolled column whose edge has gone beneath the frozen columns gets no zone, since its
      // edge cannot be seen there.
      const bool underFrozen = rtl ? edge >= v.right() - GridGeometry::kHeaderWidth - geometry.frozenColumnsWidth()
                                   : edge <= v.x + GridGeometry::kHeaderWidth + geometry.frozenColumnsWidth();
      if (underFrozen) continue;
    }
    const GridRect zone = intersect(GridRect{edge - h, v.y, 2 * h, GridGeometry::kHeaderHeight}, columnBand);
    if (!zone.isEmpty()) zones.push_back(HeaderResizeZone{false, col, zone});
  }
  const auto& offsets = geometry.rowOffsets();
  const std::int64_t frozenRows = geometry.frozenRowCount();
  for (const std::int64_t position : geometry.rowHeaderPositions(v)) {
    // The bottom edge needs the offset after this position, so a position without one is skipped.
    if (position + 1 >= static_cast<std::int64_t>(offsets.size())) continue;
    const auto i = static_cast<std::size_t>(position);
    // Frozen rows stay at the top of the viewport while the offsets do not move with scrolling,
    // hence the added v.y.
    const double top = offsets[i] + (position < frozenRows ? v.y : 0);
    const double bottom = top + offsets[i + 1] - offsets[i];
    // Scrolled rows come first in the list, so their zones must not reach over the frozen rows.
    // With the frozen rows ending at 100 and h at 5, an edge at 105 is skipped, while one at 106
    // gives a zone from 101 to 111.
    if (position >= frozenRows && bottom <= v.y + GridGeometry::kHeaderHeight + geometry.frozenRowsHeight() + h) continue;
    const GridRect zone = intersect(GridRect{rowBand.x, bottom - h, GridGeometry::kHeaderWidth, 2 * h}, rowBand);
    // A position counts displayed rows, but sizes are stored by sheet row, so the zone carries the
    // sheet row.
    if (!zone.isEmpty()) zones.push_back(HeaderResizeZone{true, geometry.sheetRowAt(position), zone});
  }
  return zones;
}

std::optional<HeaderResizeZone> headerResizeZoneAt(const std::vector<HeaderResizeZone>& zones, double x, double y) {
  for (const HeaderResizeZone& zone : zones) {
    if (contains(zone.rect, x, y)) return zone;
  }
  return std::nullopt;
}

// Widths are keyed by the column number as decimal text. A stored width wins over the sheet's
// default, and that wins over the built-in one.
double storedColumnWidth(const Sheet& sheet, std::int64_t column) {
  const auto found = sheet.widths->find(std::to_string(column));
  if (found != sheet.widths->end()) return found->second;
  return sheet.defaultColumnWidth.value_or(GridGeometry::kDefaultColumnWidth);
}

// Unlike the widths, the heights may be absent altogether, which is why they are tested before the
// lookup.
double storedRowHeight(const Sheet& sheet, std::int64_t row) {
  if (sheet.heights) {
    const auto found = sheet.heights->find(std::to_string(row));
    if (found != sheet.heights->end()) return found->second;
  }
  return sheet.defaultRowHeight.value_or(GridGeometry::kDefaultRowHeight);
}

HeaderResizeDrag beginHeaderResizeDrag(const HeaderResizeZone& zone, const GridGeometry& geometry, const Sheet& sheet,
                                       double windowX, double windowY) {
  HeaderResizeDrag drag;
  drag.row = zone.row;
  drag.index = zone.index;
  drag.originX = windowX;
  drag.originY = windowY;
  if (zone.row) {
    drag.startSize = storedRowHeight(sheet, zone.index);
  } else {
    const auto& offsets = geometry.columnOffsets();
    const auto c = static_cast<std::size_t>(zone.index);
    // A column beyond the geometry's offsets has no width on screen, so its stored width is used.
    drag.startSize = c + 1 < offsets.size() ? offsets[c + 1] - offsets[c] : storedColumnWidth(sheet, zone.index);
  }
  // Until the pointer moves, the draft equals the starting size, so a mere press changes nothing.
  drag.draftSize = drag.startSize;
  return drag;
}

// The size is worked out from the drag's origin each time, not added up, so a pointer that
// overshoots a limit and comes back gets the right size again. From 100, a move of 30 window
// points to the right at magnification 2 gives 115, or 85 on a right-to-left sheet.
double draggedHeaderSize(const HeaderResizeDrag& drag, double windowX, double windowY, double m, bool rightToLeft) {
  // Written as a negation so that NaN, as well as zero and negative values, falls back to 1.
  if (!(m > 0)) m = 1;
  if (drag.row) {
    return std::clamp(drag.startSize + (windowY - drag.originY) / m, kResizeMinimumRowHeight, kResizeMaximumRowHeight);
  }
  const double direction = rightToLeft ? -1 : 1;
  return std::clamp(drag.startSize + (windowX - drag.originX) / m * direction, kResizeMinimumColumnWidth,
                    kResizeMaximumColumnWidth);
}

// Only the pair for the dragged direction is filled in; the other keeps its defaults.
GridResizeDraft resizeDraftOf(const HeaderResizeDrag& drag) {
  GridResizeDraft draft;
  if (drag.row) {
    draft.row = drag.index;
    draft.height = drag.draftSize;
  } else {
    draft.column = drag.index;
    draft.width = drag.draftSize;
  }
  return draft;
}

// Sizes are written as given, without limits or range checks, so callers must pass values already
// clamped. Other stored widths stay, and an unknown sheet id gives back an unchanged copy.
Workbook withColumnWidths(const Workbook& book, const std::string& sheetID,
                          const std::map<std::int64_t, double>& widths) {
  Workbook copy = book;
  if (Sheet* sheet = sheetWithID(copy, sheetID)) {
    auto& stored = sheet->widths.edit();
    for (const auto& [column, width] : widths) stored[std::to_string(column)] = width;
  }
  return copy;
}

Workbook withRowHeights(const Workbook& book, const std::string& sheetID,
                        const std::map<std::int64_t, double>& heights) {
  Workbook copy = book;
  if (Sheet* sheet = sheetWithID(copy, sheetID)) {
    // The sheet may have no heights yet, so they are created here if needed.
    auto& stored = sheet->heights.editOrCreate();
    for (const auto& [row, height] : heights) stored[std::to_string(row)] = height;
  }
  return copy;
}

std::optional<Workbook> resizedColumnWorkbook(const Workbook& book, const std::string& sheetID, std::int64_t column,
                                              double width) {
  const Sheet* sheet = sheetWithID(book, sheetID);
  // Finiteness is tested first because NaN would pass through the clamp below.
  if (!sheet || column < 0 || column >= sheet->columnCount || !std::isfinite(width)) return std::nullopt;
  // Clamping comes before the comparison, so asking for 5 on a column already at 20 counts as no
  // change.
  width = std::clamp(width, kResizeMinimumColumnWidth, kResizeMaximumColumnWidth);
  if (std::abs(width - storedColumnWidth(*sheet, column)) <= 0.01) return std::nullopt;
  return withColumnWidths(book, sheetID, {{column, width}});
}

std::optional<Workbook> resizedRowWorkbook(const Workbook& book, const std::string& sheetID, std::int64_t row,
                                           double height) {
  const Sheet* sheet = sheetWithID(book, sheetID);
  if (!sheet || row < 0 || row >= sheet->rowCount || !std::isfinite(height)) return std::nullopt;
  height = std::clamp(height, kResizeMinimumRowHeight, kResizeMaximumRowHeight);
  // A difference of up to 0.01 returns nothing, so the caller gets no new workbook for a drag that
  // ends where it began.
  if (std::abs(height - storedRowHeight(*sheet, row)) <= 0.01) return std::nullopt;
  return withRowHeights(book, sheetID, {{row, height}});
}

// Seeds each shown column with the starting width, then goes through the cells once and widens
// their columns. A measured 83.2 becomes 84 + 10 = 94, and a column without content stays at 60.
std::map<std::int64_t, double> fittedColumnWidths(const Sheet& sheet, const std::set<std::int64_t>& columns,
                                                  const CellTextWidth& measure) {
  std::map<std::int64_t, double> widths;
  const std::vector<bool> hidden = resizeHiddenColumns(sheet);
  for (const std::int64_t col : columns) {
    if (!resizeColumnHidden(hidden, col)) widths[col] = kFitColumnStartWidth;
  }
  for (const auto& [address, cell] : sheet.cells) {
    const auto target = widths.find(address.col);
    if (target == widths.end() || cell.input.empty()) continue;
    if (const MergeRange* merge = firstMergeHolding(sheet, address.row, address.col)) {
      // Text in a range several columns wide has more room than this column, so it must not widen
      // it.
      if (merge->start != address || merge->start.col != merge->end.col) continue;
    }
    const double width = std::ceil(measure(address.row, address.col, cell)) + 10;
    target->second = std::min(std::max({target->second, width, kResizeMinimumColumnWidth}), kResizeMaximumColumnWidth);
  }
  return widths;
}

std::map<std::int64_t, double> fittedRowHeights(const Sheet& sheet, const std::set<std::int64_t>& rows,
                                                const CellTextHeight& measure, const CellLayoutWidth& cellWidth) {
  std::map<std::int64_t, double> heights;
  for (const std::int64_t row : rows) heights[row] = kFitRowStartHeight;
  const std::vector<bool> hidden = resizeHiddenColumns(sheet);
  if (sheet.merges) {
    // Text in a merge over several rows is not measured below, so its rows start from their
    // current height. A row stored at 48 then cannot shrink to 20 and cut that text off.
    for (const MergeRange& merge : *sheet.merges) {
      if (merge.start.row == merge.end.row) continue;
      for (auto& [row, height] : heights) {
        if (row >= merge.start.row && row <= merge.end.row) height = std::max(height, storedRowHeight(sheet, row));
      }
    }
  }
  for (const auto& [address, cell] : sheet.cells) {
    const auto target = heights.find(address.row);
    if (target == heights.end() || cell.input.empty() || resizeColumnHidden(hidden, address.col)) continue;
    if (const MergeRange* merge = firstMergeHolding(sheet, address.row, address.col)) {
      // A merge across columns but within one row still counts, since its text needs height in
      // that row alone.
      if (merge->start != address || merge->start.row != merge->end.row) continue;
    }
    // Takes 8 off the layout width but keeps at least 10, so a very narrow column still gives the
    // measuring a usable width: 136 gives 128, and 15 gives 10.
    const double available = std::max(cellWidth(address.row, address.col) - 8, 10.0);
    const double height = std::ceil(measure(address.row, address.col, cell, available)) + 6;
    target->second = std::min(std::max({target->second, height, kResizeMinimumRowHeight}), kResizeMaximumRowHeight);
  }
  return heights;
}

// The span is counted with both ends before the set is built: columns 0 to 999 are accepted, 0 to
// 1,000 are refused. Hidden columns stay in the set; fittedColumnWidths leaves them out.
std::variant<std::set<std::int64_t>, std::string> selectedColumnsToFit(const Selection& selection) {
  const std::int64_t first = std::min(selection.anchor.col, selection.head.col);
  const std::int64_t last = std::max(selection.anchor.col, selection.head.col);
  if (last - first + 1 > kMaxFitCount) return std::string(kTooManyColumnsToFit);
  std::set<std::int64_t> columns;
  for (std::int64_t c = first; c <= last; ++c) columns.insert(c);
  return columns;
}

std::variant<std::set<std::int64_t>, std::string> selectedRowsToFit(
    const Selection& selection, const std::optional<std::vector<std::int64_t>>& displayedRows) {
  const std::int64_t first = std::min(selection.anchor.row, selection.head.row);
  const std::int64_t last = std::max(selection.anchor.row, selection.head.row);
  // The limit applies to the span of sheet rows, before filtering, so a few displayed rows spread
  // over 2,000 sheet rows are refused.
  if (last - first + 1 > kMaxFitCount) return std::string(kTooManyRowsToFit);
  std::set<std::int64_t> rows;
  for (std::int64_t r = first; r <= last; ++r) {
    // The binary search needs displayedRows in ascending order. Without a list, the whole span is
    // taken.
    if (!displayedRows || std::binary_search(displayedRows->begin(), displayedRows->end(), r)) rows.insert(r);
  }
  return rows;
}

}  // namespace tarnell
