// Typing into cells in a real window offscreen: the in-cell editor from the first key to the
// painted result, refusals that keep what was typed, the keyboard's moves, the formula bar's
// draft, the address field, pointing at cells and completing function names.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTextCursor>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/CellChanges.h"
#include "common/local_calendar.h"
#include "common/typed_number.h"
#include "editing/CellCommit.h"
#include "editing/CellEntry.h"
#include "../support/gnumeric_reading.h"
#include "../support/libreoffice_recalculated.h"
#include "document/OpenWorkbook.h"
#include "editing/ui/CellTextEditor.h"
#include "formatting/EntryLocale.h"
#include "editing/ui/FunctionCompletionList.h"
#include "grid/ui/CellEditorClip.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "grid/ui/WorkbookScrollView.h"
#include "window_test_support.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Cell editingTestCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

// D1:D5 hold 1 to 5 (a block for data-edge jumps), F1 is validated, and a second sheet "Other"
// holds 10 in A1 and 20 in A2.
Workbook editingTestBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (int row = 0; row < 5; ++row) sheet.setCell(row, 3, editingTestCell(std::to_string(row + 1)));
  sheet.validations = std::vector<ValidationRule>{
      PreservedRecord(nlohmann::json{{"ranges", nlohmann::json::array({"F1"})}, {"enforce", true}})};
  Sheet other = defaultSheet();
  other.id = "OTHER";
  other.name = "Other";
  other.setCell(0, 0, editingTestCell("10"));
  other.setCell(1, 0, editingTestCell("20"));
  book.sheets.push_back(other);
  std::vector<DefinedName> names = {
      DefinedName{"n1", "Block", "='" + book.sheets[0].name + "'!$D$2:$D$4", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  book.names = names;
  return book;
}

class CellEditing : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    previousAlerts_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    previousJudge_ = setValidationJudge(
        [](const ValidationRule&, const Cell& candidate, const Workbook&, const Sheet&, const CalculationSnapshot*) {
          return std::optional<bool>(candidate.input != "bad");
        });
    document = openNewWorkbookDocument(editingTestBook, false);
    window = windowOf(*document);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownCalculation(*window));
    grid = window->grid;
    grid->setFocus();
  }
  void TearDown() override {
    setValidationJudge(previousJudge_);
    setAlertPresenter(previousAlerts_);
    WindowTest::TearDown();
  }

  // Keys go where the person's keyboard would send them: the open editor, else the grid.
  QWidget* keyTarget() const { return grid->editor() ? static_cast<QWidget*>(grid->editor()) : grid; }
  // One key per character; characters beyond ASCII (an accent, an emoji) arrive as the text
  // of a key event, as an input method delivers them.
  void type(const QString& text) {
    for (const char32_t scalar : text.toUcs4()) {
      const QString one = QString::fromUcs4(&scalar, 1);
      if (scalar < 0x80) {
        QTest::keyClicks(keyTarget(), one);
        continue;
      }
      QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
      QApplication::sendEvent(keyTarget(), &down);
      QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
      QApplication::sendEvent(keyTarget(), &up);
    }
  }
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(keyTarget(), key, modifiers); }
  void select(std::int64_t row, std::int64_t col) { window->setSelection(Selection{{row, col}, {row, col}}); }

  const Sheet& sheet(std::size_t index = 0) const { return document->book().sheets[index]; }
  std::string input(std::int64_t row, std::int64_t col) const { return sheet().cellAt(row, col).input; }
  // The text painted in a cell of the shown sheet.
  QString painted(std::int64_t row, std::int64_t col) {
    grid->repaint();
    const GridRect rect = grid->geometry().cellRect(row, col, grid->viewportRect());
    const Sheet* shown = window->currentSheet();
    const CellPresentation presentation = grid->presentationAt(*shown, row, col, rect.width, rect.height);
    return presentation.text ? presentation.text->text() : QString();
  }
  bool paintsEventually(std::int64_t row, std::int64_t col, const QString& text) {
    return QTest::qWaitFor([&] { return painted(row, col) == text; }, kWindowWaitMs);
  }
  QPoint centreOf(std::int64_t row, std::int64_t col) const {
    const GridRect viewport = grid->viewportRect();
    const GridRect rect = grid->geometry().cellRect(row, col, viewport);
    return QPoint(static_cast<int>(rect.x - viewport.x + rect.width / 2), static_cast<int>(rect.y - viewport.y + rect.height / 2));
  }
  std::string editorText() const { return grid->editor() ? grid->editor()->toPlainText().toStdString() : std::string("<closed>"); }

  std::shared_ptr<TarnellDocument> document;
  SheetWindowController* window = nullptr;
  GridView* grid = nullptr;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previousAlerts_;
  ValidationJudge previousJudge_;
};

TEST_F(CellEditing, TypingAndReturnStoreCalculateAndPaint) {
  select(0, 0);
  type(QStringLiteral("12"));
  ASSERT_NE(grid->editor(), nullptr);
  EXPECT_EQ(grid->draftText(), "12");
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("12"));  // the bar shows what is typed
  EXPECT_TRUE(grid->editorHost()->geometry().contains(centreOf(0, 0)));
  press(Qt::Key_Return);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(input(0, 0), "12");
  EXPECT_EQ(grid->selection.head, (Address{1, 0}));
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");

  // 2 in A1, =A1*3 in B1: the recalculated 6 is painted.
  select(0, 0);
  type(QStringLiteral("2"));
  press(Qt::Key_Tab);
  EXPECT_EQ(grid->selection.head, (Address{0, 1}));
  type(QStringLiteral("=A1*3"));
  press(Qt::Key_Return);
  EXPECT_EQ(input(0, 1), "=A1*3");
  EXPECT_TRUE(paintsEventually(0, 1, QStringLiteral("6")));
  EXPECT_TRUE(alerts.empty());
}

TARNELL_HEAVY_TEST_F(CellEditing, AFormulaNestedTooDeeplyFailsOnlyItsOwnCell) {
  // Once such a formula emptied every formula of the workbook until it was cleared.
  select(0, 0);
  type(QStringLiteral("2"));
  press(Qt::Key_Tab);
  type(QStringLiteral("=A1*3"));
  press(Qt::Key_Return);
  ASSERT_TRUE(paintsEventually(0, 1, QStringLiteral("6")));

  const std::string deep = "=" + std::string(200, '(') + "A1" + std::string(200, ')');
  select(0, 2);
  type(QString::fromStdString(deep));
  press(Qt::Key_Return);
  EXPECT_EQ(input(0, 2), deep);
  EXPECT_TRUE(paintsEventually(0, 2, QStringLiteral("#VALUE!")));
  EXPECT_EQ(painted(0, 1), QStringLiteral("6"));
  select(0, 2);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->statusLabel->toolTip() == QStringLiteral("Formula nesting exceeds 128 levels"); }, kWindowWaitMs))
      << window->statusLabel->toolTip().toStdString();

  // The rest of the workbook goes on calculating.
  select(0, 0);
  type(QStringLiteral("5"));
  press(Qt::Key_Return);
  EXPECT_TRUE(paintsEventually(0, 1, QStringLiteral("15")));
  EXPECT_TRUE(alerts.empty());
}

