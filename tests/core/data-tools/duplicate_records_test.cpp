// Remove Duplicates: key parts and comparison columns as tables, and the command run through
// the registry and committed by the document: its header when not answered, and the used range
// it leaves, in the workbook and in its saved file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "commands/CommandRegistry.h"
#include "data-tools/DuplicateCommands.h"
#include "data-tools/DuplicateRecords.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

TEST(DuplicateKeys, KindsAndCase) {
  struct Case {
    Value left, right;
    bool caseSensitive;
    bool duplicate;
  };
  // Two values are duplicates when their key parts are equal. The kind counts as well as the
  // content: the number 1 and the text "1" differ, as do a blank and an empty text, while 1 and
  // 1.0 are the same number. The case flag matters for texts.
  const std::vector<Case> cases = {
      {Value::text("Apple"), Value::text("apple"), false, true},
      {Value::text("Apple"), Value::text("apple"), true, false},
      {Value::number(1), Value::text("1"), false, false},
      {Value::number(1), Value::number(1.0), false, true},
      {Value::blank(), Value::text(""), false, false},
      {Value::boolean(true), Value::text("TRUE"), false, false},
      {Value::error("#N/A"), Value::error("#N/A"), false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(duplicateKeyPart(c.left, c.caseSensitive) == duplicateKeyPart(c.right, c.caseSensitive), c.duplicate)
        << duplicateKeyPart(c.left, c.caseSensitive) << " / " << duplicateKeyPart(c.right, c.caseSensitive);
}

TEST(DuplicateKeys, ComparisonColumnsField) {
  // The field's text becomes zero-based column numbers in the order typed, so "C,A" gives 2, 0.
  // Spaces, tabs, lower case, dollar signs and a row number after the letters are tolerated: "A7"
  // is column A. Text without a column letter gives an empty list, not an error.
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> cases = {
      {"A,B,C", {0, 1, 2}}, {"a, c", {0, 2}}, {" b ,\t$C", {1, 2}}, {"A7", {0}}, {"1,2", {}}, {",,", {}}, {"C,A", {2, 0}},
  };
  for (const auto& [text, columns] : cases) EXPECT_EQ(duplicateComparisonColumns(text), columns) << text;
}

// Runs the command on a document the test can look into. A test calls load, which makes a fresh
// document with its own undo history, then run, then reads the outcome through column or the
// document itself. Calling load again in a loop therefore keeps one case from affecting the next.
class RemoveDuplicatesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so TearDown has to put the previous one back before the
    // fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Column A from row 1, column B beside it when given.
  void load(const std::vector<std::string>& a, const std::vector<std::string>& b = {}) {
    Workbook book = newWorkbook();
    for (std::size_t r = 0; r < a.size(); ++r) {
      Cell cell;
      cell.input = a[r];
      cell.setStyle(styled);
      // An empty string leaves no cell at all, so a gap in the list is a truly empty row and can
      // separate a title from the records below it.
      if (!a[r].empty()) book.sheets[0].setCell(std::int64_t(r), 0, cell);
    }
    for (std::size_t r = 0; r < b.size(); ++r) {
      Cell cell;
      cell.input = b[r];
      if (!b[r].empty()) book.sheets[0].setCell(std::int64_t(r), 1, cell);
    }
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
  }

  // Takes the same two steps for each call: the registered command works on a copy of the
  // document's workbook and returns an effect, and the commit applies that effect to the document
  // or reports the refusal. Nothing in the document changes before the commit.
  CommandCommitResult run(nlohmann::json args, Selection selection = {}) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = selection;
    made.areas = {selection};
    made.args = std::move(args);
    const CommandEffect effect = CommandRegistry::shared().run("removeDuplicateRecords:", made);
    return commitCommandEffect(*document, made.sheetID, effect);
  }

  // Reads inputs, not results, so formulas appear as their text. A missing cell and an emptied one
  // both read as an empty string; a test that must tell them apart looks the cell up itself. The
  // letter must be a single capital, since it is turned into a column by subtracting 'A'.
  std::vector<std::string> column(char letter, int rows) const {
    std::vector<std::string> texts;
    for (int row = 0; row < rows; ++row) {
      const Cell* cell = document->book().sheets[0].cells.find(Address{row, letter - 'A'});
      texts.push_back(cell ? cell->input : std::string());
    }
    return texts;
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;
  // The bold style given to the cells of column A lets a test see that a cell emptied by the
  // command is still there with its style.
  CellStyle styled = [] {
    CellStyle style;
    style.bold = true;
    return style;
  }();

 private:
  AlertPresenter previous_;
};

TEST_F(RemoveDuplicatesCommand, KeepsTheFirstAndCompactsTheRest) {
  ASSERT_NE(CommandRegistry::shared().find("removeDuplicateRecords:"), nullptr);
  EXPECT_TRUE(CommandRegistry::shared().find("removeDuplicateRecords:")->run);
  load({"Name", "x", "y", "x", "z"});
  const CommandCommitResult result = run({{"button", "Apply"}});
  ASSERT_TRUE(result.ok) << result.message;
  // The x in row 4 repeats the one in row 2 and goes; z moves up from row 5 to row 4, and row 5 is
  // left empty.
  EXPECT_EQ(column('A', 5), (std::vector<std::string>{"Name", "x", "y", "z", ""}));
  // A prefix test, so the message may go on after this sentence.
  EXPECT_EQ(result.message.rfind("1 duplicate visible records removed.", 0), 0u) << result.message;
  // The emptied row keeps its style.
  const Cell* emptied = document->book().sheets[0].cells.find(Address{4, 0});
  ASSERT_NE(emptied, nullptr);
  EXPECT_TRUE(emptied->style().bold);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Remove Duplicates");
  // A single undo must bring back both the removed record and the old positions.
  document->undoManager().undo();
  EXPECT_EQ(column('A', 5), (std::vector<std::string>{"Name", "x", "y", "x", "z"}));
}

TEST_F(RemoveDuplicatesCommand, HeaderFlagCaseAndKinds) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    nlohmann::json args;
    std::vector<std::string> expected;
  };
  // With the flag, row 1 is set aside and the x in row 2 becomes the first record, so x, x, y
  // loses nothing; without it the second x goes. In the kinds case 1.0 equals 1 and goes, while
  // the text '1 stays. The formula =1+1 is compared as 2 and goes as a repeat of the 2 above it.
  const std::vector<Case> cases = {
      {"header compared without the flag", {"x", "x", "y"}, {{"First record is a header", false}}, {"x", "y", ""}},
      {"header kept with the flag", {"x", "x", "y"}, {{"First record is a header", true}}, {"x", "x", "y"}},
      {"case ignored", {"H", "Apple", "apple"}, nlohmann::json::object(), {"H", "Apple", ""}},
      {"case sensitive", {"H", "Apple", "apple"}, {{"Case-sensitive text", true}}, {"H", "Apple", "apple"}},
      {"number and text differ", {"H", "1", "'1", "1.0"}, nlohmann::json::object(), {"H", "1", "'1", ""}},
      {"formulas by their result", {"H", "2", "=1+1", "3"}, nlohmann::json::object(), {"H", "2", "3", ""}},
  };
  for (const Case& c : cases) {
    load(c.a);
    nlohmann::json args = c.args;
    args["button"] = "Apply";
    const CommandCommitResult result = run(args);
    EXPECT_TRUE(result.ok) << c.name << ": " << result.message;
    EXPECT_EQ(column('A', int(c.expected.size())), c.expected) << c.name;
  }
}

