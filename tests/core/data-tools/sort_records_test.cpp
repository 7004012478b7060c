// Sort Rows: the comparator on its own, and the command run through the registry and
// committed by the document as one undo step.
#include <gtest/gtest.h>

#include <numeric>

#include "commands/CommandRegistry.h"
#include "data-tools/SortCommands.h"
#include "data-tools/SortRecords.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// Sorts positions rather than values: each value becomes a record with a single key, and the
// result lists the original positions in sorted order. An expected {2, 1, 0} therefore means the
// third input comes first.
std::vector<std::size_t> sortedIndicesOf(const std::vector<Value>& values, bool ascending) {
  SortKeyTable keys;
  for (const Value& value : values) keys.push_back({sortKeyValue(value)});
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::vector<SortLevel> levels{{0, ascending}};
  // The comparator settles full ties by position itself, as the next test checks directly, so the
  // order of equal keys here does not rest on the stable sort alone.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compareSortRecords(a, b, levels, keys); });
  return order;
}

// The ascending order of kinds is numbers, text, booleans, errors, blanks. Descending reverses all
// but the blanks, which stay last: {5, 4, 6, 3, 2, 0, 1} becomes {0, 2, 3, 6, 4, 5, 1}. Digit runs
// compare as numbers, so item2 stands before item10, where a plain text comparison would put
// item10 first. Values that tie, such as "a" and "A", keep their input order even in a descending
// sort.
TEST(SortComparator, KindsBlanksDigitRunsAndTies) {
  struct Case {
    const char* name;
    std::vector<Value> values;
    bool ascending;
    std::vector<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"kinds ascending",
       {Value::error("#N/A"), Value::blank(), Value::boolean(true), Value::text("b"), Value::number(3),
        Value::number(1), Value::text("a")},
       true,
       {5, 4, 6, 3, 2, 0, 1}},
      {"kinds descending, blank still last",
       {Value::error("#N/A"), Value::blank(), Value::boolean(true), Value::text("b"), Value::number(3),
        Value::number(1), Value::text("a")},
       false,
       {0, 2, 3, 6, 4, 5, 1}},
      {"digit runs by value", {Value::text("item10"), Value::text("item2"), Value::text("item1")}, true, {2, 1, 0}},
      {"case ignored keeps order", {Value::text("a"), Value::text("A"), Value::text("a")}, false, {0, 1, 2}},
      {"blanks keep their order", {Value::blank(), Value::number(2), Value::blank(), Value::number(1)}, false,
       {1, 3, 0, 2}},
      {"false before true", {Value::boolean(true), Value::boolean(false)}, true, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(sortedIndicesOf(c.values, c.ascending), c.expected) << c.name;
}

TEST(SortComparator, NextLevelDecidesTiesAndBlanks) {
  // Equal first keys (blank or not) fall to the second level; all equal: position.
  const SortKeyTable keys = {
      {sortKeyValue(Value::blank()), sortKeyValue(Value::number(2))},
      {sortKeyValue(Value::blank()), sortKeyValue(Value::number(1))},
      {sortKeyValue(Value::text("x")), sortKeyValue(Value::number(5))},
      {sortKeyValue(Value::text("X")), sortKeyValue(Value::number(5))},
  };
  const std::vector<SortLevel> levels{{0, true}, {1, true}};
  // Both first keys are blank, so the second level decides: 1 stands before 2, and record 1 goes
  // ahead of record 0.
  EXPECT_TRUE(compareSortRecords(1, 0, levels, keys));
  EXPECT_FALSE(compareSortRecords(0, 1, levels, keys));
  // "x" and "X" tie, and so do the two fives, which leaves the position to decide. The reversed
  // call on the next line must give false, or the comparator would not be a valid ordering for a
  // standard sort.
  EXPECT_TRUE(compareSortRecords(2, 3, levels, keys));
  EXPECT_FALSE(compareSortRecords(3, 2, levels, keys));
  // The first level alone decides here: text stands before a blank, although the blank record's
  // second key, 2, is smaller than 5.
  EXPECT_TRUE(compareSortRecords(2, 0, levels, keys));
}

// Sets only the input text and leaves the rest of the cell at its defaults. A test that needs
// more, such as a formula kind, sets it afterwards.
Cell sortTestCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

// Gives each test a fresh document with a header and four records, standing in ascending order of
// name. A test may replace the workbook, then builds a context from the document's present state,
// runs a command on it, commits the effect and reads the cells back as input text. Addresses built
// from numbers count rows and columns from zero, while texts such as "B5" count rows from one.
class SortRowsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = newWorkbook();
    Sheet& sheet = book.sheets[0];
    // Header, then Name / Score / formula records.
    const std::vector<std::vector<std::string>> rows = {
        {"Name", "Score", "Twice"},
        {"Ada", "30", "=B2*2"},
        {"Bea", "10", "=B$2+B3"},
        {"Cy", "", "=\"B4\"&B4"},
        {"Dee", "20", "=B5*2+$B$5"},
    };
    // Empty texts are skipped, so Cy's score is a cell that does not exist and sorts as a blank,
    // not as an empty text.
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty()) sheet.setCell(std::int64_t(r), std::int64_t(c), sortTestCell(rows[r][c]));
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Copies the document's workbook as it stands at the call. Build the context after any
  // replaceBook, and build it anew after a commit, or the command works on the earlier workbook.
  CommandContext context(Selection selection, nlohmann::json args) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = selection;
    made.args = std::move(args);
    return made;
  }

  // The command only computes an effect from the context's copy; the commit is what applies it to
  // the document. A refusal comes back as a result whose ok is false and whose message is the
  // sentence for the user.
  CommandCommitResult run(const CommandContext& made) {
    const CommandEffect effect = CommandRegistry::shared().run("showAdvancedSort:", made);
    return commitCommandEffect(*document, made.sheetID, effect);
  }

  // The key must be a valid address, since the parsed result is dereferenced unchecked. A missing
  // cell reads as an empty string, just like a cell with empty input.
  std::string input(const std::string& key) const {
    const Cell* cell = document->book().sheets[0].cells.find(*parseAddress(key));
    return cell ? cell->input : std::string();
  }
  // Reads rows 1 to 5, the whole fixture table, so the header comes first and a header that moved
  // would show.
  std::vector<std::string> column(char letter) const {
    std::vector<std::string> texts;
    for (int row = 1; row <= 5; ++row) texts.push_back(input(std::string(1, letter) + std::to_string(row)));
    return texts;
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

// By descending score the records land as Ada in row 2, Dee in 3, Bea in 4 and Cy in 5. Dee's
// formula moves from row 5 to row 3, so "=B5*2+$B$5" becomes "=B3*2+$B$5": the relative reference
// follows the record and the absolute one stays.
TEST_F(SortRowsCommand, SortsRecordsBelowTheHeaderMovingFormulasAsOneUndoStep) {
  ASSERT_NE(CommandRegistry::shared().find("showAdvancedSort:"), nullptr);
  EXPECT_TRUE(CommandRegistry::shared().find("showAdvancedSort:")->run);
  // A single cell selected: the range is A2:C5 and row 1 stays.
  const CommandCommitResult result =
      run(context(Selection{{0, 1}, {0, 1}}, {{"button", "Apply"}, {"Sort by", {"B", "Descending"}}}));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(column('A'), (std::vector<std::string>{"Name", "Ada", "Dee", "Bea", "Cy"}));
  // Cy's missing score stays last although the sort is descending.
  EXPECT_EQ(column('B'), (std::vector<std::string>{"Score", "30", "20", "10", ""}));
  // Relative rows follow the record; "$" rows and quoted text stay.
  EXPECT_EQ(column('C'), (std::vector<std::string>{"Twice", "=B2*2", "=B3*2+$B$5", "=B$2+B4", "=\"B4\"&B5"}));
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Sort Rows");
  // A single undo must bring back the whole order, which shows that the moves were committed as
  // one step.
  document->undoManager().undo();
  EXPECT_EQ(column('A'), (std::vector<std::string>{"Name", "Ada", "Bea", "Cy", "Dee"}));
}

TEST_F(SortRowsCommand, SortByTheActiveColumnInATable) {
  // A table over A1:C5 with one header row: Sort Descending on column A sorts its data rows.
  Workbook book = document->book();
  SpreadsheetTable table;
  table.range = MergeRange{{0, 0}, {4, 2}};
  book.sheets[0].tables = std::vector<SpreadsheetTable>{table};
  document->replaceBook(book);
  // The one-click sorts need no dialog answers: the arguments are empty and the key is the column
  // of the active cell, here A3.
  CommandContext made = context(Selection{{2, 0}, {2, 0}}, nlohmann::json::object());
  CommandCommitResult result =
      commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run("sortDescending:", made));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Sort Rows");
  EXPECT_EQ(column('A'), (std::vector<std::string>{"Name", "Dee", "Cy", "Bea", "Ada"}));
  // A new context is needed because the first sort changed the document and the old context still
  // holds the workbook from before it.
  made = context(Selection{{2, 0}, {2, 0}}, nlohmann::json::object());
  ASSERT_TRUE(commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run("sortAscending:", made)).ok);
  EXPECT_EQ(column('A'), (std::vector<std::string>{"Name", "Ada", "Bea", "Cy", "Dee"}));
  // A search filter refuses before anything else.
  made.filteredRows = std::vector<std::int64_t>{1};
  result = commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run("sortAscending:", made));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, kSortFiltersActiveMessage);
}

