// The grid under the mouse, in a real window offscreen: selecting by click, drag, Shift and
// Ctrl clicks and the header strips; resizing and fitting from the header edges; the context
// menu; reference picking into a formula editor; the status bar's summary; recalculation.
#include <QButtonGroup>
#include <QComboBox>
#include <QToolButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editing/ui/CellTextEditor.h"
#include "editing/ui/FunctionCompletionList.h"
#include "editing/ui/LineEditPickTarget.h"
#include "grid/ui/ReferencePickController.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridContextMenu.h"
#include "grid/ui/GridEditorDelegate.h"
#include "grid/ui/GridMouseHandler.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"
#include "calculation/LocalEvaluation.h"
#include "formatting/CellValueText.h"
#include "commands/ui/MainMenuBar.h"
#include "shell/ui/SegmentedControl.h"
#include "formatting/ui/StyleToolbar.h"
#include "grid/ui/WorkbookScrollView.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Cell mouseTestCell(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

// A1:A3 hold 1, 2 and the text 3; C40 holds a number; E2 a long text.
Workbook mouseTestBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, mouseTestCell("1"));
  Cell two = mouseTestCell("2");
  CellStyle italicCarlito;
  italicCarlito.italic = true;
  italicCarlito.fontName = "Carlito";
  italicCarlito.horizontal = "right";
  two.setStyle(italicCarlito);
  sheet.setCell(1, 0, two);
  sheet.setCell(2, 0, mouseTestCell("'3"));
  sheet.setCell(39, 2, mouseTestCell("7"));
  sheet.setCell(1, 4, mouseTestCell("A rather long piece of text that needs a wide column"));
  return book;
}

class GridMouse : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(mouseTestBook));
    grid = window->grid;
    ASSERT_DOUBLE_EQ(window->scrollView->magnification(), 1.0);
  }

  // The centre of a cell, in the grid widget's coordinates.
  QPoint centreOf(std::int64_t row, std::int64_t col) const {
    const GridRect viewport = grid->viewportRect();
    const GridRect rect = grid->geometry().cellRect(row, col, viewport);
    return QPoint(static_cast<int>(rect.x - viewport.x + rect.width / 2), static_cast<int>(rect.y - viewport.y + rect.height / 2));
  }
  void press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mousePress(grid, Qt::LeftButton, modifiers, at);
  }
  void dragTo(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, grid->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
  }
  void release(QPoint at) { QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, at); }
  void doubleClick(QPoint at) {
    QMouseEvent event(QEvent::MouseButtonDblClick, at, grid->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid, &event);
    release(at);
  }
  const Sheet& shownSheet() const { return document->book().sheets[0]; }

  GridView* grid = nullptr;
};

TEST_F(GridMouse, ClickDragShiftAndCtrlClickSelect) {
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf(2, 1));
  EXPECT_EQ(grid->selection, (Selection{{2, 1}, {2, 1}}));
  EXPECT_EQ(window->activeCell, (Address{2, 1}));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::ShiftModifier, centreOf(4, 3));
  EXPECT_EQ(grid->selection, (Selection{{2, 1}, {4, 3}}));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::ControlModifier, centreOf(0, 0));
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {0, 0}}));
  ASSERT_EQ(grid->additionalSelections.size(), 1u);
  EXPECT_EQ(grid->additionalSelections[0], (Selection{{2, 1}, {4, 3}}));
  EXPECT_NE(window->statusLabel->text().indexOf(QStringLiteral("2 areas")), -1);
  // A drag from A1 to C4 selects the rectangle and drops the other area.
  press(centreOf(0, 0));
  dragTo(centreOf(1, 1));
  dragTo(centreOf(3, 2));
  release(centreOf(3, 2));
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {3, 2}}));
  EXPECT_TRUE(grid->additionalSelections.empty());
  EXPECT_EQ(window->addressField->text(), QStringLiteral("A1:C4"));
  // A click in the corner box selects nothing.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {3, 2}}));
}

