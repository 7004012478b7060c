// Table column filters, sorts and calculated columns: the functions on values and the commands
// run through the registry and committed as one undo step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "model/Sheet.h"
#include "model/TableShape.h"
#include "model/Workbook.h"
#include "platform/Alerts.h"
#include "tables/RecordFilterRules.h"
#include "tables/TableRecords.h"

namespace tarnell {
namespace {

TableColumn recordsTestColumn(std::string name) {
  TableColumn column;
  column.name = std::move(name);
  return column;
}

// Holds the text as typed, with no calculated value; a text starting with "=" is a formula.
Cell recordsTestCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

// A table over A1:B<n+1> with the header Name / Amount and the given records, optionally a
// totals row below them.
Workbook recordsTestBook(const std::vector<std::pair<std::string, std::string>>& records, bool totals = false) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, recordsTestCell("Name"));
  sheet.setCell(0, 1, recordsTestCell("Amount"));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // An empty text leaves the position without a cell, so blanks in these tests are absent cells
    // and not cells with empty input.
    if (!records[i].first.empty()) sheet.setCell(std::int64_t(i + 1), 0, recordsTestCell(records[i].first));
    if (!records[i].second.empty()) sheet.setCell(std::int64_t(i + 1), 1, recordsTestCell(records[i].second));
  }
  SpreadsheetTable table;
  table.id = "table-1";
  table.name = "Table1";
  // The header is row 0 and the records are rows 1 to n, so the end row is n, or n + 1 with
  // totals. Three records with totals end at row 4.
  table.range = MergeRange{{0, 0}, {std::int64_t(records.size()) + (totals ? 1 : 0), 1}};
  table.columns = {recordsTestColumn("Name"), recordsTestColumn("Amount")};
  table.totals = totals;
  // Formulas count rows from 1: three records in rows 1 to 3 are B2:B4, and the formula itself
  // goes to row 4, which is B5.
  if (totals) sheet.setCell(table.range.end.row, 1, recordsTestCell("=SUBTOTAL(109,B2:B" + std::to_string(records.size() + 1) + ")"));
  sheet.tables = std::vector<SpreadsheetTable>{table};
  return book;
}

// Returns a marker text for a refusal or for too many values, so that a comparison fails with
// readable output instead of an exception.
std::vector<std::string> recordsTestValues(const Workbook& book, std::int64_t column) {
  auto result = distinctFilterValues(column, book.sheets[0].tables->front(), book.sheets[0].id, book);
  if (auto* values = std::get_if<std::vector<std::string>>(&result)) return *values;
  return {"<not a list>"};
}

// Excluded rows are row numbers of the sheet, counted from 0, not positions among the records. A
// filter without the key hides nothing. The table must have a filter, since it is read here
// without a check.
std::vector<std::int64_t> recordsTestExcluded(const Workbook& book, std::size_t table = 0) {
  const nlohmann::json& filter = (*book.sheets[0].tables)[table].filter->json();
  if (!filter.contains("excluded")) return {};
  return filter["excluded"].get<std::vector<std::int64_t>>();
}

// Spellings that differ in case alone give one entry, shown as first met. Digits in a text sort by
// their number, which puts "item 2" before "Item 10".
TEST(DistinctFilterValues, CaseFirstSpellingAndNaturalOrder) {
  EXPECT_EQ(recordsTestValues(recordsTestBook({{"Apple", ""}, {"apple", ""}, {"APPLE", ""}}), 0),
            (std::vector<std::string>{"Apple"}));
  EXPECT_EQ(recordsTestValues(recordsTestBook({{"Item 10", ""}, {"item 2", ""}, {"Item 1", ""}}), 0),
            (std::vector<std::string>{"Item 1", "item 2", "Item 10"}));
  // Blanks give the empty text; formulas their calculated value; errors their code.
  EXPECT_EQ(recordsTestValues(recordsTestBook({{"a", "=1/0"}, {"b", "=2*3"}, {"c", ""}}), 1),
            (std::vector<std::string>{"", "#DIV/0!", "6"}));
}

// The limit itself is still allowed: 2048 different values give a list, and the 2049th turns the
// result into FilterValuesTooMany rather than a shortened list.
TEST(DistinctFilterValues, AtMost2048) {
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 2048; ++i) records.push_back({"v" + std::to_string(i), ""});
  Workbook book = recordsTestBook(records);
  EXPECT_EQ(recordsTestValues(book, 0).size(), 2048u);
  records.push_back({"one more", ""});
  book = recordsTestBook(records);
  auto result = distinctFilterValues(0, book.sheets[0].tables->front(), book.sheets[0].id, book);
  EXPECT_TRUE(std::holds_alternative<FilterValuesTooMany>(result));
}

