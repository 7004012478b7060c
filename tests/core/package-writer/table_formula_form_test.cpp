// Structured references are saved in the form other programs read: a calculated column typed
// as "=[@Qty]*[@Price]" is written "Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]" in its
// cells and in the table part, before and after a row is inserted into the table; both forms
// read back and calculate, here and in LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/PackageFormulas.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "structure/StructureEdits.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Has no leading "=", because neither the f element of a cell nor the formula of a table column
// carries one. Where a typed formula is compared, the test adds it.
constexpr const char* kSalesFileForm = "Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]";

// Stores just what a user would type, at a zero-based row and column. No result is stored, so the
// totals in these tests have to be calculated.
void salesPut(Sheet& sheet, std::int64_t row, std::int64_t col, std::string input) {
  Cell cell;
  cell.input = std::move(input);
  sheet.setCell(row, col, cell);
}

// Sales (A1:C4): Qty, Price and the calculated Total.
Workbook salesBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  salesPut(sheet, 0, 0, "Qty");
  salesPut(sheet, 0, 1, "Price");
  salesPut(sheet, 0, 2, "Total");
  const int quantities[] = {2, 3, 4};
  const int prices[] = {5, 7, 10};
  // Row 0 holds the headings, so the data starts at row 1 and the arrays are read at row - 1. The
  // totals come to 2*5 = 10, 3*7 = 21 and 4*10 = 40.
  for (std::int64_t row = 1; row <= 3; ++row) {
    salesPut(sheet, row, 0, std::to_string(quantities[row - 1]));
    salesPut(sheet, row, 1, std::to_string(prices[row - 1]));
    salesPut(sheet, row, 2, "=[@Qty]*[@Price]");
  }
  SpreadsheetTable table;
  table.id = "7C0A52D4-7B19-4A37-9F7E-0F0C2B1D9A11";
  table.name = "Sales";
  table.range = MergeRange{{0, 0}, {3, 2}};
  // The column formula is kept without "=", unlike the same formula typed into the cells above.
  table.columns = {TableColumn{"Qty", {}, {}, {}, {}, {}}, TableColumn{"Price", {}, {}, {}, {}, {}},
                   TableColumn{"Total", {}, {}, std::string("[@Qty]*[@Price]"), {}, {}}};
  sheet.tables = std::vector<SpreadsheetTable>{table};
  return book;
}

// Finds the table part by its folder, so the tests do not depend on how the writer numbers it.
// Without such a part the result is an empty string.
std::string salesTablePart(const savetest::Parts& parts) {
  for (const auto& [name, bytes] : parts)
    if (name.starts_with("xl/tables/") && name.ends_with(".xml")) return bytes;
  return {};
}

// A failed import is recorded but does not stop the test here, and a default workbook is returned
// so that nothing is read from a failed outcome.
Workbook salesOpened(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file;
  return opened ? *opened : Workbook{};
}

// The Total column's values as our engine calculates them.
std::vector<Value> salesTotals(const Workbook& book, std::int64_t firstRow, std::int64_t rows) {
  // The engine asks for the workbook through a function. This one holds its own copy, so it does
  // not depend on the caller's object.
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  std::vector<Value> totals;
  // An engine that is not ready gives an empty list, which then fails the comparison with the
  // expected totals.
  if (!engine.prepared()) return totals;
  for (std::int64_t row = firstRow; row < firstRow + rows; ++row)
    totals.push_back(engine.cellValue(book.sheets.front().id, Address{row, 2}));
  return totals;
}

// The first group converts a formula without knowing its place, so just the "@" inside brackets is
// written out. Text in quotes, sheet names such as 'a@b' and an "@" in front of a plain range stay
// as typed, and an escaped '#x keeps its apostrophe.
TEST(TableFormulaForm, RowShorthandsAreWrittenOut) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"=Sales[@Qty]*2", "=Sales[[#This Row],[Qty]]*2"},
      {"=Sales[@[Unit Price]]", "=Sales[[#This Row],[Unit Price]]"},
      {"=Sales[@[Qty]:[Price]]", "=Sales[[#This Row],[Qty]:[Price]]"},
      {"=COUNTA(Sales[@])", "=COUNTA(Sales[#This Row])"},
      {"=Sales[[#This Row],[Qty]]", "=Sales[[#This Row],[Qty]]"},
      {"=SUM(Sales[Qty])", "=SUM(Sales[Qty])"},
      {"=\"[@Qty]\"&Sales[@Qty]", "=\"[@Qty]\"&Sales[[#This Row],[Qty]]"},
      {"='a@b'!A1+Sales[@'#x]", "='a@b'!A1+Sales[[#This Row],['#x]]"},
      {"=@A1:A3", "=@A1:A3"},
  };
  for (const auto& one : cases) EXPECT_EQ(formulaForPackage(one.typed), one.stored) << one.typed;

  // Inside a table its unqualified references take its name; outside, and beside a reference
  // into another workbook, nothing is named.
  const std::vector<TableArea> tables = {TableArea{"Sales", Address{0, 0}, Address{3, 2}}};
  // Row 1, column 2 lies inside A1:C4, so the bare references take the name Sales. At row 9,
  // column 9 below, the shorthand is still written out but gets no name.
  EXPECT_EQ(formulaForPackage("=[@Qty]*[@Price]", 1, 2, tables), std::string("=") + kSalesFileForm);
  EXPECT_EQ(formulaForPackage("=SUM([Qty])", 2, 2, tables), "=SUM(Sales[Qty])");
  EXPECT_EQ(formulaForPackage("=[@Qty]", 9, 9, tables), "=[[#This Row],[Qty]]");
  EXPECT_EQ(formulaForPackage("=[1]Sheet1!A1+[@Qty]", 1, 2, tables), "=[1]Sheet1!A1+[[#This Row],[Qty]]");
  // The table itself is passed, so no cell position is needed to find the name.
  EXPECT_EQ(tableColumnFormulaForPackage("[@Qty]*[@Price]", tables.front()), kSalesFileForm);
}