TEST_F(GridMouse, HeaderClicksSelectTheUsedColumnOrRow) {
  // Column C's letter: the used height of the sheet, rows 1 to 40.
  const QPoint letterC(centreOf(0, 2).x(), 15);
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, letterC);
  EXPECT_EQ(grid->selection, (Selection{{0, 2}, {39, 2}}));
  EXPECT_EQ(window->addressField->text(), QStringLiteral("C1:C40"));
  // Row 7's number: the used width, columns A to E.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(27, centreOf(6, 0).y()));
  EXPECT_EQ(grid->selection, (Selection{{6, 0}, {6, 4}}));
  // With Ctrl the column joins as another area.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::ControlModifier, letterC);
  EXPECT_EQ(grid->additionalSelections.size(), 1u);
}

// Shift+click and a drag across the letters or numbers extend the selection over whole
// columns or rows, as Shift and a drag do in the cells.
TEST_F(GridMouse, ShiftClickAndDragAcrossHeadersExtendTheSelection) {
  const auto letter = [&](std::int64_t col) { return QPoint(centreOf(0, col).x(), 15); };
  const auto number = [&](std::int64_t row) { return QPoint(27, centreOf(row, 0).y()); };
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, letter(1));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::ShiftModifier, letter(3));
  EXPECT_EQ(grid->selection, (Selection{{0, 1}, {39, 3}}));
  EXPECT_EQ(window->addressField->text(), QStringLiteral("B1:D40"));
  // A drag from column D's letter back to A, passing over the cells below the letters.
  press(letter(3));
  dragTo(QPoint(centreOf(5, 2).x(), centreOf(5, 2).y()));
  EXPECT_EQ(grid->selection, (Selection{{0, 3}, {39, 2}}));
  dragTo(letter(0));
  release(letter(0));
  EXPECT_EQ(grid->selection, (Selection{{0, 3}, {39, 0}}));
  EXPECT_TRUE(grid->additionalSelections.empty());

  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, number(2));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::ShiftModifier, number(5));
  EXPECT_EQ(grid->selection, (Selection{{2, 0}, {5, 4}}));
  press(number(6));
  dragTo(QPoint(centreOf(8, 3).x(), centreOf(8, 3).y()));
  release(QPoint(centreOf(8, 3).x(), centreOf(8, 3).y()));
  EXPECT_EQ(grid->selection, (Selection{{6, 0}, {8, 4}}));
}

