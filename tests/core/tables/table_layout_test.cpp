// Creating and changing tables: the checks, the header texts of a new table, the totals row's
// formulas and the rules for an existing table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/Sheet.h"
#include "model/Workbook.h"
#include "tables/TableLayout.h"

namespace tarnell {
namespace {

// Sets no sheetID, so the name is not tied to a sheet.
DefinedName layoutTestName(std::string id, std::string name, std::string formula) {
  DefinedName made;
  made.id = std::move(id);
  made.name = std::move(name);
  made.formula = std::move(formula);
  return made;
}

TableColumn layoutTestColumn(std::string name) {
  TableColumn column;
  column.name = std::move(name);
  return column;
}

Cell layoutTestCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

// The column list is taken as given and not matched to the range, so a case can build a table
// whose columns disagree with its width. Header rows and totals keep their defaults until a test
// sets them.
SpreadsheetTable layoutTestTable(const std::string& name, MergeRange range, std::vector<std::string> columns) {
  SpreadsheetTable table;
  table.id = name + "-id";
  table.name = name;
  table.range = range;
  for (std::string& column : columns) table.columns.push_back(layoutTestColumn(std::move(column)));
  return table;
}

// Reads the first sheet only. A missing cell and a cell with empty input both give the empty text,
// so expecting "" does not tell them apart. The key must be a valid A1 address, since the parsed
// result is dereferenced unchecked.
std::string layoutTestInput(const Workbook& book, const std::string& key) {
  const Cell* cell = book.sheets[0].cells.find(*parseAddress(key));
  return cell ? cell->input : std::string();
}

// The book holds one obstacle of each kind: a table on A21:C26, a merge on A41:B41, an array
// formula on F50:G52 and the defined name Rates. Ranges are written as zero-based {row, column}
// pairs with both ends included.
TEST(CreateTable, ChecksInTheirOrder) {
  Workbook book = newWorkbook();
  book.sheets[0].tables = std::vector<SpreadsheetTable>{layoutTestTable("Sales", {{20, 0}, {25, 2}}, {"A", "B", "C"})};
  book.sheets[0].merges = std::vector<MergeRange>{MergeRange{{40, 0}, {40, 1}}};
  book.sheets[0].arrayRanges = std::map<std::string, std::string>{{"F50", "F50:G52"}};
  book.names = std::vector<DefinedName>{layoutTestName("n1", "Rates", "=Sheet1!$A$1")};
  // A1:C10 touches none of the obstacles, so a case that uses it can be refused only for its name,
  // its header rows or its columns.
  const MergeRange free{{0, 0}, {9, 2}};
  struct Case {
    const char* what;
    SpreadsheetTable table;
    const char* expected;  // null: accepted
  };
  SpreadsheetTable twoHeaders = layoutTestTable("Tbl", free, {"A", "B", "C"});
  twoHeaders.headerRows = 2;
  // Rows 1 and 2 only: with one row for the header and one for the totals, no data row is left.
  SpreadsheetTable headerAndTotalsOnly = layoutTestTable("Tbl", {{0, 0}, {1, 2}}, {"A", "B", "C"});
  headerAndTotalsOnly.totals = true;
  // Each overlap case meets exactly one obstacle and has as many columns as its range is wide, so
  // the shape check does not answer first. C25:E31 shares C25:C26 with the table, B39:B43 crosses
  // the merge in row 41, and G49:G56 meets the array at G50:G52. The last case ends at zero-based
  // row 100,000, one past the last row a table may reach.
  const std::vector<Case> cases = {
      {"valid", layoutTestTable("Tbl", free, {"A", "B", "C"}), nullptr},
      {"name with a space", layoutTestTable("My table", free, {"A", "B", "C"}), kTableInvalidMessage},
      {"name that is a cell", layoutTestTable("AB12", free, {"A", "B", "C"}), kTableInvalidMessage},
      {"R1C1 name", layoutTestTable("R2C3", free, {"A", "B", "C"}), kTableInvalidMessage},
      {"backslash", layoutTestTable("\\T", free, {"A", "B", "C"}), kTableInvalidMessage},
      {"two header rows", twoHeaders, kTableInvalidMessage},
      {"one row", layoutTestTable("Tbl", {{0, 0}, {0, 2}}, {"A", "B", "C"}), kTableInvalidMessage},
      {"header and totals only", headerAndTotalsOnly, kTableInvalidMessage},
      {"fewer columns than the range", layoutTestTable("Tbl", free, {"A", "B"}), kTableInvalidMessage},
      {"names equal ignoring case", layoutTestTable("Tbl", free, {"A", "b", "B"}), kTableInvalidMessage},
      {"empty column name", layoutTestTable("Tbl", free, {"A", "", "C"}), kTableInvalidMessage},
      {"line feed in a name", layoutTestTable("Tbl", free, {"A", "x\ny", "C"}), kTableInvalidMessage},
      {"other table's name", layoutTestTable("SALES", free, {"A", "B", "C"}), kTableNameTakenMessage},
      {"defined name", layoutTestTable("rates", free, {"A", "B", "C"}), kTableNameTakenMessage},
      {"overlaps a table", layoutTestTable("Tbl", {{24, 2}, {30, 4}}, {"A", "B", "C"}), kTableOverlapMessage},
      {"overlaps a merge", layoutTestTable("Tbl", {{38, 1}, {42, 1}}, {"A"}), kTableOverlapMessage},
      {"overlaps an array formula", layoutTestTable("Tbl", {{48, 6}, {55, 6}}, {"A"}), kTableOverlapMessage},
      {"beyond the last row", layoutTestTable("Tbl", {{99'998, 0}, {100'000, 0}}, {"A"}), kTableInvalidMessage},
  };
  for (const Case& c : cases) {
    const Outcome<void> result = createTable(c.table, book.sheets[0], book);
    // An unexpected success is compared as the empty text, so it fails with the case's description
    // instead of asking a successful result for its error.
    if (!c.expected)
      EXPECT_TRUE(result) << c.what;
    else
      EXPECT_EQ(result ? std::string() : result.error().message, c.expected) << c.what;
  }
}

// "table1" takes the number 1 despite its lower case and "Table3" takes 3, so 2 is the smallest
// left. Defined names play no part in this choice, although createTable refuses a table named like
// one.
TEST(DefaultTableName, SmallestFreeNumberIgnoringCaseAndDefinedNames) {
  Workbook book = newWorkbook();
  EXPECT_EQ(defaultTableName(book), "Table1");
  book.sheets[0].tables = std::vector<SpreadsheetTable>{layoutTestTable("table1", {{0, 0}, {1, 0}}, {"A"}),
                                                        layoutTestTable("Table3", {{5, 0}, {6, 0}}, {"A"})};
  book.names = std::vector<DefinedName>{layoutTestName("n", "Table2", "=1")};
  EXPECT_EQ(defaultTableName(book), "Table2");  // a defined name is proposed anyway
}

TEST(ProposeTable, HeaderNamesFromTheFirstRow) {
  TableDialogAnswers answers;
  answers.name = " Sales ";
  answers.rangeText = "A1:D4";
  answers.initialRangeText = "A1:D4";
  answers.styleName = "Tarnell Blue";
  // One header for each rule: "Amount" is kept, "amount" equals it ignoring case and gets a 2, the
  // blank one is named after its position as Column3, and "2024" stays as it is.
  const std::vector<std::string> headers{"Amount", "amount", " ", "2024"};
  const Outcome<SpreadsheetTable> table =
      proposeTable(answers, nullptr, [&](std::int64_t, std::int64_t col) { return headers[std::size_t(col)]; });
  ASSERT_TRUE(table);
  std::vector<std::string> names;
  for (const TableColumn& column : table->columns) names.push_back(column.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Amount", "amount2", "Column3", "2024"}));
  EXPECT_EQ(table->name, "Sales");
  EXPECT_EQ(table->styleName, "Tarnell Blue");
  EXPECT_EQ(table->headerRows, 1);

  // A single row leaves nothing below the header. These ranges are refused without a header reader
  // being supplied.
  answers.rangeText = "A1:D1";
  EXPECT_EQ(proposeTable(answers, nullptr, {}).error().message, kTableNewShapeMessage);
  answers.rangeText = "A1:AMK2";  // 1,025 columns
  EXPECT_EQ(proposeTable(answers, nullptr, {}).error().message, kTableNewShapeMessage);
  // Text that does not read as a range has its own message, apart from the one for a range of the
  // wrong shape.
  answers.rangeText = "A1:B";
  EXPECT_EQ(proposeTable(answers, nullptr, {}).error().message, kTableRangeTextMessage);
}

// The dialog's "Totals column" offers the names the new table's columns will get from the range
// as typed, the ones the proposal then gives them; an existing table's own names; and nothing
// over a range no new table can take.
TEST(TableTotalsColumnNames, TheColumnsTheTableHasOrWillHave) {
  const std::vector<std::string> headers{"Amount", "amount", " ", "2024"};
  // Only A1:D1 holds the listed headers; every other cell reads "Elsewhere". A range that starts
  // lower or further right thus shows which sheet cells were really asked for.
  const TableHeaderText header = [&](std::int64_t row, std::int64_t col) {
    return row == 0 && col < 4 ? headers[std::size_t(col)] : std::string("Elsewhere");
  };
  // Numbering is relative to the table: in B1:C9 the blank header of sheet column C becomes
  // Column2, as the table's second column, and "amount" keeps its text because "Amount" lies
  // outside. C2:D3 reads row 2, where both cells say the same, so the second gets a 2. An empty
  // list means no new table can take the range.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"A1:D4", {"Amount", "amount2", "Column3", "2024"}},
      {"B1:C9", {"amount", "Column2"}},
      {"C2:D3", {"Elsewhere", "Elsewhere2"}},
      {"A1:D1", {}},
      {"A1:AMK2", {}},
      {"A1:B", {}},
      {"", {}},
  };
  for (const auto& [text, names] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(tableTotalsColumnNames(nullptr, text, header), names);
    TableDialogAnswers answers;
    answers.name = "T";
    answers.rangeText = text;
    // The same text goes through the proposal, so the offered names and the names finally given
    // cannot drift apart unnoticed.
    const Outcome<SpreadsheetTable> proposed = proposeTable(answers, nullptr, header);
    if (names.empty()) {
      EXPECT_FALSE(proposed);
      continue;
    }
    ASSERT_TRUE(proposed) << proposed.error().message;
    std::vector<std::string> given;
    for (const TableColumn& column : proposed->columns) given.push_back(column.name);
    EXPECT_EQ(given, names);
  }
  // For an existing table the range text does not matter: "nothing" is no range, and the table's
  // own names still come back.
  const SpreadsheetTable existing = layoutTestTable("Sales", {{0, 0}, {4, 1}}, {"Region", "Cost"});
  EXPECT_EQ(tableTotalsColumnNames(&existing, "nothing", header), (std::vector<std::string>{"Region", "Cost"}));
}

TEST(UpdateTableLayout, NewTableWritesHeadersAndTotals) {
  Workbook book = newWorkbook();
  // A reference into the book, so the cell set near the end of the test is seen by the second
  // updateTableLayout call.
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, layoutTestCell("Region"));
  sheet.setCell(0, 1, layoutTestCell("2024"));
  for (int row = 1; row <= 3; ++row) sheet.setCell(row, 1, layoutTestCell(std::to_string(row * 10)));
  TableDialogAnswers answers;
  answers.name = "Table1";
  answers.rangeText = answers.initialRangeText = "A1:B4";
  answers.styleName = "Tarnell Teal";
  answers.showTotals = true;
  const std::vector<std::string> headers{"Region", "2024"};
  Outcome<SpreadsheetTable> table =
      proposeTable(answers, nullptr, [&](std::int64_t, std::int64_t col) { return headers[std::size_t(col)]; });
  ASSERT_TRUE(table);
  EXPECT_EQ(table->range.end.row, 4);  // the row below the selection became the totals row
  const Outcome<Workbook> made = updateTableLayout(*table, sheet.id, book);
  ASSERT_TRUE(made);
  // Headers are written back with a leading apostrophe, which marks them as text. Without it
  // "2024" would be read as a number and no longer match the column's name.
  EXPECT_EQ(layoutTestInput(*made, "A1"), "'Region");
  EXPECT_EQ(layoutTestInput(*made, "B1"), "'2024");
  // The label lands in the first column although the answers name no totals column; the other
  // totals cell stays empty.
  EXPECT_EQ(layoutTestInput(*made, "A5"), "'Total");
  EXPECT_EQ(layoutTestInput(*made, "B5"), "");
  EXPECT_EQ(made->calculationChanged, std::optional<bool>(true));

