#pragma once
// How a table shades its cells when they are drawn: never stored in the cells, derived from
// the table and the cell's own style on every paint. Pure functions; any thread may call them.
#include <cstdint>

#include "model/CellStyle.h"
#include "model/FeatureTypes.h"

namespace tarnell {

struct Sheet;

// The style a table gives a cell drawn with `style`: unchanged outside the table; otherwise
// its imported paint, or its built-in style's header, stripe and totals shading. `inherited`
// is the sheet's default style, when it has one.
CellStyle tableCellPaint(const SpreadsheetTable& table, const CellStyle& style, std::int64_t row, std::int64_t col,
                         const CellStyle* inherited);

// One imported paint applied to a style.
CellStyle applyTablePaint(const TablePaint& paint, const CellStyle& style, const CellStyle* inherited);

// Every table of the sheet in list order, each receiving the previous one's result.
CellStyle sheetTablesPaint(const Sheet& sheet, const CellStyle& style, std::int64_t row, std::int64_t col);

}  // namespace tarnell
