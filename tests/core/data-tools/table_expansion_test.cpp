// Tables grow over values entered right below them; their calculated columns fill the new rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "calculation/FormulaEngine.h"
#include "calculation/TableExpansion.h"
#include "commands/CellChanges.h"
#include "corpus_folder.h"
#include "model/Sheet.h"
#include "package-reader/ExcelImport.h"

namespace tarnell {
namespace {

// Sets nothing but the typed text and the default style, so grownCell("") gives a cell that exists
// in the changes but holds nothing entered.
Cell grownCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  cell.styleBox = internStyle(CellStyle{});
  return cell;
}

// A table A1:C5 (header row 1) whose column C is calculated as =A2+B2.
Sheet tableSheet(bool totals = false) {
  // Builds the one table the cases start from. C5 is the sole stored cell: A1:B5 and the headers
  // stay empty, since growth is judged by the range and by what lies below it.
  Sheet sheet;
  sheet.id = "s1";
  SpreadsheetTable table;
  table.id = "t1";
  table.name = "Table1";
  // Rows and columns count from zero and the end is included, so {4, 2} is C5 and the first row
  // below the table is row 5, which is sheet row 6.
  table.range = MergeRange{{0, 0}, {4, 2}};
  table.totals = totals;
  // The column formula is kept without its equals sign and written as it reads on the first data
  // row, row 2. A row further down has to shift it by its distance from there.
  table.columns = {TableColumn{"A", {}, {}, {}, {}, {}}, TableColumn{"B", {}, {}, {}, {}, {}},
                   TableColumn{"C", {}, {}, std::string("A2+B2"), {}, {}}};
  sheet.tables = std::vector<SpreadsheetTable>{table};
  CellStyle gold;
  gold.fill = "#FFD700";
  // The gold fill sits on the last row alone, so a gold C6 after the growth can only have come
  // from the cell above it.
  Cell c5 = grownCell("=A5+B5");
  c5.setStyle(gold);
  sheet.setCell(4, 2, c5);
  return sheet;
}

// Takes the sheet by value, so a case never sees the growth of another one. The changes are stored
// first because expandTablesOverNewRows works on a sheet that already holds them. The result is
// the zero-based last row of the first table: 4 means unchanged, 5 means one row more.
std::int64_t grownLastRow(Sheet sheet, const std::map<Address, Cell>& changes) {
  for (const auto& [address, cell] : changes) sheet.setCell(address.row, address.col, cell);
  return expandTablesOverNewRows(sheet, changes).front().range.end.row;
}

TEST(TableExpansion, GrowsOverTheRowsRightBelowAndFillsCalculatedColumns) {
  Sheet sheet = tableSheet();
  // A6 and B6 are entered and C6 is left out, so whatever C6 holds afterwards was put there by the
  // growth.
  const std::map<Address, Cell> changes = {{{5, 0}, grownCell("1")}, {{5, 1}, grownCell("2")}};
  for (const auto& [address, cell] : changes) sheet.setCell(address.row, address.col, cell);
  const std::vector<SpreadsheetTable> tables = expandTablesOverNewRows(sheet, changes);
  // The new range must appear twice: in the returned tables and in the sheet itself, which is
  // edited in place.
  EXPECT_EQ(tables.front().range.end, (Address{5, 2}));
  EXPECT_EQ(sheet.tables->front().range.end.row, 5);
  // A2+B2 belongs to row 2 and the new row is row 6, so both references move down by four and the
  // equals sign is put in front.
  EXPECT_EQ(sheet.cellAt(5, 2).input, "=A6+B6");
  EXPECT_EQ(sheet.cellAt(5, 2).style().fill, "#FFD700");

  const struct {
    std::map<Address, Cell> changes;
    std::int64_t last;
  } cases[] = {
      {{{{5, 0}, grownCell("1")}, {{7, 0}, grownCell("1")}}, 5},  // a gap stops the growth
      {{{{6, 0}, grownCell("1")}}, 4},                            // not right below
      {{{{5, 3}, grownCell("1")}}, 4},                            // beside the table
      {{{{5, 0}, grownCell("")}}, 4},                             // nothing entered
  };
  // In the first case rows 6 and 8 are entered but row 7 is not, so the table takes row 6 and
  // stops at index 5 although there is more below.
  for (const auto& c : cases) EXPECT_EQ(grownLastRow(tableSheet(), c.changes), c.last);
  // The same entry that grows the plain table to row 5 leaves a table with a totals row as it was.
  EXPECT_EQ(grownLastRow(tableSheet(true), {{{5, 0}, grownCell("1")}}), 4);
}

TEST(TableExpansion, KeepsItsSizeWhereGrowthWouldOverlap) {
  Sheet merged = tableSheet();
  // The merge is B6:E6, while the entry is in A6. The whole width of the new row has to be free,
  // not just the cell that was typed in.
  merged.merges = std::vector<MergeRange>{MergeRange{{5, 1}, {5, 4}}};
  EXPECT_EQ(grownLastRow(merged, {{{5, 0}, grownCell("1")}}), 4);
  Sheet arrays = tableSheet();
  // The array range C6:C7 starts in the cell that the calculated column would fill.
  arrays.arrayRanges = std::map<std::string, std::string>{{"C6:C7", "C6"}};
  EXPECT_EQ(grownLastRow(arrays, {{{5, 0}, grownCell("1")}}), 4);
  Sheet two = tableSheet();
  SpreadsheetTable other = two.tables->front();
  other.id = "t2";
  // The second table covers C6:D9 and shares just C6 with the row the first one would take; one
  // common cell is enough to stop the growth.
  other.range = MergeRange{{5, 2}, {8, 3}};
  std::vector<SpreadsheetTable> both = *two.tables;
  both.push_back(other);
  two.tables = both;
  EXPECT_EQ(grownLastRow(two, {{{5, 0}, grownCell("1")}}), 4);
  // A calculated cell that already holds input keeps it.
  Sheet kept = tableSheet();
  // C6 is entered together with A6, so it is already in the sheet when the calculated column would
  // be filled, and "9" must survive instead of =A6+B6.
  const std::map<Address, Cell> changes = {{{5, 0}, grownCell("1")}, {{5, 2}, grownCell("9")}};
  for (const auto& [address, cell] : changes) kept.setCell(address.row, address.col, cell);
  expandTablesOverNewRows(kept, changes);
  EXPECT_EQ(kept.cellAt(5, 2).input, "9");
}

TEST(TableExpansion, TypingUnderACorpusTableGrowsItAndItsColumnIsCalculated) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  ImportOutcome opened = importExcelWorkbook((corpus / "ConditionalFormattingSamples.xlsx").string());
  ASSERT_TRUE(opened);
  // The sheet and table pointers found below point into this workbook, so it has to stay alive and
  // unmoved until the end of the test.
  const Workbook book = std::move(opened).value();
  const Sheet* bike = nullptr;
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == "Bike rating") bike = &sheet;
  ASSERT_NE(bike, nullptr);
  ASSERT_TRUE(bike->tables);
  const SpreadsheetTable* table = nullptr;
  for (const SpreadsheetTable& t : *bike->tables)
    if (t.name == "Table5") table = &t;
  ASSERT_NE(table, nullptr);
  const std::int64_t row = table->range.end.row + 1;
  CellChangeBatch batch;
  // Five cells right of the table's first column receive 4 on the row below the table. The first
  // column stays empty, which shows that growth does not depend on it.
  for (std::int64_t col = table->range.start.col + 1; col <= table->range.start.col + 5; ++col)
    batch.emplace_back(Address{row, col}, grownCell("4"));
  // Goes through the preparation of an ordinary cell change instead of calling the expansion
  // directly, so the test also proves that typing leads to growth.
  const auto prepared = prepareCellChanges(book, nullptr, bike->id, batch);
  ASSERT_TRUE(std::holds_alternative<PreparedChange>(prepared));
  const Workbook grown = std::get<PreparedChange>(prepared).book;
  // The prepared change carries its own workbook, so sheet and table are looked up again there;
  // the earlier pointers still show the state before the change.
  const Sheet* after = nullptr;
  for (const Sheet& sheet : grown.sheets)
    if (sheet.id == bike->id) after = &sheet;
  const SpreadsheetTable* grownTable = nullptr;
  for (const SpreadsheetTable& t : *after->tables)
    if (t.name == "Table5") grownTable = &t;
  ASSERT_NE(grownTable, nullptr);
  EXPECT_EQ(grownTable->range.end.row, row);
  // The calculated column, found by its formula, is filled on the new row and calculates.
  std::int64_t calculated = -1;
  // Column positions count from the table's left edge, so the start column is added to get the
  // sheet column. The -1 remains if no formula matches, and the assertion after the loop catches
  // it.
  for (std::size_t i = 0; i < grownTable->columns.size(); ++i)
    if (grownTable->columns[i].formula && grownTable->columns[i].formula->find("AVERAGE") != std::string::npos)
      calculated = grownTable->range.start.col + static_cast<std::int64_t>(i);
  ASSERT_GE(calculated, 0);
  EXPECT_NE(after->cellAt(row, calculated).input.find("AVERAGE("), std::string::npos);
  // The engine asks this callback for the workbook and gets a copy of the grown one. Values can be
  // read once calculateNow has run and prepared() holds.
  FormulaEngine engine([grown] { return grown; });
  engine.calculateNow();
  ASSERT_TRUE(engine.prepared());
  // The entered cells are all 4, so their average is 4 whichever of them the formula covers.
  EXPECT_EQ(engine.cellValue(after->id, Address{row, calculated}), Value::number(4));
}

}  // namespace
}  // namespace tarnell