TEST_F(SortRowsCommand, LevelsFromTheDialogRows) {
  // Only the third row holds a key: it is the only level. Column C sorts by its calculated
  // values (60, 40, "B4", 60): numbers before text, equal values keep their order.
  ASSERT_TRUE(run(context(Selection{{0, 0}, {0, 0}}, {{"button", "Apply"},
                                                     {"Sort by", "No level"},
                                                     {"Then by", {"No level", {"C", "Ascending"}}}}))
                  .ok);
  // Dee's 20*2+20 ties with Ada's 30*2 at 60, so Ada stays ahead of Dee. Bea's 30+10 leads, and
  // Cy's text follows the numbers.
  EXPECT_EQ(column('A'), (std::vector<std::string>{"Name", "Bea", "Ada", "Dee", "Cy"}));

  // The bounds are first row, first column, last row and last column, counted from zero and
  // inclusive: A2:C5.
  const RecordRange range{1, 0, 4, 2};
  // An answer may be a bare column letter, in lower case too, or a pair of column and direction.
  // "Then by" takes one such pair here, while the command above passes it a list of rows.
  const std::vector<SortLevel> levels =
      sortLevelsFromAnswers({{"Sort by", "b"}, {"Then by", {"A", "Descending"}}}, range, 0);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[1].column, 0);
  EXPECT_FALSE(levels[1].ascending);
  // Without an answer the active cell's column, kept inside the range.
  EXPECT_EQ(sortLevelsFromAnswers(nlohmann::json::object(), range, 9).front().column, 2);
}

