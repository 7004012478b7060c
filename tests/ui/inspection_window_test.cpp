// The inspection panels and selection commands through the real window: formula inspections
// through the engine's audit call, the watch window following edits and calculations, Go To,
// New View of Workbook up to 16 windows, and Visible Cells Only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "editing/GoToReference.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "inspection/CellWatches.h"
#include "inspection/FormulaAudit.h"
#include "inspection/InspectionCommands.h"
#include "inspection/ui/CellWatchPanel.h"
#include "inspection/ui/FormulaAuditPanel.h"
#include "open_workbook_window.h"
#include "shell/ui/TarnellWindow.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Drives a real workbook window by command name and checks what the user would see: audit panels,
// the watch panel, Go To, extra views and the visible-cells selection. The tests start from the
// two-sheet book built here, select cells, perform a command and then read panels, the grid, the
// alerts or the document. Inspection answers and calculated values arrive later, through the event
// loop, so those checks poll up to kWindowWaitMs, while many refusals are read straight after the
// command. Changes made behind the window's back go through a copy of the document's book that is
// edited and then committed. Alerts add up within a test until it clears them, so the expected
// counts depend on the order of steps.
Workbook inspectionBook() {
  Workbook book = newWorkbook();
  // The tests rely on these values: A3 is 4 + 6 = 10, and B1 takes the LET branch because 4 > 3,
  // giving 4 * 2 + 1 = 9. Changing an input here changes the expected steps, row counts and
  // watched values below.
  const std::pair<const char*, const char*> cells[] = {
      {"A1", "4"}, {"A2", "6"}, {"A3", "=SUM(A1:A2)"}, {"B1", "=IF(A1>3,LET(x,A1*2,x+1),0)"}, {"D1", "'0012"}};
  for (const auto& [at, input] : cells) {
    Cell cell;
    cell.input = input;
    // Addresses are zero-based with the row first, so B1 becomes {0, 1} and A3 becomes {2, 0}. The
    // result is dereferenced unchecked, so the table above may hold just addresses that parse.
    const Address address = *parseAddress(at);
    book.sheets[0].setCell(address.row, address.col, cell);
  }
  Sheet second = defaultSheet();
  second.id = "second";
  second.name = "Sheet2";
  Cell far;
  far.input = "7";
  // Row 4, column 1 is B5, the destination the Go To and watch tests expect on this sheet.
  second.setCell(4, 1, far);
  book.sheets.push_back(second);
  return book;
}

// Finds a button by its exact text anywhere below the panel, so "Go To" does not match "Go To
// Reference". Returns null when no button has that title.
QPushButton* inspectionButton(QWidget* panel, const QString& title) {
  for (QPushButton* button : panel->findChildren<QPushButton*>())
    if (button->text() == title) return button;
  return nullptr;
}

// Opens a window on inspectionBook before each test. The helpers reach panels through that window
// and its children, so a test must have its window open before calling them.
class InspectionWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure while opening ends SetUp here, and GoogleTest then skips the test body,
    // which would otherwise use a window that is not there.
    ASSERT_NO_FATAL_FAILURE(openWindowWith(inspectionBook));
  }
  // Looks through the direct children of the window and keeps the visible audit panels. The
  // visibility check matters because a closed panel may still be a child of the window, and the
  // tests take an empty list to mean closed.
  std::vector<FormulaAuditPanel*> auditPanels() const {
    std::vector<FormulaAuditPanel*> shown;
    for (QObject* child : window->window()->children())
      if (auto* panel = dynamic_cast<FormulaAuditPanel*>(child); panel && panel->isVisible()) shown.push_back(panel);
    return shown;
  }
  // Selects one cell, performs the action and waits until exactly one audit panel shows; null
  // means none came in time. Close any earlier panel first: if one is still visible, the wait ends
  // at once and returns that old panel instead of the new answer.
  FormulaAuditPanel* inspect(const std::string& action, Address cell) {
    window->setSelection(Selection{cell, cell});
    window->perform(action);
    if (!QTest::qWaitFor([&] { return auditPanels().size() == 1; }, kWindowWaitMs)) return nullptr;
    return auditPanels().front();
  }
  // Types into a cell through the in-cell editor and Return.
  void typeInto(Address cell, const QString& text) {
    // The first character goes to the grid, which opens the editor, and the rest goes to the
    // editor itself: for "40" the grid gets "4" and the editor "0". If no editor opens, the
    // assertion leaves this helper but not the test that called it.
    window->setSelection(Selection{cell, cell});
    GridView& grid = *window->grid;
    grid.setFocus();
    QTest::keyClicks(&grid, text.left(1));
    ASSERT_NE(grid.editor(), nullptr);
    QTest::keyClicks(grid.editor(), text.mid(1));
    QTest::keyClick(grid.editor(), Qt::Key_Return);
  }
  // Looks the panel up by the command that opens it; the result is null when no watch panel is
  // open.
  CellWatchPanel* watchPanel() const { return dynamic_cast<CellWatchPanel*>(window->openPanel("showWatchWindow:")); }
};