TEST(ColumnFilterMatches, Criteria) {
  struct Case {
    ColumnFilter condition;
    Value value;
    bool expected;
  };
  // Makes a condition with a single criterion and no value list.
  const auto with = [](std::string operation, std::string operand) {
    ColumnFilter c;
    c.operation = std::move(operation);
    c.operand = std::move(operand);
    return c;
  };
  // With a value list the cell must match one of its entries, without regard to case; a blank cell
  // matches through the empty entry.
  ColumnFilter listed;
  listed.values = std::vector<std::string>{"apple", ""};
  // A list that is present but empty matches nothing, unlike a missing list, which leaves the
  // operation to decide.
  ColumnFilter none;
  none.values = std::vector<std::string>{};
  // Below 5 or above 10. The flag any joins the two criteria with "or"; without it both must hold.
  // So 3 passes the first form and fails the second, and 7 fails already in the first.
  ColumnFilter either = with("lessThan", "5");
  either.secondOperation = "greaterThan";
  either.secondOperand = "10";
  either.any = true;
  ColumnFilter both = either;
  both.any = false;
  // The type of the value decides how it is compared: the number 1500 is compared with "1000" as a
  // number, a text cell as text. "sourceOnly" does not match even where its pattern would fit, as
  // with "a*c" and "abc".
  const std::vector<Case> cases = {
      {with("contains", "ab"), Value::text("xABy"), true},
      {with("beginsWith", "ab"), Value::text("ABC"), true},
      {with("endsWith", "bc"), Value::text("ABC"), true},
      {with("blank", ""), Value::blank(), true},
      {with("notBlank", ""), Value::blank(), false},
      {with("greaterThan", "1000"), Value::number(1500), true},
      {with("greaterThan", "1000"), Value::text("2000"), true},   // text compares as text: "2000" > "1000"
      {with("lessThan", "abc"), Value::number(123), true},        // a number against a word: as text
      {with("equal", ""), Value::blank(), true},
      {with("equal", "APPLE"), Value::text("apple"), true},
      {with("sourceOnly", "a*c"), Value::text("abc"), false},
      {listed, Value::text("Apple"), true},
      {listed, Value::blank(), true},
      {listed, Value::text("pear"), false},
      {none, Value::text("x"), false},
      {either, Value::number(3), true},
      {either, Value::number(7), false},
      {both, Value::number(3), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(columnFilterMatches(cases[i].condition, cases[i].value), cases[i].expected) << "case " << i;
}

TEST(ApplyTableColumnFilter, WritesTheConditionAndHidesRows) {
  Workbook book = recordsTestBook({{"a", "500"}, {"b", "1500"}, {"c", "=1000+1"}, {"d", ""}}, true);
  // Above 1000 keeps row 2 (1500) and row 3, whose formula gives 1001. Row 1 (500) and the blank
  // row 4 are hidden.
  ColumnFilter over;
  over.operation = "greaterThan";
  over.operand = "1000";
  Outcome<Workbook> filtered = applyTableColumnFilter(book.sheets[0].id, "table-1", 1, over, book);
  ASSERT_TRUE(filtered);
  EXPECT_EQ(recordsTestExcluded(*filtered), (std::vector<std::int64_t>{1, 4}));
  const std::optional<MergeRange> range = recordFilterRange(*filtered->sheets[0].tables->front().filter);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->end.row, 4);  // the totals row is not filtered

  // Clearing the column keeps the filter, which then hides nothing.
  Outcome<Workbook> cleared = applyTableColumnFilter(book.sheets[0].id, "table-1", 1, std::nullopt, *filtered);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->sheets[0].tables->front().filter);
  EXPECT_TRUE(recordsTestExcluded(*cleared).empty());
  EXPECT_TRUE(columnFiltersOf(*cleared->sheets[0].tables->front().filter).empty());

  // A column outside the table and an unknown table id are refused with the same message.
  EXPECT_EQ(applyTableColumnFilter(book.sheets[0].id, "table-1", 5, over, book).error().message, kTableColumnChoiceMessage);
  EXPECT_EQ(applyTableColumnFilter(book.sheets[0].id, "gone", 1, over, book).error().message, kTableColumnChoiceMessage);
}