// Without an answer the first record is a header exactly when the sort reads one there, in row 1
// as further down: a lone title row above the records, selected records under it, or a first row
// of texts over texts is no header, and the first record is compared like the others.
TEST_F(RemoveDuplicatesCommand, TheHeaderIsTheSortsHeaderWhenNotAnswered) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    Selection selection;
    bool header;
    std::vector<std::string> expected;
  };
  // Selections hold zero-based row and column pairs, so these are A3 alone and A3:A5. From A3
  // alone the command still reaches the whole block of records around it.
  const Selection a3{{2, 0}, {2, 0}};
  const Selection a3a5{{2, 0}, {4, 0}};
  const std::vector<Case> cases = {
      {"a record under a lone title row", {"Sales", "", "x", "x", "y"}, a3, false, {"Sales", "", "x", "y", ""}},
      {"records selected under a title row", {"Sales", "", "x", "x", "y"}, a3a5, false, {"Sales", "", "x", "y", ""}},
      {"a block of texts from row 1", {"Name", "x", "y", "x", "z"}, Selection{}, false, {"Name", "x", "y", "z", ""}},
      {"a record in row 1", {"x", "x", "y"}, Selection{}, false, {"x", "y", ""}},
      {"a label over numbers in row 1", {"Amount", "1", "1"}, Selection{}, true, {"Amount", "1", ""}},
      {"a selected label over numbers", {"", "", "Amount", "1", "1"}, Selection{{2, 0}, {4, 0}}, true,
       {"", "", "Amount", "1", ""}},
  };
  for (const Case& c : cases) {
    load(c.a);
    // The header choice is checked directly because the resulting column cannot always show it.
    // Name and Amount match no other record, so those columns come out alike whether row 1 is a
    // header or a record. The x, x, y cases do show it: read as a header, the first x would leave
    // the second in place.
    EXPECT_EQ(duplicateHeaderByDefault(document->book().sheets[0], c.selection), c.header) << c.name;
    const CommandCommitResult result = run({{"button", "Apply"}}, c.selection);
    EXPECT_TRUE(result.ok) << c.name << ": " << result.message;
    EXPECT_EQ(column('A', int(c.expected.size())), c.expected) << c.name;
  }
}

