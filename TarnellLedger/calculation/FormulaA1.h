#pragma once
// A1 address text as the formula text services read and write it: plain 0-based row and
// column numbers, column letters, "$" markers. Kept small and local to these services.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnell {

// A 0-based cell position (row 0 is row 1, column 0 is column A).
struct CellPosition {
  int row = 0;
  int column = 0;
  bool operator==(const CellPosition&) const = default;
};

namespace formula_a1 {

inline constexpr int kRowCount = 100'000;
inline constexpr int kColumnCount = 16'384;

// "A1", "$b$7", "xfd100000": every "$" is ignored, letters in either case, then a decimal row
// (an optional "+" before it). Columns A to XFD, rows 1 to 100,000; nothing otherwise.
std::optional<CellPosition> parseCellAddress(std::string_view text);

// One address, or two separated by ":" (not trimmed); the first and the last piece are the
// corners, and the second may not lie above or left of the first.
std::optional<std::pair<CellPosition, CellPosition>> parseCellRange(std::string_view text);

// Column letters of a 0-based column: 0 is "A", 25 "Z", 26 "AA".
std::string columnLetters(int column);

}  // namespace formula_a1
}  // namespace tarnell