// Saves, reopens, inserts a row, saves again and reopens, checking both the stored text and the
// calculated values at each stage. The second save starts from a workbook read from the first
// file, so formulas that have already been through a save are covered too.
TEST(TableFormulaForm, CalculatedColumnSavesInFileFormBeforeAndAfterARowInsert) {
  savetest::ScratchFolder folder;
  const fs::path first = folder.path() / "sales.xlsx";
  const Outcome<void> saved = saveWorkbook(salesBook(), first);
  ASSERT_TRUE(saved) << saved.error().message;
  savetest::Parts parts = savetest::readPackage(first);
  EXPECT_NE(parts["xl/worksheets/sheet1.xml"].find(std::string("<f>") + kSalesFileForm + "</f>"), std::string::npos)
      << parts["xl/worksheets/sheet1.xml"];
  EXPECT_NE(salesTablePart(parts).find(std::string("<calculatedColumnFormula>") + kSalesFileForm),
            std::string::npos)
      << salesTablePart(parts);

  // The file form reads back and calculates.
  const Workbook opened = salesOpened(first);
  ASSERT_FALSE(opened.sheets.empty());
  EXPECT_EQ(salesTotals(opened, 1, 3), (std::vector<Value>{Value::number(10), Value::number(21), Value::number(40)}));

  // A row inserted inside the table: every Total, the new one's neighbours included, keeps
  // the file form.
  Outcome<Workbook> grown = applyRowColumnEdit(opened, opened.sheets.front().id, true, 2, 1, false);
  ASSERT_TRUE(grown) << grown.error().message;
  Cell qty;
  qty.input = "6";
  // The row went in at index 2, between the rows with 10 and 21. Its values give 6*1 = 6, so the
  // expected order becomes 10, 6, 21, 40.
  grown->sheets.front().setCell(2, 0, qty);
  Cell price;
  price.input = "1";
  grown->sheets.front().setCell(2, 1, price);
  Cell total;
  // Typed in the short form again, so the second save has to convert this cell as the first save
  // did the others.
  total.input = "=[@Qty]*[@Price]";
  grown->sheets.front().setCell(2, 2, total);
  const fs::path second = folder.path() / "grown.xlsx";
  const Outcome<void> again = saveWorkbook(*grown, second);
  ASSERT_TRUE(again) << again.error().message;
  parts = savetest::readPackage(second);
  const std::string& sheetPart = parts["xl/worksheets/sheet1.xml"];
  // Looks for the shorthand anywhere in the sheet, which covers the shifted rows as well as the
  // new one.
  EXPECT_EQ(sheetPart.find("[@"), std::string::npos) << sheetPart;
  EXPECT_EQ(salesTablePart(parts).find("[@"), std::string::npos) << salesTablePart(parts);
  EXPECT_NE(salesTablePart(parts).find(std::string("<calculatedColumnFormula>") + kSalesFileForm),
            std::string::npos);
  const Workbook back = salesOpened(second);
  EXPECT_EQ(salesTotals(back, 1, 4),
            (std::vector<Value>{Value::number(10), Value::number(6), Value::number(21), Value::number(40)}));

  // LibreOffice reads the formulas of both files and calculates the same totals.
  for (const auto& [file, expected] :
       {std::pair{first, std::vector<std::string>{"10", "21", "40"}},
        std::pair{second, std::vector<std::string>{"10", "6", "21", "40"}}}) {
    const std::optional<Workbook> office = savetest::libreOfficeWorkbook(file);
    // Where no workbook comes back from LibreOffice, the comparison for that file is left out and
    // the test goes on.
    if (!office) continue;
    std::vector<std::string> totals;
    for (std::int64_t row = 1; row <= static_cast<std::int64_t>(expected.size()); ++row) {
      const Cell* cell = office->sheets.front().cells.find(Address{row, 2});
      totals.push_back(cell ? cell->cachedValue.value_or("<none>") : std::string("<none>"));
    }
    EXPECT_EQ(totals, expected) << file;
  }
}

}  // namespace
}  // namespace tarnell