// The letters' and numbers' context menu holds the structure commands of whole columns and
// rows; it selects the clicked column unless it is part of the selection, and its items run.
TEST_F(GridMouse, TheHeaderContextMenuInsertsDeletesHidesAndUnhides) {
  const auto letter = [&](std::int64_t col) { return QPoint(centreOf(0, col).x(), 15); };
  const auto menuItem = [&](const QString& title) -> QAction* {
    if (!window->contextMenu) return nullptr;
    for (QAction* item : window->contextMenu->actions())
      if (item->text() == title) return item;
    return nullptr;
  };
  QContextMenuEvent onB(QContextMenuEvent::Mouse, letter(1), grid->mapToGlobal(letter(1)));
  QApplication::sendEvent(grid, &onB);
  EXPECT_EQ(grid->selection, (Selection{{0, 1}, {39, 1}}));
  for (const char* title : {"Insert Columns", "Delete Columns\u2026", "Hide Columns", "Unhide Columns"}) {
    QAction* item = menuItem(QString::fromUtf8(title));
    ASSERT_NE(item, nullptr) << title;
  }
  ASSERT_TRUE(menuItem(QStringLiteral("Insert Columns"))->isEnabled());
  menuItem(QStringLiteral("Insert Columns"))->trigger();
  // C40 moves to D40 (a structure edit may run as a job).
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownSheet().cellAt(39, 3).input == "7"; }, kWindowWaitMs));

  QContextMenuEvent onD(QContextMenuEvent::Mouse, letter(3), grid->mapToGlobal(letter(3)));
  QApplication::sendEvent(grid, &onD);
  ASSERT_NE(menuItem(QStringLiteral("Hide Columns")), nullptr);
  menuItem(QStringLiteral("Hide Columns"))->trigger();
  ASSERT_TRUE(shownSheet().hiddenColumns);
  EXPECT_EQ(*shownSheet().hiddenColumns, (std::vector<std::int64_t>{3}));

  // Rows: the number's menu hides row 3 and unhides it over rows 2 to 4.
  const auto number = [&](std::int64_t row) { return QPoint(27, centreOf(row, 0).y()); };
  QContextMenuEvent onRow(QContextMenuEvent::Mouse, number(2), grid->mapToGlobal(number(2)));
  QApplication::sendEvent(grid, &onRow);
  EXPECT_EQ(grid->selection, (Selection{{2, 0}, {2, 5}}));
  ASSERT_NE(menuItem(QStringLiteral("Delete Rows\u2026")), nullptr);
  ASSERT_NE(menuItem(QStringLiteral("Insert Rows")), nullptr);
  ASSERT_NE(menuItem(QStringLiteral("Hide Rows")), nullptr);
  menuItem(QStringLiteral("Hide Rows"))->trigger();
  ASSERT_TRUE(shownSheet().hiddenRows);
  EXPECT_EQ(*shownSheet().hiddenRows, (std::vector<std::int64_t>{2}));
  window->setSelection(Selection{{1, 0}, {3, 5}});
  QContextMenuEvent onRows(QContextMenuEvent::Mouse, number(1), grid->mapToGlobal(number(1)));
  QApplication::sendEvent(grid, &onRows);
  EXPECT_EQ(grid->selection, (Selection{{1, 0}, {3, 5}}));
  ASSERT_NE(menuItem(QStringLiteral("Unhide Rows")), nullptr);
  menuItem(QStringLiteral("Unhide Rows"))->trigger();
  EXPECT_TRUE(!shownSheet().hiddenRows || shownSheet().hiddenRows->empty());
  window->contextMenu->close();
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(GridMouse, DraggingAHeaderEdgeResizesAndUndoRestores) {
  const double columnBEdge = grid->geometry().columnOffsets()[2];  // right edge of B
  press(QPoint(static_cast<int>(columnBEdge), 15));
  dragTo(QPoint(static_cast<int>(columnBEdge) + 20, 15));
  // Live: the geometry follows the drag before anything is stored.
  EXPECT_DOUBLE_EQ(grid->geometry().columnOffsets()[2] - grid->geometry().columnOffsets()[1], 156);
  EXPECT_FALSE(shownSheet().widths->count("1"));
  dragTo(QPoint(static_cast<int>(columnBEdge) + 40, 15));
  release(QPoint(static_cast<int>(columnBEdge) + 40, 15));
  ASSERT_TRUE(shownSheet().widths->count("1"));
  EXPECT_DOUBLE_EQ(shownSheet().widths->at("1"), 176);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Resize Column");
  EXPECT_DOUBLE_EQ(grid->geometry().columnOffsets()[2] - grid->geometry().columnOffsets()[1], 176);
  window->perform("undo:");
  EXPECT_FALSE(shownSheet().widths->count("1"));
  EXPECT_DOUBLE_EQ(grid->geometry().columnOffsets()[2] - grid->geometry().columnOffsets()[1], 136);

  // Row 2's bottom edge dragged down by 11 makes it 40 high; Escape during a drag stores nothing.
  const double row2Bottom = grid->geometry().rowOffsets()[2];
  press(QPoint(27, static_cast<int>(row2Bottom)));
  dragTo(QPoint(27, static_cast<int>(row2Bottom) + 11));
  release(QPoint(27, static_cast<int>(row2Bottom) + 11));
  ASSERT_TRUE(shownSheet().heights);
  EXPECT_DOUBLE_EQ(shownSheet().heights->at("1"), 40);
  const std::string titleBefore = document->undoManager().undoMenuItemTitle();
  press(QPoint(27, static_cast<int>(grid->geometry().rowOffsets()[4])));
  dragTo(QPoint(27, static_cast<int>(grid->geometry().rowOffsets()[4]) + 30));
  QTest::keyClick(grid, Qt::Key_Escape);
  release(QPoint(27, static_cast<int>(grid->geometry().rowOffsets()[4])));
  EXPECT_FALSE(shownSheet().heights->count("3"));
  EXPECT_DOUBLE_EQ(grid->geometry().rowOffsets()[4] - grid->geometry().rowOffsets()[3], 29);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), titleBefore);
}