// Typed in, dragged over from top to bottom, copied and pasted with the keys: the block lands
// on itself, not at the cell the drag ended on, and nothing appears below it.
TEST_F(CellEditing, CopyAndPasteOverADraggedSelectionLandsOnItself) {
  QApplication::clipboard()->clear();
  select(0, 0);
  for (const char* entry : {"1", "2", "=A2+1"}) {
    type(QString::fromLatin1(entry));
    press(Qt::Key_Return);
  }
  ASSERT_TRUE(paintsEventually(2, 0, QStringLiteral("3")));
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, centreOf(0, 0));
  QMouseEvent move(QEvent::MouseMove, centreOf(2, 0), grid->mapToGlobal(centreOf(2, 0)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, centreOf(2, 0));
  ASSERT_EQ(grid->selection, (Selection{{0, 0}, {2, 0}}));
  press(Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->text().contains(QLatin1Char('3')); }, kWindowWaitMs));
  const std::size_t steps = document->undoManager().undoCount();
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Paste Cells");
  EXPECT_EQ(input(0, 0), "1");
  EXPECT_EQ(input(1, 0), "2");
  EXPECT_EQ(input(2, 0), "=A2+1");
  EXPECT_EQ(sheet().cells.find(Address{3, 0}), nullptr);
  EXPECT_EQ(sheet().cells.find(Address{4, 0}), nullptr);
  EXPECT_TRUE(paintsEventually(2, 0, QStringLiteral("3")));
  EXPECT_EQ(painted(3, 0), QString());
  EXPECT_EQ(grid->selection.anchor, (Address{0, 0}));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CellEditing, ARefusedCommitKeepsTheEditorWithExactlyWhatWasTyped) {
  select(0, 5);  // F1 is validated: "bad" is rejected and a formula is refused
  type(QStringLiteral("=SUM(1,2"));
  QTextCursor cursor = grid->editor()->textCursor();
  cursor.setPosition(5);
  cursor.setPosition(6, QTextCursor::KeepAnchor);
  grid->editor()->setTextCursor(cursor);
  press(Qt::Key_Return);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kValidatedFormulaMessage);
  ASSERT_NE(grid->editor(), nullptr);
  EXPECT_EQ(editorText(), "=SUM(1,2");
  EXPECT_EQ(grid->editor()->textCursor().selectionStart(), 5);
  EXPECT_EQ(grid->editor()->textCursor().selectionEnd(), 6);
  EXPECT_EQ(grid->selection.head, (Address{0, 5}));
  EXPECT_EQ(input(0, 5), "");

  // Any command that finishes edits first stops too, and Escape then drops the draft.
  window->perform("autoSum:");
  EXPECT_EQ(alerts.size(), 2u);
  EXPECT_EQ(editorText(), "=SUM(1,2");
  press(Qt::Key_Escape);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(input(0, 5), "");

  grid->setFocus();
  type(QStringLiteral("bad"));
  press(Qt::Key_Tab);
  EXPECT_EQ(alerts.back(), validationRejectionMessage(0, 5));
  EXPECT_EQ(editorText(), "bad");
  grid->editor()->selectAll();
  type(QStringLiteral("good"));
  press(Qt::Key_Tab);
  EXPECT_EQ(input(0, 5), "good");
  EXPECT_EQ(grid->selection.head, (Address{0, 6}));
}

TEST_F(CellEditing, EscapeCancelsAndEditingKeepsLiteralTextAndTheCellTextLimit) {
  select(3, 0);
  type(QStringLiteral("abc"));
  press(Qt::Key_Escape);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(input(3, 0), "");
  EXPECT_EQ(grid->selection.head, (Address{3, 0}));

  // A double click opens the stored input; Return with nothing changed adds no undo step.
  ASSERT_TRUE(window->commitCellInput("=D1+D2", Address{3, 2}, std::nullopt, std::nullopt));
  const std::size_t steps = document->undoManager().undoCount();
  QMouseEvent twice(QEvent::MouseButtonDblClick, centreOf(3, 2), grid->mapToGlobal(centreOf(3, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &twice);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, centreOf(3, 2));
  EXPECT_EQ(editorText(), "=D1+D2");
  EXPECT_EQ(*grid->editingAddress(), (Address{3, 2}));
  press(Qt::Key_Return);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(input(3, 2), "=D1+D2");

  // F2 opens the stored input; a literal text shows without its apostrophe and keeps it.
  ASSERT_TRUE(window->commitCellInput("'0123", Address{3, 0}, std::nullopt, std::nullopt));
  select(3, 0);
  press(Qt::Key_F2);
  EXPECT_EQ(editorText(), "0123");
  EXPECT_EQ(grid->draftText(), "'0123");
  type(QStringLiteral("4"));
  press(Qt::Key_Return);
  EXPECT_EQ(input(3, 0), "'01234");

  // A paste that would pass the cell's 32,767 characters is refused with a sentence; the text stays.
  select(3, 1);
  type(QStringLiteral("xy"));
  QApplication::clipboard()->setText(QString(static_cast<int>(kMaxCellTextUnits - 1), QLatin1Char('z')));
  grid->editor()->paste();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), kPasteTooLongMessage);
  EXPECT_EQ(editorText(), "xy");
  QApplication::clipboard()->setText(QStringLiteral("\u00E9\U0001F600"));
  grid->editor()->paste();
  EXPECT_EQ(editorText(), "xy\u00E9\U0001F600");
  press(Qt::Key_Escape);
}