TEST_F(InspectionWindow, EvaluateFormulaShowsTheEnginesStepsOfAnIfLetFormula) {
  EXPECT_TRUE(window->answers("evaluateFormula:"));
  FormulaAuditPanel* panel = inspect("evaluateFormula:", Address{0, 1});
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Evaluate Formula"));
  const std::string text = panel->evaluation()->toPlainText().toStdString();
  // Position 0 means the text begins with this sentence; finding it further down would fail.
  EXPECT_EQ(text.find("Subexpressions use the calculation engine"), 0u);
  // With A1 = 4 the condition 4 > 3 is TRUE, and the chosen branch binds x to 8 and returns 9. The
  // step numbers are part of the match, so the order of the steps is checked too.
  EXPECT_NE(text.find("\n\n3. =A1>3\n   \u2192 TRUE\n\n4. =LET(x,A1*2,x+1)\n   \u2192 9"), std::string::npos) << text;
  // A second inspection while the answer shows does nothing.
  window->perform("traceDependents:");
  // Nothing signals that a panel will not come, so the test gives a second answer a fixed time to
  // show up before counting panels.
  QTest::qWait(300);
  ASSERT_EQ(auditPanels().size(), 1u);
  // Comparing pointers shows that the first panel stayed, and was not replaced by another one with
  // the same look.
  EXPECT_EQ(auditPanels().front(), panel);
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Close")), Qt::LeftButton);
  EXPECT_TRUE(auditPanels().empty());
  EXPECT_TRUE(alerts.empty());
}

TEST_F(InspectionWindow, TracePrecedentsListsTheRangesOfASumAndGoesToOne) {
  FormulaAuditPanel* panel = inspect("tracePrecedents:", Address{2, 0});
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Trace Precedents"));
  // A range counts as one reference: A1:A2 takes one row, not one for each of its two cells.
  ASSERT_EQ(panel->table()->rowCount(), 1);
  EXPECT_EQ(panel->table()->item(0, 0)->text().toStdString(), document->book().sheets[0].name);
  EXPECT_EQ(panel->table()->item(0, 1)->text(), QStringLiteral("A1:A2"));
  EXPECT_EQ(panel->count()->text(), QStringLiteral("1 reference"));
  EXPECT_EQ(panel->evaluation()->toPlainText(), QStringLiteral("Choose a reference below to navigate to its worksheet range."));
  // Nothing chosen: Go To Reference does nothing.
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Go To Reference")), Qt::LeftButton);
  ASSERT_EQ(auditPanels().size(), 1u);
  panel->table()->selectRow(0);
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Go To Reference")), Qt::LeftButton);
  EXPECT_TRUE(auditPanels().empty());
  // The whole precedent range is selected, from A1 to A2, and not just its first cell.
  EXPECT_EQ(window->grid->selection, (Selection{{0, 0}, {1, 0}}));
  EXPECT_TRUE(alerts.empty());

  // Dependents of A1 go to another sheet's cell the same way.
  panel = inspect("traceDependents:", Address{0, 0});
  ASSERT_NE(panel, nullptr);
  // A3 sums A1 and B1 reads it in its IF, which makes two dependents.
  EXPECT_EQ(panel->table()->rowCount(), 2);
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Close")), Qt::LeftButton);
}

