// Outline levels, collapse markers, hidden rows, columns and sheets, as functions on a workbook
// copy, and through the registry and the document's commit as one undo step each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "outline/OutlineChange.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// Tests outline and visibility changes at two levels. The functions take a workbook and return a
// changed copy or an error, so sequences pass each result into the next call. The fixture at the
// end runs registered commands and commits their effects to a document, where undo can be checked.
// Rows and columns are zero-based; outline entries are keyed by the index as text, so row 6 is
// "5". A collapse marker sits beside the group, not on its rows, and hidden rows are kept in a
// list apart from the levels.
std::set<std::int64_t> outlineRange(std::int64_t first, std::int64_t last) {
  std::set<std::int64_t> indices;
  for (std::int64_t i = first; i <= last; ++i) indices.insert(i);
  return indices;
}

// The first sheet is always "main", so an id read from one book is valid in another. Further
// sheets count from 1 in the id but from 2 in the name: the first extra one is "extra1", named
// "Sheet 2".
Workbook outlineBook(int sheets = 1) {
  Workbook book = newWorkbook();
  book.sheets[0].id = "main";  // fixed, so fresh books share the id
  for (int i = 1; i < sheets; ++i) {
    Sheet sheet;
    sheet.id = "extra" + std::to_string(i);
    sheet.name = "Sheet " + std::to_string(i + 1);
    book.sheets.push_back(sheet);
  }
  return book;
}

// Returns a value, so it can't use ASSERT, which needs a void function. An error is reported as a
// test failure and an empty workbook is returned in its place.
Workbook outlineOk(const OutlineResult& result) {
  if (const FileError* error = std::get_if<FileError>(&result)) ADD_FAILURE() << error->message;
  return std::get_if<Workbook>(&result) ? std::get<Workbook>(result) : Workbook{};
}

std::string outlineRefusal(const OutlineResult& result) {
  const FileError* error = std::get_if<FileError>(&result);
  return error ? error->message : std::string("(accepted)");
}

// Rows 3 to 5 (indices 2..4) after a sequence of operations: the level of each and the
// entry of row 6, the hidden list.
TEST(OutlineChange, LevelsAndMarkersOverSequences) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::optional<bool>>> steps;  // level change, collapse request
    int level;                                               // rows 3..5
    bool rowsHaveEntries;
    std::optional<OutlineState> row6;
    std::vector<std::int64_t> hidden;
  };
  // The ungroup case runs through levels 1, 2, 1, 0, 0: the floor is zero, and a row at level 0
  // without a marker loses its entry. Eight group steps stop at 7. In the collapse cases a level
  // change of 0 leaves the grouping as it is, while the request hides rows 3 to 5 and marks row 6.
  const std::vector<Case> cases = {
      {"group twice", {{1, {}}, {1, {}}}, 2, true, std::nullopt, {}},
      {"ungroup below zero removes entries", {{1, {}}, {1, {}}, {-1, {}}, {-1, {}}, {-1, {}}}, 0, false,
       std::nullopt, {}},
      {"level stops at 7", std::vector<std::pair<int, std::optional<bool>>>(8, {1, std::nullopt}), 7, true,
       std::nullopt, {}},
      {"collapse hides and marks the next row", {{1, {}}, {0, true}}, 1, true, OutlineState{0, true}, {2, 3, 4}},
      {"expand shows and drops a level-0 marker", {{1, {}}, {0, true}, {0, false}}, 1, true, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book = outlineBook();
    const std::string id = book.sheets[0].id;
    for (const auto& [change, collapse] : c.steps)
      book = outlineOk(applyOutlineChange(book, true, outlineRange(2, 4), change, collapse, id));
    const Sheet& sheet = book.sheets[0];
    for (std::int64_t row = 2; row <= 4; ++row) {
      EXPECT_EQ(outlineStateAt(sheet.rowOutlines, row).level, c.level);
      // The level alone can't tell an entry of level 0 from no entry, so presence is checked as
      // well. The whole map may also be absent, which is why it is tested first.
      EXPECT_EQ(sheet.rowOutlines && sheet.rowOutlines->count(std::to_string(row)) == 1, c.rowsHaveEntries);
    }
    const bool hasRow6 = sheet.rowOutlines && sheet.rowOutlines->count("5");
    EXPECT_EQ(hasRow6, c.row6.has_value());
    if (c.row6) {
      EXPECT_EQ(outlineStateAt(sheet.rowOutlines, 5), *c.row6);
    }
    // Here an absent list and an empty one count as the same; the later tests tell them apart.
    const std::vector<std::int64_t> hidden = sheet.hiddenRows ? *sheet.hiddenRows : std::vector<std::int64_t>{};
    EXPECT_EQ(hidden, c.hidden);
    // The operations asked for rows, so the column records must not appear.
    EXPECT_FALSE(sheet.columnOutlines);
  }
}

