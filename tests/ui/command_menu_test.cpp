// Menus, buttons and keys reach the command registry: every item names a registered command,
// every button follows its command's rule,
// the menu validation rules show on the real menus, and selection-wide commands act on every
// selected area.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <string>
#include <vector>

#include <QTemporaryDir>

#include <filesystem>

#include "commands/CommandRegistry.h"
#include "package-writer/SavePipeline.h"
#include "shell/ui/AppDelegate.h"
#include "grid/ui/GridView.h"
#include "open_workbook_window.h"
#include "commands/ui/MainMenuBar.h"
#include "editing/ui/CellTextEditor.h"
#include "shell/ui/TarnellWindow.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Cell menuTestCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// A1:A4 and C1:C4 hold text.
Workbook menuTestBook() {
  Workbook book = newWorkbook();
  for (int row = 0; row < 4; ++row) {
    book.sheets[0].setCell(row, 0, menuTestCell("a" + std::to_string(row + 1)));
    book.sheets[0].setCell(row, 2, menuTestCell("c" + std::to_string(row + 1)));
  }
  return book;
}

class CommandMenus : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(menuTestBook));
  }
  // Opens the menu as a person would, so its items ask their rules again.
  QAction* openedItem(const QStringList& path) {
    QAction* item = findMenuAction(window->menuBar(), path);
    if (item && item->parent()) {
      if (auto* menu = qobject_cast<QMenu*>(item->parent())) Q_EMIT menu->aboutToShow();
    }
    return item;
  }
  const Sheet& sheet() const { return document->book().sheets[0]; }
};

void collectMenuItems(const QList<QAction*>& actions, std::vector<QAction*>& items) {
  for (QAction* action : actions) {
    if (action->menu()) {
      collectMenuItems(action->menu()->actions(), items);
    } else if (!action->isSeparator()) {
      items.push_back(action);
    }
  }
}

TEST_F(CommandMenus, EveryMenuItemReachesARegisteredCommand) {
  std::vector<QAction*> items;
  collectMenuItems(window->menuBar()->actions(), items);
  ASSERT_GT(items.size(), 150u);
  window->refreshCommandStates();
  const CommandRegistry& registry = CommandRegistry::shared();
  for (QAction* item : items) {
    const std::string action = item->property(kMenuActionProperty).toString().toStdString();
    if (action.empty()) {
      EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();  // a placeholder title
      continue;
    }
    const Command* command = registry.find(action);
    ASSERT_NE(command, nullptr) << action;
    // Enabled exactly when its rule says so.
    const int tag = item->property(kMenuTagProperty).toInt();
    EXPECT_EQ(item->isEnabled(), window->commandState(action, tag).enabled) << action;
  }
}

TEST_F(CommandMenus, EveryButtonFollowsItsCommand) {
  ASSERT_GE(window->commandButtons().size(), 20u);
  window->refreshCommandStates();
  const CommandRegistry& registry = CommandRegistry::shared();
  for (const SheetWindowController::CommandButton& button : window->commandButtons()) {
    ASSERT_NE(registry.find(button.action), nullptr) << button.action;
    if (button.action != "undoAction:" && button.action != "redoAction:") {
      EXPECT_EQ(button.button->isEnabled(), window->answers(button.action)) << button.action;
    }
  }
  const auto buttonFor = [&](const std::string& action) -> QToolButton* {
    for (const auto& button : window->commandButtons())
      if (button.action == action) return button.button;
    return nullptr;
  };
  EXPECT_TRUE(buttonFor("showChartMenu:")->isEnabled());  // its dialog is the chart menu
  EXPECT_TRUE(buttonFor("addSheet:")->isEnabled());
  EXPECT_TRUE(buttonFor("showSort:")->isEnabled());  // its pop-up menu offers the sorts
  EXPECT_TRUE(buttonFor("autoSum:")->isEnabled());
  EXPECT_TRUE(buttonFor("fitSelectedColumn:")->isEnabled());
}

