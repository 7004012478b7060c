/*
 * Drives a document through commits, undo and redo, and checks what each one leaves behind: the
 * workbook, the undo stack, the edited state, the calculations started and the alerts shown. The
 * fixture gives the document a small saved workbook and one window whose unfinished entry a test
 * can set. A commit takes the complete new workbook, a step name and, where known, the cells that
 * changed; an entry in progress can make the document refuse it. The last tests look at the undo
 * steps themselves, for the storage they share and the cells they keep.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "document/EditUndoRecord.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "input_cell.h"

namespace tarnell {
namespace {

// A window of the document that may hold an unfinished entry.
struct DraftWindow final : DocumentWindow {
  void showWindow() override {}
  void refreshWindowChrome() override {}
  // Counts the calls, so a test can tell a commit that reached the window from one that changed
  // nothing.
  void refreshContent() override { ++refreshes; }
  void closeWindow() override {}
  std::optional<UnfinishedEntry> unfinishedEntry() const override { return entry; }
  // Tests set this directly to start a draft and reset it to finish one.
  std::optional<UnfinishedEntry> entry;
  int refreshes = 0;
};

// Sets up a document that counts as unedited, with A1 holding 2 and A2 a formula that reads A1,
// and collects alerts in a list instead of showing them.
class WorkbookCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so the old one is kept and put back in TearDown;
    // otherwise a later alert would write to a destroyed object.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = newWorkbook();
    book.sheets[0].name = "Budget";
    book.sheets[0].setCell(0, 0, inputCell("2"));
    book.sheets[0].setCell(1, 0, inputCell("=A1*10"));
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    // The snapshot equals the current book, so isEdited() starts out false.
    document->setSavedSnapshot(book);
    auto held = std::make_unique<DraftWindow>();
    // The plain pointer is taken before ownership moves to the document. It is valid only while
    // the document keeps the window.
    window = held.get();
    document->addWindowController(std::move(held));
  }
  void TearDown() override { setAlertPresenter(previous_); }

  const Sheet& sheet() const { return document->book().sheets[0]; }
  std::string sheetID() const { return sheet().id; }
  // Returns a changed copy of the document's current book. The document itself stays as it is
  // until the copy is committed.
  Workbook withInput(std::int64_t row, std::int64_t col, const std::string& input) const {
    Workbook book = document->book();
    book.sheets[0].setCell(row, col, inputCell(input));
    return book;
  }

  std::shared_ptr<TarnellDocument> document;
  DraftWindow* window = nullptr;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(WorkbookCommit, ACommitIsOneNamedStepThatUndoAndRedoRestoreExactly) {
  const Workbook before = document->book();
  const Workbook after = withInput(2, 1, "hello");
  // The key names {2, 1}, which is B3, the one cell that withInput changed.
  ASSERT_TRUE(document->commitWorkbookEdit(after, "Edit Cell", std::vector<CellKey>{{sheetID(), {2, 1}}}));
  EXPECT_EQ(document->book(), after);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Edit Cell");
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(document->editGeneration, 1u);
  EXPECT_GE(window->refreshes, 1);  // the commit, then the calculation it started

  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book(), before);
  EXPECT_FALSE(document->isEdited());  // back at the saved workbook
  EXPECT_EQ(document->undoManager().redoMenuItemTitle(), "Redo Edit Cell");
  ASSERT_TRUE(document->redo());
  EXPECT_EQ(document->book(), after);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Edit Cell");
}

// Committing an equal workbook still returns true: it is not a refusal. But it adds no undo step,
// leaves the generation at 0 and does not refresh the window.
TEST_F(WorkbookCommit, AnEqualWorkbookCommitsNothing) {
  EXPECT_TRUE(document->commitWorkbookEdit(document->book(), "Bold"));
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_EQ(document->editGeneration, 0u);
  EXPECT_EQ(window->refreshes, 0);
}

// Being edited is decided by comparing with the saved workbook, not by counting steps: A1 goes
// from 2 to 3 and back to 2, so the document reads as unedited although two steps can be undone.
TEST_F(WorkbookCommit, TypingTheOldValueBackReadsAsNotEdited) {
  ASSERT_TRUE(document->commitWorkbookEdit(withInput(0, 0, "3"), "Edit Cell"));
  EXPECT_TRUE(document->isEdited());
  ASSERT_TRUE(document->commitWorkbookEdit(withInput(0, 0, "2"), "Edit Cell"));
  EXPECT_FALSE(document->isEdited());
  EXPECT_EQ(document->undoManager().undoCount(), 2u);
}

TEST_F(WorkbookCommit, OnlyChangesTheCalculationReadsStartACalculation) {
  const std::vector<CellKey> a1{{sheetID(), {0, 0}}};
  // A calculation is started either whole or for the formulas an edit touches alone.
  const auto started = [&] { return document->calculationsScheduled + document->calculationsIncremental; };
  Workbook bold = document->book();
  Cell cell = bold.sheets[0].cellAt(0, 0);
  CellStyle style = cell.style();
  style.bold = true;
  cell.setStyle(style);
  bold.sheets[0].setCell(0, 0, cell);
  ASSERT_TRUE(document->commitWorkbookEdit(bold, "Bold", a1));
  // A change of style alone must not start a calculation, even though its cell is named as
  // changed.
  EXPECT_EQ(started(), 0u);

  ASSERT_TRUE(document->commitWorkbookEdit(withInput(0, 0, "5"), "Edit Cell", a1));
  EXPECT_EQ(started(), 1u);

  Workbook renamed = document->book();
  // Formulas can refer to a sheet by its name, so a rename starts a calculation although no cell
  // changed.
  renamed.sheets[0].name = "Plan";
  ASSERT_TRUE(document->commitWorkbookEdit(renamed, "Rename Sheet"));
  EXPECT_EQ(started(), 2u);

  Workbook errorOnly = document->book();
  Cell errored = errorOnly.sheets[0].cellAt(0, 0);
  // The input stays 5 and only the error code differs; that is enough, because formulas read the
  // error too.
  errored.setErrorCode("#N/A");
  errorOnly.sheets[0].setCell(0, 0, errored);
  ASSERT_TRUE(document->commitWorkbookEdit(errorOnly, "Edit Cell", a1));
  EXPECT_EQ(started(), 3u);

  // Undo runs without a changed-cell set and compares every cell.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(started(), 4u);
}

// Starts from A1 and follows the dependents: A1 leads to A2, and A2 to A3 and back to A1. The
// three lose their cached values, while C9, which nothing links to them, keeps its own.
TEST_F(WorkbookCommit, APartialInvalidationDropsTheCellsAndTheirDependentsOnly) {
  FormulaEngine& engine = document->engine();
  const std::string id = sheetID();
  const CellKey a1{id, {0, 0}}, a2{id, {1, 0}}, a3{id, {2, 0}}, c9{id, {8, 2}};
  for (const CellKey& key : {a1, a2, a3, c9}) engine.cache[key] = Value::number(1);
  engine.dependents[a1] = {a2};
  engine.dependents[a2] = {a3, a1};  // a cycle is followed once
  invalidateCells(engine, {a1});
  EXPECT_EQ(engine.cache.count(a1) + engine.cache.count(a2) + engine.cache.count(a3), 0u);
  EXPECT_EQ(engine.cache.count(c9), 1u);
  // Only cached values are dropped. Both dependency entries remain, so the links are still there
  // for a later invalidation.
  EXPECT_EQ(engine.dependents.size(), 2u);
}

TEST_F(WorkbookCommit, AnUnfinishedEntryInAnotherWindowRefusesChangesToItsCell) {
  // The address is B7 and the last field says the draft is not a formula. Such a draft blocks its
  // own cell, so the edit of C7 at the end goes through.
  window->entry = UnfinishedEntry{sheetID(), Address{6, 1}, false};
  const Workbook before = document->book();
  EXPECT_FALSE(document->commitWorkbookEdit(withInput(6, 1, "x"), "Paste", std::vector<CellKey>{{sheetID(), {6, 1}}}));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0],
            "Another view has unfinished text in Budget!B7. Finish or cancel that draft before changing this cell or "
            "its worksheet structure.");
  EXPECT_EQ(document->book(), before);
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_EQ(document->editGeneration, 0u);
  EXPECT_FALSE(document->isEdited());

  EXPECT_TRUE(document->commitWorkbookEdit(withInput(6, 2, "x"), "Paste", std::vector<CellKey>{{sheetID(), {6, 2}}}));
}

TEST_F(WorkbookCommit, AnUnfinishedFormulaRefusesBulkAndStructureChanges) {
  Workbook book = document->book();
  Sheet second = defaultSheet();
  second.name = "Other";
  book.sheets.push_back(second);
  // The second sheet is committed before the draft exists, since a change of structure would be
  // refused afterwards.
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Add Sheet"));
  window->entry = UnfinishedEntry{sheetID(), Address{0, 3}, true};
  const std::string formulaMessage =
      "Another view has an unfinished formula. Finish or cancel it before moving cells, changing worksheet "
      "structure or applying a bulk workbook edit.";

  Workbook renamedOther = document->book();
  renamedOther.sheets[1].name = "Renamed";
  EXPECT_FALSE(document->commitWorkbookEdit(renamedOther, "Rename Sheet"));
  // This edit touches one cell on the other sheet, but it comes without a list of changed cells
  // and is refused as a bulk edit.
  Workbook bulk = document->book();
  bulk.sheets[1].setCell(0, 0, inputCell("1"));
  EXPECT_FALSE(document->commitWorkbookEdit(bulk, "Paste"));
  Workbook renamedOwn = document->book();
  // Renaming the sheet that holds the draft gives the message naming its cell, D1, instead of the
  // general one about formulas.
  renamedOwn.sheets[0].name = "Plan";
  EXPECT_FALSE(document->commitWorkbookEdit(renamedOwn, "Rename Sheet"));
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0], formulaMessage);
  EXPECT_EQ(alerts[1], formulaMessage);
  // A result of 0 from rfind with start 0 means that the alert begins with this text.
  EXPECT_EQ(alerts[2].rfind("Another view has unfinished text in Budget!D1.", 0), 0u);

  // The refusals left the document alone, so the same workbook can be committed now. It passes as
  // a cell edit that names its one changed cell, away from the draft.
  EXPECT_TRUE(document->commitWorkbookEdit(bulk, "Edit Cell", std::vector<CellKey>{{bulk.sheets[1].id, {0, 0}}}));
}

TEST_F(WorkbookCommit, ARefusedUndoKeepsTheStepAndChangesNothing) {
  ASSERT_TRUE(document->commitWorkbookEdit(withInput(6, 1, "x"), "Edit Cell"));
  const Workbook after = document->book();
  // Kept to show that a refused undo does not advance the generation either.
  const std::uint64_t generation = document->editGeneration;
  window->entry = UnfinishedEntry{sheetID(), Address{6, 1}, false};

  EXPECT_FALSE(document->undo());
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(document->book(), after);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(document->editGeneration, generation);
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
  EXPECT_EQ(document->undoManager().redoCount(), 0u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");

  window->entry.reset();  // the draft was finished: the same undo now goes through
  ASSERT_TRUE(document->undo());
  EXPECT_FALSE(document->isEdited());
  // The draft is back, so redo is refused just as undo was, and the step must stay on the redo
  // stack.
  window->entry = UnfinishedEntry{sheetID(), Address{6, 1}, false};
  EXPECT_FALSE(document->redo());
  EXPECT_EQ(document->undoManager().redoCount(), 1u);
  EXPECT_FALSE(document->isEdited());
}

TEST_F(WorkbookCommit, UndoStepsShareTheWorkbooksStorage) {
  Workbook big = newWorkbook();
  // Fills 10,000 rows of 20 columns.
  for (std::int64_t i = 0; i < 200'000; ++i) big.sheets[0].setCell(i / 20, i % 20, inputCell("1"));
  document->replaceBook(big);
  document->setSavedSnapshot(big);
  const std::string id = document->book().sheets[0].id;
  for (int step = 0; step < 100; ++step) {
    Workbook next = document->book();
    // The rows run from 0 to 99 * 97 = 9,603, so each step changes an existing cell in a row of
    // its own.
    next.sheets[0].setCell(step * 97, 3, inputCell("edited"));
    ASSERT_TRUE(document->commitWorkbookEdit(next, "Edit Cell", std::vector<CellKey>{{id, {step * 97, 3}}}));
  }
  EXPECT_EQ(document->undoManager().undoCount(), 100u);
  // Each step touched one tile of at most 256 cells; everything else is still the storage
  // the first workbook had.
  const std::size_t shared = document->book().sheets[0].cells.cellsSharedWith(big.sheets[0].cells);
  // The bound allows each step to cost 20 cells, one full row of this sheet: 200,000 - 2,000 =
  // 198,000 cells must still be shared.
  EXPECT_GE(shared, 200'000u - 100u * 20u);
  for (int step = 0; step < 100; ++step) ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book(), big);
  EXPECT_FALSE(document->isEdited());
}

// An undo step of an edit that changed cells only keeps those cells (only the old style of a
// restyled cell), and going back and forth gives exactly the workbooks there were, cells
// added, restyled, retyped and removed alike; an edit of more than cells keeps the workbook.
TEST_F(WorkbookCommit, UndoStepsKeepOnlyTheCellsTheEditChanged) {
  Workbook big = document->book();
  for (std::int64_t row = 0; row < 2'000; ++row) {
    for (std::int64_t col = 0; col < 4; ++col) big.sheets[0].setCell(row, col, inputCell("=ROW()*" + std::to_string(col)));
  }
  document->replaceBook(big);
  CellStyle bold;
  bold.bold = true;
  Workbook edited = big;
  std::vector<CellKey> keys;
  for (std::int64_t row = 0; row < 2'100; ++row) {
    for (std::int64_t col = 0; col < 2; ++col) {
      Cell cell = edited.sheets[0].cellAt(row, col);
      cell.setStyle(bold);
      edited.sheets[0].cells.set(Address{row, col}, cell);  // rows past 2,000 get new cells
      keys.push_back(CellKey{sheetID(), Address{row, col}});
    }
  }
  // D6 is retyped and D7 removed. Both lie outside the two restyled columns, so they add two
  // changed cells to the 2,100 * 2.
  edited.sheets[0].cells.set(Address{5, 3}, inputCell("typed"));
  edited.sheets[0].cells.erase(Address{6, 3});
  keys.push_back(CellKey{sheetID(), Address{5, 3}});
  keys.push_back(CellKey{sheetID(), Address{6, 3}});

  // The record is tried on its own before it is used through the document. It is made from the
  // book before and the book after, and restoring it on the later book must give the earlier one.
  const EditUndoRecord record = EditUndoRecord::between(big, edited);
  EXPECT_TRUE(record.keepsCellsOnly());
  EXPECT_EQ(record.changedCells().size(), 2'100u * 2 + 2);
  EXPECT_EQ(record.restore(edited), big);

  ASSERT_TRUE(document->commitWorkbookEdit(edited, "Bold", keys));
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book(), big);
  ASSERT_TRUE(document->redo());
  EXPECT_EQ(document->book(), edited);
  // Leaves the document at the original workbook, from which the renamed copy below is made.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book(), big);

  // More than cells: the record is the workbook itself.
  Workbook renamed = big;
  renamed.sheets[0].name = "Renamed";
  // A cell changes along with the name, yet changedCells() must be empty: the record then holds
  // the workbook and lists no cells.
  renamed.sheets[0].cells.set(Address{0, 0}, inputCell("7"));
  const EditUndoRecord whole = EditUndoRecord::between(big, renamed);
  EXPECT_FALSE(whole.keepsCellsOnly());
  EXPECT_TRUE(whole.changedCells().empty());
  EXPECT_EQ(whole.restore(renamed), big);
  ASSERT_TRUE(document->commitWorkbookEdit(renamed, "Rename Sheet", std::nullopt));
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book(), big);
}

// Restyled cells are kept as blocks of places and runs of old styles: ranges that break off,
// rows of different widths, cells that had different styles, and other changed cells in
// between all come back exactly, and the changed cells are listed in row order.
TEST_F(WorkbookCommit, UndoStepOfScatteredRestylesKeepsEachOldStyle) {
  CellStyle italic;
  italic.italic = true;
  CellStyle red;
  red.foreground = "#FF0000";
  Workbook big = document->book();
  for (std::int64_t row = 0; row < 8; ++row) {
    for (std::int64_t col = 0; col < 6; ++col) {
      Cell cell = inputCell(std::to_string(row * 10 + col));
      if ((row + col) % 3 == 0) cell.setStyle(italic);
      // Set after the italic style and therefore replaces it, so all of row 4 is red, including
      // {4, 2}, whose 4 + 2 is divisible by 3.
      if (row == 4) cell.setStyle(red);
      big.sheets[0].setCell(row, col, cell);
    }
  }
  document->replaceBook(big);

  CellStyle bold;
  bold.bold = true;
  const std::vector<Address> restyled = {
      {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1},  // one block
      {2, 4},                                          // breaks it
      {3, 0}, {3, 1}, {3, 2},                          // a wider row
      {4, 0}, {4, 1}, {4, 2}, {5, 0}, {5, 1}, {5, 2},  // same columns, other old styles
      {7, 1}, {7, 3}, {7, 5},                          // single cells with gaps
      {9, 0}};                                         // none stored before: a new cell
  Workbook edited = big;
  for (const Address& at : restyled) {
    Cell cell = edited.sheets[0].cellAt(at.row, at.col);
    cell.setStyle(bold);
    edited.sheets[0].cells.set(at, cell);
  }
  edited.sheets[0].cells.set(Address{1, 3}, inputCell("typed"));  // between restyled rows
  edited.sheets[0].cells.erase(Address{4, 5});
  // This cell is already in the restyled list, so it does not add to the number of changed cells.
  edited.sheets[0].cells.set(Address{5, 1}, inputCell("typed and bold"));  // inside a block

  std::vector<CellKey> expected;
  edited.sheets[0].cells.forEachDifference(big.sheets[0].cells, [&](const Address& at, const Cell* now, const Cell* was) {
    // One side is null where a cell was added or removed; both count as changed, and pairs that
    // compare equal are left out.
    if (!now || !was || !(*now == *was)) expected.push_back(CellKey{sheetID(), at});
    return true;
  });
  // The 20 restyled cells plus {1, 3} and {4, 5} make 22. Checking this first guards the expected
  // list itself before the record is compared with it.
  ASSERT_EQ(expected.size(), restyled.size() + 2);

  const EditUndoRecord record = EditUndoRecord::between(big, edited);
  ASSERT_TRUE(record.keepsCellsOnly());
  // Comparing vectors checks the order as well as the cells.
  EXPECT_EQ(record.changedCells(), expected);
  const Workbook restored = record.restore(edited);
  EXPECT_EQ(restored, big);
  // Asks for the same interned style box, not just an equal style, so restored cells share their
  // style storage. {4, 1} was red by its row and {3, 0} italic, as 3 + 0 is divisible by 3.
  EXPECT_TRUE(restored.sheets[0].cells.find(Address{4, 1})->styleBox.isSameBox(internStyle(red)));
  EXPECT_TRUE(restored.sheets[0].cells.find(Address{3, 0})->styleBox.isSameBox(internStyle(italic)));
}

}  // namespace
}  // namespace tarnell