TEST_F(CellEditing, KeysMoveJumpExtendAndClear) {
  select(0, 3);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Selection expected;
  } steps[] = {
      {Qt::Key_Down, Qt::ControlModifier, {{4, 3}, {4, 3}}},  // the end of D1:D5
      {Qt::Key_Down, Qt::ControlModifier, {{9999, 3}, {9999, 3}}},
      {Qt::Key_Up, Qt::ControlModifier, {{4, 3}, {4, 3}}},
      {Qt::Key_Up, Qt::ShiftModifier, {{4, 3}, {3, 3}}},
      {Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier, {{4, 3}, {0, 3}}},
      // A move without Shift starts from the active cell, D5, not from the far corner D1.
      {Qt::Key_Home, Qt::NoModifier, {{4, 0}, {4, 0}}},
      {Qt::Key_Right, Qt::NoModifier, {{4, 1}, {4, 1}}},
      {Qt::Key_End, Qt::NoModifier, {{4, 3}, {4, 3}}},
      {Qt::Key_Home, Qt::ControlModifier, {{0, 0}, {0, 0}}},
      {Qt::Key_PageDown, Qt::NoModifier, {{0, 0}, {0, 0}}},  // checked below: a page further down
  };
  for (const auto& step : steps) {
    press(step.key, step.modifiers);
    if (step.key == Qt::Key_PageDown) {
      EXPECT_GT(grid->selection.head.row, 5);
      continue;
    }
    EXPECT_EQ(grid->selection, step.expected) << QTest::toString(QKeySequence(step.key | step.modifiers));
    EXPECT_EQ(window->selection, grid->selection);
  }
  select(1, 3);
  press(Qt::Key_Tab);
  EXPECT_EQ(grid->selection.head, (Address{1, 4}));
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(grid->selection.head, (Address{1, 3}));
  press(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(grid->selection.head, (Address{0, 3}));
  EXPECT_EQ(window->addressField->text(), QStringLiteral("D1"));

  // Delete clears the selected cells' contents as one undoable step.
  window->setSelection(Selection{{0, 3}, {1, 3}});
  press(Qt::Key_Delete);
  EXPECT_EQ(input(0, 3), "");
  EXPECT_EQ(input(1, 3), "");
  EXPECT_EQ(input(2, 3), "3");
  EXPECT_EQ(document->undoManager().undoActionName(), "Clear Contents");
}