TEST_F(SortRowsCommand, RefusalsLeaveTheWorkbookUntouched) {
  const Workbook before = document->book();
  Workbook merged = before;
  // The merge covers A3:B3, inside Bea's record.
  merged.sheets[0].merges = std::vector<MergeRange>{{{2, 0}, {2, 1}}};
  Workbook legacyArray = before;
  Cell arrayCell = sortTestCell("=B3:B4*2");
  arrayCell.setFormulaKind("array");
  legacyArray.sheets[0].setCell(2, 2, arrayCell);

  // Each case carries its own workbook, which serves both as the starting state and as what the
  // document must still equal after the refusal.
  struct Case {
    const char* name;
    Workbook book;
    nlohmann::json args;
    bool viewFilter;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"no level", before, {{"button", "Apply"}, {"Sort by", "No level"}}, false, kSortLevelsMessage},
      {"column outside the range", before, {{"button", "Apply"}, {"Sort by", "Z"}}, false, kSortLevelsMessage},
      // Descending, the sort moves the merged row and the array's (the records stand ascending).
      {"merge inside", merged, {{"button", "Apply"}, {"Sort by", {"A", "Descending"}}}, false, kSortBlockedMessage},
      {"legacy array formula inside", legacyArray, {{"button", "Apply"}, {"Sort by", {"A", "Descending"}}}, false,
       kSortBlockedMessage},
      {"view filter", before, {{"button", "Apply"}}, true, kSortFiltersActiveMessage},
  };
  for (const Case& c : cases) {
    document->replaceBook(c.book);
    CommandContext made = context(Selection{{0, 0}, {0, 0}}, c.args);
    // A list of filtered rows in the context is what stands for an active view filter; the
    // workbook itself is unchanged.
    if (c.viewFilter) made.filteredRows = std::vector<std::int64_t>{0, 1};
    alerts.clear();
    const CommandCommitResult result = run(made);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.message, c.sentence) << c.name;
    // Compares whole workbooks, so a change outside the sorted cells would fail the case too.
    EXPECT_EQ(document->book(), c.book) << c.name;
  }
  // Any button but Apply changes nothing.
  document->replaceBook(before);
  EXPECT_FALSE(run(context(Selection{{0, 0}, {0, 0}}, {{"button", "Cancel"}})).changed);
  EXPECT_EQ(document->book(), before);
}