TEST_F(RemoveDuplicatesCommand, HiddenRowsStayAndFormulasMoveWithTheirRecords) {
  // Rows 1-6: header, a, a, (hidden) a, b, b with formulas beside them.
  load({"K", "a", "a", "a", "b", "c"}, {"", "=A2", "", "", "=A5&$A$5", "=A6"});
  Workbook book = document->book();
  // Index 3 is row 4. A hidden row is neither removed nor moved, so the visible records have to
  // close up around it.
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{3};
  document->replaceBook(book);
  // Comparing column A alone makes rows 2 and 3 duplicates, although only row 2 has a value in
  // column B.
  ASSERT_TRUE(run({{"button", "Apply"}, {"Comparison columns", "A"}}).ok);
  // Row 3 goes as a repeat of row 2. The b of row 5 moves to row 3, the hidden a stays in row 4,
  // and the c of row 6 takes row 5.
  EXPECT_EQ(column('A', 6), (std::vector<std::string>{"K", "a", "b", "a", "c", ""}));
  // A moved formula shifts its relative references by the distance moved and keeps the absolute
  // ones: two rows up, =A5&$A$5 becomes =A3&$A$5, and one row up, =A6 becomes =A5.
  EXPECT_EQ(column('B', 6), (std::vector<std::string>{"", "=A2", "=A3&$A$5", "", "=A5", ""}));
}

