/*
 * Sums stored cells over the workbook's own sheets, leaving out the source's, and starts new
 * workbooks with one sheet.
 */
#include "model/Workbook.h"

namespace tarnell {

std::size_t Workbook::storedCellCount() const {
  std::size_t count = 0;
  for (const Sheet& sheet : sheets) count += sheet.cells.size();
  return count;
}

Workbook newWorkbook() {
  Workbook workbook;
  workbook.sheets.push_back(defaultSheet());
  return workbook;
}

}  // namespace tarnell