  // A totals row that is not empty is refused.
  sheet.setCell(4, 1, layoutTestCell("x"));
  // The proposal is the one made while B5 was still empty, so the refusal comes from
  // updateTableLayout looking at the sheet as it is now.
  EXPECT_EQ(updateTableLayout(*table, sheet.id, book).error().message, kTableTotalsRowBusyMessage);
}

// The starting point is a table on A1:C10 with headers in row 1, the numbers 1 to 8 in B2:B9 and a
// totals row in row 10. The "Total" label stands both in the first column's model and in cell A10,
// as in a table that already went through the layout.
class TableOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    book = newWorkbook();
    Sheet& sheet = book.sheets[0];
    for (int col = 0; col < 3; ++col) sheet.setCell(0, col, layoutTestCell(std::string(1, char('A' + col))));
    for (int row = 1; row < 9; ++row) sheet.setCell(row, 1, layoutTestCell(std::to_string(row)));
    SpreadsheetTable table = layoutTestTable("Table1", {{0, 0}, {9, 2}}, {"A", "B", "C"});
    table.totals = true;
    table.columns[0].label = "Total";
    sheet.tables = std::vector<SpreadsheetTable>{table};
    sheet.setCell(9, 0, layoutTestCell("'Total"));
  }
  // Runs both steps the dialog needs, the proposal against the existing table and then the layout,
  // and hands back the first refusal, whichever step gave it. The result is not stored in book, so
  // a later call starts again from the state the test set up.
  Outcome<Workbook> apply(const TableDialogAnswers& answers) {
    const SpreadsheetTable& existing = book.sheets[0].tables->front();
    Outcome<SpreadsheetTable> proposed = proposeTable(answers, &existing, {});
    if (!proposed) return proposed.error();
    return updateTableLayout(*proposed, book.sheets[0].id, book);
  }
  // The initial range stays A1:C10 whatever range is passed, as when a user opens the dialog on
  // the table and then types another range.
  TableDialogAnswers answers(std::string range = "A1:C10") {
    TableDialogAnswers made;
    made.rangeText = range;
    made.initialRangeText = "A1:C10";
    made.styleName = "Tarnell Teal";
    made.showTotals = true;
    return made;
  }
  Workbook book;
};