TEST_F(CellEditing, TheFormulaBarEditsTheSameDraftAndKeepsItAcrossASheetSwitch) {
  select(2, 0);
  QTest::keyClicks(window->formulaField, QStringLiteral("=2+3"));
  ASSERT_TRUE(window->formulaDraft.has_value());
  EXPECT_EQ(*window->formulaDraftAddress, (Address{2, 0}));
  // Clicking the other sheet while the formula is typed keeps it for A3 of the first sheet.
  window->showSheet("OTHER");
  EXPECT_EQ(window->sheetID, "OTHER");
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=2+3"));
  QTest::keyClick(window->formulaField, Qt::Key_Return);
  EXPECT_FALSE(window->formulaDraft.has_value());
  EXPECT_EQ(window->sheetID, sheet(0).id);
  EXPECT_EQ(input(2, 0), "=2+3");
  EXPECT_EQ(sheet(1).cellAt(0, 0).input, "10");
  EXPECT_TRUE(paintsEventually(2, 0, QStringLiteral("5")));

  // A text that a file held, longer than a cell takes in an edit and than a line edit keeps by
  // default (both 32,767 characters), shows whole in the bar. An edit made there that leaves it
  // that long is refused with the cell limit's sentence and the cell keeps all of it; one that
  // brings it to the limit is stored whole.
  const std::string longText = std::string(40'000, 'a') + "end";
  Workbook held = document->book();
  held.sheets[0].setCell(5, 0, editingTestCell(longText));
  document->replaceBook(held);
  window->refreshContent();
  select(5, 0);
  EXPECT_EQ(window->formulaField->text().size(), static_cast<qsizetype>(longText.size()));
  window->formulaField->setFocus();
  window->formulaField->end(false);
  QTest::keyClicks(window->formulaField, QStringLiteral("!"));
  const std::size_t alertsBefore = alerts.size();
  QTest::keyClick(window->formulaField, Qt::Key_Return);
  ASSERT_EQ(alerts.size(), alertsBefore + 1);
  EXPECT_EQ(alerts.back(), kCellTextLimitMessage);
  alerts.pop_back();  // the one alert this part expects
  EXPECT_TRUE(input(5, 0) == longText);
  select(5, 0);
  window->formulaField->setFocus();
  window->formulaField->setSelection(static_cast<int>(kMaxCellTextUnits), static_cast<int>(longText.size()));
  QTest::keyClick(window->formulaField, Qt::Key_Delete);
  QTest::keyClick(window->formulaField, Qt::Key_Return);
  EXPECT_TRUE(input(5, 0) == longText.substr(0, kMaxCellTextUnits)) << input(5, 0).size();

  // The in-cell editor's formula moves into the bar on a sheet switch; a pick there is
  // written with the sheet's name.
  select(3, 0);
  type(QStringLiteral("=SUM("));
  window->showSheet("OTHER");
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=SUM("));
  EXPECT_EQ(*window->formulaDraftAddress, (Address{3, 0}));
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, centreOf(0, 0));
  QMouseEvent move(QEvent::MouseMove, centreOf(1, 0), grid->mapToGlobal(centreOf(1, 0)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, centreOf(1, 0));
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=SUM('Other'!A1:A2"));
  QTest::keyClicks(window->formulaField, QStringLiteral(")"));
  QTest::keyClick(window->formulaField, Qt::Key_Tab);
  EXPECT_EQ(input(3, 0), "=SUM('Other'!A1:A2)");
  EXPECT_EQ(grid->selection.head, (Address{3, 1}));
  EXPECT_TRUE(paintsEventually(3, 0, QStringLiteral("30")));

  // Escape in the bar drops the draft and shows the stored input again.
  select(3, 0);
  QTest::keyClicks(window->formulaField, QStringLiteral("9"));
  QTest::keyClick(window->formulaField, Qt::Key_Escape);
  EXPECT_FALSE(window->formulaDraft.has_value());
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=SUM('Other'!A1:A2)"));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CellEditing, AFormulaLackingItsClosingParenthesesIsStoredClosed) {
  // Typed in the cell: the cell holds the closed formula, the bar shows it, the grid its sum.
  select(9, 0);
  type(QStringLiteral("=SUM(D1:D3"));
  press(Qt::Key_Return);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(input(9, 0), "=SUM(D1:D3)");
  EXPECT_TRUE(paintsEventually(9, 0, QStringLiteral("6")));
  select(9, 0);
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=SUM(D1:D3)"));

  // Typed in the bar, two are missing.
  select(10, 0);
  QTest::keyClicks(window->formulaField, QStringLiteral("=IF(D1>0,SUM(D1:D3"));
  QTest::keyClick(window->formulaField, Qt::Key_Return);
  EXPECT_EQ(input(10, 0), "=IF(D1>0,SUM(D1:D3))");
  EXPECT_TRUE(paintsEventually(10, 0, QStringLiteral("6")));
  select(10, 0);
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=IF(D1>0,SUM(D1:D3))"));

  // One undo step takes the whole entry back.
  window->perform("undo:");
  EXPECT_EQ(input(10, 0), "");

  // What closing parentheses do not make a formula is stored as typed.
  select(11, 0);
  type(QStringLiteral("=1+("));
  press(Qt::Key_Return);
  EXPECT_EQ(input(11, 0), "=1+(");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CellEditing, TypingInTheBarWhileARefusedEditorIsOpenStartsNoDraft) {
  select(0, 5);
  type(QStringLiteral("bad"));
  // The field's change would begin a draft, but the open editor cannot be committed.
  QTest::keyClicks(window->formulaField, QStringLiteral("7"));
  EXPECT_FALSE(window->formulaDraft.has_value());
  ASSERT_NE(grid->editor(), nullptr);
  EXPECT_EQ(editorText(), "bad");
  EXPECT_EQ(alerts.size(), 1u);
  press(Qt::Key_Escape);
  // No address-less draft is left to be committed over another cell, and the field shows the
  // stored input again.
  select(6, 6);
  EXPECT_TRUE(window->commitFormulaDraft());
  EXPECT_EQ(input(6, 6), "");
  EXPECT_EQ(input(0, 5), "");
  EXPECT_EQ(window->formulaField->text(), QString());
}

TEST_F(CellEditing, TheAddressFieldGoesToCellsRangesAndNames) {
  const auto go = [&](const QString& text) {
    window->addressField->setText(text);
    QTest::keyClick(window->addressField, Qt::Key_Return);
  };
  go(QStringLiteral("C25"));
  EXPECT_EQ(grid->selection, (Selection{{24, 2}, {24, 2}}));
  go(QStringLiteral("b2:d4"));
  EXPECT_EQ(grid->selection, (Selection{{1, 1}, {3, 3}}));
  EXPECT_EQ(window->addressField->text(), QStringLiteral("B2:D4"));
  go(QStringLiteral("Block"));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(grid->selection, (Selection{{1, 3}, {3, 3}}));
  go(QStringLiteral("Other!A2"));
  EXPECT_EQ(window->sheetID, "OTHER");
  EXPECT_EQ(grid->selection.head, (Address{1, 0}));
  go(QStringLiteral("Nowhere"));
  EXPECT_EQ(alerts.back(), "\u201CNowhere\u201D is not a supported address or defined range.");
}

TEST_F(CellEditing, PointingAndCompletionWriteIntoTheOpenEditor) {
  // Dragging over D1:D3 writes the range and outlines it; Return paints the sum.
  select(6, 0);
  type(QStringLiteral("=SUM("));
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, centreOf(0, 3));
  QMouseEvent move(QEvent::MouseMove, centreOf(2, 3), grid->mapToGlobal(centreOf(2, 3)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, centreOf(2, 3));
  ASSERT_NE(grid->editor(), nullptr);
  EXPECT_EQ(editorText(), "=SUM(D1:D3");
  EXPECT_FALSE(grid->editor()->extraSelections().isEmpty());  // the reference in its colour
  type(QStringLiteral(")"));
  press(Qt::Key_Return);
  EXPECT_EQ(input(6, 0), "=SUM(D1:D3)");
  EXPECT_TRUE(paintsEventually(6, 0, QStringLiteral("6")));

  // Arrows point from the edited cell where a reference may go; positions count UTF-16 units,
  // so text with an emoji before the reference is not cut.
  select(6, 4);
  type(QStringLiteral("=\"\u00E9\U0001F600\"&"));
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  press(Qt::Key_Left);
  EXPECT_EQ(editorText(), "=\"\u00E9\U0001F600\"&D5");
  type(QStringLiteral("&1"));
  press(Qt::Key_Left);  // no longer pointing: the caret moves
  EXPECT_EQ(editorText(), "=\"\u00E9\U0001F600\"&D5&1");
  press(Qt::Key_Escape);

  // "=SU" offers the catalog's names; Tab takes the chosen one.
  select(7, 0);
  type(QStringLiteral("=SUMIF"));
  ASSERT_TRUE(window->completionList->isVisible());
  const std::vector<std::string> names = window->completionList->names();
  EXPECT_NE(std::find(names.begin(), names.end(), "SUMIFS("), names.end());
  press(Qt::Key_Tab);
  EXPECT_EQ(editorText(), "=SUMIF(");
  EXPECT_NE(grid->editor(), nullptr);
  EXPECT_TRUE(window->statusLabel->text().startsWith(QStringLiteral("SUMIF(")));
  press(Qt::Key_Escape);

  // Inside an unfinished text a word is no function name: nothing is offered, and Tab ends the
  // edit without turning the text into a call.
  select(8, 0);
  type(QStringLiteral("=\"day"));
  EXPECT_FALSE(window->completionList->isVisible());
  press(Qt::Key_Tab);
  EXPECT_EQ(editorText().find("DAYS"), std::string::npos) << editorText();
  EXPECT_EQ(input(8, 0).find("DAYS"), std::string::npos) << input(8, 0);
  if (grid->editor()) press(Qt::Key_Escape);
  alerts.clear();
}

// Amounts, percentages, dates and times typed in B1:B6 are numbers: SUM and COUNT over them are
// painted as such, and each cell paints the form it was typed in.
TEST_F(CellEditing, TypedAmountsPercentagesDatesAndTimesAreNumbersOnThePaintedGrid) {
  setEntryLocale("en_US");
  const char* const entries[] = {"1,234.50", "12%", "$12.50", "2024-03-05", "3/5/2024", "3:45 PM"};
  for (int row = 0; row < 6; ++row) {
    select(row, 1);
    type(QString::fromUtf8(entries[row]));
    press(Qt::Key_Return);
    EXPECT_EQ(grid->editor(), nullptr) << entries[row];
  }
  select(6, 1);
  type(QStringLiteral("=SUM(B1:B6)"));
  press(Qt::Key_Return);
  type(QStringLiteral("=COUNT(B1:B6)"));
  press(Qt::Key_Return);
  // 1234.5 + 0.12 + 12.5 + 45356 + 45356 + 0.65625, shown in the format of B1, the first cell
  // the SUM reads.
  EXPECT_TRUE(paintsEventually(6, 1, QStringLiteral("91,959.78"))) << painted(6, 1).toStdString();
  EXPECT_EQ(document->engine().cellValue(sheet().id, Address{6, 1}), Value::number(91959.77625));
  EXPECT_TRUE(paintsEventually(7, 1, QStringLiteral("6"))) << painted(7, 1).toStdString();
  const char* const shown[] = {"1,234.50", "12%", "$12.50", "2024-03-05", "3/5/2024", "3:45 PM"};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(painted(row, 1).toStdString(), shown[row]);
  EXPECT_TRUE(alerts.empty());
}

// Dates typed in the editor with the month's name, or as day and month without a year, are
// numbers (COUNT counts them) painted as they were typed.
TEST_F(CellEditing, DatesTypedWithTheMonthsNameAreNumbersPaintedAsTyped) {
  setEntryLocale("en_US");
  const local_calendar::FixedClockScope today(1'561'982'400'000);  // 1 July 2019, 12:00 UTC
  const char* const entries[] = {"Mar 15, 2026", "March 15, 2026", "15 Mar 2026", "15-Mar-2026", "15-Mar", "3/15"};
  const int count = static_cast<int>(std::size(entries));
  for (int row = 0; row < count; ++row) {
    select(row, 2);
    type(QString::fromUtf8(entries[row]));
    press(Qt::Key_Return);
    EXPECT_EQ(grid->editor(), nullptr) << entries[row];
  }
  select(count, 2);
  type(QStringLiteral("=COUNT(C1:C6)"));
  press(Qt::Key_Return);
  EXPECT_TRUE(paintsEventually(count, 2, QStringLiteral("6"))) << painted(count, 2).toStdString();
  // The first four hold 15 March 2026, the others 15 March of today's year.
  const std::int64_t thisYear = typed_number::days_from_civil(2019, 3, 15) - typed_number::days_from_civil(1899, 12, 30);
  for (int row = 0; row < count; ++row) {
    EXPECT_EQ(painted(row, 2).toStdString(), entries[row]);
    EXPECT_EQ(input(row, 2), row < 4 ? "46096" : std::to_string(thisYear)) << entries[row];
  }
  EXPECT_TRUE(alerts.empty());
}

// A formula typed into a General cell, in the cell or in the formula bar, is painted in the
// format it implies: date arithmetic and DATE as dates, a currency times a number as that
// currency. A cell formatted first keeps its own, a later change of what the formula reads
// leaves the format as it is, and undo gives back the General cell. The saved file carries the
// formats, and LibreOffice shows the cells as the window painted them.
TARNELL_HEAVY_TEST_F(CellEditing, ATypedFormulaIsPaintedInTheFormatItImplies) {
  setEntryLocale("en_US");
  const auto enter = [this](std::int64_t row, std::int64_t col, const char* text) {
    select(row, col);
    type(QString::fromUtf8(text));
    press(Qt::Key_Return);
  };
  enter(1, 6, "3/5/2024");  // G2, a date
  enter(1, 7, "$1,250.00");  // H2, a currency
  enter(1, 8, "=G2+30");
  enter(2, 8, "=DATE(2026,12,17)");
  enter(3, 8, "=H2*2");
  select(4, 8);
  QTest::keyClicks(window->formulaField, QStringLiteral("=H2/4"));
  QTest::keyClick(window->formulaField, Qt::Key_Return);
  window->grid->setFocus();
  EXPECT_TRUE(paintsEventually(1, 8, QStringLiteral("4/4/2024"))) << painted(1, 8).toStdString();
  EXPECT_TRUE(paintsEventually(2, 8, QStringLiteral("12/17/2026"))) << painted(2, 8).toStdString();
  EXPECT_TRUE(paintsEventually(3, 8, QStringLiteral("$2,500.00"))) << painted(3, 8).toStdString();
  EXPECT_TRUE(paintsEventually(4, 8, QStringLiteral("$312.50"))) << painted(4, 8).toStdString();

  // J2 shown as a number first keeps that format.
  select(1, 9);
  window->perform("formatChanged:", 1);
  enter(1, 9, "=G2+30");
  EXPECT_TRUE(paintsEventually(1, 9, QStringLiteral("45,386.00"))) << painted(1, 9).toStdString();

  // A number typed over the date the formulas read: their cells keep their formats.
  enter(1, 6, "100");
  EXPECT_TRUE(paintsEventually(1, 8, QStringLiteral("5/9/1900"))) << painted(1, 8).toStdString();
  EXPECT_TRUE(paintsEventually(1, 9, QStringLiteral("130.00"))) << painted(1, 9).toStdString();

  // Undo takes the formula and its format away together: a number typed there is plain.
  enter(5, 8, "=DATE(2026,12,17)");
  EXPECT_TRUE(paintsEventually(5, 8, QStringLiteral("12/17/2026"))) << painted(5, 8).toStdString();
  window->perform("undoAction:");
  EXPECT_EQ(input(5, 8), "");
  EXPECT_EQ(sheet().cellAt(5, 8).style().format, "general");
  enter(5, 8, "5");
  EXPECT_TRUE(paintsEventually(5, 8, QStringLiteral("5"))) << painted(5, 8).toStdString();
  EXPECT_TRUE(alerts.empty());

  const std::filesystem::path folder = std::filesystem::path(settingsFile().toStdString()).parent_path();
  const std::filesystem::path file = folder / "implied.xlsx";
  const Outcome<Workbook> reopened = savedAndReopened(*document, file);
  ASSERT_TRUE(reopened) << reopened.error().message;
  const std::vector<std::pair<Address, std::string>> codes = {
      {{1, 8}, "m/d/yyyy"}, {{2, 8}, "m/d/yyyy"}, {{3, 8}, "$#,##0.00"}, {{4, 8}, "$#,##0.00"}};
  for (const auto& [at, code] : codes)
    EXPECT_EQ(reopened->sheets[0].cellAt(at.row, at.col).style().numberCode.value_or("General"), code) << cellKey(at);
  if (!testlibreoffice::libreOfficeInstalled()) return;
  // LibreOffice's text of each cell as it shows it.
  ASSERT_TRUE(testlibreoffice::recalculatedConversions(
      {file}, folder, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false"));
  std::ifstream read(folder / "recalculated" / "0.csv", std::ios::binary);
  const testlibreoffice::SheetRows rows =
      testcsv::csvRows(std::string((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>()));
  const std::vector<std::pair<Address, std::string>> shown = {
      {{1, 8}, "5/9/1900"}, {{2, 8}, "12/17/2026"}, {{3, 8}, "$2,500.00"}, {{4, 8}, "$312.50"}, {{1, 9}, "130.00"}};
  for (const auto& [at, text] : shown)
    EXPECT_EQ(testlibreoffice::sheetField(rows, static_cast<std::size_t>(at.row), static_cast<std::size_t>(at.col)), text)
        << cellKey(at);
}

// Digits typed into a cell formatted as text stay that text: painted as typed, at the left,
// counted by nothing; the same digits in a General cell are a number at the right.
TEST_F(CellEditing, DigitsTypedIntoATextCellArePaintedAsTypedAtTheLeft) {
  setEntryLocale("en_US");
  // H21 is formatted as text.
  Workbook book = document->book();
  Cell textCell;
  CellStyle textStyle;
  textStyle.numberCode = "@";
  textCell.setStyle(textStyle);
  book.sheets[0].setCell(20, 7, std::move(textCell));
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Format Cells"));
  select(20, 7);
  type(QStringLiteral("00123"));
  press(Qt::Key_Return);
  select(20, 8);
  type(QStringLiteral("00123"));
  press(Qt::Key_Return);
  select(21, 7);
  type(QStringLiteral("=COUNT(H21:I21)"));
  press(Qt::Key_Return);
  EXPECT_TRUE(paintsEventually(21, 7, QStringLiteral("1"))) << painted(21, 7).toStdString();
  EXPECT_EQ(painted(20, 7).toStdString(), "00123");
  EXPECT_EQ(painted(20, 8).toStdString(), "123");
  const auto textLeft = [&](std::int64_t row, std::int64_t col) {
    const GridRect rect = grid->geometry().cellRect(row, col, grid->viewportRect());
    const CellPresentation shown = grid->presentationAt(*window->currentSheet(), row, col, rect.width, rect.height);
    return shown.textRect.left() + shown.text->lineAt(0).naturalTextRect().left();
  };
  EXPECT_LT(textLeft(20, 7), textLeft(20, 8));
  select(20, 7);
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("00123"));
  EXPECT_TRUE(alerts.empty());
}

// A date cell opens in the editor as a date (not its serial), and a day changed there stays a
// date in the cell's own format.
TEST_F(CellEditing, DoubleClickingADateCellEditsItAsADate) {
  setEntryLocale("en_US");
  select(9, 1);
  type(QStringLiteral("2024-03-05"));
  press(Qt::Key_Return);
  select(9, 1);
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("3/5/2024"));
  grid->setFocus();
  const QPoint at = centreOf(9, 1);
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, at);
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, grid->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(grid, &twice);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_NE(grid->editor(), nullptr);
  EXPECT_EQ(editorText(), "3/5/2024");
  // The caret goes after "3/", the day is replaced by 19.
  QTextCursor caret = grid->editor()->textCursor();
  caret.setPosition(2);
  caret.setPosition(3, QTextCursor::KeepAnchor);
  grid->editor()->setTextCursor(caret);
  type(QStringLiteral("19"));
  EXPECT_EQ(editorText(), "3/19/2024");
  press(Qt::Key_Return);
  EXPECT_EQ(input(9, 1), "45370");
  EXPECT_EQ(sheet().cellAt(9, 1).style().numberCode.value_or(""), "yyyy-mm-dd");
  EXPECT_TRUE(paintsEventually(9, 1, QStringLiteral("2024-03-19"))) << painted(9, 1).toStdString();
  EXPECT_TRUE(alerts.empty());
}

// Ctrl+Shift+Return, the key other spreadsheets enter an array formula with, enters the cell or
// the formula bar's draft as Return does, instead of leaving a line break at the formula's end;
// line breaks typed with Ctrl+Return lay a formula out and stay in it. Saved, the workbook
// holds them as characters, and LibreOffice and Gnumeric show what the window painted.
TEST_F(CellEditing, ControlShiftReturnEntersAndTypedLineBreaksSaveAsCharacters) {
  const Qt::KeyboardModifiers arrayEntry = Qt::ControlModifier | Qt::ShiftModifier;
  // In the cell: the formula is entered, spills, and the active cell moves down.
  select(0, 0);
  type(QStringLiteral("=ROW(D1:D3)*3"));
  press(Qt::Key_Return, arrayEntry);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(input(0, 0), "=ROW(D1:D3)*3");
  EXPECT_EQ(grid->selection.head, (Address{1, 0}));

  // A long formula laid out over two lines keeps its line break; one left at its end goes.
  select(0, 1);
  type(QStringLiteral("=SUM(D1:D3)"));
  press(Qt::Key_Return, Qt::ControlModifier);
  type(QStringLiteral("*2"));
  press(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_NE(grid->editor(), nullptr);
  press(Qt::Key_Return);
  EXPECT_EQ(input(0, 1), "=SUM(D1:D3)\n*2");

  // In the formula bar, the draft is entered (and closed, as Return closes it).
  select(0, 2);
  QTest::keyClicks(window->formulaField, QStringLiteral("=SUM(D1:D3"));
  QTest::keyClick(window->formulaField, Qt::Key_Return, arrayEntry);
  EXPECT_FALSE(window->formulaDraft.has_value());
  EXPECT_EQ(input(0, 2), "=SUM(D1:D3)");

  const std::vector<std::pair<Address, QString>> shown = {
      {{0, 0}, "3"}, {{1, 0}, "6"}, {{2, 0}, "9"}, {{0, 1}, "12"}, {{0, 2}, "6"}};
  for (const auto& [at, text] : shown) EXPECT_TRUE(paintsEventually(at.row, at.col, text)) << cellKey(at);
  EXPECT_TRUE(alerts.empty()) << alerts.front();

  // Saved as the window saves: the line break is a character of the formula.
  const std::filesystem::path folder = std::filesystem::path(settingsFile().toStdString()).parent_path();
  const std::filesystem::path file = folder / "entered.xlsx";
  const Outcome<Workbook> reopened = savedAndReopened(*document, file);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 0).input, "=ROW(D1:D3)*3");
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 1).input, "=SUM(D1:D3)\n*2");

  if (testlibreoffice::libreOfficeInstalled()) {
    const std::string name = document->book().sheets[0].name;
    const auto sheets = testlibreoffice::recalculatedSheets(file, folder, {name});
    ASSERT_EQ(sheets.count(name), 1u);
    for (const auto& [at, text] : shown)
      EXPECT_EQ(testlibreoffice::sheetField(sheets.at(name), static_cast<std::size_t>(at.row),
                                            static_cast<std::size_t>(at.col)),
                text.toStdString())
          << cellKey(at);
  }
  if (testgnumeric::gnumericInstalled()) {
    const testgnumeric::GnumericReading read = testgnumeric::gnumericReading(file, folder);
    ASSERT_TRUE(read.converted) << read.messages;
    // It reads the three formulas (each reads D1:D3) without a complaint.
    EXPECT_EQ(read.messages.find("D1:D3"), std::string::npos) << read.messages;
    for (const auto& [at, text] : shown)
      EXPECT_EQ(testgnumeric::gnumericField(read, static_cast<std::size_t>(at.row), static_cast<std::size_t>(at.col)),
                text.toStdString())
          << cellKey(at);
  }
}

