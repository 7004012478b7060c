// The row, column and sheet commands by identifier, committed through the document as the
// window commits them: one undo step each.
#include <gtest/gtest.h>

#include "../package-writer/save_fixture.h"
#include "commands/CommandRegistry.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "structure/StructureCommands.h"
#include "structure/StructureEdits.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {
namespace {

// Each test starts from one sheet holding 1 in A1, 3 in C1 and =A1+C1 in A2, so a shifted row or
// column shows both in where a cell lands and in what its formula reads. A test builds a context
// from the document's current book, hands it to the run helper, then inspects the document.
// Contexts hold a snapshot, so one must be made after the previous command's commit; otherwise its
// result would be computed from the older book.
class StructureCommandRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this fixture, so the earlier presenter has to be put back in TearDown,
    // before the fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = newWorkbook();
    book.sheets[0].name = "Data";
    Cell one;
    one.input = "1";
    Cell formula;
    formula.input = "=A1+C1";
    Cell three;
    three.input = "3";
    book.sheets[0].setCell(0, 0, one);
    book.sheets[0].setCell(0, 2, three);
    book.sheets[0].setCell(1, 0, formula);
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Targets the first sheet; a test aimed at another sheet overwrites sheetID afterwards. The args
  // stand for the dialog's answers, such as the button pressed.
  CommandContext context(Selection selection, nlohmann::json args = nlohmann::json::object()) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = selection;
    made.args = std::move(args);
    return made;
  }

  // Runs a command, makes its job at once as the window's runner would, and commits what it
  // proposes under its undo name.
  CommandEffect run(const std::string& id, const CommandContext& made) {
    const CommandRegistry& registry = CommandRegistry::shared();
    // The job is settled against the context's own book, not the document's, so both must be the
    // same state when the result is committed.
    CommandEffect effect = settleCommandJob(registry.run(id, made), *made.book, made.sheetID);
    // Only a proposed workbook is committed. A refusal or an empty change leaves the document and
    // its undo history as they were, and the caller reads the outcome from the returned effect.
    if (const Workbook* proposed = std::get_if<Workbook>(&effect.change)) {
      // A name carried by the effect wins over the one registered for the command.
      const std::string name = effect.undoName.empty() ? registry.find(id)->undoName : effect.undoName;
      EXPECT_TRUE(document->commitWorkbookEdit(*proposed, name));
    }
    return effect;
  }

  // A missing cell reads as an empty string, the same as a cell with empty input. The key must be
  // a valid address, because the parsed result is dereferenced unchecked.
  std::string input(const std::string& key) const {
    const Cell* cell = document->book().sheets[0].cells.find(*parseAddress(key));
    return cell ? cell->input : std::string();
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(StructureCommandRuns, InsertRowsAndConfirmedDeleteColumnsUndoAndRedo) {
  for (const char* id : {"insertRows:", "deleteRows:", "insertColumns:", "deleteColumns:", "addSheet:",
                         "renameSheet:", "duplicateSheet:", "deleteSheet:"})
    EXPECT_TRUE(CommandRegistry::shared().contains(id)) << id;

  // The edit is the window's record job, not work done while the command runs.
  const CommandEffect asked = CommandRegistry::shared().run("insertRows:", context(Selection{{0, 0}, {1, 0}}));
  // This effect is never settled or committed, so the insertion below still starts from the
  // original cells.
  ASSERT_TRUE(asked.job);
  EXPECT_EQ(asked.job->title, "Insert Rows");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(asked.change));

  // The selection spans rows 1 and 2, so two rows go in above the data: A2 moves to A4 and its
  // =A1+C1 becomes =A3+C3.
  run("insertRows:", context(Selection{{0, 0}, {1, 0}}));
  EXPECT_EQ(input("A4"), "=A3+C3");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Insert Rows");

  // Without the confirmation's first button nothing happens.
  EXPECT_FALSE(std::holds_alternative<Workbook>(run("deleteColumns:", context(Selection{{0, 1}, {0, 1}})).change));
  EXPECT_FALSE(std::holds_alternative<Workbook>(
      run("deleteColumns:", context(Selection{{0, 1}, {0, 1}}, {{"button", "Cancel"}})).change));
  // Column B is empty, so deleting it loses no value: the 3 moves from C3 to B3 and the formula's
  // C3 becomes B3.
  run("deleteColumns:", context(Selection{{0, 1}, {0, 1}}, {{"button", "Delete Columns"}}));
  EXPECT_EQ(input("A4"), "=A3+B3");
  EXPECT_EQ(input("B3"), "3");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Delete Columns");

  ASSERT_TRUE(document->undo());
  EXPECT_EQ(input("A4"), "=A3+C3");
  ASSERT_TRUE(document->redo());
  EXPECT_EQ(input("A4"), "=A3+B3");
  // The insertion and the redone deletion each count once; undo followed by redo must not leave an
  // extra record.
  EXPECT_EQ(document->book().sheets[0].structureEdits->size(), 2u);
}

