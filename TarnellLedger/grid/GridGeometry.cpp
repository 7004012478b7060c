/*
 * Turns a sheet's sizes, hidden rows, filters, frozen panes and merges into running sums of row
 * and column edges, then answers position queries by binary search over them. reload builds all
 * the state the queries share: first the list of displayed rows, then the offsets, the frozen
 * counts and the merge index. Row offsets are indexed by displayed position, column offsets by
 * sheet column, with hidden columns kept at zero width. Frozen panes follow the viewport, so
 * queries that must place them take it as an argument. Offsets run from the leading edge, and
 * right-to-left sheets are mirrored only when x is converted.
 */
#include "grid/GridGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calculation/CalculationRequest.h"
#include "model/Sheet.h"

namespace tarnell {

namespace {

// Side of a merge index tile, in cells: row 20 falls in tile row 20 / 16 = 1. Building and looking
// up must divide by the same value.
constexpr std::int64_t kTileSize = 16;
// A merge over more tiles than this is checked one by one instead of being entered in each.
constexpr std::int64_t kMaximumTilesPerMerge = 4096;

// A size read from a file: unreadable or negative sizes fall back, enormous ones are clamped.
double readSize(double size, double fallback, double maximum) {
  // A NaN would pass both the negative test and std::min, and one NaN offset would break the
  // ordering that the binary searches rely on. Infinity takes the fallback, not the maximum; zero
  // is kept as a valid size.
  if (!std::isfinite(size) || size < 0) return fallback;
  return std::min(size, maximum);
}

// A default size from a file: it must be a usable positive size, or the built-in one applies.
double readDefaultSize(const std::optional<double>& size, double builtIn, double maximum) {
  // Unlike readSize, zero is refused here, since it would collapse every row or column that has no
  // size of its own.
  if (!size || !std::isfinite(*size) || *size <= 0) return builtIn;
  return std::min(*size, maximum);
}

// The index a key of `widths` or `heights` names ("0", "1", ...); nothing for other keys.
std::optional<std::int64_t> indexKey(const std::string& key) {
  // Nine digits at most keeps the value below one billion, far from overflow. Leading zeros are
  // accepted, so "7" and "007" name the same index.
  if (key.empty() || key.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Packs both tile numbers into one map key, the row in the upper 32 bits: tile row 1, column 2
// gives 4294967296 + 2. Both must be non-negative and below 2^32, or different tiles could share a
// key.
std::uint64_t tileKey(std::int64_t tileRow, std::int64_t tileColumn) {
  return (static_cast<std::uint64_t>(tileRow) << 32) | static_cast<std::uint64_t>(tileColumn);
}

}  // namespace

// The order of the steps matters: the offset loops need the final row list and column count, and
// the frozen row count is taken from the displayed rows. References and pointers into the arrays
// or merges from an earlier call must not be used after this one.
void GridGeometry::reload(const Sheet& sheet, const GridExtents& extents,
                          const std::optional<std::vector<std::int64_t>>& filteredRows, const GridResizeDraft& draft) {
  rightToLeft_ = sheet.rightToLeft.value_or(false);
  // A search without matches is still a search: an empty list sets this flag and leaves no matched
  // rows, while nullopt means that no search applies.
  searchActive_ = filteredRows.has_value();

  // Rows as the sheet, its drawings and the user's moves reach them (within the sheet limits).
  const std::int64_t listLimit =
      std::clamp<std::int64_t>(std::max({sheet.rowCount, extents.drawingRows, extents.navigationRows}), 0, kMaxRows);
  // Calculated rows extend only this count, which is used when nothing is searched, hidden or
  // filtered; a list built from hidden rows ends at listLimit.
  const std::int64_t fullRowCount = std::clamp<std::int64_t>(
      std::max({sheet.rowCount, extents.drawingRows, extents.navigationRows, extents.calculatedRows}), 0, kMaxRows);
  // An explicit frozen row count wins over the first-row flag, even when it is zero. The limit
  // counts sheet rows, not displayed positions, and stays within the sheet's own row count.
  std::int64_t frozenRowLimit = 0;
  if (sheet.frozenRowCount) {
    frozenRowLimit = std::max<std::int64_t>(*sheet.frozenRowCount, 0);
  } else if (sheet.frozenFirstRow) {
    frozenRowLimit = 1;
  }
  frozenRowLimit = std::min(frozenRowLimit, std::max<std::int64_t>(sheet.rowCount, 0));

  // Hidden or filtered rows, as flags (the lists may repeat rows or name rows out of range).
  std::vector<std::uint8_t> hiddenRow(static_cast<std::size_t>(kMaxRows), 0);
  bool anyHidden = false;
  // Only a row inside the sheet limits sets anyHidden, so a list naming nothing but rows out of
  // range does not force the slower path with an explicit row list.
  const auto markHidden = [&](std::int64_t row) {
    if (row < 0 || row >= kMaxRows) return;
    hiddenRow[static_cast<std::size_t>(row)] = 1;
    anyHidden = true;
  };
  if (sheet.hiddenRows) {
    for (const std::int64_t row : *sheet.hiddenRows) markHidden(row);
  }
  for (const std::int64_t row : filterExcludedRows(sheet)) markHidden(row);

  displayedRows_.reset();
  rowLookup_.clear();
  if (filteredRows) {
    std::vector<std::int64_t> rows;
    rows.reserve(filteredRows->size() + static_cast<std::size_t>(frozenRowLimit));
    for (const std::int64_t row : *filteredRows) {
      if (row >= 0 && row < kMaxRows) rows.push_back(row);
    }
    // Frozen rows stay on show during a search even when they do not match. They may repeat
    // matched rows, hence the sort and the removal of duplicates, which needs sorted input.
    for (std::int64_t row = 0; row < frozenRowLimit; ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Hidden rows go last, so hiding wins over both a search match and freezing. With matches 2
    // and 5, one frozen row and row 5 hidden, the list becomes 0, 2.
    std::erase_if(rows, [&](std::int64_t row) { return hiddenRow[static_cast<std::size_t>(row)] != 0; });
    displayedRows_ = std::move(rows);
  } else if (anyHidden) {
    std::vector<std::int64_t> rows;
    rows.reserve(static_cast<std::size_t>(listLimit));
    for (std::int64_t row = 0; row < listLimit; ++row) {
      if (!hiddenRow[static_cast<std::size_t>(row)]) rows.push_back(row);
    }
    displayedRows_ = std::move(rows);
  }
  if (displayedRows_) {
    const std::int64_t lookupSize = displayedRows_->empty() ? 0 : displayedRows_->back() + 1;
    // The reverse table reaches just to the last displayed row, with -1 in the gaps: rows 0, 2, 5
    // give 0, -1, 1, -1, -1, 2. An empty list gives an empty table, as back() must not be called
    // on it.
    rowLookup_.assign(static_cast<std::size_t>(lookupSize), -1);
    for (std::size_t i = 0; i < displayedRows_->size(); ++i) {
      rowLookup_[static_cast<std::size_t>((*displayedRows_)[i])] = static_cast<std::int32_t>(i);
    }
    displayedRowCount_ = static_cast<std::int64_t>(displayedRows_->size());
  } else {
    displayedRowCount_ = fullRowCount;
  }

  // Columns.
  displayedColumnCount_ = std::clamp<std::int64_t>(
      std::max({sheet.columnCount, extents.drawingCols, extents.navigationCols, extents.calculatedCols}), 0,
      kMaxColumns);
  // The flags cover the whole column limit rather than the displayed columns alone, so
  // steppedAddress also passes hidden columns beyond the laid out ones.
  hiddenColumns_.assign(static_cast<std::size_t>(kMaxColumns), 0);
  if (sheet.hiddenColumns) {
    for (const std::int64_t column : *sheet.hiddenColumns) {
      if (column >= 0 && column < kMaxColumns) hiddenColumns_[static_cast<std::size_t>(column)] = 1;
    }
  }
  const double defaultWidth = readDefaultSize(sheet.defaultColumnWidth, kDefaultColumnWidth, kMaximumColumnWidth);
  std::vector<double> widths(static_cast<std::size_t>(displayedColumnCount_), defaultWidth);
  for (const auto& [key, width] : *sheet.widths) {
    const std::optional<std::int64_t> column = indexKey(key);
    if (column && *column < displayedColumnCount_) {
      widths[static_cast<std::size_t>(*column)] = readSize(width, defaultWidth, kMaximumColumnWidth);
    }
  }
  // Applied after the stored widths so that the dragged size replaces the stored one. A hidden
  // column still gets zero width below.
  if (draft.column && draft.width && *draft.column >= 0 && *draft.column < displayedColumnCount_) {
    widths[static_cast<std::size_t>(*draft.column)] = readSize(*draft.width, defaultWidth, kMaximumColumnWidth);
  }
  // One entry more than there are columns: column c spans entries c to c + 1, and the last entry
  // is the grid's width. Two default columns give 54, 190, 326.
  columnOffsets_.assign(1, kHeaderWidth);
  columnOffsets_.reserve(static_cast<std::size_t>(displayedColumnCount_) + 1);
  for (std::int64_t column = 0; column < displayedColumnCount_; ++column) {
    // A hidden column keeps its place with zero width, so column numbers index the offsets
    // directly. Hidden rows, by contrast, are left out of the row list.
    const double width = hiddenColumns_[static_cast<std::size_t>(column)] ? 0 : widths[static_cast<std::size_t>(column)];
    columnOffsets_.push_back(columnOffsets_.back() + width);
  }

  // Rows.
  rowHeight_ = readDefaultSize(sheet.defaultRowHeight, kDefaultRowHeight, kMaximumRowHeight);
  // Heights are keyed by sheet row, while the offsets follow displayed positions; the loop below
  // translates with sheetRowAt, which needs the finished displayedRows_.
  std::unordered_map<std::int64_t, double> heights;
  if (sheet.heights) {
    heights.reserve(sheet.heights->size());
    for (const auto& [key, height] : *sheet.heights) {
      if (const std::optional<std::int64_t> row = indexKey(key)) {
        heights[*row] = readSize(height, rowHeight_, kMaximumRowHeight);
      }
    }
  }
  if (draft.row && draft.height) heights[*draft.row] = readSize(*draft.height, rowHeight_, kMaximumRowHeight);
  // Built like the column offsets, with one closing entry: three default rows give 30, 59, 88,
  // 117.
  rowOffsets_.assign(1, kHeaderHeight);
  rowOffsets_.reserve(static_cast<std::size_t>(displayedRowCount_) + 1);
  for (std::int64_t position = 0; position < displayedRowCount_; ++position) {
    const std::int64_t row = sheetRowAt(position);
    double height = rowHeight_;
    if (!heights.empty()) {
      if (const auto found = heights.find(row); found != heights.end()) height = found->second;
    }
    rowOffsets_.push_back(rowOffsets_.back() + height);
  }

  // Frozen panes, in displayed positions and columns.
  if (displayedRows_) {
    frozenRowCount_ = 0;
    // The list ascends, so the frozen rows form its start. With a limit of 3 and displayed rows 0,
    // 2, 5, two positions are frozen.
    while (frozenRowCount_ < displayedRowCount_ &&
           (*displayedRows_)[static_cast<std::size_t>(frozenRowCount_)] < frozenRowLimit) {
      ++frozenRowCount_;
    }
  } else {
    frozenRowCount_ = std::min(frozenRowLimit, displayedRowCount_);
  }
  frozenColumnCount_ = sheet.frozenColumnCount ? std::max<std::int64_t>(*sheet.frozenColumnCount, 0) : 0;
  frozenColumnCount_ = std::min({frozenColumnCount_, std::max<std::int64_t>(sheet.columnCount, 0), displayedColumnCount_});

  buildMergeIndex(sheet);
}

// Normalizes the merges and enters each one in every tile it touches, so that a lookup examines
// one tile plus the few large merges. The indexes stored in the tiles refer to merges_, which must
// keep the sheet's order because the first match wins.
void GridGeometry::buildMergeIndex(const Sheet& sheet) {
  merges_.clear();
  mergeTiles_.clear();
  largeMerges_.clear();
  if (!sheet.merges) return;
  merges_.reserve(sheet.merges->size());
  for (const MergeRange& merge : *sheet.merges) {
    MergeRange ordered;
    ordered.start = Address{std::min(merge.start.row, merge.end.row), std::min(merge.start.col, merge.end.col)};
    ordered.end = Address{std::max(merge.start.row, merge.end.row), std::max(merge.start.col, merge.end.col)};
    // Corners are put in order first and limited afterwards, which keeps start at or before end
    // and the tile numbers non-negative and bounded.
    ordered.start.row = std::clamp<std::int64_t>(ordered.start.row, 0, kMaxRows - 1);
    ordered.end.row = std::clamp<std::int64_t>(ordered.end.row, 0, kMaxRows - 1);
    ordered.start.col = std::clamp<std::int64_t>(ordered.start.col, 0, kMaxColumns - 1);
    ordered.end.col = std::clamp<std::int64_t>(ordered.end.col, 0, kMaxColumns - 1);
    merges_.push_back(ordered);
  }
  for (std::size_t i = 0; i < merges_.size(); ++i) {
    const MergeRange& merge = merges_[i];
    const std::int64_t top = merge.start.row / kTileSize, bottom = merge.end.row / kTileSize;
    const std::int64_t left = merge.start.col / kTileSize, right = merge.end.col / kTileSize;
    // Keeps one huge merge from filling the map: 64 by 64 tiles is exactly 4096 and is still
    // entered, while 65 by 64, or 4160, goes to the separate list.
    if ((bottom - top + 1) * (right - left + 1) > kMaximumTilesPerMerge) {
      largeMerges_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    for (std::int64_t tileRow = top; tileRow <= bottom; ++tileRow) {
      for (std::int64_t tileColumn = left; tileColumn <= right; ++tileColumn) {
        // Indexes are appended in rising order, which lets mergedRangeAt stop at its first match
        // in a tile.
        mergeTiles_[tileKey(tileRow, tileColumn)].push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
}

// Searches the cell's tile and then the large merges, and keeps the lower index of the two
// matches. The pointer refers into merges_ and is valid only until the next reload.
const MergeRange* GridGeometry::mergedRangeAt(std::int64_t row, std::int64_t column) const {
  if (merges_.empty() || row < 0 || column < 0) return nullptr;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  if (const auto found = mergeTiles_.find(tileKey(row / kTileSize, column / kTileSize)); found != mergeTiles_.end()) {
    for (const std::uint32_t index : found->second) {  // ascending: the first match is the first merge
      if (merges_[index].contains(row, column)) {
        best = index;
        break;
      }
    }
  }
  for (const std::uint32_t index : largeMerges_) {
    // Large merges are also in ascending order, so once an index reaches the tile's match, no
    // later one can come first. If large merge 1 and tiled merge 2 both hold the cell, merge 1 is
    // returned.
    if (index >= best) break;
    if (merges_[index].contains(row, column)) {
      best = index;
      break;
    }
  }
  return best == std::numeric_limits<std::size_t>::max() ? nullptr : &merges_[best];
}

// Without a row list, position and sheet row are the same number. A position outside the list is
// returned unchanged, so callers must check the range themselves.
std::int64_t GridGeometry::sheetRowAt(std::int64_t position) const {
  if (displayedRows_ && position >= 0 && position < static_cast<std::int64_t>(displayedRows_->size())) {
    return (*displayedRows_)[static_cast<std::size_t>(position)];
  }
  return position;
}

// The range test against rowLookup_ covers rows past the last displayed one; gaps inside the table
// already hold -1.
std::int64_t GridGeometry::displayedPosition(std::int64_t row) const {
  if (!displayedRows_) return row >= 0 && row < displayedRowCount_ ? row : -1;
  if (row < 0 || row >= static_cast<std::int64_t>(rowLookup_.size())) return -1;
  return rowLookup_[static_cast<std::size_t>(row)];
}

bool GridGeometry::isColumnHidden(std::int64_t column) const {
  return column >= 0 && column < static_cast<std::int64_t>(hiddenColumns_.size()) &&
         hiddenColumns_[static_cast<std::size_t>(column)] != 0;
}

// The offset at the frozen count is the bottom edge of the last frozen row; taking off the header
// strip leaves the pane's height alone. Before the first reload the offsets are empty and the
// result is 0.
double GridGeometry::frozenRowsHeight() const {
  if (frozenRowCount_ >= static_cast<std::int64_t>(rowOffsets_.size())) return 0;
  return rowOffsets_[static_cast<std::size_t>(frozenRowCount_)] - kHeaderHeight;
}

double GridGeometry::frozenColumnsWidth() const {
  if (frozenColumnCount_ >= static_cast<std::int64_t>(columnOffsets_.size())) return 0;
  return columnOffsets_[static_cast<std::size_t>(frozenColumnCount_)] - kHeaderWidth;
}

// Frozen rows are shifted by the scroll origin so that they stay put on screen. The position is
// not checked here and must be a valid index into rowOffsets_.
double GridGeometry::rowTop(std::int64_t position, const GridRect& viewport) const {
  const double top = rowOffsets_[static_cast<std::size_t>(position)];
  return position < frozenRowCount_ ? top + viewport.y : top;
}

// Gives the unpinned edge, without any shift for frozen rows. A row that is not displayed takes
// the top of the next displayed one, and a row after the last takes the grid's bottom. With rows
// 0, 2, 5 at the default height, row 3 gives 88 and row 9 gives 117.
double GridGeometry::sheetRowTop(std::int64_t row) const {
  if (rowOffsets_.empty()) return kHeaderHeight;
  if (!displayedRows_) {
    return row >= 0 && row < static_cast<std::int64_t>(rowOffsets_.size()) ? rowOffsets_[static_cast<std::size_t>(row)]
                                                                            : rowOffsets_.back();
  }
  const std::int64_t position = displayedPosition(row);
  if (position >= 0 && position < static_cast<std::int64_t>(rowOffsets_.size())) {
    return rowOffsets_[static_cast<std::size_t>(position)];
  }
  const auto next = std::lower_bound(displayedRows_->begin(), displayedRows_->end(), row);
  const std::size_t p = std::min<std::size_t>(static_cast<std::size_t>(next - displayedRows_->begin()),
                                              rowOffsets_.size() - 1);
  return rowOffsets_[p];
}

// The column must be a laid out one, since both of its edges are read unchecked. The rectangle's y
// stays 0 whatever the scroll position.
GridRect GridGeometry::columnHeaderRect(std::int64_t column, const GridRect& viewport) const {
  const double left = columnOffsets_[static_cast<std::size_t>(column)];
  const double right = columnOffsets_[static_cast<std::size_t>(column) + 1];
  GridRect rect{0, 0, right - left, kHeaderHeight};
  const bool frozen = column < frozenColumnCount_;
  if (!rightToLeft_) {
    rect.x = frozen ? left + viewport.x : left;
  } else {
    // Right-to-left offsets count from the right edge: in a grid 326 wide, column 0 with edges 54
    // and 190 starts at 326 - 190 = 136. Frozen columns measure from the viewport's right edge
    // instead, which pins them.
    const double edge = frozen ? viewport.right() : width();
    rect.x = edge - right;
  }
  return rect;
}

GridRect GridGeometry::cellRect(std::int64_t row, std::int64_t column, const GridRect& viewport) const {
  const auto columnCount = static_cast<std::int64_t>(columnOffsets_.size());
  const auto rowCount = static_cast<std::int64_t>(rowOffsets_.size());
  if (column < 0 || column + 1 >= columnCount) return {};
  const std::int64_t position = displayedPosition(row);
  if (position < 0 || position + 1 >= rowCount) return {};
  std::int64_t top = position, bottom = position, left = column, right = column;
  if (const MergeRange* merge = mergedRangeAt(row, column)) {
    // The merge as far as it is laid out: rows past the grid or not displayed are left out, so a
    // merge reaching beyond the sheet or with hidden edge rows shows its visible part.
    left = merge->start.col;
    right = std::min(merge->end.col, columnCount - 2);
    if (displayedRows_) {
      const auto& rows = *displayedRows_;
      // Finds the first and last displayed positions inside the merge. With rows 0, 2, 5
      // displayed, a merge over rows 1 to 3 gives top 1 and bottom 1, the position of row 2.
      top = std::lower_bound(rows.begin(), rows.end(), merge->start.row) - rows.begin();
      bottom = (std::upper_bound(rows.begin(), rows.end(), merge->end.row) - rows.begin()) - 1;
    } else {
      top = merge->start.row;
      bottom = merge->end.row;
    }
    // The offsets hold one entry more than there are rows, so rowCount - 2 is the last position.
    // The two lines below keep the asked cell itself inside the range.
    bottom = std::min(bottom, rowCount - 2);
    top = std::min(top, position);
    bottom = std::max(bottom, position);
  }
  const GridRect leftHeader = columnHeaderRect(left, viewport);
  const GridRect rightHeader = columnHeaderRect(right, viewport);
  GridRect rect;
  rect.y = rowTop(top, viewport);
  // In a right-to-left sheet the merge's last column lies leftmost, so the smaller x is the left
  // edge in either direction.
  rect.x = std::min(leftHeader.x, rightHeader.x);
  rect.width = columnOffsets_[static_cast<std::size_t>(right) + 1] - columnOffsets_[static_cast<std::size_t>(left)];
  rect.height = rowOffsets_[static_cast<std::size_t>(bottom) + 1] - rowOffsets_[static_cast<std::size_t>(top)];
  return rect;
}

// Takes the last offset not above y, then limits it to the displayed rows: above the first row
// gives 0, below the last gives the last. An empty grid also gives 0, so callers that need a real
// row must check the count.
std::int64_t GridGeometry::rowAtOffset(double y) const {
  if (rowOffsets_.size() < 2) return 0;
  const auto after = std::upper_bound(rowOffsets_.begin(), rowOffsets_.end(), y);
  std::int64_t k = after == rowOffsets_.begin() ? 0 : (after - rowOffsets_.begin()) - 1;
  return std::clamp<std::int64_t>(k, 0, std::max<std::int64_t>(displayedRowCount_ - 1, 0));
}

std::optional<std::int64_t> GridGeometry::columnAt(double x, const GridRect& viewport) const {
  // Tries the pinned position first, measured from the viewport's leading edge, because frozen
  // columns cover whatever has scrolled beneath them. Only a point beyond them is read as a
  // scrolled grid position.
  double a = rightToLeft_ ? viewport.right() - x : x - viewport.x;
  if (a >= frozenColumnsWidth() + kHeaderWidth) a = rightToLeft_ ? width() - x : x;
  if (a < kHeaderWidth) return std::nullopt;
  // With equal offsets, upper_bound lands after the last of them, so a hidden column is never hit:
  // for edges 54, 190, 190, 326, x = 190 gives column 2, not the hidden column 1.
  const auto after = std::upper_bound(columnOffsets_.begin(), columnOffsets_.end(), a);
  if (after == columnOffsets_.begin()) return std::nullopt;
  const std::int64_t k = (after - columnOffsets_.begin()) - 1;
  if (k + 1 < static_cast<std::int64_t>(columnOffsets_.size()) && a < columnOffsets_[static_cast<std::size_t>(k) + 1]) {
    return k;
  }
  return std::nullopt;
}

// Collects the columns with some width that overlap the rectangle, by their unpinned offsets.
// Pinning is ignored here, so the visible-column methods choose the rectangle and sort out the
// frozen columns themselves.
std::vector<std::int64_t> GridGeometry::columnsIn(const GridRect& rect) const {
  std::vector<std::int64_t> columns;
  if (columnOffsets_.size() < 2) return columns;
  const double start = rightToLeft_ ? width() - rect.right() : rect.x;
  const double end = rightToLeft_ ? width() - rect.x : rect.right();
  const auto after = std::upper_bound(columnOffsets_.begin(), columnOffsets_.end(), start);
  std::size_t k = after == columnOffsets_.begin() ? 0 : static_cast<std::size_t>(after - columnOffsets_.begin()) - 1;
  for (; k + 1 < columnOffsets_.size() && columnOffsets_[k] < end; ++k) {
    if (columnOffsets_[k + 1] - columnOffsets_[k] > 0) columns.push_back(static_cast<std::int64_t>(k));
  }
  return columns;
}

Address GridGeometry::steppedAddress(std::int64_t row, std::int64_t column, std::int64_t rowStep,
                                     std::int64_t columnStep) const {
  const MergeRange* merge = mergedRangeAt(row, column);
  const std::int64_t passedColumn = column;
  // Steps start from the merge's edge in the direction of travel: from row 3 of a merge over rows
  // 2 to 4, a step of 1 reaches row 5 and a step of -1 reaches row 1.
  if (rowStep > 0) row = rowStep + (merge ? merge->end.row : row);
  if (rowStep < 0) row = rowStep + (merge ? merge->start.row : row);
  if (columnStep > 0) column = columnStep + (merge ? merge->end.col : column);
  if (columnStep < 0) column = columnStep + (merge ? merge->start.col : column);
  row = std::clamp<std::int64_t>(row, 0, kMaxRows - 1);
  column = std::clamp<std::int64_t>(column, 0, kMaxColumns - 1);
  if (rowStep != 0 && displayedRows_ && !displayedRows_->empty()) {
    const auto& rows = *displayedRows_;
    const std::size_t p = static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), row) - rows.begin());
    // Going down, the first displayed row at or after the target is taken. Past the end of the
    // list a search holds the step on its last row, while otherwise the step may go on to rows
    // beyond the list.
    if (rowStep > 0) {
      if (p < rows.size()) {
        row = rows[p];
      } else if (searchActive_) {
        row = rows.back();
      }
    } else if (displayedPosition(row) < 0) {
      // Going up, rows[p - 1] is the last displayed row before the target; when there is none, the
      // first displayed row is used. With rows 0, 2, 5, a step up from 2 aims at 1 and lands on 0.
      row = p <= 1 ? rows.front() : rows[p - 1];
    }
  }
  if (columnStep != 0) {
    const std::int64_t direction = columnStep > 0 ? 1 : -1;
    while (isColumnHidden(column)) {
      column += direction;
      if (column < 0 || column >= kMaxColumns) {
        // No visible column is left in that direction, so the step keeps the column it was given,
        // not the merge edge it had moved to.
        column = passedColumn;
        break;
      }
    }
  }
  return Address{row, column};
}

std::vector<std::int64_t> GridGeometry::visibleFrozenRows(const GridRect& viewport) const {
  std::vector<std::int64_t> rows;
  if (frozenRowCount_ <= 0) return rows;
  // Frozen rows do not scroll, so the viewport's height alone decides how many fit, whatever its
  // y. Adding 1 turns the last position into an exclusive bound.
  const std::int64_t last = std::min(rowAtOffset(viewport.height) + 1, frozenRowCount_);
  for (std::int64_t position = 0; position < last; ++position) rows.push_back(position);
  return rows;
}

std::vector<std::int64_t> GridGeometry::visibleFrozenColumns(const GridRect& viewport) const {
  // The band covers the unscrolled leading part of the grid, where the frozen offsets lie. In a
  // right-to-left sheet that part is at the right end, hence the start at width() minus the
  // viewport's width.
  const GridRect band{rightToLeft_ ? width() - viewport.width : 0, 0, viewport.width, 1};
  std::vector<std::int64_t> columns = columnsIn(band);
  std::erase_if(columns, [&](std::int64_t column) { return column >= frozenColumnCount_; });
  return columns;
}

std::vector<std::int64_t> GridGeometry::visibleColumns(const GridRect& viewport) const {
  const double fw = frozenColumnsWidth();
  const GridRect strip{rightToLeft_ ? viewport.x : viewport.x + kHeaderWidth + fw, viewport.y,
                       std::max(viewport.width - kHeaderWidth - fw, 0.0), kHeaderHeight};
  // The strip leaves out the header and the frozen width, which lie on the right in a
  // right-to-left sheet. Scrolled columns come first and frozen ones last, so the result as a
  // whole need not ascend.
  std::vector<std::int64_t> columns = columnsIn(strip);
  std::erase_if(columns, [&](std::int64_t column) { return column < frozenColumnCount_; });
  const std::vector<std::int64_t> frozen = visibleFrozenColumns(viewport);
  columns.insert(columns.end(), frozen.begin(), frozen.end());
  return columns;
}

std::vector<GridRegion> GridGeometry::visibleRegions(const GridRect& viewport) const {
  const GridRect body{rightToLeft_ ? viewport.x : viewport.x + kHeaderWidth, viewport.y + kHeaderHeight,
                      std::max(viewport.width - kHeaderWidth, 0.0), std::max(viewport.height - kHeaderHeight, 0.0)};
  // Limited to the body so that, when the frozen panes are larger than the viewport, the scrolled
  // regions shrink to zero instead of getting a negative size.
  const double fh = std::min(body.height, frozenRowsHeight());
  const double fw = std::min(body.width, frozenColumnsWidth());
  const double sx = rightToLeft_ ? body.x : body.x + fw;
  const double fx = rightToLeft_ ? body.right() - fw : body.x;
  std::vector<GridRegion> regions(4);
  regions[0].rect = GridRect{sx, body.y + fh, body.width - fw, body.height - fh};
  regions[1].rect = GridRect{sx, body.y, body.width - fw, fh};
  regions[2].rect = GridRect{fx, body.y + fh, fw, body.height - fh};
  regions[3].rect = GridRect{fx, body.y, fw, fh};

  std::vector<std::int64_t> scrolledRows;
  // Starts below the frozen pane and never at a frozen position, so no row is listed in both
  // panes. In an empty grid, last is -1 and the loop does not run.
  const std::int64_t first = std::max(frozenRowCount_, rowAtOffset(viewport.y + kHeaderHeight + fh));
  const std::int64_t last = std::min(rowAtOffset(viewport.bottom()) + 1, displayedRowCount_ - 1);
  for (std::int64_t position = first; position <= last; ++position) scrolledRows.push_back(position);
  std::vector<std::int64_t> scrolledColumns = columnsIn(regions[0].rect);
  std::erase_if(scrolledColumns, [&](std::int64_t column) { return column < frozenColumnCount_; });
  const std::vector<std::int64_t> frozenRows = visibleFrozenRows(viewport);
  const std::vector<std::int64_t> frozenColumns = visibleFrozenColumns(viewport);

  regions[0].rows = scrolledRows;
  regions[0].columns = scrolledColumns;
  regions[1].rows = frozenRows;
  regions[1].columns = scrolledColumns;
  // The rows are moved only here, on their last use; region 0 has already taken its copy.
  regions[2].rows = std::move(scrolledRows);
  regions[2].columns = frozenColumns;
  regions[3].rows = frozenRows;
  regions[3].columns = frozenColumns;
  return regions;
}

std::vector<std::int64_t> GridGeometry::rowHeaderPositions(const GridRect& viewport) const {
  std::vector<std::int64_t> positions;
  if (displayedRowCount_ == 0) return positions;
  // The frozen height is not added, so rows lying behind the frozen ones can be listed too. As the
  // frozen positions come last, a caller painting in list order draws them on top.
  const std::int64_t first = rowAtOffset(viewport.y + kHeaderHeight);
  const std::int64_t last = std::min(rowAtOffset(viewport.bottom()) + 1, displayedRowCount_ - 1);
  for (std::int64_t position = std::max(first, frozenRowCount_); position <= last; ++position) {
    positions.push_back(position);
  }
  const std::vector<std::int64_t> frozen = visibleFrozenRows(viewport);
  positions.insert(positions.end(), frozen.begin(), frozen.end());
  return positions;
}

GridRect GridGeometry::scrollTargetRect(std::int64_t row, std::int64_t column, const GridRect& viewport) const {
  const GridRect cell = cellRect(row, column, viewport);
  if (cell.isZero()) return {};
  GridRect target = cell;
  // Frozen rows and columns are pinned: on that axis nothing needs to move.
  const std::int64_t position = displayedPosition(row);
  if (position >= 0 && position < frozenRowCount_) {
    target.y = viewport.y;
    // A zero length tells scrollToReveal to leave this axis alone.
    target.height = 0;
  } else {
    // With default rows and nothing frozen, the margin is 30 + 29 = 59 on both sides: a cell at y
    // = 320, 29 high, gives a target from 261 to 408.
    const double above = kHeaderHeight + frozenRowsHeight() + rowHeight_;
    target.y = cell.y - above;
    target.height = cell.height + above + kHeaderHeight + rowHeight_;
  }
  if (column < frozenColumnCount_) {
    target.x = viewport.x;
    target.width = 0;
  } else {
    const double leading = kHeaderWidth + frozenColumnsWidth();
    // The frozen columns lie to the right in a right-to-left sheet, so the wide margin moves to
    // that side and the left keeps only the header's width.
    target.x = rightToLeft_ ? cell.x - kHeaderWidth : cell.x - leading;
    target.width = cell.width + leading + kHeaderWidth;
  }
  return target;
}

void GridGeometry::scrollToReveal(const GridRect& target, double viewportWidth, double viewportHeight, double& originX,
                                  double& originY) {
  const auto reveal = [](double start, double length, double visible, double& origin) {
    // A target too long for the viewport shows its start. Otherwise the nearer edge is aligned:
    // with origin 0 and 300 visible, a target from 261 to 408 moves the origin to 108. The origin
    // is not limited to the grid here.
    if (length >= visible || start < origin) {
      origin = start;
    } else if (start + length > origin + visible) {
      origin = start + length - visible;
    }
  };
  if (target.width > 0) reveal(target.x, target.width, viewportWidth, originX);
  if (target.height > 0) reveal(target.y, target.height, viewportHeight, originY);
}

}  // namespace tarnell