TEST_F(GridMouse, DoubleClickOnAHeaderEdgeFitsToContent) {
  // Column E holds a long text: it is fitted to the text's width plus 10.
  const QString text = QString::fromStdString(shownSheet().cellAt(1, 4).input);
  const double measured = QFontMetricsF(cellFont(shownSheet().cellAt(1, 4).style()))
                              .boundingRect(QRectF(0, 0, 100'000, 100'000), 0, text)
                              .width();
  const int edgeE = static_cast<int>(grid->geometry().columnOffsets()[5]);
  doubleClick(QPoint(edgeE, 15));
  ASSERT_TRUE(shownSheet().widths->count("4"));
  EXPECT_DOUBLE_EQ(shownSheet().widths->at("4"), std::ceil(measured) + 10);
  EXPECT_GT(shownSheet().widths->at("4"), 136);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Fit Column Width");
  // An empty column gets 60; an empty row's fitted height is 20.
  const int edgeG = static_cast<int>(grid->geometry().columnOffsets()[7]);
  doubleClick(QPoint(edgeG, 15));
  EXPECT_DOUBLE_EQ(shownSheet().widths->at("6"), 60);
  doubleClick(QPoint(27, static_cast<int>(grid->geometry().rowOffsets()[5])));
  EXPECT_DOUBLE_EQ(shownSheet().heights->at("4"), 20);
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Fit Row Height");
  // Fit Column Width over more than 1,000 columns is refused with the sentence.
  window->setSelection(Selection{{0, 0}, {0, 1'000}});
  grid->selection = Selection{{0, 0}, {0, 1'000}};
  window->perform("fitSelectedColumn:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Select up to 1,000 columns to fit at once.");
}

TEST_F(GridMouse, StatusBarShowsSumAverageAndCountOfTheSelection) {
  press(centreOf(0, 0));
  dragTo(centreOf(2, 0));
  release(centreOf(2, 0));
  EXPECT_EQ(window->summaryLabel->text(), QStringLiteral("Sum  3     Average  1.5     Count  2"));
  EXPECT_EQ(window->statusLabel->text(), QString::fromStdString(shownSheet().name + "   /   3 cells selected"));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf(1, 1));
  EXPECT_EQ(window->summaryLabel->text(), QString());
  EXPECT_EQ(window->statusLabel->text(), QString::fromStdString(shownSheet().name + "   /   Cell B2"));
  // Select All covers the used area from A1; the active cell stays on B2.
  window->perform("selectAll:");
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {39, 4}, Address{1, 1}}));
  EXPECT_EQ(window->activeCell, (Address{1, 1}));
  EXPECT_EQ(window->summaryLabel->text(), QStringLiteral("Sum  10     Average  3.33333333333333     Count  3"));
}

TEST_F(GridMouse, ContextMenuHasItsSeventeenItemsRoutedToTheCommands) {
  window->setSelection(Selection{{0, 0}, {4, 1}});
  // A right click inside the selection keeps it; outside it moves the active cell.
  QContextMenuEvent inside(QContextMenuEvent::Mouse, centreOf(2, 1), grid->mapToGlobal(centreOf(2, 1)));
  QApplication::sendEvent(grid, &inside);
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {4, 1}}));
  ASSERT_TRUE(window->contextMenu);
  window->contextMenu->close();
  QContextMenuEvent outside(QContextMenuEvent::Mouse, centreOf(6, 3), grid->mapToGlobal(centreOf(6, 3)));
  QApplication::sendEvent(grid, &outside);
  EXPECT_EQ(grid->selection, (Selection{{6, 3}, {6, 3}}));
  ASSERT_TRUE(window->contextMenu);
  const QList<QAction*> items = window->contextMenu->actions();
  ASSERT_EQ(items.size(), 17);
  const auto& expected = GridContextMenu::items();
  for (int i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->text(), QString::fromUtf8(expected[static_cast<std::size_t>(i)].first));
    const std::string action = items[i]->property(kMenuActionProperty).toString().toStdString();
    EXPECT_EQ(action, expected[static_cast<std::size_t>(i)].second);
    // Commands that do not exist yet stay disabled.
    EXPECT_EQ(items[i]->isEnabled(), window->answers(action)) << action;
  }
  window->contextMenu->close();
  EXPECT_EQ(items[14]->text(), QStringLiteral("Clear Contents"));

  // Each item reaches the command of its action name.
  std::vector<std::string> performed;
  std::unique_ptr<QMenu> menu(GridContextMenu::build(
      nullptr, [](const std::string& action) { return action != "pasteCells:"; },
      [&](const std::string& action) { performed.push_back(action); }));
  menu->setAttribute(Qt::WA_DeleteOnClose, false);
  for (QAction* item : menu->actions()) item->trigger();
  EXPECT_EQ(performed.size(), 16u);  // the disabled Paste does not run
  EXPECT_EQ(performed.front(), "editNote:");
  EXPECT_EQ(performed.back(), "calculatedTableColumn:");
}

