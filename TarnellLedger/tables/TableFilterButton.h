#pragma once
// Where a table's header shows its filter button: the header cells of a table with filter
// buttons and one header row (the first such table of the sheet counts), the 18-point strip at
// the cell's trailing edge, and whether the column holds a condition (its button has a stem).
#include <cstdint>
#include <optional>

#include "model/Sheet.h"

namespace tarnell {

inline constexpr double kTableFilterStripWidth = 18;

struct TableFilterButton {
  const SpreadsheetTable* table = nullptr;
  bool filtered = false;  // the column holds a condition of the table's filter
};

std::optional<TableFilterButton> tableFilterButtonAt(const Sheet& sheet, std::int64_t row, std::int64_t col);

// The strip of a cell rectangle (left, top, width, height) that holds the button: at its right
// edge, or its left edge on a right-to-left sheet.
struct TableFilterStrip {
  double x = 0, y = 0, width = 0, height = 0;
};
TableFilterStrip tableFilterStrip(double left, double top, double width, double height, bool rightToLeft);

// True when a point (grid coordinates) lies in the strip of that cell rectangle.
bool tableFilterStripContains(const TableFilterStrip& strip, double x, double y);

}  // namespace tarnell