// The selection keeps where the person started (its anchor, the active cell) apart from the
// corner that moves: typing, the formula bar and the keys that collapse the selection follow
// the anchor, wherever the far corner lies and whether or not it is on screen.
class ActiveCell : public CellEditing {
 protected:
  void click(std::int64_t row, std::int64_t col, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(grid, Qt::LeftButton, modifiers, centreOf(row, col));
  }
  void drag(Address from, Address to) {
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, centreOf(from.row, from.col));
    QMouseEvent move(QEvent::MouseMove, centreOf(to.row, to.col), grid->mapToGlobal(centreOf(to.row, to.col)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, centreOf(to.row, to.col));
  }
  // Typed into the active cell and entered with Return, as a person does.
  void enter(const QString& text) {
    type(text);
    ASSERT_NE(grid->editor(), nullptr) << text.toStdString();
    press(Qt::Key_Return);
    ASSERT_EQ(grid->editor(), nullptr) << text.toStdString();
  }
};

// Click A1, paste a block of 17 rows and 15 columns whose last cell totals the first column,
// type 777 and Return: 777 goes to A1, where the block starts, and the total far off screen
// keeps its formula and shows the new sum.
TEST_F(ActiveCell, TypingAfterAPasteGoesToTheTopLeftOfThePastedBlock) {
  QStringList lines;
  for (int row = 0; row < 17; ++row) {
    QStringList fields;
    for (int col = 0; col < 15; ++col)
      fields << (row == 16 && col == 14 ? QStringLiteral("=SUM(A1:A16)") : QString::number(row * 100 + col + 1));
    lines << fields.join(QLatin1Char('\t'));
  }
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
  click(0, 0);
  press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return input(16, 14) == "=SUM(A1:A16)"; }, kWindowWaitMs));
  ASSERT_TRUE(paintsEventually(16, 14, QStringLiteral("12016")));
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {16, 14}}));
  EXPECT_EQ(window->activeCell, (Address{0, 0}));
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("1"));
  EXPECT_EQ(window->addressField->text(), QStringLiteral("A1:O17"));

  enter(QStringLiteral("777"));
  EXPECT_EQ(input(0, 0), "777");
  EXPECT_EQ(input(16, 14), "=SUM(A1:A16)");
  // Return went on from A1 inside the pasted block, which stays selected.
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {16, 14}, Address{1, 0}}));
  EXPECT_TRUE(paintsEventually(0, 0, QStringLiteral("777")));
  EXPECT_TRUE(paintsEventually(16, 14, QStringLiteral("12792")));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// Select All selects from A1 to the corner of the used cells and leaves the active cell where
