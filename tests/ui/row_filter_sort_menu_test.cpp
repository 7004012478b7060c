// The Data panel's row filter field, Filter Rows…, the Sort button's pop-up menu and
// File > Duplicate, each driven through the real widgets.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include "commands/ui/MainMenuBar.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "open_workbook_window.h"
#include "shell/ui/TarnellWindow.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Cell fruitCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// A1 "Fruit" heads A2:A6; a second sheet holds one cell.
Workbook fruitRows() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Fruit";
  const char* names[] = {"Fruit", "pear", "apple", "Pear drop", "fig", "plum"};
  for (int row = 0; row < 6; ++row) book.sheets[0].setCell(row, 0, fruitCell(names[row]));
  Sheet other = defaultSheet();
  other.name = "Other";
  other.setCell(0, 0, fruitCell("x"));
  book.sheets.push_back(other);
  return book;
}

class RowFilterAndSortMenu : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(fruitRows));
    window->window()->activateWindow();
  }
  QAction* menuItem(const QString& menu, const QString& title) { return findMenuAction(window->menuBar(), {menu, title}); }
  QToolButton* commandButton(const std::string& action) {
    for (const auto& button : window->commandButtons())
      if (button.action == action) return button.button;
    return nullptr;
  }
  std::string columnA(std::int64_t row) const { return document->book().sheets[0].cellAt(row, 0).input; }
};

TEST_F(RowFilterAndSortMenu, FilterRowsFocusesTheFieldAndReturnFiltersUntilTheFieldIsCleared) {
  window->perform("toggleFocus:");
  ASSERT_TRUE(window->workspace.focusMode);
  QAction* filterRows = menuItem(QStringLiteral("Edit"), QStringLiteral("Filter Rows\u2026"));
  ASSERT_NE(filterRows, nullptr);
  ASSERT_TRUE(filterRows->isEnabled());
  filterRows->trigger();
  // Out of focus mode, on the Data panel, with the field taking the keys.
  EXPECT_FALSE(window->workspace.focusMode);
  EXPECT_EQ(window->workspace.ribbonTab, 2);
  EXPECT_TRUE(window->searchField->isVisible());
  EXPECT_TRUE(window->searchField->hasFocus());

  // Typing alone filters nothing; Return sends the whole text.
  QTest::keyClicks(window->searchField, QStringLiteral(" PEAR "));
  EXPECT_FALSE(window->grid->filteredRows.has_value());
  QTest::keyClick(window->searchField, Qt::Key_Return);
  ASSERT_TRUE(window->grid->filteredRows.has_value());
  EXPECT_EQ(*window->grid->filteredRows, (std::vector<std::int64_t>{0, 1, 3}));
  EXPECT_EQ(window->grid->searchText(), "PEAR");
  // A view of the window: the workbook is not edited.
  EXPECT_FALSE(document->isEdited());
  // Commands see the filter (structure edits refuse while it holds).
  EXPECT_TRUE(window->commandContext().window.rowSearch);

  // Emptying the field shows every row again.
  window->searchField->clear();
  EXPECT_FALSE(window->grid->filteredRows.has_value());

  // A change of sheet drops the filter and empties the field.
  QTest::keyClicks(window->searchField, QStringLiteral("fig"));
  QTest::keyClick(window->searchField, Qt::Key_Return);
  ASSERT_TRUE(window->grid->filteredRows.has_value());
  window->showSheet(document->book().sheets[1].id);
  EXPECT_FALSE(window->grid->filteredRows.has_value());
  EXPECT_TRUE(window->searchField->text().isEmpty());
}

