#pragma once
// Where rows and columns of one sheet lie in the grid: the offset arrays of every displayed row
// and column, which sheet rows are displayed at all (hidden rows, rows a filter leaves out, the
// row search), the pinned frozen rows and columns, the reverse lookups from a position to a row
// or column, the merged range of a cell and the step from one cell to the next.
//
// Grid coordinates: column 0 begins at x = 54 and row 0 at y = 30, leaving room for the
// row-number strip and the column-letter strip. Everything that needs to be fast while
// painting (the row lookup, the hidden-column set, the merge index) is built once by `reload`,
// so a query never walks the sheet's lists.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/Address.h"

namespace tarnell {

struct Sheet;

// A rectangle in grid coordinates (y grows downwards). The zero rectangle means "not laid out".
struct GridRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }
  friend bool operator==(const GridRect&, const GridRect&) = default;
};

// One of the four panes of a sheet with frozen rows and columns: its clip rectangle, the
// displayed row positions and the columns it shows (both ascending).
struct GridRegion {
  GridRect rect;
  std::vector<std::int64_t> rows;
  std::vector<std::int64_t> columns;
};

// How far the grid reaches beyond the sheet's own size.
struct GridExtents {
  std::int64_t drawingRows = 0;
  std::int64_t drawingCols = 0;
  std::int64_t navigationRows = 0;
  std::int64_t navigationCols = 0;
  std::int64_t calculatedRows = 0;  // reached by the last calculation's results on this sheet
  std::int64_t calculatedCols = 0;
};

// A header edge being dragged: the size it has reached stands in for the stored one.
struct GridResizeDraft {
  std::optional<std::int64_t> column;
  std::optional<double> width;
  std::optional<std::int64_t> row;
  std::optional<double> height;
};

class GridGeometry {
 public:
  static constexpr double kHeaderHeight = 30;
  static constexpr double kHeaderWidth = 54;
  static constexpr double kDefaultRowHeight = 29;
  static constexpr double kDefaultColumnWidth = 136;
  // The largest row height and column width taken from a file; larger (or unreadable) sizes are
  // clamped so offsets always grow and stay far inside the integer range of scroll bars.
  static constexpr double kMaximumRowHeight = 2000;
  static constexpr double kMaximumColumnWidth = 5000;

  // Rebuilds every array and index from the sheet. `filteredRows`, when set, is the row search
  // result (sheet rows, ascending).
  void reload(const Sheet& sheet, const GridExtents& extents,
              const std::optional<std::vector<std::int64_t>>& filteredRows = std::nullopt,
              const GridResizeDraft& draft = {});

  const std::vector<double>& rowOffsets() const { return rowOffsets_; }
  const std::vector<double>& columnOffsets() const { return columnOffsets_; }
  const std::optional<std::vector<std::int64_t>>& displayedRows() const { return displayedRows_; }
  double rowHeight() const { return rowHeight_; }
  bool rightToLeft() const { return rightToLeft_; }
  // The size of the grid (the view's frame).
  double width() const { return columnOffsets_.empty() ? kHeaderWidth : columnOffsets_.back(); }
  double height() const { return rowOffsets_.empty() ? kHeaderHeight : rowOffsets_.back(); }

  std::int64_t displayedRowCount() const { return displayedRowCount_; }
  std::int64_t displayedColumnCount() const { return displayedColumnCount_; }
  // The sheet row shown at a displayed position.
  std::int64_t sheetRowAt(std::int64_t position) const;
  // The displayed position of a sheet row, or -1 when it is not displayed.
  std::int64_t displayedPosition(std::int64_t row) const;
  bool isColumnHidden(std::int64_t column) const;

  std::int64_t frozenRowCount() const { return frozenRowCount_; }  // in displayed positions
  std::int64_t frozenColumnCount() const { return frozenColumnCount_; }
  double frozenRowsHeight() const;
  double frozenColumnsWidth() const;

  // Positions; `viewport` is the visible part of the grid in grid coordinates.
  double rowTop(std::int64_t position, const GridRect& viewport) const;
  double sheetRowTop(std::int64_t row) const;
  GridRect columnHeaderRect(std::int64_t column, const GridRect& viewport) const;
  GridRect cellRect(std::int64_t row, std::int64_t column, const GridRect& viewport) const;

  // Reverse lookups.
  std::int64_t rowAtOffset(double y) const;
  std::optional<std::int64_t> columnAt(double x, const GridRect& viewport) const;
  std::vector<std::int64_t> columnsIn(const GridRect& rect) const;

  // The first merged range, in the sheet's order, that holds the cell; nullptr when none does.
  // Ranges written with their corners reversed are read with the corners put in order.
  const MergeRange* mergedRangeAt(std::int64_t row, std::int64_t column) const;
  const std::vector<MergeRange>& merges() const { return merges_; }

  // The cell one step away, leaving a merged range from its far edge and passing hidden
  // columns and rows that are not displayed.
  Address steppedAddress(std::int64_t row, std::int64_t column, std::int64_t rowStep, std::int64_t columnStep) const;

  // The visible rows and columns, and the four regions (body, frozen rows, frozen columns,
  // frozen corner) in that order.
  std::vector<std::int64_t> visibleFrozenRows(const GridRect& viewport) const;
  std::vector<std::int64_t> visibleFrozenColumns(const GridRect& viewport) const;
  std::vector<std::int64_t> visibleColumns(const GridRect& viewport) const;
  std::vector<GridRegion> visibleRegions(const GridRect& viewport) const;
  // The displayed positions whose numbers the row strip shows (scrolled first, frozen last).
  std::vector<std::int64_t> rowHeaderPositions(const GridRect& viewport) const;

  // The rectangle to bring into view so the cell is visible beside the frozen panes and the
  // header strips: the cell widened by the frozen size and a margin on the sides it can be
  // hidden behind. The zero rectangle when the cell is not laid out.
  GridRect scrollTargetRect(std::int64_t row, std::int64_t column, const GridRect& viewport) const;
  // The origin (top-left of the viewport) that brings `target` into a viewport of the given
  // size, moving as little as possible.
  static void scrollToReveal(const GridRect& target, double viewportWidth, double viewportHeight, double& originX,
                             double& originY);

 private:
  void buildMergeIndex(const Sheet& sheet);

  std::vector<double> rowOffsets_;
  std::vector<double> columnOffsets_;
  std::optional<std::vector<std::int64_t>> displayedRows_;
  std::vector<std::int32_t> rowLookup_;  // sheet row -> displayed position or -1, when displayedRows_ is set
  std::vector<std::uint8_t> hiddenColumns_;  // one flag per displayed column
  std::int64_t displayedRowCount_ = 0;
  std::int64_t displayedColumnCount_ = 0;
  std::int64_t frozenRowCount_ = 0;
  std::int64_t frozenColumnCount_ = 0;
  double rowHeight_ = kDefaultRowHeight;
  bool rightToLeft_ = false;
  bool searchActive_ = false;

  // Merges, corners in order, and an index of them by tiles of the sheet.
  std::vector<MergeRange> merges_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> mergeTiles_;
  std::vector<std::uint32_t> largeMerges_;  // merges over too many tiles, checked one by one
};

}  // namespace tarnell