TEST_F(InspectionWindow, InspectionsRefuseHiddenFormulasAndReadOnlySheets) {
  // The book is copied, and so are the cell and its style, so each has to be put back in turn:
  // style into cell, cell into sheet, book into the document by the commit.
  Workbook book = document->book();
  Cell cell = book.sheets[0].cellAt(0, 1);
  CellStyle style = cell.style();
  style.hiddenFormula = true;
  cell.setStyle(style);
  book.sheets[0].setCell(0, 1, cell);
  // The hidden-formula style and the sheet protection go in with one commit, which has to carry
  // the rule that permits a change of protection.
  book.sheets[0].protection = EditingProtection{{{"sheet", "1"}}};
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Protect", std::nullopt,
                                          TarnellDocument::ProtectionRule::allowProtectionChange));
  window->setSelection(Selection{{0, 1}, {0, 1}});
  window->perform("evaluateFormula:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kAuditHiddenFormulaSentence);
  // A read-only sheet is not part of the calculation: nothing to inspect there.
  book = document->book();
  book.sheets[1].readOnlyReason = "Preserved";
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Read"));
  window->showSheet("second");
  ASSERT_EQ(window->sheetID, "second");
  window->perform("tracePrecedents:");
  // Alerts were not cleared after the first refusal, so the second one brings the count to 2.
  // Unlike the first, it is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() == 2; }, kWindowWaitMs));
  EXPECT_EQ(alerts[1], kAuditChooseCellSentence);
  EXPECT_TRUE(auditPanels().empty());
}

// The order is the point: the commit follows the command with no event processing between them, so
// the answer is still pending when the book changes. A wait in between could let the panel open
// first. The edit goes to F6, which A3 does not read, so even an unrelated change makes the answer
// out of date.
TEST_F(InspectionWindow, AnEditDuringTheInspectionAsksToTryAgain) {
  window->setSelection(Selection{{2, 0}, {2, 0}});
  window->perform("tracePrecedents:");
  // Committed before the answer is handled on the main thread.
  Workbook book = document->book();
  Cell cell;
  cell.input = "9";
  book.sheets[0].setCell(5, 5, cell);
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Typing"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, kWindowWaitMs));
  EXPECT_EQ(alerts[0], kAuditChangedSentence);
  EXPECT_TRUE(auditPanels().empty());
}

