/*
 * Builds a one-sheet budget workbook from a constant table of texts. makeExampleWorkbook walks
 * kRows, converts each row number to zero-based and asks exampleStyle how the cell looks. The
 * table counts rows from 1, exampleStyle counts from 0, and the formulas name cells as the sheet
 * shows them, so moving a row means changing all three together.
 */
#include "document/ExampleWorkbook.h"

#include <array>
#include <string>

namespace tarnell {

namespace {
CellStyle style(bool bold, const char* format = "general", const char* fill = "none",
                const char* foreground = "default") {
  CellStyle result;
  result.bold = bold;
  result.format = format;
  result.fill = fill;
  result.foreground = foreground;
  return result;
}

// The style of each filled cell; the data rows alternate between no fill and mint.
CellStyle exampleStyle(std::int64_t row, std::int64_t col) {
  if (row == 0 && col == 0) return style(true, "general", "none", "teal");
  if (row == 3) return style(true, "general", "teal", "white");
  // Sheet rows 5 to 10. Housing is row 4 here, even and unfilled; Groceries is row 5 and mint.
  if (row >= 4 && row <= 9) {
    const char* fill = row % 2 == 0 ? "none" : "mint";
    // Planned, Actual and Remaining; the status column holds text and stays general.
    const bool amount = col >= 1 && col <= 3;
    return style(false, amount ? "number" : "general", fill);
  }
  if (row == 11) return style(true, col == 0 ? "general" : "number", "mint");
  // Only the ratio is styled: 8325 / 8850, about 0.94. Its label in column 0 falls through to the
  // plain style.
  if (row == 13 && col == 1) return style(true, "percent");
  if (row == 15 && col == 0) return style(true);
  return style(false);
}

struct Row {
  std::int64_t row;  // 1-based, as the sheet shows it
  std::array<const char*, 5> texts;
};

// Rows missing from the table, such as 3 and 11, stay blank as spacing. Dining gives 700 - 825 =
// -125, the one row whose formula yields "Over budget".
const Row kRows[] = {
    {1, {"MONTHLY BUDGET", "", "", "", ""}},
    {2, {"A simple plan for the month.", "", "", "", ""}},
    {4, {"Category", "Planned", "Actual", "Remaining", "Status"}},
    {5, {"Housing", "4500", "4500", "=B5-C5", "=IF(D5>=0,\"On track\",\"Over budget\")"}},
    {6, {"Groceries", "1600", "1420", "=B6-C6", "=IF(D6>=0,\"On track\",\"Over budget\")"}},
    {7, {"Transport", "800", "650", "=B7-C7", "=IF(D7>=0,\"On track\",\"Over budget\")"}},
    {8, {"Dining & coffee", "700", "825", "=B8-C8", "=IF(D8>=0,\"On track\",\"Over budget\")"}},
    {9, {"Subscriptions", "250", "190", "=B9-C9", "=IF(D9>=0,\"On track\",\"Over budget\")"}},
    {10, {"Personal", "1000", "740", "=B10-C10", "=IF(D10>=0,\"On track\",\"Over budget\")"}},
    {12, {"Total", "=SUM(B5:B10)", "=SUM(C5:C10)", "=SUM(D5:D10)", ""}},
    {14, {"Budget used", "=C12/B12", "", "", ""}},
    {16, {"Make it yours", "", "", "", ""}},
    {17, {"Edit any amount to recalculate.", "", "", "", ""}},
    {18, {"Double-click a cell to edit.", "", "", "", ""}},
};
}  // namespace

Workbook makeExampleWorkbook() {
  Workbook book = newWorkbook();
  Sheet sheet = defaultSheet();
  sheet.name = kExampleSheetName;
  for (const Row& entry : kRows) {
    const std::int64_t row = entry.row - 1;
    for (std::int64_t col = 0; col < 5; ++col) {
      const std::string text = entry.texts[static_cast<std::size_t>(col)];
      // An empty text stores no cell and so no style: the mint of the total row ends at column D.
      if (text.empty()) continue;
      Cell cell;
      cell.input = text;
      cell.setStyle(exampleStyle(row, col));
      sheet.setCell(row, col, std::move(cell));
    }
  }
  auto& widths = sheet.widths.edit();
  // Keys are zero-based column numbers as text, "0" being column A.
  widths = {{"0", 245}, {"1", 150}, {"2", 150}, {"3", 150}, {"4", 175}};
  // Replaces whatever sheets the new workbook came with; the sheet is moved from, so its widths
  // must be set before this.
  book.sheets = {std::move(sheet)};
  return book;
}

}  // namespace tarnell