TEST_F(GridMouse, PickingCellsWritesReferencesAndOutlinesThem) {
  QLineEdit field;
  LineEditPickTarget target(&field);
  window->activeFormulaEditor = [&]() -> FormulaPickTarget* { return &target; };
  // Emoji, a combining mark and CJK text before the caret: positions are UTF-16 units.
  field.setText(QString::fromUtf8("=LEN(\"\U0001F600e\u0301\u4E2D\")+SUM("));
  field.setCursorPosition(static_cast<int>(field.text().size()));
  press(centreOf(0, 0));
  dragTo(centreOf(1, 1));
  dragTo(centreOf(2, 1));
  release(centreOf(2, 1));
  EXPECT_EQ(field.text(), QString::fromUtf8("=LEN(\"\U0001F600e\u0301\u4E2D\")+SUM(A1:B3"));
  EXPECT_EQ(field.cursorPosition(), field.text().size());
  // The pick did not move the grid's selection.
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {0, 0}}));
  EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8("SUM(number1, [number2], \u2026)  \u00B7  Argument 1"));
  // A second click right after replaces the reference.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf(3, 3));
  EXPECT_EQ(field.text(), QString::fromUtf8("=LEN(\"\U0001F600e\u0301\u4E2D\")+SUM(D4"));
  // The reference is outlined on the grid in the first highlight colour.
  field.setText(QStringLiteral("=SUM(B2:C3)"));
  QImage picture(grid->size(), QImage::Format_RGB32);
  grid->render(&picture);
  const GridRect viewport = grid->viewportRect();
  const GridRect b2 = grid->geometry().cellRect(1, 1, viewport);
  const QColor outline = picture.pixelColor(static_cast<int>(b2.x - viewport.x + 1.5), static_cast<int>(b2.y + 20));
  EXPECT_EQ(outline, QColor(0, 122, 255));
  // Without a formula editor a click selects again.
  window->activeFormulaEditor = nullptr;
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf(3, 3));
  EXPECT_EQ(grid->selection, (Selection{{3, 3}, {3, 3}}));
}

TEST_F(GridMouse, TheFormulaFieldShowsReferencesInTheirColours) {
  QLineEdit field;
  field.resize(300, 30);
  field.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
  LineEditPickTarget target(&field);
  const auto hasColour = [&](const QColor& wanted) {
    QImage picture(field.size(), QImage::Format_RGB32);
    field.render(&picture);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixelColor(x, y) == wanted) return true;
      }
    }
    return false;
  };
  field.setText(QStringLiteral("=A1+Sheet9!B2"));
  EXPECT_FALSE(hasColour(QColor(0, 122, 255)));
  window->referencePicking->colorFormulaText(target);
  EXPECT_TRUE(hasColour(QColor(0, 122, 255)));  // A1
  EXPECT_TRUE(hasColour(QColor(255, 149, 0)));  // Sheet9!B2, coloured though it does not resolve
}