TEST_F(RowFilterAndSortMenu, TheSortButtonPopsUpItsThreeSortsBelowItselfAndEachSorts) {
  window->perform("selectRibbon:", 2);
  QToolButton* sort = commandButton("showSort:");
  ASSERT_NE(sort, nullptr);
  ASSERT_TRUE(sort->isEnabled());
  window->setSelection(Selection{{2, 0}, {2, 0}});
  QTest::mouseClick(sort, Qt::LeftButton);
  QMenu* menu = window->window()->findChild<QMenu*>(QStringLiteral("showSort:"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWindowWaitMs));
  QStringList titles;
  for (QAction* item : menu->actions()) titles << item->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Sort ascending (A \u2192 Z)"), QStringLiteral("Sort descending (Z \u2192 A)"),
                                 QStringLiteral("Sort by Multiple Columns\u2026")}));
  EXPECT_EQ(menu->pos(), sort->mapToGlobal(QPoint(0, sort->height() + 4)));

  menu->actions()[1]->trigger();
  menu->close();
  // Sorting runs as a record job: wait for its commit. "Fruit", a text over texts, does not read
  // as a header: the first row sorts with the others (as LibreOffice sorts such a list).
  ASSERT_TRUE(QTest::qWaitFor([&] { return columnA(0) == "plum"; }, kWindowWaitMs));
  EXPECT_EQ(columnA(3), "Fruit");
  EXPECT_EQ(columnA(5), "apple");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Sort Rows");

  // While rows are filtered, a sort from the menu says why it cannot run and changes nothing.
  window->searchField->setText(QStringLiteral("pear"));
  QTest::keyClick(window->searchField, Qt::Key_Return);
  ASSERT_TRUE(window->grid->filteredRows.has_value());
  QTest::mouseClick(sort, Qt::LeftButton);
  QMenu* again = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QMenu* open : window->window()->findChildren<QMenu*>(QStringLiteral("showSort:")))
          if (open->isVisible()) again = open;
        return again != nullptr;
      },
      kWindowWaitMs));
  again->actions()[0]->trigger();
  again->close();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Clear filters before sorting complete records.");
  EXPECT_EQ(columnA(0), "plum");
}

TEST_F(RowFilterAndSortMenu, DuplicateOpensAnUntitledCopyThatIsEditedApart) {
  window->setSelection(Selection{{1, 0}, {1, 0}});
  QAction* duplicate = menuItem(QStringLiteral("File"), QStringLiteral("Duplicate"));
  ASSERT_NE(duplicate, nullptr);
  ASSERT_TRUE(duplicate->isEnabled());
  const std::size_t before = documents().size();
  duplicate->trigger();
  ASSERT_EQ(documents().size(), before + 1);
  const std::shared_ptr<TarnellDocument> copy = documents().back();
  ASSERT_NE(copy, document);
  EXPECT_EQ(copy->displayName(), "Untitled copy");
  EXPECT_FALSE(copy->fileURL().has_value());
  EXPECT_TRUE(copy->requiresSaveAs);
  EXPECT_EQ(copy->book().sheets[0].cellAt(3, 0).input, "Pear drop");
  SheetWindowController* copyWindow = windowOf(*copy);
  ASSERT_NE(copyWindow, nullptr);
  ASSERT_TRUE(shownCalculation(*copyWindow));
  EXPECT_TRUE(copyWindow->window()->windowTitle().contains(QStringLiteral("Untitled copy")));

  // An edit typed into the copy leaves the original as it was.
  copyWindow->window()->activateWindow();
  copyWindow->setSelection(Selection{{1, 0}, {1, 0}});
  copyWindow->grid->setFocus();
  QTest::keyClicks(copyWindow->grid, QStringLiteral("k"));  // the first key opens the editor
  ASSERT_NE(copyWindow->grid->editor(), nullptr);
  QTest::keyClicks(copyWindow->grid->editor(), QStringLiteral("iwi"));
  QTest::keyClick(copyWindow->grid->editor(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy->book().sheets[0].cellAt(1, 0).input == "kiwi"; }, kWindowWaitMs));
  EXPECT_TRUE(copy->isEdited());
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 0).input, "pear");

  EXPECT_EQ(duplicateDocumentTitle("Budget.xlsx"), "Budget copy");
  EXPECT_EQ(duplicateDocumentTitle("Budget.v2"), "Budget.v2 copy");
}

TEST_F(RowFilterAndSortMenu, HideMinimisesTheProgramsWindowsAndShowAllBringsThemBack) {
  QAction* hide = menuItem(QStringLiteral("Tarnell Ledger"), QStringLiteral("Hide Tarnell Ledger"));
  QAction* showAll = menuItem(QStringLiteral("Tarnell Ledger"), QStringLiteral("Show All"));
  QAction* others = menuItem(QStringLiteral("Tarnell Ledger"), QStringLiteral("Hide Others"));
  ASSERT_TRUE(hide && showAll && others);
  EXPECT_TRUE(hide->isEnabled());
  EXPECT_FALSE(others->isEnabled());
  hide->trigger();
  EXPECT_TRUE(window->window()->isMinimized());
  showAll->trigger();
  EXPECT_FALSE(window->window()->isMinimized());
  EXPECT_TRUE(window->window()->isVisible());
}

}  // namespace
}  // namespace tarnell
