/*
 * Writes single cells into a sheet's row store and finds the style a position shows. A row is held
 * either as a packed run of numbers in consecutive columns or as a list of entries sorted by
 * column, and update_cell chooses between them on each write. reserve_row_entries steers that
 * choice and has to come before the row's first cell. clear_cell_keep_style joins the style lookup
 * to update_cell.
 */
#include "model/worksheet.h"

namespace vantrel {

Status Worksheet::update_cell(std::int32_t row, std::int32_t column, StoredCell cell) {
  if (!is_valid_row(row) || !is_valid_column(column)) return fail("Incorrect row or column");
  CellRow& slot = *cells.row_slot_mut(row);

  if (const auto* number = cell.get_if<StoredCell::Number>()) {
    // An empty list with room reserved was made for a row known to end as entries.
    if (const CellRow::Entries* list = slot.entry_list(); list && list->empty() && list->capacity() == 0) {
      NumberRun run;
      run.values.push_back(number->value);
      run.first_column = column;
      run.run_style = number->style;
      slot = CellRow::number_run(std::move(run));
      return {};
    }
    if (NumberRun* run = slot.run()) {
      const std::int64_t index = static_cast<std::int64_t>(column) - run->first_column;
      const auto size = static_cast<std::int64_t>(run->values.size());
      // Just the value is replaced here, so the style must already match. For a run of 4 values
      // from column 3, column 6 has index 3 and overwrites, column 7 has index 4 and appends, and
      // column 8 would leave a gap and goes to the entries.
      if (index >= 0 && index < size && number->style == run->style_at(static_cast<std::size_t>(index))) {
        run->values[static_cast<std::size_t>(index)] = number->value;
        return {};
      }
      if (index == size && number->style == run->run_style) {
        run->values.push_back(number->value);
        return {};
      }
    }
  }

  CellRow::Entries& entries = slot.entries_mut();
  // Entries stay in ascending column order without duplicates. Filling a row from left to right
  // appends here and skips the search.
  if (entries.empty() || entries.back().column < column) {
    entries.push_back({column, std::move(cell)});
    return {};
  }
  const ColumnSearch s = CellRow::search_column(entries, column);
  if (s.found)
    entries[s.index].cell = std::move(cell);
  else
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(s.index), CellEntry{column, std::move(cell)});
  return {};
}

void Worksheet::reserve_row_entries(std::int32_t row, std::size_t cells) {
  if (!is_valid_row(row) || cells == 0) return;
  if (const CellRow* present = this->cells.get_row(row); present && !present->holds_no_cells()) return;
  CellRow& slot = *this->cells.row_slot_mut(row);
  if (!slot.is_entries()) slot = CellRow::entries();
  // The reserved capacity is also the signal: it keeps update_cell from starting a number run in
  // this still empty list.
  slot.entries_mut().reserve(cells);
}

Status Worksheet::clear_cell_keep_style(std::int32_t row, std::int32_t column) {
  return update_cell(row, column, StoredCell::empty(style_index_at(row, column)));
}

std::uint32_t Worksheet::style_index_at(std::int32_t row, std::int32_t column) const {
  if (std::optional<CellView> cell = cells.find_cell(row, column)) return (*cell)->style_index();
  for (const RowInfo& info : row_infos) {
    if (info.row != row) continue;
    if (info.custom_format) return info.style;
    break;
  }
  for (const ColumnInfo& info : column_infos)
    if (info.first_column <= column && column <= info.last_column) return info.style_flag ? info.style : 0;
  return 0;
}

}  // namespace vantrel
