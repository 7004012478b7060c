/*
 * Turns column numbers into letters and tests whether a position lies in a rectangle, or in which
 * one of a list.
 */
#include "sheet_data/grid.h"

namespace vantrel {

std::optional<std::string> column_number_to_letters(std::int32_t column) {
  if (!is_valid_column(column)) return std::nullopt;
  char letters[8];
  int start = static_cast<int>(sizeof letters);
  // Fills the buffer from its end. Subtracting 1 is needed because no letter stands for zero: 28
  // gives 27 % 26 = 1, "B", then n = 1 gives "A", so "AB".
  for (std::int32_t n = column; n > 0; n = (n - 1) / 26) letters[--start] = static_cast<char>('A' + (n - 1) % 26);
  return std::string(letters + start, letters + sizeof letters);
}

bool CellArea::contains(std::int32_t row, std::int32_t column) const {
  // 64-bit sums: the sizes come from outside and may be large or negative.
  const std::int64_t last_row = static_cast<std::int64_t>(first_row) + height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(first_column) + width - 1;
  return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
}

const CellArea* range_list_find_containing(const std::vector<CellArea>& areas, std::int32_t row, std::int32_t column) {
  for (const CellArea& area : areas)
    if (area.contains(row, column)) return &area;
  return nullptr;
}

}  // namespace vantrel