TEST_F(GridMouse, CompletionOffersCatalogNamesAndReplacesTheWord) {
  QLineEdit field;
  LineEditPickTarget target(&field);
  field.setText(QString::fromUtf8("=\"\U0001F600\"&av"));
  FunctionCompletionList* list = window->completionList;
  ASSERT_NE(list, nullptr);
  list->chosen = [&](Utf16Span word, const std::string& name) {
    target.replaceRange(word, name, word.location + static_cast<int32_t>(QString::fromStdString(name).size()));
  };
  ASSERT_TRUE(list->showCompletions(field.text().toStdString(), static_cast<int32_t>(field.text().size()), QPoint(10, 10)));
  const std::vector<std::string> names = list->names();
  ASSERT_FALSE(names.empty());
  EXPECT_LE(names.size(), 30u);
  for (const std::string& name : names) EXPECT_EQ(name.rfind("AV", 0), 0u) << name;
  EXPECT_EQ(list->word(), (Utf16Span{6, 2}));
  EXPECT_TRUE(list->handleKey(Qt::Key_Down));
  EXPECT_TRUE(list->handleKey(Qt::Key_Return));
  EXPECT_EQ(field.text().toStdString(), "=\"\U0001F600\"&" + names.front());
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(list->showCompletions("su", 2, QPoint(10, 10)));  // not a formula
}

TEST_F(GridMouse, TheFillHandleGrowsTheSelectionAlongOneAxisAndHandsOverTheFill) {
  std::vector<std::pair<Selection, FillDirection>> fills;
  grid->mouse().fillSelection = [&](const Selection& source, FillDirection direction) {
    fills.emplace_back(source, direction);
  };
  window->setSelection(Selection{{0, 0}, {2, 0}});
  const GridRect viewport = grid->viewportRect();
  const GridRect a3 = grid->geometry().cellRect(2, 0, viewport);
  const QPoint handle(static_cast<int>(a3.right() - viewport.x), static_cast<int>(a3.bottom() - viewport.y));
  press(handle);
  EXPECT_TRUE(grid->mouse().filling());
  dragTo(centreOf(7, 3));  // diagonally below: rows win
  EXPECT_EQ(grid->selection, (Selection{{0, 0}, {7, 0}}));
  release(centreOf(7, 3));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].first, (Selection{{0, 0}, {2, 0}}));
  EXPECT_EQ(fills[0].second, FillDirection::down);
  EXPECT_FALSE(grid->mouse().filling());
  // While the row search shows a part of the rows, the handle cannot be grabbed.
  grid->filteredRows = std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  grid->reloadGeometry();
  window->setSelection(Selection{{0, 0}, {2, 0}});
  const QPoint insideA3 = handle - QPoint(2, 2);  // on the handle, inside A3
  press(insideA3);
  EXPECT_FALSE(grid->mouse().filling());
  release(insideA3);
  EXPECT_EQ(grid->selection, (Selection{{2, 0}, {2, 0}}));
}