TEST_F(CommandMenus, MenuValidationShowsOnTheRealMenus) {
  // Delete Sheet needs a second sheet; the tab's context menu says the same.
  EXPECT_FALSE(openedItem({QStringLiteral("Sheet"), QStringLiteral("Delete Sheet\u2026")})->isEnabled());
  // Full screen names what it will do.
  EXPECT_EQ(openedItem({QStringLiteral("View"), QStringLiteral("Enter Full Screen")})->text(),
            QStringLiteral("Enter Full Screen"));
  // Focus mode carries its check mark while on.
  window->toggleFocus();
  QAction* focus = openedItem({QStringLiteral("View"), QStringLiteral("Focus Mode")});
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus->isChecked());
  window->toggleFocus();
  EXPECT_FALSE(openedItem({QStringLiteral("View"), QStringLiteral("Focus Mode")})->isChecked());
  // Refresh from File waits for its feature; an untitled workbook could not refresh anyway.
  EXPECT_FALSE(window->refreshButton->isEnabled());
  // Save waits while a refresh replaces the workbook.
  EXPECT_TRUE(window->answers("saveWorkbook:"));
  document->refreshState = WorkbookRefreshState::loading;
  EXPECT_FALSE(window->answers("saveWorkbook:"));
  EXPECT_FALSE(window->answers("performClose:"));
  document->refreshState = WorkbookRefreshState::idle;
}

TEST_F(CommandMenus, DeleteClearsEveryAreaOfTheSelection) {
  window->setSelection(Selection{{0, 0}, {1, 0}});
  // Ctrl+click C3 adds an area.
  GridView* grid = window->grid;
  const GridRect viewport = grid->viewportRect();
  const GridRect rect = grid->geometry().cellRect(2, 2, viewport);
  QTest::mouseClick(grid, Qt::LeftButton, Qt::ControlModifier,
                    QPoint(static_cast<int>(rect.x - viewport.x + rect.width / 2),
                           static_cast<int>(rect.y - viewport.y + rect.height / 2)));
  ASSERT_EQ(grid->additionalSelections.size(), 1u);
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(sheet().cellAt(0, 0).input, "");
  EXPECT_EQ(sheet().cellAt(1, 0).input, "");
  EXPECT_EQ(sheet().cellAt(2, 2).input, "");
  EXPECT_EQ(sheet().cellAt(2, 0).input, "a3");
  EXPECT_EQ(sheet().cellAt(0, 2).input, "c1");
  EXPECT_EQ(document->undoManager().undoActionName(), "Clear Contents");
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
}

TEST_F(CommandMenus, VisibleCellsOnlyKeepsHiddenRowsOutOfDelete) {
  Workbook hidden = document->book();
  hidden.sheets[0].hiddenRows = std::vector<std::int64_t>{1};
  ASSERT_TRUE(document->commitWorkbookEdit(hidden, "Hide Rows"));
  window->setSelection(Selection{{0, 0}, {3, 0}});
  window->grid->visibleCellsOnly = true;
  window->perform("clearCells:");
  EXPECT_EQ(sheet().cellAt(0, 0).input, "");
  EXPECT_EQ(sheet().cellAt(1, 0).input, "a2");
  EXPECT_EQ(sheet().cellAt(3, 0).input, "");
}

// An edit marks the title the desktop shows, without Qt's placeholder warning.
TEST_F(CommandMenus, TheShownTitleMarksAnEditedWorkbookWithoutAWarning) {
  static std::vector<std::string> warnings;
  warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    warnings.push_back(text.toStdString());
  });
  window->setSelection(Selection{{0, 0}, {0, 0}});
  window->perform("toggleBold:");
  qInstallMessageHandler(previous);
  auto* shown = static_cast<TarnellWindow*>(window->window());
  EXPECT_TRUE(shown->isWindowModified());
  EXPECT_TRUE(shown->shownTitle().startsWith(QLatin1Char('*')));
  EXPECT_EQ(shown->shownTitle().mid(1), shown->windowTitle());
  if (QWindow* handle = shown->windowHandle()) {
    EXPECT_EQ(handle->title(), shown->shownTitle());
  }
  for (const std::string& warning : warnings) EXPECT_EQ(warning.find("[*]"), std::string::npos) << warning;
}

