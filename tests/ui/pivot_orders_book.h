#pragma once
// OrderDate (dates), Region and Sales over four orders (A1:C5 of the first sheet): the dates are
// the first field that holds numbers, so a new pivot's first value field sums them.
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/Workbook.h"

namespace tarnell {

inline Workbook pivotOrdersBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  CellStyle date;
  date.format = "date";
  date.numberCode = "yyyy-mm-dd";
  const char* rows[][3] = {{"OrderDate", "Region", "Sales"}, {"45658", "North", "120"}, {"45689", "South", "80"},
                           {"45717", "North", "40"}, {"45748", "West", "15"}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) {
      Cell cell;
      cell.input = rows[r][c];
      if (r > 0 && c == 0) cell.setStyle(date);
      sheet.setCell(r, c, cell);
    }
  }
  return book;
}

}  // namespace tarnell