// The limit counts cells, not rows: rows 1 to 1000 by columns 0 to 99 make exactly 100,000 and are
// accepted, and one more row makes 100,100 and is refused. The refusal uses the same sentence as
// an unusable sort level.
TEST(SortRecordsLimits, HundredThousandCellsAndAMergeJustOutside) {
  Sheet sheet = defaultSheet();
  sheet.merges = std::vector<MergeRange>{{{0, 0}, {0, 3}}};  // the header row, outside the range
  // A reader that answers blank for every cell lets the size limit be tested without calculating
  // anything.
  const RecordValueReader none = [](std::int64_t, std::int64_t) { return Value::blank(); };
  EXPECT_TRUE(std::holds_alternative<SortedRecords>(sortRecords(sheet, RecordRange{1, 0, 1000, 99}, {{0, true}}, none)));
  const auto over = sortRecords(sheet, RecordRange{1, 0, 1001, 99}, {{0, true}}, none);
  ASSERT_TRUE(std::holds_alternative<Refusal>(over));
  EXPECT_EQ(std::get<Refusal>(over).message, kSortLevelsMessage);
}

// The last argument tells whether a header row counts as part of the range. Without a table both
// values give rows 0 to 19, as no header is found; with a table, true adds its header row.
// Selecting several rows limits the range to them, in whichever direction they were selected, and
// widens it to the data's columns: rows 9 to 4 over columns 1 and 2 become rows 4 to 9 over
// columns 0 to 3.
TEST(SortRecordRange, TableSingleCellAndSelectedRows) {
  Sheet sheet = defaultSheet();
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 4; ++col) sheet.setCell(row, col, sortTestCell("1"));
  // Row 1 holds numbers like the rows below: a record, not a header.
  EXPECT_EQ(defaultRecordRange(sheet, Selection{{3, 2}, {3, 2}}, false), (RecordRange{0, 0, 19, 3}));
  EXPECT_EQ(defaultRecordRange(sheet, Selection{{3, 2}, {3, 2}}, true), (RecordRange{0, 0, 19, 3}));
  EXPECT_EQ(defaultRecordRange(sheet, Selection{{9, 1}, {4, 2}}, false), (RecordRange{4, 0, 9, 3}));
  // An empty sheet has no data: the cell alone, outside it.
  EXPECT_EQ(defaultRecordRange(defaultSheet(), Selection{}, false), (RecordRange{0, 0, 0, 0}));
  EXPECT_TRUE(recordBlock(defaultSheet(), Selection{}).outside);
  SpreadsheetTable table;
  // The table spans rows 2 to 10. Its header in row 2 and its totals in row 10 are not records,
  // which leaves rows 3 to 9, and the columns are the table's own, 1 to 3.
  table.range = MergeRange{{2, 1}, {10, 3}};
  table.totals = true;
  sheet.tables = std::vector<SpreadsheetTable>{table};
  EXPECT_EQ(defaultRecordRange(sheet, Selection{{5, 2}, {5, 2}}, false), (RecordRange{3, 1, 9, 3}));
  EXPECT_EQ(defaultRecordRange(sheet, Selection{{5, 2}, {5, 2}}, true), (RecordRange{2, 1, 9, 3}));
}

}  // namespace
}  // namespace tarnell