// the person was; beyond the used cells the selection reaches it.
TEST_F(ActiveCell, SelectAllLeavesTheActiveCellWhereThePersonWas) {
  click(2, 2);  // C3, inside A1:D5, the used cells
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(grid->selection.bounds(), (MergeRange{{0, 0}, {4, 3}}));
  EXPECT_EQ(window->activeCell, (Address{2, 2}));
  EXPECT_NE(window->statusLabel->text().indexOf(QStringLiteral("20 cells selected")), -1)
      << window->statusLabel->text().toStdString();
  enter(QStringLiteral("=D5*2"));
  EXPECT_EQ(input(2, 2), "=D5*2");
  EXPECT_EQ(input(4, 3), "5");
  EXPECT_TRUE(paintsEventually(2, 2, QStringLiteral("10")));

  click(8, 5);  // F9, past the used cells
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(grid->selection.bounds(), (MergeRange{{0, 0}, {8, 5}}));
  EXPECT_EQ(window->activeCell, (Address{8, 5}));
  enter(QStringLiteral("7"));
  EXPECT_EQ(input(8, 5), "7");
  EXPECT_EQ(input(0, 0), "");
  EXPECT_TRUE(paintsEventually(8, 5, QStringLiteral("7")));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// A drag from C9 up to A8, Shift with the arrows and Shift+click move the far corner only: the
// formula bar shows the cell the person started on, typing goes there, and a move without
// Shift goes on from it.
TEST_F(ActiveCell, DragsAndShiftExtensionsMoveOnlyTheFarCorner) {
  ASSERT_TRUE(window->commitCellInput("c9", Address{8, 2}, std::nullopt, std::nullopt));
  ASSERT_TRUE(window->commitCellInput("a8", Address{7, 0}, std::nullopt, std::nullopt));
  ASSERT_TRUE(window->commitCellInput("b2", Address{1, 1}, std::nullopt, std::nullopt));
  drag({8, 2}, {7, 0});
  EXPECT_EQ(grid->selection, (Selection{{8, 2}, {7, 0}}));
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("c9"));
  EXPECT_EQ(window->addressField->text(), QStringLiteral("A8:C9"));
  enter(QStringLiteral("=D2*10"));
  EXPECT_EQ(input(8, 2), "=D2*10");
  EXPECT_EQ(input(7, 0), "a8");
  // C9 is the block's last cell going down its columns: Return goes on to its first, A8.
  EXPECT_EQ(grid->selection, (Selection{{8, 2}, {7, 0}, Address{7, 0}}));
  EXPECT_TRUE(paintsEventually(8, 2, QStringLiteral("20")));

  click(1, 1);
  for (int i = 0; i < 3; ++i) press(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid->selection, (Selection{{1, 1}, {4, 1}}));
  EXPECT_EQ(window->activeCell, (Address{1, 1}));
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("b2"));
  press(Qt::Key_Down);
  EXPECT_EQ(grid->selection, (Selection{{2, 1}, {2, 1}}));

  // Control+Shift+Down runs the far corner to the end of D1:D5; Control+Down alone then jumps
  // from the active cell.
  click(0, 3);
  press(Qt::Key_Down, Qt::ShiftModifier);
  press(Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(grid->selection, (Selection{{0, 3}, {4, 3}}));
  press(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(grid->selection, (Selection{{0, 3}, {4, 4}}));
  press(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(grid->selection, (Selection{{4, 3}, {4, 3}}));

  click(1, 1);
  click(4, 3, Qt::ShiftModifier);
  EXPECT_EQ(grid->selection, (Selection{{1, 1}, {4, 3}}));
  enter(QStringLiteral("q"));
  EXPECT_EQ(input(1, 1), "q");
  EXPECT_EQ(input(4, 3), "5");
  EXPECT_TRUE(paintsEventually(1, 1, QStringLiteral("q")));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The status line's note on a cell is the active cell's, however far Shift took the far corner.
TEST_F(ActiveCell, TheStatusLineExplainsTheActiveCell) {
  click(0, 0);
  enter(QString::fromStdString("=" + std::string(129, '(') + "1" + std::string(129, ')')));
  click(0, 0);
  const QString refused = QStringLiteral("Formula nesting exceeds 128 levels");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusLabel->toolTip() == refused; }, kWindowWaitMs))
      << window->statusLabel->toolTip().toStdString();
  press(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {0, 1}}));
  EXPECT_EQ(window->statusLabel->toolTip(), refused);
  press(Qt::Key_Right);
  EXPECT_EQ(grid->selection, (Selection{{0, 1}, {0, 1}}));
  EXPECT_NE(window->statusLabel->toolTip(), refused);
}

