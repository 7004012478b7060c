/*
 * Finds which table's filter button a header cell shows, and where in that cell the button is
 * drawn and hit.
 */
#include "tables/TableFilterButton.h"

#include "tables/RecordFilterRules.h"

namespace tarnell {

std::optional<TableFilterButton> tableFilterButtonAt(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.tables) return std::nullopt;
  for (const SpreadsheetTable& table : *sheet.tables) {
    if (!table.filterEnabled || table.headerRows != 1 || row != table.range.start.row || col < table.range.start.col ||
        col > table.range.end.col)
      continue;
    TableFilterButton button;
    // This points into the sheet's own table list, so it must not outlive that list or a change to
    // it.
    button.table = &table;
    if (table.filter)
      for (const ColumnFilter& condition : columnFiltersOf(*table.filter))
        if (condition.column == col) button.filtered = true;
    return button;
  }
  return std::nullopt;
}

TableFilterStrip tableFilterStrip(double left, double top, double width, double height, bool rightToLeft) {
  // Left to right, a cell at left 100 with width 80 gets a strip from 162 to 180.
  return TableFilterStrip{rightToLeft ? left : left + width - kTableFilterStripWidth, top, kTableFilterStripWidth, height};
}

bool tableFilterStripContains(const TableFilterStrip& strip, double x, double y) {
  return x >= strip.x && x < strip.x + strip.width && y >= strip.y && y < strip.y + strip.height;
}

}  // namespace tarnell