TEST_F(TableOptions, TotalsFunctionsBecomeSubtotalFormulas) {
  // SUBTOTAL's codes from 101 up leave out rows hidden by hand. "Count" maps to 103, which counts
  // cells that are not empty, not only numbers. The range B2:B9 stops above row 10, so the formula
  // never includes its own cell.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sum", "=SUBTOTAL(109,B2:B9)"},     {"Average", "=SUBTOTAL(101,B2:B9)"}, {"Count", "=SUBTOTAL(103,B2:B9)"},
      {"Minimum", "=SUBTOTAL(105,B2:B9)"}, {"Maximum", "=SUBTOTAL(104,B2:B9)"}, {"None", ""}};
  for (const auto& [aggregation, formula] : cases) {
    TableDialogAnswers chosen = answers();
    chosen.totalsColumn = "B";
    chosen.aggregation = aggregation;
    const Outcome<Workbook> result = apply(chosen);
    ASSERT_TRUE(result) << aggregation;
    EXPECT_EQ(layoutTestInput(*result, "B10"), formula) << aggregation;
    EXPECT_EQ(layoutTestInput(*result, "A10"), "'Total");
    const std::optional<std::string> total = result->sheets[0].tables->front().columns[1].total;
    ASSERT_TRUE(total) << aggregation;  // "None" stores the empty text, not nothing
    EXPECT_EQ(total->empty(), aggregation == "None");
  }
}

