#pragma once
// What a click or a drag on the grid selects: a cell under a point, a whole used column or row
// from the header strips, and the growing rectangle of a fill-handle drag.
#include <cstdint>
#include <optional>
#include <utility>

#include "grid/GridGeometry.h"
#include "model/Address.h"
#include "model/SheetHelpers.h"

namespace tarnell {

// The cell under a point (grid coordinates), the top-left cell of a merged range for a point
// inside it; nothing over the header strips or past the last displayed row or column.
std::optional<Address> cellAddressAt(const GridGeometry& geometry, const GridRect& viewport, double x, double y);

// The column under a point of the column-letter strip, outside the corner box.
std::optional<std::int64_t> columnHeaderAt(const GridGeometry& geometry, const GridRect& viewport, double x, double y);
// The sheet row under a point of the row-number strip (a frozen row where it is pinned).
std::optional<std::int64_t> rowHeaderAt(const GridGeometry& geometry, const GridRect& viewport, double x, double y);

// During a drag that began on the column letters (or row numbers): the column under x (the row
// under y) wherever the pointer is in the other direction; nothing past the last one.
std::optional<std::int64_t> columnUnderPointer(const GridGeometry& geometry, const GridRect& viewport, double x);
std::optional<std::int64_t> rowUnderPointer(const GridGeometry& geometry, const GridRect& viewport, double y);

// A click on a column letter selects the used height of the column (at least one row, at most
// 100,000); a click on a row number the used width of the row. `usedBounds` is the sheet's.
Selection columnSelection(std::int64_t column, std::pair<std::int64_t, std::int64_t> usedBounds);
Selection rowSelection(std::int64_t row, std::pair<std::int64_t, std::int64_t> usedBounds);
// Select All: from A1 to the corner of the used area, reaching the active cell where it lies
// beyond, with the active cell kept where the person was, so typing goes on landing there.
Selection selectAllSelection(Address active, std::pair<std::int64_t, std::int64_t> usedBounds);
// Shift+click on a letter, or a drag across the letters: the whole used columns from
// `anchorColumn` through `column`; the same across row numbers for rows.
Selection columnSpanSelection(std::int64_t anchorColumn, std::int64_t column, std::pair<std::int64_t, std::int64_t> usedBounds);
Selection rowSpanSelection(std::int64_t anchorRow, std::int64_t row, std::pair<std::int64_t, std::int64_t> usedBounds);

// The fill handle: 12 x 12 points centred on the bottom-right corner of the selection.
bool onFillHandle(const GridGeometry& geometry, const GridRect& viewport, const Selection& selection, double x,
                  double y);

// A fill drag from `source` reaching `cell`: the direction (rows win when the pointer is below
// the source) and the selection grown along that one axis.
struct FillDrag {
  FillDirection direction = FillDirection::down;
  Selection selection;
  bool operator==(const FillDrag&) const = default;
};
FillDrag fillDragTo(const Selection& source, Address cell);

}  // namespace tarnell