TEST(OutlineChange, MarkerPlacementEdgesAndRecords) {
  Workbook book = outlineBook();
  const std::string id = book.sheets[0].id;
  // The marker keeps the next row's level; ungrouping a marked row keeps its marker.
  book = outlineOk(applyOutlineChange(book, true, outlineRange(2, 5), 1, std::nullopt, id));
  book = outlineOk(applyOutlineChange(book, true, outlineRange(2, 4), 0, true, id));
  // Row 6 was grouped along with the others and then marked by the collapse of rows 3 to 5, so it
  // holds both a level and a marker.
  EXPECT_EQ(outlineStateAt(book.sheets[0].rowOutlines, 5), (OutlineState{1, true}));
  book = outlineOk(applyOutlineChange(book, true, {5}, -1, std::nullopt, id));
  // Going down to level 0 normally drops the entry, but the marker still needs it, so it stays
  // with level 0.
  EXPECT_EQ(outlineStateAt(book.sheets[0].rowOutlines, 5), (OutlineState{0, true}));
  EXPECT_EQ(book.sheets[0].rowOutlines->at("5").json(), (nlohmann::json{{"level", 0}, {"collapsed", true}}));

  // Collapsing up to the last row hides it and writes no marker.
  Workbook last = outlineOk(applyOutlineChange(outlineBook(), true, outlineRange(99'998, 99'999), 0, true,
                                               outlineBook().sheets[0].id));
  EXPECT_FALSE(last.sheets[0].rowOutlines);  // no marker, and nothing else to write
  // Both rows are hidden even though the marker would belong at index 100,000, past the end of the
  // sheet.
  EXPECT_EQ(*last.sheets[0].hiddenRows, (std::vector<std::int64_t>{99'998, 99'999}));

  // Summary rows above the group: the marker goes on the row before it.
  Workbook above = outlineBook();
  // Turns the marker's place round: for rows 2 to 4 it is index 1, the one before the group,
  // instead of 5.
  above.sheets[0].outlineSummaryBelow = false;
  above = outlineOk(applyOutlineChange(above, true, outlineRange(2, 4), 1, std::nullopt, id));
  above = outlineOk(applyOutlineChange(above, true, outlineRange(2, 4), 0, true, id));
  EXPECT_EQ(outlineStateAt(above.sheets[0].rowOutlines, 1), (OutlineState{0, true}));
  EXPECT_FALSE(above.sheets[0].rowOutlines->count("5"));
  // …and none when the group starts at the first row.
  above = outlineOk(applyOutlineChange(above, true, outlineRange(0, 1), 0, true, id));
  // The group starts at index 0, so the row before it would be -1; no entry may be written under
  // that key.
  EXPECT_FALSE(above.sheets[0].rowOutlines->count("-1"));

  // Columns: collapse C:D marks E.
  Workbook columns = outlineOk(applyOutlineChange(outlineBook(), false, outlineRange(2, 3), 0, true, id));
  // C:D are columns 2 and 3, so the marker belongs on column 4, which is E.
  EXPECT_EQ(outlineStateAt(columns.sheets[0].columnOutlines, 4), (OutlineState{0, true}));
  EXPECT_EQ(*columns.sheets[0].hiddenColumns, (std::vector<std::int64_t>{2, 3}));
}