TEST_F(RemoveDuplicatesCommand, RefusesColumnsThatNameNothingOrLieOutside) {
  load({"H", "x", "x"});
  const Workbook before = document->book();
  // "1,2" and the empty text name no column, and D lies outside the records, which fill only
  // column A. An empty answer is refused, unlike a missing one, which the other tests leave out
  // without harm.
  for (const char* text : {"1,2", "", "D"}) {
    const CommandCommitResult result = run({{"button", "Apply"}, {"Comparison columns", text}});
    EXPECT_FALSE(result.ok) << text;
    EXPECT_EQ(result.message, kDuplicateColumnsMessage) << text;
    EXPECT_EQ(document->book(), before) << text;
  }
  // Cancel is told apart from Apply by the button answer alone and must leave the workbook equal
  // to the one before.
  EXPECT_FALSE(run({{"button", "Cancel"}}).changed);
  EXPECT_EQ(document->book(), before);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST_F(RemoveDuplicatesCommand, TheNotesOfRemovedRecordsGoAndTheRestMoveUp) {
  load({"Name", "x", "y", "x", "z"});
  Workbook book = document->book();
  CellNote removed;
  removed.id = "dup";
  removed.address = "A4";  // the second x
  // Starts as a copy of the other note; only the id and the address tell them apart.
  CellNote kept = removed;
  kept.id = "z";
  kept.address = "A5";
  book.sheets[0].notes = std::vector<CellNote>{removed, kept};
  document->replaceBook(book);
  const CommandCommitResult result = run({{"button", "Apply"}});
  ASSERT_TRUE(result.ok) << result.message;
  const Sheet& after = document->book().sheets[0];
  ASSERT_TRUE(after.notes);
  ASSERT_EQ(after.notes->size(), 1u);
  EXPECT_EQ(after.notes->front().id, "z");
  // The note follows its record: z moves from row 5 to row 4, and its note takes the very address
  // that the removed note had.
  EXPECT_EQ(after.notes->front().address, "A4");
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// Runs a registered command on the document's first sheet with A1 selected, its job made at
// once, and commits the workbook it proposes as the window does.
CommandEffect duplicateUsedRangeRun(TarnellDocument& document, const std::string& id, const nlohmann::json& args) {
  // Held as a copy, because the commit below changes the document's workbook while the id is still
  // in use.
  const std::string sheetID = document.book().sheets[0].id;
  const CommandContext context = headlessCommandContext(document, sheetID, {Selection{}}, args, false);
  CommandEffect effect = settleCommandJob(CommandRegistry::shared().run(id, context), *context.book, sheetID);
  // Only an effect that carries a workbook is committed. A refusal goes back to the caller
  // untouched, so the caller has to check for it.
  if (const Workbook* proposed = std::get_if<Workbook>(&effect.change)) {
    EXPECT_TRUE(document.commitWorkbookEdit(*proposed, CommandRegistry::shared().find(id)->undoName)) << id;
  }
  return effect;
}

// The source of a new pivot made with its default source, and the records it read.
std::pair<std::string, std::size_t> duplicateUsedRangePivot(const Workbook& book) {
  // The pivot is made in a document of its own filled from the given workbook, so the caller's
  // document gains neither a pivot nor a new sheet and can be measured again later.
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  const CommandEffect effect = duplicateUsedRangeRun(*document, "createPivot:",
                                                     {{"button", "Choose Fields"}, {"Place on a new worksheet", true}});
  // The streamed operands are evaluated only when the expectation fails, that is, when the effect
  // does hold a Refusal; otherwise std::get would throw.
  EXPECT_FALSE(effect.refused()) << std::get<Refusal>(effect.change).message;
  // The pivot is looked for in all sheets, so the test does not depend on where the new worksheet
  // is placed. The count is that of the records in the cache, without the header row.
  for (const Sheet& sheet : document->book().sheets)
    if (sheet.pivots && !sheet.pivots->empty() && sheet.pivots->front().cache)
      return {sheet.pivots->front().source, sheet.pivots->front().cache->records.size()};
  ADD_FAILURE() << "no pivot was made";
  return {};
}

// Records opened from a file, whose cells all carry the file's normal style. After Remove
// Duplicates the used range ends at the last record kept, though the emptied cells keep their
// style: a new pivot's default source stops there and reads no blank record, and so does the
// saved file read back, whose rows below hold nothing.
TEST(RemoveDuplicatesUsedRange, EndsAtTheLastRecordKeptAndSoDoesTheSavedFile) {
  // Rows 4, 6 and 7 repeat earlier records in both columns, so the header, x, y and z remain. The
  // last row is among those removed, which is what makes the used range end earlier.
  const char* records[][2] = {{"Name", "Amount"}, {"x", "1"}, {"y", "2"}, {"x", "1"},
                              {"z", "3"},         {"y", "2"}, {"x", "1"}};
  Workbook made = newWorkbook();
  for (std::int64_t row = 0; row < 7; ++row)
    for (std::int64_t col = 0; col < 2; ++col) {
      Cell cell;
      cell.input = records[row][col];
      made.sheets[0].setCell(row, col, cell);
    }
  savetest::ScratchFolder folder;
  const std::filesystem::path source = folder.path() / "records.xlsx";
  ASSERT_TRUE(saveWorkbook(made, source));
  ImportOutcome opened = importExcelWorkbook(source.string());
  ASSERT_TRUE(opened);
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(opened).value());
  document->setSavedSnapshot(document->book());
  // The measure before the removal: seven rows, one of them the header, give six records. Without
  // it, the shorter range below could not be put down to the command.
  ASSERT_EQ(duplicateUsedRangePivot(document->book()), (std::pair<std::string, std::size_t>{"'Sheet 1'!A1:B7", 6}));

  const CommandEffect removed = duplicateUsedRangeRun(*document, "removeDuplicateRecords:", {{"button", "Apply"}});
  ASSERT_FALSE(removed.refused()) << std::get<Refusal>(removed.change).message;
  const Sheet& sheet = document->book().sheets[0];
  const std::vector<std::string> kept{"Name", "x", "y", "z", "", "", ""};
  for (std::int64_t row = 0; row < 7; ++row) EXPECT_EQ(sheet.cellAt(row, 0).input, kept[row]) << row;
  EXPECT_NE(sheet.cells.find(Address{6, 0}), nullptr);  // emptied, with its style
  // The bounds are counts of rows and columns, not last indices: four rows by two columns is
  // A1:B4. The styled cells in rows 5 to 7 still exist, so the bounds must come from content and
  // not from the presence of a cell.
  EXPECT_EQ(sheet.contentBounds(), (std::pair<std::int64_t, std::int64_t>{4, 2}));
  EXPECT_EQ(duplicateUsedRangePivot(document->book()), (std::pair<std::string, std::size_t>{"'Sheet 1'!A1:B4", 3}));

  const std::filesystem::path saved = folder.path() / "removed.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), saved));
  const std::string part = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  for (const char* row : {"<row r=\"5\"", "<row r=\"6\"", "<row r=\"7\""}) {
    const std::size_t start = part.find(row);
    // The saved file may leave an emptied row out altogether. If the row is written for its
    // styles, its text up to the closing tag must hold no value, inline string or formula.
    if (start == std::string::npos) continue;
    const std::string element = part.substr(start, part.find("</row>", start) - start);
    EXPECT_EQ(element.find("<v>"), std::string::npos) << element;
    EXPECT_EQ(element.find("<is>"), std::string::npos) << element;
    EXPECT_EQ(element.find("<f>"), std::string::npos) << element;
  }
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  // Moves the workbook out of the import outcome, which is not used again after this.
  const Workbook back = std::move(reopened).value();
  EXPECT_EQ(back.sheets[0].contentBounds(), (std::pair<std::int64_t, std::int64_t>{4, 2}));
  // The pivot is made again from the reopened workbook, which shows that the shorter range comes
  // from the file's content and not from anything the open document remembers.
  EXPECT_EQ(duplicateUsedRangePivot(back), (std::pair<std::string, std::size_t>{"'Sheet 1'!A1:B4", 3}));
}

}  // namespace
}  // namespace tarnell