TEST_F(GridMouse, TheEditorDelegateKeepsTheDraftAndCommitsAndMoves) {
  GridEditorDelegate delegate(*grid);
  QLineEdit field;
  LineEditPickTarget editor(&field);
  std::vector<bool> finished;
  bool refuse = false;
  int recoveries = 0;
  delegate.finishCellEditing = [&](bool commit) {
    finished.push_back(commit);
    return !refuse;
  };
  delegate.colorFormulaText = [&](FormulaPickTarget& target) { window->referencePicking->colorFormulaText(target); };
  delegate.scheduleRecoverySnapshot = [&] { ++recoveries; };
  field.setText(QStringLiteral("=ROUND(A1,"));
  field.setCursorPosition(10);
  EXPECT_EQ(delegate.textChanged(editor, false), "=ROUND(A1,");
  EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8("ROUND(number, num_digits)  \u00B7  Argument 2"));
  EXPECT_EQ(delegate.textChanged(editor, true), "'=ROUND(A1,");
  EXPECT_EQ(recoveries, 2);

  window->setSelection(Selection{{2, 2}, {2, 2}});
  EXPECT_TRUE(delegate.handleKey(EditorKey::newline, false));
  EXPECT_EQ(grid->selection.head, (Address{3, 2}));
  EXPECT_TRUE(delegate.handleKey(EditorKey::newline, true));
  EXPECT_TRUE(delegate.handleKey(EditorKey::tab, false));
  EXPECT_TRUE(delegate.handleKey(EditorKey::backtab, true));
  EXPECT_TRUE(delegate.handleKey(EditorKey::backtab, true));
  EXPECT_EQ(grid->selection.head, (Address{2, 1}));
  // A refused commit keeps the editor open and the active cell where it was.
  refuse = true;
  EXPECT_TRUE(delegate.handleKey(EditorKey::tab, false));
  EXPECT_EQ(grid->selection.head, (Address{2, 1}));
  // Escape drops the edit without moving.
  EXPECT_TRUE(delegate.handleKey(EditorKey::escape, false));
  EXPECT_EQ(grid->selection.head, (Address{2, 1}));
  EXPECT_EQ(finished, (std::vector<bool>{true, true, true, true, true, true, false}));
}

TEST_F(GridMouse, StyleControlsFollowTheActiveCell) {
  StyleToolbar* controls = window->styleToolbar;
  // The alignment segment shown checked, or -1.
  const auto selectedSegment = [](QButtonGroup* group) {
    for (QAbstractButton* segment : group->buttons())
      if (segment->isChecked()) return group->id(segment);
    return -1;
  };
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf(1, 0));
  EXPECT_TRUE(controls->italic->isChecked());
  EXPECT_EQ(controls->family->currentText(), QStringLiteral("Carlito"));
  EXPECT_EQ(selectedSegment(controls->horizontal), 2);
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf(0, 0));
  EXPECT_FALSE(controls->italic->isChecked());
  EXPECT_EQ(controls->family->currentText(), QStringLiteral("Carlito"));
  EXPECT_EQ(controls->size->text(), QStringLiteral("11"));
  EXPECT_EQ(selectedSegment(controls->horizontal), -1);
}

// While the in-cell editor is open the style controls follow its selected characters: an
// italic run shows Italic on, a plain one off, and a character command applied to the
// selection shows its result at once.
TEST_F(GridMouse, StyleControlsFollowTheEditorsSelectedCharacters) {
  Workbook book = document->book();
  Cell rich;
  rich.input = "plain Slanted";
  CellStyle plain;
  CellStyle slanted;
  slanted.italic = true;
  rich.setRichRuns(std::vector<RichRun>{RichRun{"plain ", CellStyleStore::shared().box(plain)},
                                        RichRun{"Slanted", CellStyleStore::shared().box(slanted)}});
  book.sheets[0].setCell(4, 4, rich);
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Typing"));
  StyleToolbar* controls = window->styleToolbar;
  window->setSelection(Selection{{4, 4}, {4, 4}});
  grid->beginCellEditing();
  CellTextEditor* editor = grid->editor();
  ASSERT_NE(editor, nullptr);
  const auto select = [&](int from, int to) {
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
  };
  select(7, 10);
  EXPECT_TRUE(controls->italic->isChecked());
  select(0, 3);
  EXPECT_FALSE(controls->italic->isChecked());
  EXPECT_FALSE(window->boldButton->isChecked());
  window->perform("toggleBold:");
  EXPECT_TRUE(window->boldButton->isChecked());
  ASSERT_EQ(grid->editor(), editor);  // the editor took the command for its characters
  EXPECT_TRUE(document->book().sheets[0].cellAt(4, 4).richRuns()->front().styleBox->bold == false);
}