TEST_F(StructureCommandRuns, ColumnsInsertedInANewWorkbookAndItsDuplicateAreSavedOnce) {
  // A workbook with no package of its own is saved as a new package, which already holds the
  // inserted columns: they must not be inserted again when that package is read back and patched.
  run("duplicateSheet:", context(Selection{{0, 0}, {0, 0}}));
  ASSERT_EQ(document->book().sheets.size(), 2u);
  run("insertColumns:", context(Selection{{0, 0}, {0, 1}}));
  // Made after the first sheet's insertion was committed, so committing the copy's edit keeps that
  // insertion. Three columns go in here against two on the first sheet, which tells the sheets'
  // results apart.
  CommandContext onCopy = context(Selection{{0, 0}, {0, 2}});
  onCopy.sheetID = document->book().sheets[1].id;
  onCopy.book = std::make_shared<const Workbook>(document->book());
  run("insertColumns:", onCopy);
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "inserted.xlsx";
  const Outcome<void> saved = saveWorkbook(document->book(), file);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  ASSERT_EQ(reopened->sheets.size(), 2u);
  // Equal counts show no cell was lost or added, but a repeated shift would pass; the addresses
  // below catch that.
  for (std::size_t sheet = 0; sheet < 2; ++sheet)
    EXPECT_EQ(reopened->sheets[sheet].cells.size(), document->book().sheets[sheet].cells.size()) << sheet;
  // Two columns move A1 and C1 to C1 and E1 on the first sheet; three move them to D1 and F1 on
  // the copy. Inserted twice, the first sheet's 1 would sit in E1 instead.
  for (const auto& [sheet, key, expected] : {std::tuple{0, "C1", "1"}, std::tuple{0, "E1", "3"}, std::tuple{1, "D1", "1"},
                                             std::tuple{1, "F1", "3"}, std::tuple{1, "A1", ""}}) {
    const Cell* cell = reopened->sheets[static_cast<std::size_t>(sheet)].cells.find(*parseAddress(key));
    EXPECT_EQ(cell ? cell->input : std::string(), expected) << sheet << " " << key;
  }
}

TEST_F(StructureCommandRuns, RefusalsOfTheCommandLayer) {
  // Rows 4 to 1,004, counted from zero and inclusive, make 1,001 and are refused; ending at 1,003
  // makes exactly 1,000, which is accepted.
  EXPECT_EQ(std::get<Refusal>(run("insertRows:", context(Selection{{4, 0}, {1'004, 0}})).change).message,
            structure_messages::kSelectionRows);
  // Settled directly rather than through the run helper, so the accepted insertion is not
  // committed.
  EXPECT_TRUE(std::holds_alternative<Workbook>(
      settleCommandJob(CommandRegistry::shared().run("insertRows:", context(Selection{{4, 0}, {1'003, 0}})),
                       document->book(), document->book().sheets[0].id)
          .change));
  CommandContext searching = context(Selection{});
  // An active row search blocks inserting columns too, not just rows.
  searching.window.rowSearch = true;
  EXPECT_EQ(std::get<Refusal>(run("insertColumns:", searching).change).message, structure_messages::kClearFilters);
  EXPECT_EQ(rowColumnDeleteQuestion(true, 1), "Delete 1 row?");
  EXPECT_EQ(rowColumnDeleteQuestion(true, 3), "Delete 3 rows?");
  EXPECT_EQ(rowColumnDeleteQuestion(false, 1), "Delete 1 column?");
  EXPECT_EQ(rowColumnDeleteQuestion(false, 2), "Delete 2 columns?");
}

TEST_F(StructureCommandRuns, SheetCommands) {
  CommandEffect added = run("addSheet:", context(Selection{}));
  ASSERT_EQ(document->book().sheets.size(), 2u);
  EXPECT_EQ(document->book().sheets[1].name, "Sheet 1");
  EXPECT_EQ(added.showSheet, document->book().sheets[1].id);

  // The spaces and the newline around the typed name are trimmed before it is stored.
  run("renameSheet:", context(Selection{}, {{"button", "Rename"}, {"Name", "  Budget \n"}}));
  EXPECT_EQ(document->book().sheets[0].name, "Budget");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Rename Sheet");

  CommandEffect copied = run("duplicateSheet:", context(Selection{}));
  ASSERT_EQ(document->book().sheets.size(), 3u);
  // The copy goes directly after its source, at index 1, pushing the added sheet to index 2.
  EXPECT_EQ(copied.showSheet, document->book().sheets[1].id);

  CommandContext onCopy = context(Selection{}, {{"button", "Delete Sheet"}});
  // Without this the context would name the first sheet, and the deletion would target the source
  // instead of its copy.
  onCopy.sheetID = document->book().sheets[1].id;
  run("deleteSheet:", onCopy);
  EXPECT_EQ(document->book().sheets.size(), 2u);
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book().sheets.size(), 3u);
}

}  // namespace
}  // namespace tarnell
