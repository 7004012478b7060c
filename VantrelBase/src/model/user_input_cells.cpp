// The typed cell writers of a worksheet and the storage of legacy array formulas.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/values.h"
#include "model/worksheet.h"
#include "common/number_text.h"

namespace vantrel {

namespace {

// Upper bound on the cells of one array block. `set_array_formula` stores a cell for every
// position, so this also bounds its writing loop. A block of 1000 by 100 just fits, 1000 by 101
// does not.
constexpr std::uint64_t kMaxArrayCells = 100000;

bool areas_overlap(const CellArea& area, std::int64_t first_row, std::int64_t first_column, std::int64_t last_row,
                   std::int64_t last_column) {
  // An empty area covers nothing. Without this test, a zero-width area at column 5 would get 4 as
  // its last column and still seem to overlap a block over columns 3 to 6.
  if (area.width <= 0 || area.height <= 0) return false;
  // Last rows and columns are inclusive: first row 3 with height 2 ends at row 4. Widening before
  // the addition keeps it from overflowing 32 bits.
  const std::int64_t area_last_row = static_cast<std::int64_t>(area.first_row) + area.height - 1;
  const std::int64_t area_last_column = static_cast<std::int64_t>(area.first_column) + area.width - 1;
  // Two rectangles overlap when, on both axes, each starts no later than the other ends. One
  // shared row and column is enough.
  return area.first_row <= last_row && first_row <= area_last_row && area.first_column <= last_column &&
         first_column <= area_last_column;
}

}  // namespace

// Infinities and NaN are refused before `update_cell` is reached, so the cell keeps what it had.
Status Worksheet::set_number_cell(std::int32_t row, std::int32_t column, double number, std::uint32_t style) {
  if (!std::isfinite(number)) return fail("A cell cannot hold the number " + number_text::shortest(number));
  return update_cell(row, column, StoredCell::number(number, style));
}

Status Worksheet::set_boolean_cell(std::int32_t row, std::int32_t column, bool value, std::uint32_t style) {
  return update_cell(row, column, StoredCell::boolean(value, style));
}

Status Worksheet::set_error_cell(std::int32_t row, std::int32_t column, ErrorKind kind, std::uint32_t style) {
  return update_cell(row, column, StoredCell::error(kind, style));
}

// Stored as a 1 by 1 array with a pending result. The closing `true` tells it from the fixed-size
// arrays of `set_array_formula`, which pass `false`.
Status Worksheet::set_dynamic_formula_cell(std::int32_t row, std::int32_t column, std::uint32_t formula_index,
                                           std::uint32_t style) {
  return update_cell(row, column, StoredCell::array_formula(FormulaResult::pending(), 1, 1, formula_index, style, true));
}

// Changes the style alone: a stored cell keeps its content, and a position without one gets an
// empty cell to carry the style.
Status Worksheet::set_cell_style(std::int32_t row, std::int32_t column, std::uint32_t style) {
  if (!is_valid_row(row) || !is_valid_column(column)) return fail("Incorrect row or column");
  StoredCell* cell = cells.cell_mut(row, column);
  if (!cell) return update_cell(row, column, StoredCell::empty(style));
  // The generic lambda is compiled for each alternative of the cell's variant, so a new kind of
  // cell must also have a `style` field.
  std::visit([style](auto& kind) { kind.style = style; }, cell->data);
  return {};
}

// Changes nothing itself. `set_array_formula` calls it before its first write, so a refused block
// leaves the sheet as it was.
Status Worksheet::check_array_formula_block(std::int32_t row, std::int32_t column, std::uint32_t width,
                                            std::uint32_t height) const {
  const std::int64_t last_row = static_cast<std::int64_t>(row) + height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(column) + width - 1;
  // The product is taken in 64 bits, since 65536 by 65536 would wrap to 0 in 32 bits and pass the
  // limit.
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kMaxArrayCells ||
      !is_valid_row(row) || !is_valid_column(column) || !is_valid_row(last_row) || !is_valid_column(last_column))
    return fail("Array exceeds supported bounds");

  for (const CellArea& area : merged_ranges)
    if (areas_overlap(area, row, column, last_row, last_column)) return fail("Cannot set an array formula over merged cells");