#include "model/Annotations.h"
#include "model/Uuid.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {
namespace {

// Annotations follow the record only inside the sorted columns. Dee goes from row 5 to row 3 and
// takes the note on B5 to B3, while the note on E5, in the same row but beyond column C, stays.
// Bea goes from row 3 to row 4 with her link and her sparkline.
TEST_F(SortRowsCommand, NotesLinksAndSparklinesMoveWithTheirRecords) {
  Workbook book = document->book();
  Sheet& sheet = book.sheets[0];
  CellNote dee;
  dee.id = "n1";
  dee.address = "B5";  // Dee's score
  dee.text = "Dee";
  CellNote outside = dee;
  outside.id = "n2";
  outside.address = "E5";  // beyond the sorted columns A:C
  sheet.notes = std::vector<CellNote>{dee, outside};
  HyperlinkFields link;
  link.id = "bea";
  link.range = MergeRange{{2, 0}, {2, 2}};  // A3:C3, Bea's record
  link.target = "https://example.com/bea";
  sheet.hyperlinks = std::vector<CellHyperlink>{hyperlinkRecord(link)};
  sparklines::SparklineGroup group = sparklines::newSparklineGroup();
  // The sparkline sits in C3 and draws A3:B3, so both its location and its data range must be
  // rewritten when the record moves.
  group.lines.push_back({newUUIDText(), "C3", "A3:B3"});
  sparklines::storeSparklineGroups(sheet, {group});
  document->replaceBook(book);

  // Descending by score: Ada, Dee, Bea, Cy.
  const CommandCommitResult result =
      run(context(Selection{{0, 1}, {0, 1}}, {{"button", "Apply"}, {"Sort by", {"B", "Descending"}}}));
  ASSERT_TRUE(result.ok) << result.message;
  const Sheet& sorted = document->book().sheets[0];
  ASSERT_TRUE(sorted.notes);
  std::vector<std::string> addresses;
  for (const CellNote& note : *sorted.notes) addresses.push_back(note.id + "@" + note.address);
  // The order matters in this comparison: the note that stayed comes before the one that moved,
  // although it was stored second.
  EXPECT_EQ(addresses, (std::vector<std::string>{"n2@E5", "n1@B3"}));
  ASSERT_TRUE(sorted.hyperlinks);
  ASSERT_EQ(sorted.hyperlinks->size(), 1u);
  EXPECT_EQ(hyperlinkFields(sorted.hyperlinks->front())->range, (MergeRange{{3, 0}, {3, 2}}));
  const std::vector<sparklines::SparklineGroup> groups = sparklines::sheetSparklineGroups(sorted);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].lines.at(0).location, "C4");
  EXPECT_EQ(groups[0].lines.at(0).formula, "A4:B4");
  document->undoManager().undo();
  EXPECT_EQ(document->book().sheets[0].notes, book.sheets[0].notes);
}

}  // namespace
}  // namespace tarnell