TEST_F(TableOptions, ExistingTableRules) {
  // Moving the start is refused; widening changes the column count.
  EXPECT_EQ(apply(answers("B1:D10")).error().message, kTableKeepIdentityMessage);
  EXPECT_EQ(apply(answers("A1:D10")).error().message, kTableInvalidMessage);
  // Turning totals off clears the old totals row and keeps the range.
  TableDialogAnswers off = answers();
  off.showTotals = false;
  const Outcome<Workbook> cleared = apply(off);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(layoutTestInput(*cleared, "A10"), "");
  // The range still ends at row 10 (zero-based 9), so the former totals row now lies in the table
  // as a data row.
  EXPECT_EQ(cleared->sheets[0].tables->front().range.end.row, 9);
  EXPECT_FALSE(cleared->sheets[0].tables->front().totals);
  // ... unless a column has a custom total.
  book.sheets[0].tables.edit().front().columns[2].total = "custom";
  // C10 has no cell yet at this point, so it is the total stored with the column that causes the
  // refusal, not the sheet's content.
  EXPECT_EQ(apply(off).error().message, kTableCustomTotalsMessage);
  // A custom total whose old column was custom keeps its cell.
  book.sheets[0].setCell(9, 2, layoutTestCell("=1+1"));
  // Totals stay on and no totals column is chosen, so the layout must leave the custom cell alone
  // when it goes over the totals row.
  const Outcome<Workbook> kept = apply(answers());
  ASSERT_TRUE(kept);
  EXPECT_EQ(layoutTestInput(*kept, "C10"), "=1+1");
}

TEST_F(TableOptions, PaintsKeptOnlyWithTheSameStyle) {
  // Changed in book itself, so both calls below start from a table with this style and these
  // paints.
  SpreadsheetTable& table = book.sheets[0].tables.edit().front();
  table.styleName = "TableStyleMedium9";
  table.paints = std::map<std::string, TablePaint>{{"wholeTable", TablePaint{}}};
  TableDialogAnswers same = answers();
  same.styleName = "TableStyleMedium9";
  // The paint is empty on purpose of the check: only whether the paints are present is tested. The
  // default answers pick "Tarnell Teal", a different style, and the paints that went with the old
  // one are dropped.
  EXPECT_TRUE(apply(same)->sheets[0].tables->front().paints);
  EXPECT_FALSE(apply(answers())->sheets[0].tables->front().paints);
}

}  // namespace
}  // namespace tarnell
