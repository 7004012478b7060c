#pragma once
// How one structure edit moves cells: rows or columns inserted before a position, or a band
// of them deleted.
#include <cstdint>
#include <optional>
#include <utility>

namespace vantrel {

// The lines [first, last] after `delta` lines were inserted before `at` (delta > 0) or -delta
// lines deleted from `at` on (delta < 0): a band deleted inside the span shrinks it; none when
// the whole span was deleted.
std::optional<std::pair<std::int64_t, std::int64_t>> shift_span(std::int64_t first, std::int64_t last, std::int64_t at,
                                                                 std::int64_t delta);

struct ReferenceShift {
  enum class Kind : std::uint8_t { NoShift, ShiftColumns, ShiftRows };
  Kind kind = Kind::NoShift;
  std::uint32_t sheet = 0;
  std::int32_t at = 0;     // the first column or row concerned
  std::int32_t delta = 0;  // > 0: inserted before `at`; < 0: -delta deleted from `at` on

  static ReferenceShift none() { return {}; }
  static ReferenceShift rows(std::uint32_t sheet, std::int32_t row, std::int32_t delta) {
    return {Kind::ShiftRows, sheet, row, delta};
  }
  static ReferenceShift columns(std::uint32_t sheet, std::int32_t column, std::int32_t delta) {
    return {Kind::ShiftColumns, sheet, column, delta};
  }

  // The new (row, column) of one cell, or none when the cell was deleted. A whole-column range
  // does not move with rows, a whole-row range not with columns.
  std::optional<std::pair<std::int32_t, std::int32_t>> apply_to_cell(std::uint32_t sheet_index, std::int32_t row,
                                                                      std::int32_t column, bool whole_column,
                                                                      bool whole_row) const;

  // A rectangle moved as a whole: a band deleted inside it shrinks it, a band that covers it
  // deletes it (none). Rows are (first, last), columns likewise; the result is
  // {row1, column1, row2, column2}. Coordinates pushed past the sheet edge are not clipped here.
  struct Rect {
    std::int32_t row1, column1, row2, column2;
  };
  std::optional<Rect> apply_to_range(std::uint32_t sheet_index, Rect rect, bool whole_column, bool whole_row) const;
};

}  // namespace vantrel