#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {
namespace {

// Hidden flags, heights and row styles belong to the record: a hidden record stays hidden
// wherever the sort puts it, a visible one stays visible, and so in the saved file too.
TEST_F(SortRowsCommand, RowPropertiesMoveWithTheirRecords) {
  Workbook book = document->book();
  Sheet& sheet = book.sheets[0];
  // Hidden rows are numbers and the keys of heights and row styles are texts, but both count from
  // zero, so 3 is row 4 of the sheet.
  sheet.hiddenRows = std::vector<std::int64_t>{3};  // Cy
  sheet.heights.editOrCreate()["2"] = 40;           // Bea
  CellStyle bold;
  bold.bold = true;
  sheet.rowStyles.editOrCreate()["4"] = bold;  // Dee
  sheet.rowStyles.edit()["0"] = bold;          // the header, which stays
  document->replaceBook(book);

  // Descending by score: Ada, Dee, Bea, Cy.
  const CommandCommitResult result =
      run(context(Selection{{0, 1}, {0, 1}}, {{"button", "Apply"}, {"Sort by", {"B", "Descending"}}}));
  ASSERT_TRUE(result.ok) << result.message;
  // The same checks serve the sorted model and the file read back. A failed ASSERT inside the
  // lambda only leaves the lambda, so the test goes on, and the trace names which of the two
  // failed.
  const auto expectMoved = [](const Sheet& sorted, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(sorted.hiddenRows);
    EXPECT_EQ(*sorted.hiddenRows, (std::vector<std::int64_t>{4}));
    ASSERT_TRUE(sorted.heights);
    // The height must leave its old row as well as appear at the new one: Bea moves from index 2
    // to 3.
    EXPECT_EQ(sorted.heights->count("2"), 0u);
    ASSERT_EQ(sorted.heights->count("3"), 1u);
    // The tolerance is there because this check also runs on a height that has been through a
    // saved file.
    EXPECT_NEAR(sorted.heights->at("3"), 40, 1);
    ASSERT_TRUE(sorted.rowStyles);
    // Collects only the bold rows, so other row styles do not disturb the comparison. The header
    // keeps index 0 and Dee's style goes from 4 to 2.
    std::vector<std::string> boldRows;
    for (const auto& [row, style] : *sorted.rowStyles)
      if (style.bold) boldRows.push_back(row);
    EXPECT_EQ(boldRows, (std::vector<std::string>{"0", "2"}));
  };
  const Sheet& sorted = document->book().sheets[0];
  EXPECT_EQ(column('A'), (std::vector<std::string>{"Name", "Ada", "Dee", "Bea", "Cy"}));
  expectMoved(sorted, "model");

  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "sorted.xlsx";
  const Outcome<void> saved = saveWorkbook(document->book(), file);
  ASSERT_TRUE(saved) << saved.error().message;
  ImportOutcome back = importExcelWorkbook(file.string());
  ASSERT_TRUE(back);
  expectMoved(back->sheets[0], "saved");
  // LibreOffice shows Cy's record hidden and the others visible.
  if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(file)) {
    ASSERT_TRUE(office->sheets[0].hiddenRows);
    EXPECT_EQ(*office->sheets[0].hiddenRows, (std::vector<std::int64_t>{4}));
  }
  // Undo comes last because the save above must write the sorted workbook. It returns the hidden
  // flag from index 4 to Cy's first place, 3.
  document->undoManager().undo();
  EXPECT_EQ(*document->book().sheets[0].hiddenRows, (std::vector<std::int64_t>{3}));
}

}  // namespace
}  // namespace tarnell