TEST(OutlineChange, RefusalsLeaveNothingChanged) {
  const Workbook book = outlineBook(2);
  const std::string id = book.sheets[0].id;
  // An empty set of indices and an unknown sheet give the same message, because in both cases
  // there is nothing to group.
  EXPECT_EQ(outlineRefusal(applyOutlineChange(book, true, {}, 1, std::nullopt, id)), "Choose rows or columns to group.");
  EXPECT_EQ(outlineRefusal(applyOutlineChange(book, true, {1}, 1, std::nullopt, "nope")),
            "Choose rows or columns to group.");
  // Column indices run from 0 to 16,383, so this is the first one outside the sheet. For rows,
  // below, the first one outside is 100,000.
  EXPECT_EQ(outlineRefusal(applyOutlineChange(book, false, {16'384}, 1, std::nullopt, id)),
            "Invalid outline dimension.");
  EXPECT_EQ(outlineRefusal(setDimensionsHidden(book, true, {100'000}, true, id)),
            "Choose valid worksheet rows or columns.");
  EXPECT_EQ(outlineRefusal(setDimensionsHidden(book, true, {1}, true, "nope")),
            "Choose valid worksheet rows or columns.");

  // The last visible sheet stays visible; a locked structure refuses first.
  Workbook hidden = outlineOk(setSheetHidden(book, true, "extra1"));
  EXPECT_EQ(hidden.sheets[1].hidden, std::optional<bool>(true));
  // With "extra1" hidden, "main" is the last visible sheet.
  EXPECT_EQ(outlineRefusal(setSheetHidden(hidden, true, id)), "Keep at least one visible worksheet.");
  Workbook locked = book;
  locked.protection = EditingProtection{{{"lockStructure", "1"}}};
  // The first hide above shows that this sheet could otherwise be hidden, so the refusal comes
  // from the lock alone.
  EXPECT_EQ(outlineRefusal(setSheetHidden(locked, true, "extra1")),
            "Unprotect the workbook before hiding or revealing sheets.");
  Workbook shown = outlineOk(setSheetHidden(hidden, false, "extra1"));
  // Showing a sheet stores an explicit false; it does not clear the optional again.
  EXPECT_EQ(shown.sheets[1].hidden, std::optional<bool>(false));

  // A protected sheet refuses row grouping unless it allows row formatting.
  Workbook sheetLocked = book;
  sheetLocked.sheets[0].protection = EditingProtection{{{"sheet", "1"}}};
  EXPECT_EQ(outlineRefusal(applyOutlineChange(sheetLocked, true, {1}, 1, std::nullopt, id)),
            "This protected worksheet does not allow row formatting or grouping.");
  EXPECT_EQ(outlineRefusal(setDimensionsHidden(sheetLocked, true, {1}, true, id)),
            "This protected worksheet does not allow row formatting or grouping.");
  // The value "0" lifts the restriction on row formatting. Without the attribute a protected sheet
  // refuses, as the two checks above show.
  sheetLocked.sheets[0].protection->attributes["formatRows"] = "0";
  EXPECT_EQ(outlineOk(setDimensionsHidden(sheetLocked, true, {1}, true, id)).sheets[0].hiddenRows->size(), 1u);
}

TEST(OutlineChange, HideUnhideAndNothingChangedWritesNothing) {
  Workbook book = outlineBook();
  const std::string id = book.sheets[0].id;
  std::set<std::int64_t> twoRanges = outlineRange(1, 2);
  // Joins two separate ranges into one set, so a single call hides rows 2, 3, 7 and 8.
  twoRanges.merge(outlineRange(6, 7));
  book = outlineOk(setDimensionsHidden(book, true, twoRanges, true, id));
  EXPECT_EQ(*book.sheets[0].hiddenRows, (std::vector<std::int64_t>{1, 2, 6, 7}));
  // Hiding a row that is already hidden must not add it to the list a second time.
  EXPECT_EQ(*outlineOk(setDimensionsHidden(book, true, {2}, true, id)).sheets[0].hiddenRows,
            *book.sheets[0].hiddenRows);
  // Unhides columns with the same numbers first, which must leave the row list alone. The next
  // call does it for rows and takes 2 and 6 out of [1, 2, 6, 7].
  book = outlineOk(setDimensionsHidden(book, false, {2, 6}, false, id));
  book = outlineOk(setDimensionsHidden(book, true, {2, 6}, false, id));
  EXPECT_EQ(*book.sheets[0].hiddenRows, (std::vector<std::int64_t>{1, 7}));

  // Unhide All keeps outline records and markers.
  book = outlineOk(applyOutlineChange(book, true, outlineRange(3, 4), 1, true, id));
  book = outlineOk(unhideAllDimensions(book, id));
  // A list that once held rows stays behind as an empty one. That differs from a sheet that never
  // had hidden rows, whose list stays absent.
  EXPECT_TRUE(book.sheets[0].hiddenRows->empty());
  EXPECT_EQ(outlineStateAt(book.sheets[0].rowOutlines, 5), (OutlineState{0, true}));

  // With nothing hidden, absent lists stay absent, so a protected sheet does not refuse it.
  Workbook protectedBook = outlineBook();
  protectedBook.sheets[0].protection = EditingProtection{{{"sheet", "1"}}};
  Workbook after = outlineOk(unhideAllDimensions(protectedBook, id));
  EXPECT_FALSE(after.sheets[0].hiddenRows);
  EXPECT_FALSE(after.sheets[0].hiddenColumns);
  // Compares the whole workbook, so any stray empty list or record would show up.
  EXPECT_TRUE(after == protectedBook);
  // The same holds for a single column: showing one that is not hidden changes nothing, so
  // protection does not refuse it.
  EXPECT_FALSE(outlineOk(setDimensionsHidden(protectedBook, false, {3}, false, id)).sheets[0].hiddenColumns);
}

// Runs commands the way the application does, from context to effect to commit, against a document
// with two sheets. Alerts are collected in a list instead of being shown.
class OutlineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new presenter captures this fixture, so TearDown must put the previous one back before
    // the fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = outlineBook(2);
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Reads the document's current book on every call, so each command builds on the last commit or
  // undo. It acts on the first sheet and takes the first area as the selection, so areas must not
  // be empty. The effect is kept in a member because the commit result does not show its status
  // text or change.
  CommandCommitResult run(const char* id, int tag, std::vector<Selection> areas,
                          nlohmann::json args = nlohmann::json::object()) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = areas.front();
    made.areas = areas;
    made.args = std::move(args);
    made.tag = tag;
    effect = CommandRegistry::shared().run(id, made);
    return commitCommandEffect(*document, made.sheetID, effect);
  }
  const Sheet& sheet(std::size_t i = 0) const { return document->book().sheets[i]; }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;
  CommandEffect effect;

 private:
  AlertPresenter previous_;
};

TEST_F(OutlineCommands, EachCommandIsOneUndoStep) {
  // Covers rows 3 to 5 across four columns; the row commands use just the row part.
  const Selection rows3to5{{2, 0}, {4, 3}};
  CommandCommitResult result = run("groupDimensions:", 0, {rows3to5});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Group Rows");
  // The tag chooses the variant of a command: 0 grouped the rows, and 2 collapses them.
  result = run("groupDimensions:", 2, {rows3to5});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Collapse Rows");
  EXPECT_EQ(*sheet().hiddenRows, (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(outlineStateAt(sheet().rowOutlines, 5), (OutlineState{0, true}));
  // One undo takes back the hidden rows and the marker together, yet keeps level 1 from the
  // grouping before it, which shows that the two commands are separate steps.
  ASSERT_TRUE(document->undo());
  EXPECT_FALSE(sheet().hiddenRows);
  EXPECT_EQ(outlineStateAt(sheet().rowOutlines, 3).level, 1);
  EXPECT_FALSE(sheet().rowOutlines->count("5"));

  // Two areas, columns: B and D:E hidden at once.
  result = run("setDimensionVisibility:", 2, {Selection{{0, 1}, {0, 1}}, Selection{{5, 4}, {0, 3}}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Hide Columns");
  EXPECT_EQ(*sheet().hiddenColumns, (std::vector<std::int64_t>{1, 3, 4}));
  result = run("unhideAllDimensions:", 0, {rows3to5});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Unhide All Rows and Columns");
  EXPECT_TRUE(sheet().hiddenColumns->empty());

  result = run("hideCurrentSheet:", 0, {rows3to5});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(sheet().hidden, std::optional<bool>(true));
  // Built by hand because run acts on the first sheet only. That one is now hidden, so hiding
  // "extra1" would leave no visible sheet. The effect is only inspected and never committed.
  CommandContext other;
  other.book = std::make_shared<const Workbook>(document->book());
  other.sheetID = "extra1";
  EXPECT_EQ(CommandRegistry::shared().run("hideCurrentSheet:", other).refused(), true);

  // The args stand for the answers of the dialog: the button pressed and the name of the sheet to
  // show.
  result = run("unhideSheet:", 0, {rows3to5}, {{"button", "Apply"}, {"Worksheet", sheet().name}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Unhide Sheet");
  EXPECT_EQ(sheet().hidden, std::optional<bool>(false));
  // Nothing hidden any more: the status line says so and nothing is committed.
  run("unhideSheet:", 0, {rows3to5}, {{"button", "Cancel"}});
  EXPECT_EQ(effect.status, "All worksheets are visible.");
  // No change in the effect means there is nothing to undo either; the message travels in the
  // status alone.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(effect.change));
  // This command needs its answers before it can run, which is why the calls above pass a button.
  EXPECT_TRUE(CommandRegistry::shared().asksFirst("unhideSheet:"));
  ASSERT_NE(CommandRegistry::shared().find("groupDimensions:"), nullptr);
  EXPECT_TRUE(CommandRegistry::shared().find("groupDimensions:")->run);
}

}  // namespace
}  // namespace tarnell