TEST_F(InspectionWindow, TheWatchWindowAddsFollowsAndRemovesWatchedCells) {
  window->perform("showWatchWindow:");
  CellWatchPanel* panel = watchPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Watch Window"));
  EXPECT_EQ(panel->status()->text().toStdString(), watchStatusText(0));

  window->setSelection(Selection{{0, 0}, {2, 0}});
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Watch Selection")), Qt::LeftButton);
  ASSERT_EQ(panel->table()->rowCount(), 3);
  EXPECT_EQ(document->undoManager().undoActionName(), "Watch Cells");
  EXPECT_EQ(panel->status()->text().toStdString(), watchStatusText(3));
  EXPECT_EQ(panel->table()->item(2, 1)->text(), QStringLiteral("A3"));
  EXPECT_EQ(panel->table()->item(2, 3)->text(), QStringLiteral("=SUM(A1:A2)"));
  // The formula text is there at once, but the value 4 + 6 = 10 comes from a calculation and has
  // to be waited for. Columns 1, 2 and 3 hold address, value and formula.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table()->item(2, 2)->text() == QStringLiteral("10"); }, kWindowWaitMs));
  // Watching them again adds nothing; D1 shows its input without the apostrophe.
  window->setSelection(Selection{{0, 0}, {0, 3}});
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Watch Selection")), Qt::LeftButton);
  // A1:D1 holds four cells and A1 is already watched, so B1, C1 and D1 bring the count from 3 to
  // 6. The empty C1 counts as well.
  ASSERT_EQ(panel->table()->rowCount(), 6);
  EXPECT_EQ(panel->table()->item(5, 3)->text(), QStringLiteral("0012"));

  // Typing into A1 goes through the calculation into the watched SUM.
  typeInto(Address{0, 0}, QStringLiteral("40"));
  // A1 is now 40 and A2 still 6, hence 46. The item is fetched again on each poll because the
  // panel may replace its items when it refreshes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table()->item(2, 2)->text() == QStringLiteral("46"); }, kWindowWaitMs))
      << panel->table()->item(2, 2)->text().toStdString();

  // Too many cells, and a sheet whose file holds watches beyond the model: the status says so.
  window->setSelection(Selection{{0, 0}, {1'000, 0}});
  // Rows 0 to 1,000 make 1,001 cells. The refusal appears in the panel's status line and raises no
  // alert.
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Watch Selection")), Qt::LeftButton);
  EXPECT_EQ(panel->status()->text().toStdString(), kWatchSelectionLimitSentence);
  EXPECT_TRUE(alerts.empty());

  // Remove two chosen rows as one undo step; undo brings them back.
  panel->table()->selectRow(0);
  // Calling selectRow again could replace the first choice, so the second row is added through the
  // selection model. Removing both leaves 6 - 2 = 4 rows.
  panel->table()->selectionModel()->select(panel->table()->model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Remove")), Qt::LeftButton);
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Watched Cells");
  ASSERT_EQ(panel->table()->rowCount(), 4);
  document->undoManager().undo();
  // One undo restores both rows, which shows that the removal was a single step; the panel catches
  // up through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table()->rowCount() == 6; }, kWindowWaitMs));

  Workbook unmodeled = document->book();
  unmodeled.sheets[0].unmodeledWatches = true;
  ASSERT_TRUE(document->commitWorkbookEdit(unmodeled, "Read"));
  // H8 is not watched yet, so the refusal that follows cannot come from a duplicate.
  window->setSelection(Selection{{7, 7}, {7, 7}});
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Watch Selection")), Qt::LeftButton);
  EXPECT_EQ(panel->status()->text().toStdString(), kWatchAddUnsafeSentence);
  panel->table()->selectRow(0);
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Remove")), Qt::LeftButton);
  EXPECT_EQ(panel->status()->text().toStdString(), kWatchRemoveUnsafeSentence);
  EXPECT_EQ(panel->table()->rowCount(), 6);
  EXPECT_TRUE(alerts.empty());

  // Running the command again raises the same panel.
  window->perform("showWatchWindow:");
  EXPECT_EQ(watchPanel(), panel);
}

TEST_F(InspectionWindow, GoToOnAWatchedCellOfAnotherSheetSwitchesTheWindow) {
  Workbook book = document->book();
  // The watch is written into the model before the panel is opened, so the panel has to list what
  // the book already holds, including cells of a sheet that is not showing.
  book.sheets[1].watchedCells = std::vector<std::string>{"B5"};
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Watch"));
  window->perform("showWatchWindow:");
  CellWatchPanel* panel = watchPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->table()->rowCount(), 1);
  EXPECT_EQ(panel->table()->item(0, 0)->text(), QStringLiteral("Sheet2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->table()->item(0, 2)->text() == QStringLiteral("7"); }, kWindowWaitMs));
  panel->table()->selectRow(0);
  QTest::mouseClick(inspectionButton(panel, QStringLiteral("Go To")), Qt::LeftButton);
  EXPECT_EQ(window->sheetID, "second");
  EXPECT_EQ(window->grid->selection, (Selection{{4, 1}, {4, 1}}));
}

TEST_F(InspectionWindow, GoToResolvesItsTextAndStartsFromTheSelection) {
  window->setSelection(Selection{{0, 0}, {3, 2}});
  std::string offered;
  // The dialog blocks inside perform, so the code that fills it in must be queued beforehand; it
  // then runs in the dialog's own event loop. Queued after perform, it would come too late. The
  // captured locals outlive the dialog because perform returns first.
  QTimer::singleShot(0, [&] {
    QWidget* modal = nullptr;
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    for (QLineEdit* field : modal->findChildren<QLineEdit*>()) {
      if (field->accessibleName() != QString::fromUtf8(kGoToReferenceKey)) continue;
      offered = field->text().toStdString();
      field->setText(QStringLiteral("Sheet2!B5"));
    }
    QTest::mouseClick(inspectionButton(modal, QStringLiteral("Go")), Qt::LeftButton);
  });
  window->perform("goToSelection:");
  // The offered text is the selection itself: rows 0 to 3 and columns 0 to 2 are A1:C4.
  EXPECT_EQ(offered, "A1:C4");
  EXPECT_EQ(window->sheetID, "second");
  EXPECT_EQ(window->grid->selection, (Selection{{4, 1}, {4, 1}}));

  // An unqualified cell next to a sheet-qualified one, an unknown sheet and an empty item between
  // two commas each get their own sentence.
  const struct {
    const char* text;
    const char* alert;
  } refused[] = {
      {"A1, 'Sheet 1'!B2", kNavigationLimitSentence},
      {"Nowhere!A1", "\u201CNowhere!A1\u201D is not a supported address or defined range."},
      {"A1,,B2", kReferenceListSentence},
  };
  for (const auto& c : refused) {
    alerts.clear();
    // With the reference passed as an argument no dialog has to be answered, so no timer is queued
    // here.
    window->perform("goToSelection:", nlohmann::json{{kGoToReferenceKey, c.text}});
    ASSERT_EQ(alerts.size(), 1u) << c.text;
    EXPECT_EQ(alerts[0], c.alert);
    // A refused reference leaves the selection where the earlier jump put it, on B5.
    EXPECT_EQ(window->grid->selection, (Selection{{4, 1}, {4, 1}}));
  }
  alerts.clear();
  // A row search that would hide the destination ends.
  window->showSheet(document->book().sheets[0].id);
  // The formula =SUM stands in A3 alone, so the search would hide the rows of A1:B2 and D4.
  window->grid->applyRowSearch("=SUM");
  ASSERT_TRUE(window->grid->filteredRows);
  window->perform("goToSelection:", nlohmann::json{{kGoToReferenceKey, "A1:B2, D4"}});
  EXPECT_FALSE(window->grid->filteredRows);
  EXPECT_TRUE(alerts.empty());
  // The first area of the list becomes the main selection and the second, D4, an additional one.
  EXPECT_EQ(window->grid->selection, (Selection{{0, 0}, {1, 1}}));
  ASSERT_EQ(window->grid->additionalSelections.size(), 1u);
  EXPECT_EQ(window->grid->additionalSelections[0], (Selection{{3, 3}, {3, 3}}));
}

// Go To opens ready to type: the reference field has the focus with its text selected, so
// typing replaces the offered reference and Return goes; after a click into the field Return
// still goes.
TEST_F(InspectionWindow, GoToTakesTypingAndReturnAtOnce) {
  const struct {
    bool clickFirst;
    const char* typed;
    Selection expected;
  } cases[] = {{false, "Sheet2!B5", Selection{{4, 1}, {4, 1}}}, {true, "C7", Selection{{6, 2}, {6, 2}}}};
  for (const auto& c : cases) {
    // The first case ends on Sheet2, so each round goes back to the first sheet and A1; otherwise
    // the offered text would not be "A1" and C7 would be looked up on the wrong sheet.
    window->showSheet(document->book().sheets[0].id);
    window->setSelection(Selection{{0, 0}, {0, 0}});
    QString focusedName;
    QString selected;
    QTimer::singleShot(0, [&] {
      QWidget* modal = nullptr;
      if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr && modal->isVisible(); },
                           kWindowWaitMs))
        return;
      QLineEdit* focused = nullptr;
      if (!QTest::qWaitFor([&] { return (focused = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; },
                           kWindowWaitMs)) {
        // Without this the dialog would stay open and perform would not return; closing it lets
        // the checks below report the failure.
        modal->close();
        return;
      }
      // Name and selected text are recorded before any click or key, since both the click and the
      // typing change the selection.
      focusedName = focused->accessibleName();
      selected = focused->selectedText();
      if (c.clickFirst) {
        QTest::mouseClick(focused, Qt::LeftButton);
        // The click drops the selection, so the text is selected again; otherwise "C7" would be
        // inserted into the offered "A1" instead of replacing it.
        focused->selectAll();
      }
      QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.typed));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    window->perform("goToSelection:");
    EXPECT_EQ(focusedName.toStdString(), kGoToReferenceKey) << c.typed;
    EXPECT_EQ(selected, QStringLiteral("A1")) << c.typed;
    EXPECT_EQ(window->grid->selection, c.expected) << c.typed;
    EXPECT_TRUE(alerts.empty()) << c.typed;
    alerts.clear();
  }
}

TARNELL_HEAVY_TEST_F(InspectionWindow, NewViewOpensUpToSixteenWindowsOnTheSameSheetAndCell) {
  window->showSheet("second");
  window->setSelection(Selection{{4, 1}, {4, 1}});
  std::vector<SheetWindowController*> views;
  for (int i = 0; i < 15; ++i) {
    window->perform("newDocumentView:");
    // Index 0 is the window the test began with, so the first new view is at index 1 and the
    // fifteenth at index 15, making 16 windows in total.
    views.push_back(windowOf(*document, static_cast<std::size_t>(i) + 1));
    ASSERT_NE(views.back(), nullptr);
  }
  EXPECT_EQ(document->windowControllers().size(), 16u);
  EXPECT_EQ(views.back()->sheetID, "second");
  EXPECT_EQ(views.back()->grid->selection.head, (Address{4, 1}));
  EXPECT_TRUE(views.back()->window()->isVisible());
  EXPECT_TRUE(alerts.empty());
  // The seventeenth window is asked for from the newest view, and the limit still applies: it
  // counts the windows of the workbook, not those opened from one view.
  views.back()->perform("newDocumentView:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Keep up to 16 views of one workbook.");
  EXPECT_EQ(document->windowControllers().size(), 16u);

  // An edit in one view shows in another.
  Workbook book = document->book();
  Cell cell;
  cell.input = "new";
  book.sheets[1].setCell(0, 0, cell);
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Typing"));
  // The view reads the committed book, so the edit is visible without being sent to it.
  EXPECT_EQ(views.front()->currentSheet()->cellAt(0, 0).input, "new");
}

// Two views of one workbook: while one edits B1 the other may not start editing B1 (its
// alert says why) but may edit C1, and a change to B1 from the other view is refused with
// the sentence naming the cell; once the first view's entry is stored all goes on.
TEST_F(InspectionWindow, TwoViewsNeverEditTheSameCellAtOnce) {
  window->perform("newDocumentView:");
  SheetWindowController* other = windowOf(*document, 1);
  ASSERT_NE(other, nullptr);
  const std::string sheetName = document->book().sheets[0].name;
  window->setSelection(Selection{{0, 1}, {0, 1}});
  window->grid->setFocus();
  // No Return follows, so the entry in B1 stays unfinished. The refusals below depend on this
  // editor staying open until the end of the test.
  QTest::keyClicks(window->grid, QStringLiteral("m"));
  ASSERT_NE(window->grid->editor(), nullptr);
  ASSERT_TRUE(window->unfinishedEntry());
  EXPECT_EQ(window->unfinishedEntry()->address, (Address{0, 1}));

  other->setSelection(Selection{{0, 1}, {0, 1}});
  other->grid->setFocus();
  QTest::keyClicks(other->grid, QStringLiteral("x"));
  EXPECT_EQ(other->grid->editor(), nullptr);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Another view is editing this cell. Finish or cancel that draft first.");
  // The formula bar of the other view refuses the cell too.
  QTest::keyClicks(other->formulaField, QStringLiteral("y"));
  // The key must not start a draft in the formula bar either; the attempt adds a second alert with
  // the same text.
  EXPECT_FALSE(other->formulaDraft);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1], alerts[0]);
  // A change to B1 from the other view is held back; C1 is free.
  other->setSelection(Selection{{0, 1}, {0, 2}});
  alerts.clear();
  other->perform("clearCells:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Another view has unfinished text in " + sheetName + "!B1. Finish or cancel that draft before "
                       "changing this cell or its worksheet structure.");
  alerts.clear();
  other->setSelection(Selection{{0, 2}, {0, 2}});
  other->grid->setFocus();
  QTest::keyClicks(other->grid, QStringLiteral("c"));
  ASSERT_NE(other->grid->editor(), nullptr);
  QTest::keyClick(other->grid->editor(), Qt::Key_Return);
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 2).input, "c");

  // The first view stores its own entry: its open edit does not hold back its own commit.
  QTest::keyClick(window->grid->editor(), Qt::Key_Return);
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 1).input, "m");
  EXPECT_FALSE(window->unfinishedEntry());
  // GoogleTest evaluates the streamed message just when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(InspectionWindow, VisibleCellsOnlyLeavesHiddenRowsOutUntilTheActiveCellMoves) {
  Workbook book = document->book();
  // The hidden row numbers are zero-based: 1 is the second row, so A2 drops out of A1:A3.
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{1};
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Hide Rows"));
  window->setSelection(Selection{{0, 0}, {2, 0}});
  window->perform("selectVisibleCells:");
  EXPECT_TRUE(window->grid->visibleCellsOnly);
  EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Visible cells selected; hidden and filtered cells are excluded."));
  // The selection keeps its full range; the hidden row is left out when the cells are listed for a
  // command, which gives A1 and A3.
  EXPECT_EQ(window->grid->selection, (Selection{{0, 0}, {2, 0}}));
  const Outcome<std::vector<Address>> cells = window->commandContext().selectedCells();
  ASSERT_TRUE(cells.ok());
  EXPECT_EQ(*cells, (std::vector<Address>{{0, 0}, {2, 0}}));
  // Watching the selection honours it too.
  window->perform("showWatchWindow:", nlohmann::json{{"button", kWatchAddButton}});
  // Passing the button's name adds the watches without a click. The hidden A2 is missing from
  // them, so this command takes the same filtered cells.
  EXPECT_EQ(*document->book().sheets[0].watchedCells, (std::vector<std::string>{"A1", "A3"}));
  window->grid->moveActiveCell(5, 5, false, true);
  EXPECT_FALSE(window->grid->visibleCellsOnly);
}

}  // namespace
}  // namespace tarnell
