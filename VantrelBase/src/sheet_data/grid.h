#pragma once
// Bounds of the sheet grid and small position helpers shared by the whole engine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

inline constexpr std::int32_t kMaxRow = 100000;
inline constexpr std::int32_t kMaxColumn = 16384;

constexpr bool is_valid_row(std::int64_t row) { return row >= 1 && row <= kMaxRow; }
constexpr bool is_valid_column(std::int64_t column) { return column >= 1 && column <= kMaxColumn; }

// Bijective base 26: 1 gives "A", 26 "Z", 27 "AA", 16,384 "XFD". A column outside the grid
// gives nothing.
std::optional<std::string> column_number_to_letters(std::int32_t column);

// A rectangle given by its top-left cell and its size, as merged areas are kept.
struct CellArea {
  std::int32_t first_row = 0;
  std::int32_t first_column = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool contains(std::int32_t row, std::int32_t column) const;
  bool operator==(const CellArea&) const = default;
};

// The first area that contains the position, or nothing.
const CellArea* range_list_find_containing(const std::vector<CellArea>& areas, std::int32_t row, std::int32_t column);

}  // namespace vantrel
