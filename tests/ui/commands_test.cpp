/*
 * Drives the window's commands through its menus, ribbon buttons, pop-ups and key presses, then
 * checks that the document, the undo stack and the controls agree. Before each test the fixture
 * opens a fresh window on the workbook from `numbersInC`. A test sets a selection, runs a command
 * and reads the result back through `sheet()`, or compares whole copies of the book taken before
 * and after. Refusals arrive as texts in `alerts`, and a refused command must leave no undo step.
 * Calculation and long jobs finish later than the command that starts them, so their results are
 * waited for.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/WindowCommands.h"
#include "platform/Alerts.h"
#include "commands/ui/MainMenuBar.h"
#include "grid/ui/GridView.h"
#include "shell/ui/SegmentedControl.h"
#include "shell/ui/TarnellWindow.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Cell inputCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// C2:C9 hold 1 to 8; F1:F5 accept only literal values.
Workbook numbersInC() {
  Workbook book = newWorkbook();
  // Rows and columns count from zero, so row 1, column 2 is C2. Each number equals its row index,
  // and the eight of them add up to 36, the total the AutoSum test expects.
  for (int row = 1; row <= 8; ++row) book.sheets[0].setCell(row, 2, inputCell(std::to_string(row)));
  book.sheets[0].validations = std::vector<ValidationRule>{
      PreservedRecord(nlohmann::json{{"ranges", nlohmann::json::array({"F1:F5"})}, {"enforce", true}})};
  return book;
}

class WindowCommands : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    // WindowTest's set-up is called by name, so the workbook opened below is the one this fixture
    // chooses.
    WindowTest::SetUp();
    // A failed ASSERT leaves only the function it is in. The macro passes the failure on, so the
    // test body does not run without a window.
    ASSERT_NO_FATAL_FAILURE(openWindowWith(numbersInC));
    // Qt matches shortcuts in the active window, and several tests send Ctrl+Z or Ctrl+B to it.
    window->window()->activateWindow();
  }
  void select(std::int64_t row1, std::int64_t col1, std::int64_t row2, std::int64_t col2) {
    // Both corners belong to the selection: 1, 1, 2, 2 means the four cells B2:C3.
    window->setSelection(Selection{{row1, col1}, {row2, col2}});
  }
  QAction* menuItem(const QString& menu, const QString& title) {
    // The title must be the one shown at that moment. The undo entry is found as "Undo Edit Cell"
    // while that step can be undone and as plain "Undo" when the stack is empty.
    return findMenuAction(window->menuBar(), {menu, title});
  }
  // Asks the document again on each call, so a check after an edit or an undo reads the current
  // book. Don't hold the reference across an edit.
  const Sheet& sheet() const { return document->book().sheets[0]; }
};

TEST_F(WindowCommands, AutoSumWritesTheSumAndTheGridShowsItsValueThenUndoAndRedo) {
  const Workbook before = document->book();
  // C10 is the empty cell right below the numbers, so the sum takes the whole run C2:C9 above it.
  select(9, 2, 9, 2);
  QTest::mouseClick(window->autoSumButton, Qt::LeftButton);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(sheet().cellAt(9, 2).input, "=SUM(C2:C9)");
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=SUM(C2:C9)"));
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Edit Cell");
  EXPECT_EQ(menuItem(QStringLiteral("Edit"), QStringLiteral("Undo Edit Cell")) != nullptr, true);
  EXPECT_TRUE(document->isEdited());
  EXPECT_TRUE(window->window()->isWindowModified());
  // The formula is in the cell at once, but its value comes from a calculation that ends later.
  // Wait for 1 + 2 + ... + 8 = 36 to be shown before reading the grid's description.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->displayedValue(9, 2, sheet().cellAt(9, 2)) == Value::number(36) && window->hasShownCalculation(); },
      kWindowWaitMs));
  EXPECT_EQ(window->grid->accessibleDescription(), QStringLiteral("C10: 36"));
  const Workbook after = document->book();

  QTest::keyClick(window->window(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(document->book(), before);
  EXPECT_FALSE(document->isEdited());  // undone back to the saved workbook
  EXPECT_FALSE(window->window()->isWindowModified());
  EXPECT_EQ(document->undoManager().redoMenuItemTitle(), "Redo Edit Cell");
  ASSERT_NE(menuItem(QStringLiteral("Edit"), QStringLiteral("Redo Edit Cell")), nullptr);
  EXPECT_TRUE(menuItem(QStringLiteral("Edit"), QStringLiteral("Redo Edit Cell"))->isEnabled());
  // With nothing left to undo the entry loses the step's name and is disabled, and so is the
  // ribbon button.
  EXPECT_FALSE(menuItem(QStringLiteral("Edit"), QStringLiteral("Undo"))->isEnabled());
  EXPECT_FALSE(window->undoButton->isEnabled());

  QTest::keyClick(window->window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(document->book(), after);
  EXPECT_TRUE(document->isEdited());

  // The same undo and redo once more, this time through the ribbon buttons instead of the keys.
  QTest::mouseClick(window->undoButton, Qt::LeftButton);
  EXPECT_EQ(document->book(), before);
  QTest::mouseClick(window->redoButton, Qt::LeftButton);
  EXPECT_EQ(document->book(), after);
}

TEST_F(WindowCommands, AutoSumRefusesAnOccupiedCellOrOneWithoutNumbersNextToIt) {
  // C5 already holds 4, so a sum would overwrite it. H1 is empty but has no numbers beside it to
  // add up.
  for (const auto& [row, col, message] :
       {std::tuple{4, 2, kAutoSumOccupiedMessage}, std::tuple{0, 7, kAutoSumNoNumbersMessage}}) {
    // Alerts pile up over a test, so the list is emptied for each case to count exactly one.
    alerts.clear();
    select(row, col, row, col);
    menuItem(QStringLiteral("Sheet"), QStringLiteral("AutoSum"))->trigger();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], message);
  }
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_FALSE(document->isEdited());
}

TEST_F(WindowCommands, BoldFromItsKeyIsOneStepThatNeedsNoRecalculation) {
  // Bold changes no value, so this count must be the same after the command as before it.
  const std::uint64_t calculations = document->calculationsScheduled;
  select(1, 1, 2, 2);
  QTest::keyClick(window->window(), Qt::Key_B, Qt::ControlModifier);
  // B2 and B3 are empty cells, and they take the style just as C2 and C3 do.
  for (const Address at : {Address{1, 1}, Address{1, 2}, Address{2, 1}, Address{2, 2}}) {
    EXPECT_TRUE(sheet().cellAt(at.row, at.col).style().bold);
  }
  EXPECT_EQ(sheet().cellAt(1, 2).input, "1");
  EXPECT_TRUE(window->boldButton->isChecked());
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Bold");
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
  EXPECT_EQ(document->calculationsScheduled, calculations);

  QTest::mouseClick(window->boldButton, Qt::LeftButton);  // the active cell is bold: off again
  EXPECT_FALSE(sheet().cellAt(2, 2).style().bold);
  EXPECT_FALSE(window->boldButton->isChecked());
  // Two steps are on the stack, yet the document is not edited: that state follows the workbook's
  // content, not the number of steps.
  EXPECT_EQ(document->undoManager().undoCount(), 2u);
  EXPECT_FALSE(document->isEdited());  // the same workbook as saved
}

TEST_F(WindowCommands, TheFormatAndFillPopUpsStyleTheSelection) {
  select(1, 2, 1, 2);
  window->formatPopup->setCurrentIndex(2);
  // Setting the index from code does not send `activated`, which Qt keeps for a choice made by the
  // user, so the test sends it itself.
  Q_EMIT window->formatPopup->activated(2);
  EXPECT_EQ(sheet().cellAt(1, 2).style().format, "currency");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Number Format");
  window->fillPopup->setCurrentIndex(2);
  Q_EMIT window->fillPopup->activated(2);  // "Forest"
  EXPECT_EQ(sheet().cellAt(1, 2).style().fill, "teal");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Cell Fill");
  select(0, 0, 0, 0);
  // The pop-ups follow the selection: A1 has no fill and shows entry 0, and going back to C2 shows
  // the chosen entries again.
  EXPECT_EQ(window->fillPopup->currentIndex(), 0);
  select(1, 2, 1, 2);
  EXPECT_EQ(window->fillPopup->currentIndex(), 2);
  EXPECT_EQ(window->formatPopup->currentIndex(), 2);
}

// Clicks the ribbon's Freeze button and, once its menu shows, chooses the entry `title`. The
// menu's place, relative to the button, is kept in `shownAt`.
void chooseFromFreezeMenu(QToolButton* button, const QString& title, QPoint* shownAt = nullptr) {
  // The answer is queued before the click, because callers check the result as soon as this
  // function returns. The timer fires once the menu's event loop runs.
  QTimer::singleShot(0, [button, title, shownAt] {
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, kWindowWaitMs))
      return;
    if (shownAt) *shownAt = button->mapFromGlobal(menu->pos());
    for (QAction* action : menu->actions())
      if (action->text() == title) menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(button, Qt::LeftButton);
}

TEST_F(WindowCommands, FreezeFirstRowTogglesAndUndoes) {
  chooseFromFreezeMenu(window->freezeButton, QStringLiteral("Freeze First Row"));
  EXPECT_EQ(sheet().frozenRowCount, 1);
  EXPECT_TRUE(sheet().frozenFirstRow);
  EXPECT_TRUE(window->freezeButton->isChecked());
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Freeze Panes");
  menuItem(QStringLiteral("Sheet"), QStringLiteral("Freeze First Row"))->trigger();
  EXPECT_EQ(sheet().frozenRowCount, 0);
  EXPECT_FALSE(window->freezeButton->isChecked());
  document->undo();
  EXPECT_TRUE(window->freezeButton->isChecked());
}

// The ribbon's Freeze button shows the freeze menu under itself; each entry runs its command
// as one undo step named "Freeze Panes", and dismissing the menu changes nothing.
TEST_F(WindowCommands, TheFreezeButtonShowsTheFreezeMenuUnderItself) {
  // The button is on the Data panel of the ribbon.
  QTest::mouseClick(window->ribbonTabs->segment(2), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->freezeButton->isVisible(); }, kWindowWaitMs));
  // C5 has four rows above it and two columns to its left, which gives the counts 4 and 2.
  select(4, 2, 4, 2);
  QPoint shownAt;
  chooseFromFreezeMenu(window->freezeButton, QStringLiteral("Freeze Above and Left of Active Cell"), &shownAt);
  EXPECT_EQ(sheet().frozenRowCount, 4);
  EXPECT_EQ(sheet().frozenColumnCount, 2);
  // The menu's left edge lines up with the button's, and its top is 4 pixels below the button.
  EXPECT_EQ(shownAt, QPoint(0, window->freezeButton->height() + 4));
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Freeze Panes");
  EXPECT_TRUE(window->freezeButton->isChecked());
  // The selection ends at row index 6, so seven rows are frozen, counted from the top of the sheet
  // and not from the selection's start. The two frozen columns stay.
  select(1, 1, 6, 1);
  chooseFromFreezeMenu(window->freezeButton, QStringLiteral("Freeze Through Selected Rows"));
  EXPECT_EQ(sheet().frozenRowCount, 7);
  EXPECT_EQ(sheet().frozenColumnCount, 2);
  select(0, 0, 0, 3);
  chooseFromFreezeMenu(window->freezeButton, QStringLiteral("Freeze Through Selected Columns"));
  EXPECT_EQ(sheet().frozenColumnCount, 4);
  chooseFromFreezeMenu(window->freezeButton, QStringLiteral("Unfreeze Panes"));
  // A count may be absent or zero after unfreezing, and both mean that nothing is frozen.
  EXPECT_EQ(sheet().frozenRowCount.value_or(0), 0);
  EXPECT_EQ(sheet().frozenColumnCount.value_or(0), 0);
  EXPECT_FALSE(window->freezeButton->isChecked());
  const std::size_t steps = document->undoManager().undoCount();
  QTimer::singleShot(0, [] {
    QWidget* popup = nullptr;
    if (QTest::qWaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, kWindowWaitMs)) popup->close();
  });
  QTest::mouseClick(window->freezeButton, Qt::LeftButton);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_FALSE(window->freezeButton->isChecked());
  document->undo();
  // This undoes Unfreeze Panes and brings the four columns back, which also shows that the
  // dismissed menu left no step on top.
  EXPECT_EQ(sheet().frozenColumnCount, 4);
}

TEST_F(WindowCommands, ARefusedEntryChangesNothing) {
  const Workbook before = document->book();
  // F2 lies in the validated range F1:F5, so a formula is refused there while the literal 12
  // further down is accepted.
  select(1, 5, 1, 5);
  EXPECT_FALSE(window->commitCellInput("=C2"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Enter a literal value in this validated cell, or remove its validation first.");
  EXPECT_EQ(document->book(), before);
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_FALSE(document->isEdited());

  EXPECT_TRUE(window->commitCellInput("12"));
  EXPECT_EQ(sheet().cellAt(1, 5).input, "12");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Edit Cell");
}

TEST_F(WindowCommands, ASelectionOverTheLimitIsRefusedByCellCommands) {
  select(0, 0, 9999, 10);  // 110,000 cells of the sheet's 10,000 rows
  window->toggleBold();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Select up to 100,000 cells per operation.");
  EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(WindowCommands, ALongJobShowsItsProgressAndCommitsItsResult) {
  std::atomic<bool> release{false};
  // The job waits until the test sets `release`, which the test does only after it has seen the
  // panel. The job must therefore run off the window's thread, or the two would wait for each
  // other. That is why the flag is atomic.
  window->runRecordJob("Sort Rows", {}, [&](Workbook book, const std::string& id) -> std::variant<Workbook, FileError> {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // "sorted" is written only if the job was given a sheet id, so the wait below checks that as
    // well.
    book.sheets[0].setCell(0, 0, inputCell(id.empty() ? "" : "sorted"));
    return book;
  });
  QProgressDialog* panel = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    panel = window->window()->findChild<QProgressDialog*>();
    return panel && panel->isVisible();
  }, kWindowWaitMs));
  EXPECT_EQ(panel->labelText(), QStringLiteral("Sort Rows"));
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet().cellAt(0, 0).input == "sorted"; }, kWindowWaitMs));
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Sort Rows");
}

TEST_F(WindowCommands, HidingTheShownSheetShowsTheFirstVisibleOneFromA1) {
  Workbook book = document->book();
  Sheet second = defaultSheet();
  second.name = "Second";
  book.sheets.push_back(second);
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Add Sheet"));
  const std::string first = document->book().sheets[0].id;
  select(4, 2, 6, 3);
  book = document->book();
  book.sheets[0].hidden = true;
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Hide Sheet"));
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);
  // The selection was C5:D7 on the sheet now hidden. It is reset to A1 and not carried over to the
  // second sheet.
  EXPECT_EQ(window->selection, Selection{});
  EXPECT_EQ(window->addressField->text(), QStringLiteral("A1"));
  document->undo();
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);  // the window stays where it is
  EXPECT_NE(window->sheetID, first);
}

TEST_F(WindowCommands, AProtectedSheetKeepsHiddenFormulasOutOfTheFormulaBar) {
  Workbook book = document->book();
  Cell cell = inputCell("=C2*2");
  CellStyle style;
  style.hiddenFormula = true;
  cell.setStyle(style);
  book.sheets[0].setCell(0, 0, cell);
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Edit Cell"));
  select(0, 0, 0, 0);
  // The cell's hidden-formula style has no effect by itself. The formula disappears only once the
  // sheet is protected too.
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=C2*2"));
  book = document->book();
  book.sheets[0].protection = EditingProtection{{{"sheet", "1"}}};
  // The commit adds protection, so it passes the rule that allows a protection change.
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Protect Sheet", std::nullopt,
                                                TarnellDocument::ProtectionRule::allowProtectionChange));
  // The selection has not moved since the formula was shown, so the commit itself must refresh the
  // formula bar.
  EXPECT_EQ(window->formulaField->text(), QString());
}

}  // namespace
}  // namespace tarnell