// A range typed into the address field makes its top-left cell the active cell.
TEST_F(ActiveCell, ARangeTypedInTheAddressFieldTypesIntoItsFirstCell) {
  window->addressField->setText(QStringLiteral("B2:D5"));
  QTest::keyClick(window->addressField, Qt::Key_Return);
  EXPECT_EQ(grid->selection, (Selection{{1, 1}, {4, 3}}));
  EXPECT_EQ(window->activeCell, (Address{1, 1}));
  grid->setFocus();
  enter(QStringLiteral("=D3+D4"));
  EXPECT_EQ(input(1, 1), "=D3+D4");
  EXPECT_EQ(input(4, 3), "5");
  EXPECT_TRUE(paintsEventually(1, 1, QStringLiteral("7")));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// Return and Tab as a person typing all day meets them: a row typed with Tabs ends with Return
// at the start of the next row, and a selected range is filled without losing it.
class EntryKeys : public ActiveCell {
 protected:
  Address active() const { return window->activeCell; }
  void typeRow(const QStringList& fields) {
    for (int i = 0; i < fields.size(); ++i) {
      type(fields[i]);
      press(i + 1 < fields.size() ? Qt::Key_Tab : Qt::Key_Return);
      ASSERT_EQ(grid->editor(), nullptr) << fields[i].toStdString();
    }
  }
};

// Typed from B2: "Customer Tab Invoice no. Tab Status Return", then two more rows. Every value
// lands in its cell, each Return starts the next row under B, and undo takes every entry back.
TEST_F(EntryKeys, ReturnAfterARowTypedWithTabsGoesToWhereTheFirstTabWasPressed) {
  const Sheet before = sheet();
  const std::size_t steps = document->undoManager().undoCount();
  click(1, 1);
  const QStringList rows[] = {{QStringLiteral("Customer"), QStringLiteral("Invoice no."), QStringLiteral("Status")},
                              {QStringLiteral("Acme"), QStringLiteral("1001"), QStringLiteral("paid")},
                              {QStringLiteral("Brill"), QStringLiteral("1002"), QStringLiteral("open")}};
  for (int row = 0; row < 3; ++row) {
    ASSERT_NO_FATAL_FAILURE(typeRow(rows[row]));
    EXPECT_EQ(active(), (Address{row + 2, 1})) << row;
    EXPECT_EQ(grid->selection, (Selection{{row + 2, 1}, {row + 2, 1}}));
    for (int col = 0; col < 3; ++col) EXPECT_EQ(input(row + 1, col + 1), rows[row][col].toStdString());
  }
  EXPECT_TRUE(paintsEventually(2, 2, QStringLiteral("1001")));

  // Tabs that only move start a run as well; Shift+Return goes back up in the run's column.
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  type(QStringLiteral("x"));
  press(Qt::Key_Return);
  EXPECT_EQ(input(4, 3), "x");
  EXPECT_EQ(active(), (Address{5, 1}));
  press(Qt::Key_Tab);
  press(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(active(), (Address{4, 1}));

  // A click, an arrow key, Go To and another sheet forget the column: Return then goes down.
  const auto tabThen = [&](const std::function<void()>& move, Address expected, const char* what) {
    click(9, 1);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    move();
    press(Qt::Key_Return);
    EXPECT_EQ(active(), expected) << what;
  };
  tabThen([&] { click(9, 3); }, Address{10, 3}, "a click on the cell the Tabs reached");
  tabThen([&] { press(Qt::Key_Left); }, Address{10, 2}, "an arrow key");
  tabThen(
      [&] {
        window->addressField->setText(QStringLiteral("D10"));
        QTest::keyClick(window->addressField, Qt::Key_Return);
      },
      Address{10, 3}, "Go To the same cell");
  // Shift+Tab from B1 reaches A1, where the sheet shows again after another one was shown.
  click(0, 1);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(active(), (Address{0, 0}));
  window->showSheet(document->book().sheets[1].id);
  window->showSheet(document->book().sheets[0].id);
  grid->setFocus();
  press(Qt::Key_Return);
  EXPECT_EQ(active(), (Address{1, 0})) << "another sheet and back";

  // Undo takes every entry back, one at a time, to exactly the sheet before.
  const std::size_t entries = document->undoManager().undoCount() - steps;
  EXPECT_EQ(entries, 10u);
  for (std::size_t i = 0; i < entries; ++i) press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_TRUE(sheet() == before);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// With a range selected, Return and Tab (and their Shift forms) move the active cell inside it,
// typed into or not, and the selection stays; hidden rows are passed over, several areas are
// walked in the order they were selected, and inside a selection a run of Tabs is no matter.
TEST_F(EntryKeys, ReturnAndTabWalkThroughASelectedRangeThatStays) {
  setEntryLocale("en_US");
  drag({9, 4}, {11, 4});
  const Selection column{{9, 4}, {11, 4}};
  ASSERT_EQ(grid->selection, column);
  enter(QStringLiteral("5%"));
  EXPECT_EQ(active(), (Address{10, 4}));
  EXPECT_EQ(grid->selection.bounds(), column.bounds());
  EXPECT_EQ(window->addressField->text(), QStringLiteral("E10:E12"));
  enter(QStringLiteral("6%"));
  enter(QStringLiteral("7%"));
  EXPECT_EQ(active(), (Address{9, 4}));  // after the last cell, the first
  EXPECT_EQ(grid->selection.bounds(), column.bounds());
  EXPECT_TRUE(paintsEventually(9, 4, QStringLiteral("5%")));
  EXPECT_TRUE(paintsEventually(11, 4, QStringLiteral("7%")));
  press(Qt::Key_Return);
  EXPECT_EQ(active(), (Address{10, 4}));
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("6%"));
  press(Qt::Key_Return, Qt::ShiftModifier);
  press(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(active(), (Address{11, 4}));
  EXPECT_EQ(grid->selection.bounds(), column.bounds());

  // B2:C4 with row 3 hidden: Tab fills it across each shown row, and on round to B2.
  Workbook hidden = document->book();
  hidden.sheets[0].hiddenRows = std::vector<std::int64_t>{2};
  ASSERT_TRUE(document->commitWorkbookEdit(hidden, "Hide Rows"));
  drag({1, 1}, {3, 2});
  for (const char* text : {"a", "b", "c", "d"}) {
    type(QString::fromLatin1(text));
    press(Qt::Key_Tab);
  }
  EXPECT_EQ(input(1, 1), "a");
  EXPECT_EQ(input(1, 2), "b");
  EXPECT_EQ(input(3, 1), "c");
  EXPECT_EQ(input(3, 2), "d");
  EXPECT_EQ(input(2, 1), "");
  EXPECT_EQ(active(), (Address{1, 1}));
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(active(), (Address{3, 2}));
  EXPECT_EQ(grid->selection.bounds(), (MergeRange{{1, 1}, {3, 2}}));

  // G1 and then G6 with Control: Return goes from G6 to G1 and back, both staying selected.
  click(0, 6);
  click(5, 6, Qt::ControlModifier);
  enter(QStringLiteral("g6"));
  EXPECT_EQ(active(), (Address{0, 6}));
  enter(QStringLiteral("g1"));
  EXPECT_EQ(active(), (Address{5, 6}));
  EXPECT_EQ(input(0, 6), "g1");
  EXPECT_EQ(input(5, 6), "g6");
  EXPECT_EQ(grid->additionalSelections.size(), 1u);
  EXPECT_TRUE(grid->isCellSelected(0, 6));

  // Tabs across B7:D8, then Return: down from where the Tabs stopped, inside the selection.
  drag({6, 1}, {7, 3});
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  press(Qt::Key_Return);
  EXPECT_EQ(active(), (Address{7, 3}));
  EXPECT_EQ(grid->selection.bounds(), (MergeRange{{6, 1}, {7, 3}}));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace
}  // namespace tarnell