TEST_F(GridMouse, CompleteFormulaAndRelativeAbsoluteReferencesWorkInTheOpenEditor) {
  EXPECT_FALSE(window->answers("complete:"));
  EXPECT_FALSE(window->answers("switchAbsoluteReference:"));
  QLineEdit field;
  LineEditPickTarget target(&field);
  window->activeFormulaEditor = [&]() -> FormulaPickTarget* { return &target; };
  field.setText(QStringLiteral("=A1+roun"));
  ASSERT_TRUE(window->answers("complete:"));
  QAction* cycleItem = findMenuAction(window->menuBar(), {QStringLiteral("Formulas"), QStringLiteral("Relative / Absolute References")});
  ASSERT_NE(cycleItem, nullptr);
  EXPECT_FALSE(cycleItem->isEnabled());
  window->refreshFormulaMenuItems();  // the editor opened
  EXPECT_TRUE(cycleItem->isEnabled());
  window->perform("complete:");
  ASSERT_TRUE(window->completionList->isVisible());
  const std::vector<std::string> names = window->completionList->names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "ROUND(");
  window->completionList->handleKey(Qt::Key_Down);
  window->completionList->handleKey(Qt::Key_Tab);
  EXPECT_EQ(field.text(), QStringLiteral("=A1+ROUND("));
  EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8("ROUND(number, num_digits)  \u00B7  Argument 1"));
  field.setCursorPosition(2);
  window->perform("switchAbsoluteReference:");
  EXPECT_EQ(field.text(), QStringLiteral("=$A$1+ROUND("));
  EXPECT_EQ(field.selectedText(), QStringLiteral("$A$1"));
}

TEST_F(GridMouse, ShowFormulasSwitchesTheGridAndItsCheckMark) {
  QAction* item = findMenuAction(window->menuBar(), {QStringLiteral("Formulas"), QStringLiteral("Show Formulas")});
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_TRUE(grid->showFormulas());
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(window->statusLabel->text(), QString::fromUtf8("Showing formulas \u00B7 View only"));
  item->trigger();
  EXPECT_FALSE(grid->showFormulas());
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(window->statusLabel->text(), QStringLiteral("Showing calculated values"));
}

TEST_F(GridMouse, RecalculateRefreshesEveryShownValue) {
  // Column A wide enough for all the digits of a random number: the painted text is then the
  // value's whole text (a narrower column shows it with fewer decimals).
  Workbook wide = document->book();
  wide.sheets[0].widths.edit()["0"] = 240;
  ASSERT_TRUE(document->commitWorkbookEdit(wide, "Column Width"));
  window->setSelection(Selection{{5, 0}, {5, 0}});
  ASSERT_TRUE(window->commitCellInput("=RAND()"));
  ASSERT_TRUE(shownCalculation(*window));
  const auto shownText = [&] {
    grid->repaint();
    const GridRect rect = grid->geometry().cellRect(5, 0, grid->viewportRect());
    const CellPresentation presentation = grid->presentationAt(shownSheet(), 5, 0, rect.width, rect.height);
    return presentation.text ? presentation.text->text() : QString();
  };
  const QString before = shownText();
  ASSERT_FALSE(before.isEmpty());
  for (int attempt = 0; attempt < 3; ++attempt) {
    window->perform("recalculateWorkbook:");
    ASSERT_TRUE(shownCalculation(*window));
    if (shownText() != before) break;
  }
  EXPECT_NE(shownText(), before);
  // What is painted is the engine's current value, not one from before.
  const Cell& cell = shownSheet().cellAt(5, 0);
  EXPECT_EQ(shownText().toStdString(), formattedText(window->displayedValue(5, 0, cell), cell.style()));
  // Cancel Calculation while the recalculation runs: the cell no longer shows as calculating
  // but as what the window now reads for it, and the sentence is the status label's tool tip.
  window->perform("recalculateWorkbook:");
  EXPECT_EQ(shownText().toStdString(), kCalculatingText);
  window->perform("cancelCalculation:");
  EXPECT_EQ(shownText().toStdString(), formattedText(window->displayedValue(5, 0, cell), cell.style()));
  EXPECT_NE(shownText().toStdString(), kCalculatingText);
  EXPECT_EQ(window->statusLabel->toolTip(),
            QStringLiteral("Calculation cancelled. Recalculate the workbook to update expanded formulas."));
  EXPECT_EQ(window->statusLabel->text().indexOf(QStringLiteral("Calculating")), -1);
}

}  // namespace
}  // namespace tarnell