TEST(ApplyRecordFilter, AnUnsupportedFilterBlocksNoOtherTable) {
  Workbook book = recordsTestBook({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  Sheet& sheet = book.sheets[0];
  // A second table below, whose imported filter the model cannot express.
  sheet.setCell(10, 0, recordsTestCell("Key"));
  sheet.setCell(11, 0, recordsTestCell("abc"));
  sheet.setCell(12, 0, recordsTestCell("xyz"));
  // The second table has its header in row 10 and records in rows 11 and 12. Its filter already
  // hides row 12.
  SpreadsheetTable imported;
  imported.id = "table-2";
  imported.name = "Table2";
  imported.range = MergeRange{{10, 0}, {12, 0}};
  imported.columns = {recordsTestColumn("Key")};
  // Kept as a value of its own so that the whole filter can be compared afterwards, including the
  // excluded rows and the flag for unsupported criteria.
  const nlohmann::json kept = {{"range", {{"start", {{"row", 10}, {"col", 0}}}, {"end", {{"row", 12}, {"col", 0}}}}},
                               {"columns", {{{"column", 0}, {"operation", "sourceOnly"}, {"operand", "a*c"}, {"any", false}}}},
                               {"excluded", {12}},
                               {"hasUnsupportedCriteria", true}};
  imported.filter = RecordFilter(kept);
  sheet.tables.edit().push_back(imported);

  // Only "b" has the amount 2, so rows 1 and 3 of the first table are hidden.
  ColumnFilter two;
  two.operation = "equal";
  two.operand = "2";
  Outcome<Workbook> filtered = applyTableColumnFilter(sheet.id, "table-1", 1, two, book);
  ASSERT_TRUE(filtered) << filtered.error().message;
  EXPECT_EQ(recordsTestExcluded(*filtered), (std::vector<std::int64_t>{1, 3}));
  // The excluded rows of the other table must not be worked out again: its pattern cannot be
  // evaluated here, and a new result would lose the hidden rows that were read.
  EXPECT_EQ((*filtered->sheets[0].tables)[1].filter->json(), kept);  // as read
  // The imported filter itself is refused by the editor.
  EXPECT_EQ(applyTableColumnFilter(sheet.id, "table-2", 0, two, book).error().message, kTableFilterUnsupportedMessage);
}

TEST(SortTableRecords, HeaderAndTotalsStayFiltersFollow) {
  Workbook book = recordsTestBook({{"a", "1"}, {"b", "3"}, {"c", "2"}}, true);
  ColumnFilter small;
  small.operation = "lessThan";
  small.operand = "3";
  Outcome<Workbook> filtered = applyTableColumnFilter(book.sheets[0].id, "table-1", 1, small, book);
  ASSERT_TRUE(filtered);
  // The record "b" with 3 is the one that fails "less than 3", and it stands in row 2 before the
  // sort.
  EXPECT_EQ(recordsTestExcluded(*filtered), (std::vector<std::int64_t>{2}));
  // The false asks for descending order, so the amounts 1, 3, 2 become 3, 2, 1 and the names b, c,
  // a. The filter is then evaluated over the new order, as the hidden record now has another row
  // number.
  Outcome<Workbook> sorted = sortTableRecords(book.sheets[0].id, "table-1", 1, false, *filtered);
  ASSERT_TRUE(sorted) << sorted.error().message;
  const Sheet& sheet = sorted->sheets[0];
  EXPECT_EQ(sheet.cells.find(Address{0, 0})->input, "Name");
  std::vector<std::string> names;
  for (int row = 1; row <= 3; ++row) names.push_back(sheet.cells.find(Address{row, 0})->input);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a"}));
  // The totals formula neither moves nor changes, since B2:B4 still covers the same records.
  EXPECT_EQ(sheet.cells.find(Address{4, 1})->input, "=SUBTOTAL(109,B2:B4)");
  EXPECT_EQ(recordsTestExcluded(*sorted), (std::vector<std::int64_t>{1}));  // "b" (3) moved to row 2
}

TEST(SortTableRecords, ANoteMovesWithItsRecord) {
  Workbook book = recordsTestBook({{"a", "1"}, {"b", "3"}, {"c", "2"}}, true);
  CellNote note;
  note.id = "on-b";
  // Notes name their cell by address text with rows counted from 1, so "A3" is row 2. When "b"
  // goes to row 1 the address must become "A2", or the note would end up on another record.
  note.address = "A3";  // the record "b"
  book.sheets[0].notes = std::vector<CellNote>{note};
  Outcome<Workbook> sorted = sortTableRecords(book.sheets[0].id, "table-1", 1, false, book);
  ASSERT_TRUE(sorted) << sorted.error().message;
  EXPECT_EQ(sorted->sheets[0].cells.find(Address{1, 0})->input, "b");
  ASSERT_TRUE(sorted->sheets[0].notes);
  ASSERT_EQ(sorted->sheets[0].notes->size(), 1u);
  EXPECT_EQ(sorted->sheets[0].notes->front().address, "A2");
}

TEST(FillCalculatedColumn, RelativeReferencesMoveDownQuotedTextStays) {
  Workbook book = recordsTestBook({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, true);
  SpreadsheetTable& table = book.sheets[0].tables.edit().front();
  // The range and the list of columns have to grow together; a table whose column count differs
  // from the width of its range is refused as damaged.
  table.range.end.col = 2;
  table.columns.push_back(recordsTestColumn("Tax"));
  const std::string sheetID = book.sheets[0].id;
  struct Case {
    std::string formula;
    std::vector<std::string> rows;  // rows 2 to 5
  };
  // The formula is written as for the first record, and each lower record shifts the relative rows
  // by one more. Rows marked with $ stay, so SUM(B$2:B2) grows into a running sum. Text in quotes,
  // the function name LOG10 and the [@Amount] reference contain letters or digits that must not be
  // shifted as cell references.
  const std::vector<Case> cases = {
      {"=B2*2", {"=B2*2", "=B3*2", "=B4*2", "=B5*2"}},
      {"=$B$2*2+B$2", {"=$B$2*2+B$2", "=$B$2*2+B$2", "=$B$2*2+B$2", "=$B$2*2+B$2"}},
      {"=SUM(B$2:B2)", {"=SUM(B$2:B2)", "=SUM(B$2:B3)", "=SUM(B$2:B4)", "=SUM(B$2:B5)"}},
      {"=\"B2\"&B2", {"=\"B2\"&B2", "=\"B2\"&B3", "=\"B2\"&B4", "=\"B2\"&B5"}},
      {"=LOG10(B2)", {"=LOG10(B2)", "=LOG10(B3)", "=LOG10(B4)", "=LOG10(B5)"}},
      {"=[@Amount]*0.15", {"=[@Amount]*0.15", "=[@Amount]*0.15", "=[@Amount]*0.15", "=[@Amount]*0.15"}},
  };
  for (const Case& c : cases) {
    // The result is a new workbook and book stays as it was, so each case starts from the same
    // empty column.
    Outcome<Workbook> filled = fillCalculatedColumn(c.formula, 2, "table-1", sheetID, book);
    ASSERT_TRUE(filled) << c.formula << ": " << filled.error().message;
    std::vector<std::string> rows;
    for (int row = 1; row <= 4; ++row) rows.push_back(filled->sheets[0].cells.find(Address{row, 2})->input);
    EXPECT_EQ(rows, c.rows) << c.formula;
    // The column keeps the formula without its leading "=", while the cells hold it with the sign.
    EXPECT_EQ(filled->sheets[0].tables->front().columns[2].formula, c.formula.substr(1));
    EXPECT_EQ(filled->sheets[0].cells.find(Address{5, 2}), nullptr);  // the totals row is not touched
  }
  // A formula without the leading "=" is refused, and so is the one below, which is 16,401
  // characters long.
  EXPECT_EQ(fillCalculatedColumn("B2*2", 2, "table-1", sheetID, book).error().message, kCalculatedColumnFormulaMessage);
  EXPECT_EQ(fillCalculatedColumn("=" + std::string(16'400, '1'), 2, "table-1", sheetID, book).error().message,
            kCalculatedColumnFormulaMessage);
  // Only header and totals rows: no records to fill.
  Workbook empty = recordsTestBook({}, true);
  // Both branches give the id of the empty book's own sheet, so the refusal comes from the missing
  // records and not from an unknown sheet.
  EXPECT_EQ(fillCalculatedColumn("=1", 1, "table-1", sheetID == empty.sheets[0].id ? sheetID : empty.sheets[0].id, empty)
                .error()
                .message,
            kCalculatedColumnFormulaMessage);
}

TEST(TableShape, DamagedTablesAreRefusedEverywhere) {
  Workbook book = recordsTestBook({{"a", "1"}, {"b", "2"}});
  // One column entry is left for a range two columns wide.
  SpreadsheetTable missingColumn = book.sheets[0].tables->front();
  missingColumn.columns.pop_back();
  // The header count is far larger than the three rows of the range. No header rows at all, as in
  // the next copy, is a valid shape.
  SpreadsheetTable hugeHeader = book.sheets[0].tables->front();
  hugeHeader.headerRows = 100'000;
  SpreadsheetTable noHeader = book.sheets[0].tables->front();
  noHeader.headerRows = 0;
  EXPECT_TRUE(tableShapeFault(missingColumn));
  EXPECT_TRUE(tableShapeFault(hugeHeader));
  EXPECT_FALSE(tableShapeFault(noHeader));
  // The other arguments name an existing sheet, table and column, so the message shows that the
  // shape is checked first. Each damaged table gets a fresh copy of the book.
  for (const SpreadsheetTable& damaged : {missingColumn, hugeHeader}) {
    Workbook broken = book;
    broken.sheets[0].tables = std::vector<SpreadsheetTable>{damaged};
    const std::string id = broken.sheets[0].id;
    EXPECT_EQ(fillCalculatedColumn("=1", 0, "table-1", id, broken).error().message, kTableShapeMessage);
    EXPECT_EQ(sortTableRecords(id, "table-1", 0, true, broken).error().message, kTableShapeMessage);
    EXPECT_EQ(applyTableColumnFilter(id, "table-1", 0, ColumnFilter{}, broken).error().message, kTableShapeMessage);
    auto values = distinctFilterValues(0, damaged, id, broken);
    ASSERT_TRUE(std::holds_alternative<Refusal>(values));
    // Reapplying the sheet's filters leaves it as it is.
    EXPECT_EQ(applyRecordFilter(id, broken)->sheets[0].tables->front(), damaged);
  }
}

// Runs table commands the way the application does: the registry turns a context into an effect,
// and the commit applies that effect to the document. Every test starts with a document holding
// the table A1:B4 with the amounts 10, 20 and 30. Alerts are collected in a list instead of being
// shown.
class TableCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter is shared beyond this fixture and the lambda captures this, so TearDown has to
    // put the previous one back before the fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = std::make_shared<TarnellDocument>();
    const Workbook book = recordsTestBook({{"a", "10"}, {"b", "20"}, {"c", "30"}});
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Runs one command with the given selection and answers, as a dialog would send them, on the
  // first sheet. The effect is kept in last before it is committed, so a test can read the refusal
  // or the undo name after a run, whether or not the commit succeeded.
  CommandCommitResult run(const std::string& id, Selection selection, nlohmann::json args) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = selection;
    made.areas = {selection};
    made.args = std::move(args);
    // Taken together with the copy of the book, so that both describe the same state of the
    // document.
    made.editGeneration = document->editGeneration;
    last = CommandRegistry::shared().run(id, made);
    return commitCommandEffect(*document, made.sheetID, last);
  }

  // A missing cell reads as empty text, so a result of "" does not tell whether the cell exists.
  std::string input(std::int64_t row, std::int64_t col) const {
    const Cell* cell = document->book().sheets[0].cells.find(Address{row, col});
    return cell ? cell->input : std::string();
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;
  // The effect of the latest run. Its change holds one of several types, and std::get<Refusal>
  // throws unless the command was refused.
  CommandEffect last;
  AlertPresenter previous_;
};

TEST_F(TableCommandsTest, CalculatedColumnAppliesAndUndoesAsOneStep) {
  // The selection is the second record, but the formula is still read as written for the first:
  // row 1 gets A2 and row 3 gets A4. The selected cell just picks the table and the column.
  const Selection inB{{2, 1}, {2, 1}};
  ASSERT_TRUE(run("calculatedTableColumn:", inB, {{"button", "Apply"}, {"Formula", "=A2&\"!\""}}).ok);
  EXPECT_EQ(input(1, 1), "=A2&\"!\"");
  EXPECT_EQ(input(3, 1), "=A4&\"!\"");
  EXPECT_EQ(document->book().sheets[0].tables->front().columns[1].formula, std::optional<std::string>("A2&\"!\""));
  // One undo has to bring back both the cell inputs and the column's stored formula, as they were
  // committed together.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(input(1, 1), "10");
  EXPECT_EQ(input(3, 1), "30");
  EXPECT_FALSE(document->book().sheets[0].tables->front().columns[1].formula);
  // Outside every table.
  EXPECT_FALSE(run("calculatedTableColumn:", Selection{{8, 5}, {8, 5}}, {{"button", "Apply"}, {"Formula", "=1"}}).ok);
  EXPECT_EQ(std::get<Refusal>(last.change).message, kCalculatedColumnCellMessage);
}

TEST_F(TableCommandsTest, FilterSortClearAndStaleValues) {
  const Selection inB{{1, 1}, {1, 1}};
  // Checking 10 and 30 leaves out 20, which stands in row 2.
  ASSERT_TRUE(run("filterActiveTableColumn:", inB,
                  {{"button", "Apply"}, {"Filter mode", "Checked values"}, {"Checked values", {"10", "30"}}})
                  .ok);
  EXPECT_EQ(recordsTestExcluded(document->book()), (std::vector<std::int64_t>{2}));
  // A new filter on the column replaces the checked values. "At least 20" hides row 1 alone; had
  // the list stayed in force, row 2 would be hidden too.
  ASSERT_TRUE(run("filterActiveTableColumn:", inB,
                  {{"button", "Apply"}, {"Filter mode", "Conditions"}, {"First condition", "At least"},
                   {"First condition value", "20"}, {"Combine", "AND"}, {"Second condition", "No second condition"}})
                  .ok);
  EXPECT_EQ(recordsTestExcluded(document->book()), (std::vector<std::int64_t>{1}));
  // Sorting is an operation of the same dialog and keeps the filter. The records become c, b, a,
  // so the hidden record with 10 goes from row 1 to row 3.
  ASSERT_TRUE(run("filterActiveTableColumn:", inB, {{"button", "Apply"}, {"Operation", "Sort all records descending"}}).ok);
  EXPECT_EQ(input(0, 0), "Name");
  EXPECT_EQ(input(1, 0), "c");
  EXPECT_EQ(input(3, 0), "a");
  EXPECT_EQ(recordsTestExcluded(document->book()), (std::vector<std::int64_t>{3}));
  ASSERT_TRUE(run("filterActiveTableColumn:", inB, {{"button", "Clear Column Filter"}}).ok);
  EXPECT_TRUE(recordsTestExcluded(document->book()).empty());
  // Answers given over values read before an edit are refused.
  const std::uint64_t before = document->editGeneration - 1;
  EXPECT_FALSE(run("filterActiveTableColumn:", inB, {{"button", "Apply"}, {"editGeneration", before}}).ok);
  EXPECT_EQ(std::get<Refusal>(last.change).message, kFilterValuesChangedMessage);
  EXPECT_FALSE(run("filterActiveTableColumn:", Selection{{8, 5}, {8, 5}}, {{"button", "Apply"}}).ok);
  EXPECT_EQ(std::get<Refusal>(last.change).message, kTableFilterCellMessage);
}

TEST_F(TableCommandsTest, ShowTableCreatesWithHeadersAndTotals) {
  Workbook book = document->book();
  Sheet& sheet = book.sheets[0];
  // The new data is E1:F2, to the right of the existing table and apart from it, so the two ranges
  // do not overlap.
  sheet.setCell(0, 4, recordsTestCell("Region"));
  sheet.setCell(0, 5, recordsTestCell("Sales"));
  sheet.setCell(1, 4, recordsTestCell("North"));
  sheet.setCell(1, 5, recordsTestCell("5"));
  document->replaceBook(book);
  ASSERT_TRUE(run("showTable:", Selection{{0, 4}, {1, 5}}, {{"button", "Apply"}, {"Show totals row", true}}).ok)
      << std::get<Refusal>(last.change).message;
  // The new table is added at the end of the list, and its name takes the next number because
  // Table1 is in use.
  const SpreadsheetTable& made = document->book().sheets[0].tables->back();
  EXPECT_EQ(made.name, "Table2");
  // The selection ends at row 1; the totals row is added below it, which makes row 2 the end of
  // the range.
  EXPECT_EQ(made.range, (MergeRange{{0, 4}, {2, 5}}));
  // The leading apostrophe marks the input as text, so a header is not read as a number or a
  // formula.
  EXPECT_EQ(input(0, 4), "'Region");
  EXPECT_EQ(input(2, 4), "'Total");
  // Options of the new table: Sum on Sales.
  ASSERT_TRUE(run("showTable:", Selection{{1, 5}, {1, 5}},
                  {{"button", "Apply"}, {"Totals column", "Sales"}, {"Aggregation", "Sum"}, {"Show totals row", true}})
                  .ok);
  // The sum covers the records alone, here the single row F2. The same command creates a table on
  // free cells and edits the table when the selection lies inside one, hence the undo name below.
  EXPECT_EQ(input(2, 5), "=SUBTOTAL(109,F2:F2)");
  EXPECT_EQ(last.undoName, "Edit Table");
}

TEST_F(TableCommandsTest, ReapplyFiltersEvaluatesAgainAfterEdits) {
  const Selection inB{{1, 1}, {1, 1}};
  ASSERT_TRUE(run("filterActiveTableColumn:", inB,
                  {{"button", "Apply"}, {"Filter mode", "Conditions"}, {"First condition", "Greater than"},
                   {"First condition value", "15"}})
                  .ok);
  // The amounts are 10, 20 and 30, so "greater than 15" hides row 1.
  EXPECT_EQ(recordsTestExcluded(document->book()), (std::vector<std::int64_t>{1}));
  Workbook book = document->book();
  book.sheets[0].setCell(1, 1, recordsTestCell("99"));
  book.sheets[0].setCell(2, 1, recordsTestCell("1"));
  document->replaceBook(book);
  // After the edit the amounts are 99, 1 and 30. The command takes no answers and evaluates the
  // stored condition again, so row 1 comes back and row 2 is hidden.
  ASSERT_TRUE(run("reapplyRecordFilters:", inB, nlohmann::json::object()).ok);
  EXPECT_EQ(recordsTestExcluded(document->book()), (std::vector<std::int64_t>{2}));
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// "Filter Records" on the sheet's own range (D1:E6 beside the table A1:B4): the conditions of
// the dialog, the rows they hide, one undo step, and the table's filter edited only inside it.
class SheetRecordFilterTest : public TableCommandsTest {
 protected:
  void SetUp() override {
    // Must come first, since it creates the document that the lines below read and replace.
    TableCommandsTest::SetUp();
    Workbook book = document->book();
    Sheet& sheet = book.sheets[0];
    // The rows go to columns D and E from row 0 on. Row 4 is left without cells, and the last
    // record has a word in the number column, so that blank and text values are covered as well.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"City", "N"}, {"Rome", "10"}, {"rome", "4.5"}, {"Oslo", "5"}, {"", ""}, {"6abc", "x"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].first.empty()) sheet.setCell(std::int64_t(i), 3, recordsTestCell(rows[i].first));
      if (!rows[i].second.empty()) sheet.setCell(std::int64_t(i), 4, recordsTestCell(rows[i].second));
    }
    document->replaceBook(book);
  }
  // No filter and a filter that hides nothing both give an empty list, so tests that need the
  // difference look at recordFilter itself.
  std::vector<std::int64_t> sheetExcluded() const {
    const auto& filter = document->book().sheets[0].recordFilter;
    if (!filter || !filter->json().contains("excluded")) return {};
    return filter->json()["excluded"].get<std::vector<std::int64_t>>();
  }
  // Adds the three answers of one condition line, such as "Condition 2", "Condition 2 operation"
  // and "Condition 2 value". The answers are passed by value and returned, so calls can be nested
  // for several conditions without changing the original.
  static nlohmann::json condition(nlohmann::json answers, int row, std::string column, std::string operation,
                                  std::string value) {
    const std::string label = "Condition " + std::to_string(row);
    answers[label] = column;
    answers[label + " operation"] = operation;
    answers[label + " value"] = value;
    return answers;
  }
  // The rows D1:E6 selected: a single cell would take the records above the blank row 5 only.
  const Selection inD{{0, 3}, {5, 4}};
};

TEST_F(SheetRecordFilterTest, ConditionsHideTheRowsThatFailThem) {
  const nlohmann::json apply{{"button", "Apply"}};
  struct Case {
    nlohmann::json answers;
    std::vector<std::int64_t> excluded;
  };
  const std::vector<Case> cases = {
      // Numbers compare as numbers, a text cell as text (x after 5), a blank before it.
      {condition(apply, 1, "E", "Greater than", "5"), {2, 3, 4}},
      {condition(apply, 1, "D \xC2\xB7 City", "Equals", ""), {1, 2, 3, 5}},
      {condition(apply, 2, "D", "Contains", "OM"), {3, 4, 5}},
      {condition(condition(apply, 1, "D", "Equals", "rome"), 3, "E", "At least", "10"), {2, 3, 4, 5}},
      {condition(apply, 1, "E", "Not blank", ""), {4}},
  };
  // The document is not reset between cases, so each run also shows that new conditions replace
  // the earlier ones.
  for (const Case& test : cases) {
    ASSERT_TRUE(run("showRecordFilter:", inD, test.answers).ok) << test.answers.dump();
    EXPECT_EQ(last.undoName, "Filter Records");
    EXPECT_EQ(sheetExcluded(), test.excluded) << test.answers.dump();
    // The sheet's own records, not the table past the blank column C.
    EXPECT_EQ(recordFilterRange(*document->book().sheets[0].recordFilter), (MergeRange{{0, 3}, {5, 4}}));
  }
  // A column outside the range, or a range of a header alone, is refused.
  EXPECT_FALSE(run("showRecordFilter:", inD, condition(apply, 1, "H", "Equals", "1")).ok);
  EXPECT_EQ(std::get<Refusal>(last.change).message, kRecordFilterColumnsMessage);
  // The range is the header row D1:E1 alone. The 3 in the condition is the column number in the
  // sheet (D), not a position inside the range.
  EXPECT_FALSE(setRecordFilter(document->book().sheets[0].id, document->book(), Address{0, 3}, MergeRange{{0, 3}, {0, 4}},
                               {ColumnFilter{3, "equal", "a", std::nullopt, std::nullopt, false, std::nullopt}})
                   .ok());
}

TEST_F(SheetRecordFilterTest, OneUndoStepAndClearRemovesTheSheetFilter) {
  ASSERT_TRUE(run("showRecordFilter:", inD, condition({{"button", "Apply"}}, 1, "D", "Equals", "Oslo")).ok);
  // Oslo stands in row 3; the blank row 4 fails the condition like any other record.
  EXPECT_EQ(sheetExcluded(), (std::vector<std::int64_t>{1, 2, 4, 5}));
  ASSERT_TRUE(document->undo());
  // Undo takes away the whole filter, not just its hidden rows.
  EXPECT_FALSE(document->book().sheets[0].recordFilter);
  ASSERT_TRUE(document->redo());
  ASSERT_TRUE(run("showRecordFilter:", inD, {{"button", "Clear Filters"}}).ok);
  EXPECT_FALSE(document->book().sheets[0].recordFilter);
  // Undoing the clear must restore the conditions together with the rows they hid.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(sheetExcluded(), (std::vector<std::int64_t>{1, 2, 4, 5}));
}

TEST_F(SheetRecordFilterTest, InsideATableTheDialogEditsTheTablesFilterOnly) {
  ASSERT_TRUE(run("showRecordFilter:", inD, condition({{"button", "Apply"}}, 1, "D", "Equals", "Oslo")).ok);
  // A copy, because the comparisons below come after further commits have changed the document.
  const std::optional<RecordFilter> sheetFilter = document->book().sheets[0].recordFilter;
  const Selection inB{{2, 1}, {2, 1}};
  // The selection decides which filter is edited: B3 lies in the table, so the answers go to the
  // table's filter. Of 10, 20 and 30 only row 1 fails "greater than 15".
  ASSERT_TRUE(run("showRecordFilter:", inB, condition({{"button", "Apply"}}, 1, "B", "Greater than", "15")).ok);
  EXPECT_EQ(recordsTestExcluded(document->book()), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(document->book().sheets[0].recordFilter, sheetFilter);
  // Clear leaves the table an empty filter over its range and the sheet's filter alone.
  ASSERT_TRUE(run("showRecordFilter:", inB, {{"button", "Clear Filters"}}).ok);
  const SpreadsheetTable& table = document->book().sheets[0].tables->front();
  ASSERT_TRUE(table.filter);
  EXPECT_TRUE(columnFiltersOf(*table.filter).empty());
  // The two ranges are equal because this table has no totals row; with one, the filter would end
  // a row earlier.
  EXPECT_EQ(recordFilterRange(*table.filter), table.range);
  EXPECT_EQ(document->book().sheets[0].recordFilter, sheetFilter);
}

TEST_F(SheetRecordFilterTest, AFilterBeyondTheEditorIsKeptUntilCleared) {
  Workbook book = document->book();
  // Builds the filter with the model's own functions and then adds to its JSON the flag and the
  // hidden row that an imported file would bring.
  nlohmann::json object = withColumnFilters(emptyRecordFilter(MergeRange{{0, 3}, {5, 4}}),
                                            {ColumnFilter{3, "sourceOnly", "a?c", std::nullopt, std::nullopt, false,
                                                          std::nullopt}})
                              .json();
  object["hasUnsupportedCriteria"] = true;
  object["excluded"] = {2};
  book.sheets[0].recordFilter = RecordFilter(object);
  document->replaceBook(book);
  EXPECT_FALSE(recordFilterIsSimple(*book.sheets[0].recordFilter));
  const auto before = document->book().sheets[0].recordFilter;
  // Whatever the command reports, the filter must stay equal to the copy, with its condition, flag
  // and hidden row. Clearing is the way to remove such a filter.
  run("showRecordFilter:", inD, condition({{"button", "Apply"}}, 1, "D", "Equals", "Oslo"));
  EXPECT_EQ(document->book().sheets[0].recordFilter, before);
  ASSERT_TRUE(run("showRecordFilter:", inD, {{"button", "Clear Filters"}}).ok);
  EXPECT_EQ(last.undoName, "Clear Filters");
  EXPECT_FALSE(document->book().sheets[0].recordFilter);
  // Four conditions, a second criterion or a value list are beyond the editor too.
  ColumnFilter one{3, "equal", "a", std::nullopt, std::nullopt, false, std::nullopt};
  const RecordFilter base = emptyRecordFilter(MergeRange{{0, 3}, {5, 4}});
  // Three conditions are the most the editor can show, so the limit is tested from both sides.
  EXPECT_TRUE(recordFilterIsSimple(withColumnFilters(base, {one, one, one})));
  EXPECT_FALSE(recordFilterIsSimple(withColumnFilters(base, {one, one, one, one})));
  ColumnFilter second = one;
  // The second operation is enough to make the filter too complex, even without a second operand.
  second.secondOperation = "equal";
  EXPECT_FALSE(recordFilterIsSimple(withColumnFilters(base, {second})));
  ColumnFilter listed = one;
  // The list is empty but present, and that alone counts as a value list.
  listed.values = std::vector<std::string>{};
  EXPECT_FALSE(recordFilterIsSimple(withColumnFilters(base, {listed})));
}

}  // namespace
}  // namespace tarnell