  // A cell of the block that belongs to another array (its anchor, or a value spilled from it)
  // would leave that array broken. Only stored cells are looked at.
  const auto belongs_elsewhere = [&](std::int32_t r, const StoredCell& cell, std::int32_t c) {
    // Values spilled from this same anchor are allowed, so an array can be entered again or
    // resized over its own cells.
    if (const auto* spilled = cell.get_if<StoredCell::SpilledValue>())
      return !(spilled->anchor_row == row && spilled->anchor_column == column);
    return cell.is<StoredCell::ArrayFormula>() && !(r == row && c == column);
  };
  for (std::int64_t r = row; r <= last_row; ++r) {
    CellsInColumnRange stored =
        cells.cells_in_column_range(static_cast<std::int32_t>(r), column, static_cast<std::int32_t>(last_column));
    while (std::optional<RowCell> cell = stored.next())
      if (belongs_elsewhere(static_cast<std::int32_t>(r), *cell->view, cell->column))
        return fail("Cannot write in a cell that is part of an array formula");
  }
  return {};
}

// Works in three steps: check the block, clear what an older array here leaves behind, then write.
// A block 2 wide and 3 high at row 5, column 2 covers rows 5 to 7 and columns 2 to 3: one anchor
// and five spilled cells.
Status Worksheet::set_array_formula(std::int32_t row, std::int32_t column, std::uint32_t formula_index,
                                    std::uint32_t width, std::uint32_t height) {
  if (Status allowed = check_array_formula_block(row, column, width, height); !allowed) return allowed;
  const std::int64_t last_row = static_cast<std::int64_t>(row) + height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(column) + width - 1;

  // An array already anchored here gives up the cells of its old area that the new block leaves.
  if (std::optional<CellView> anchor = cells.find_cell(row, column)) {
    if (const auto* old = (*anchor)->get_if<StoredCell::ArrayFormula>()) {
      const std::int64_t old_last_row = std::min<std::int64_t>(static_cast<std::int64_t>(row) + old->rows - 1, kMaxRow);
      const std::int64_t old_last_column =
          std::min<std::int64_t>(static_cast<std::int64_t>(column) + old->columns - 1, kMaxColumn);
      for (std::int64_t r = row; r <= old_last_row; ++r) {
        // Columns are collected first and cleared after the walk, so no cell changes while
        // `stored` is still going through the row.
        std::vector<std::int32_t> stale;
        CellsInColumnRange stored = cells.cells_in_column_range(static_cast<std::int32_t>(r), column,
                                                                static_cast<std::int32_t>(old_last_column));
        while (std::optional<RowCell> cell = stored.next()) {
          const auto* spilled = (*cell->view).get_if<StoredCell::SpilledValue>();
          // If a 3-row array at row 5 shrinks to 2 rows, `last_row` is 6, so its spilled cells in
          // row 7 are outside and become stale. No lower bound is needed, as both walks start at
          // the anchor.
          const bool inside = r <= last_row && cell->column <= last_column;
          if (spilled && !inside && spilled->anchor_row == row && spilled->anchor_column == column)
            stale.push_back(cell->column);
        }
        for (std::int32_t c : stale) (void)clear_cell_keep_style(static_cast<std::int32_t>(r), c);
      }
    }
  }

  for (std::int64_t r = row; r <= last_row; ++r) {
    for (std::int64_t c = column; c <= last_column; ++c) {
      const auto cell_row = static_cast<std::int32_t>(r);
      const auto cell_column = static_cast<std::int32_t>(c);
      // Read before the cell is overwritten, so each position of the block keeps its own style.
      const std::uint32_t style = style_index_at(cell_row, cell_column);
      // The anchor alone holds the formula and the size. The other cells start at 0 and name the
      // anchor, which is the link that the ownership check and the clearing above rely on.
      StoredCell cell = (r == row && c == column)
                            ? StoredCell::array_formula(FormulaResult::pending(), width, height, formula_index, style, false)
                            : StoredCell::spilled_value(CachedValue::number(0), row, column, style);
      if (Status stored = update_cell(cell_row, cell_column, std::move(cell)); !stored) return stored;
    }
  }
  return {};
}

}  // namespace vantrel