TEST_F(CommandMenus, CtrlYRedoesAsCtrlShiftZDoes) {
  window->setSelection(Selection{{0, 0}, {0, 0}});
  window->perform("toggleBold:");
  ASSERT_TRUE(sheet().cellAt(0, 0).style().bold);
  QTest::keyClick(window->window(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_FALSE(sheet().cellAt(0, 0).style().bold);
  QTest::keyClick(window->window(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(sheet().cellAt(0, 0).style().bold);
}

// While a formula is typed, Shift with an arrow grows the pointed reference into a range.
TEST_F(CommandMenus, ShiftArrowExtendsThePointedReference) {
  GridView* grid = window->grid;
  window->setSelection(Selection{{5, 5}, {5, 5}});  // F6
  grid->setFocus();
  const auto target = [grid]() -> QWidget* { return grid->editor() ? static_cast<QWidget*>(grid->editor()) : grid; };
  for (const QChar character : QStringLiteral("=MAX(")) QTest::keyClicks(target(), QString(character));
  ASSERT_NE(grid->editor(), nullptr);
  for (int i = 0; i < 4; ++i) QTest::keyClick(target(), Qt::Key_Left);
  for (int i = 0; i < 4; ++i) QTest::keyClick(target(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClicks(target(), QStringLiteral(")"));
  QTest::keyClick(target(), Qt::Key_Return);
  EXPECT_EQ(sheet().cellAt(5, 5).input, "=MAX(B6:B10)");
  EXPECT_TRUE(alerts.empty());
}

// A number read with more digits than a double shows is shown in the formula bar as the cell
// shows it.
TEST_F(CommandMenus, TheFormulaBarShowsFifteenSignificantDigits) {
  Workbook precise = document->book();
  precise.sheets[0].setCell(6, 0, menuTestCell("1.0032134017094001"));
  ASSERT_TRUE(document->commitWorkbookEdit(precise, "Edit Cell"));
  window->setSelection(Selection{{6, 0}, {6, 0}});
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("1.0032134017094"));
}

// The status line's circled "i" is drawn, not left to a font that lacks it.
TEST_F(CommandMenus, TheStatusSignIsDrawnBesideTheLine) {
  ASSERT_NE(window->stateInfoSign, nullptr);
  EXPECT_FALSE(window->stateInfoSign->isVisibleTo(window->window()));
  // The font note belongs to a workbook with a file of its own.
  QTemporaryDir folder;
  document->setFileURL(std::filesystem::path(folder.filePath(QStringLiteral("Fonts.xlsx")).toStdString()));
  Workbook missingFont = document->book();
  Cell odd = menuTestCell("x");
  CellStyle style;
  style.fontName = "A Font No Computer Has";
  odd.setStyle(style);
  missingFont.sheets[0].setCell(6, 0, odd);
  ASSERT_TRUE(document->commitWorkbookEdit(missingFont, "Font"));
  EXPECT_TRUE(window->stateLabel->text().contains(QStringLiteral("Font substitution")));
  EXPECT_FALSE(window->stateLabel->text().contains(QChar(0x24D8)));
  EXPECT_TRUE(window->stateInfoSign->isVisibleTo(window->window()));
  EXPECT_FALSE(window->stateInfoSign->pixmap().isNull());
  EXPECT_TRUE(window->stateInfoSign->toolTip().contains(QStringLiteral("A Font No Computer Has")));
}

// Freeze limits compare with the rows the grid shows: with every row but the first hidden,
// freezing the first row would leave nothing to scroll.
TEST_F(CommandMenus, FreezeFirstRowNeedsAScrollingRowTheGridShows) {
  Workbook hidden = document->book();
  std::vector<std::int64_t> rows;
  for (std::int64_t row = 1; row < std::max<std::int64_t>(hidden.sheets[0].rowCount, 10'000); ++row) rows.push_back(row);
  hidden.sheets[0].hiddenRows = rows;
  ASSERT_TRUE(document->commitWorkbookEdit(hidden, "Hide Rows"));
  ASSERT_EQ(window->grid->geometry().displayedRowCount(), 1);
  window->perform("toggleFreeze:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front(), "Keep at least one scrolling row and column.");
  EXPECT_FALSE(sheet().frozenRowCount.has_value() && *sheet().frozenRowCount > 0);
  EXPECT_FALSE(window->freezeButton->isChecked());
}

// The key names the window shows are the ones of this keyboard: Ctrl, Shift and Alt, never
// another system's signs; Replace All's status, put there through the real dialog, included.
bool menuTestShowsForeignKeySign(const QString& text) {
  for (const char16_t sign : {u'\u2318', u'\u2325', u'\u21E7', u'\u2303'})
    if (text.contains(QChar(sign))) return true;
  return false;
}

TEST_F(CommandMenus, KeyNamesAreTheLinuxOnes) {
  window->perform("showFind:");
  QWidget* panel = window->openPanel("showFind:");
  ASSERT_NE(panel, nullptr);
  for (QLineEdit* field : panel->findChildren<QLineEdit*>()) {
    if (field->accessibleName() == QStringLiteral("Find")) field->setText(QStringLiteral("a"));
    if (field->accessibleName() == QStringLiteral("Replace with")) field->setText(QStringLiteral("b"));
  }
  for (QPushButton* button : panel->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Replace All")) QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(sheet().cellAt(0, 0).input, "b1");
  EXPECT_EQ(window->statusLabel->text(),
            QStringLiteral("Replaced 4 cells. Values mode keeps formulas intact. Undo with Ctrl+Z."));

  std::vector<QAction*> items;
  collectMenuItems(window->menuBar()->actions(), items);
  for (QAction* item : items) {
    EXPECT_FALSE(menuTestShowsForeignKeySign(item->text())) << item->text().toStdString();
    EXPECT_FALSE(menuTestShowsForeignKeySign(item->shortcut().toString(QKeySequence::NativeText)))
        << item->text().toStdString();
  }
  // The panel shows the same status.
  for (QLabel* label : panel->findChildren<QLabel*>())
    EXPECT_FALSE(menuTestShowsForeignKeySign(label->text())) << label->text().toStdString();
  for (QWidget* shown : window->window()->findChildren<QWidget*>()) {
    EXPECT_FALSE(menuTestShowsForeignKeySign(shown->toolTip())) << shown->toolTip().toStdString();
    if (auto* label = qobject_cast<QLabel*>(shown)) {
      EXPECT_FALSE(menuTestShowsForeignKeySign(label->text())) << label->text().toStdString();
    }
  }
}

// File > Open from the untouched window a new start shows: the opened workbook takes its place.
using OpenFromNewWindow = WindowTest;

TEST_F(OpenFromNewWindow, AnUntouchedNewWorkbookGivesWayToTheOpenedFile) {
  QTemporaryDir folder;
  const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "Opened.xlsx";
  ASSERT_TRUE(saveWorkbook(menuTestBook(), file));
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&](const std::string& message) { alerts.push_back(message); });
  AppDelegate::current()->filePickerExecutable = QStringLiteral(TARNELL_FILE_PICKER_PATH);
  ASSERT_EQ(documents().size(), 1u);
  ASSERT_TRUE(documents().front()->isUntouchedNewDocument());
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(file.string()));
  AppDelegate::current()->openWorkbook();
  const bool opened = QTest::qWaitFor(
      [] {
        const auto all = documents();
        return all.size() == 1 && all.front()->fileURL().has_value();
      },
      kWindowWaitMs);
  qunsetenv("TARNELL_FILE_PICKER_SCRIPT");
  setAlertPresenter(previous);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_TRUE(opened) << documents().size();
  EXPECT_EQ(documents().front()->fileURL()->filename(), "Opened.xlsx");
}

}  // namespace
}  // namespace tarnell
