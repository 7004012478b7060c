// Sorting records from the window: Sort Ascending from a clicked cell sorts the records around
// it and nothing past the nearest blank row; Sort by Multiple Columns over a selection that
// starts with its header row names the rows it sorts and keeps the header in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include "commands/ui/MainMenuBar.h"
#include "grid/ui/GridView.h"
#include "modal_answers.h"
#include "open_workbook_window.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"

namespace tarnell {
namespace {

// A sheet of typed inputs from A1, row by row ("" leaves a cell empty).
Workbook recordSortWindowBook(const std::vector<std::vector<std::string>>& rows) {
  Workbook book = newWorkbook();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // An empty string creates no cell at all, so an empty inner list such as {} leaves its whole
      // row blank, which is how a test marks where the records end.
      if (rows[r][c].empty()) continue;
      Cell cell;
      cell.input = rows[r][c];
      book.sheets[0].setCell(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), cell);
    }
  return book;
}

// A test opens a book, clicks to set the selection, chooses the menu item, waits for the job and
// only then reads cells back with input().
class RecordSortWindow : public OpenWorkbookWindow {
 protected:
  void open(const std::vector<std::vector<std::string>>& rows) {
    ASSERT_NO_FATAL_FAILURE(openWindowWith([rows] { return recordSortWindowBook(rows); }));
    window->window()->activateWindow();
  }
  // The centre of a cell, in the grid widget's coordinates.
  QPoint centreOf(std::int64_t row, std::int64_t col) const {
    const GridRect viewport = window->grid->viewportRect();
    const GridRect rect = window->grid->geometry().cellRect(row, col, viewport);
    // The cell rectangle and the viewport share one coordinate origin, so the viewport's own
    // offset is subtracted to get a widget position. With a cell at x 100, 80 wide, and a viewport
    // at x 40, the click lands at 100 - 40 + 40 = 100.
    return QPoint(static_cast<int>(rect.x - viewport.x + rect.width / 2),
                  static_cast<int>(rect.y - viewport.y + rect.height / 2));
  }
  void click(std::int64_t row, std::int64_t col, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(window->grid, Qt::LeftButton, modifiers, centreOf(row, col));
  }
  // Triggers the Sheet menu's item, as a person choosing it does.
  void choose(const QString& title) {
    // A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    QAction* item = findMenuAction(window->menuBar(), {QStringLiteral("Sheet"), title});
    ASSERT_NE(item, nullptr) << title.toStdString();
    ASSERT_TRUE(item->isEnabled()) << title.toStdString();
    item->trigger();
  }
  // True means that no job is current, which also holds before one starts. Call it after the
  // command has been given, and check the cells for the result.
  bool jobEnded() {
    return QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, 20000);
  }
  // Gives the typed text, not the calculated value, so a formula cell compares as its formula.
  std::string input(std::int64_t row, std::int64_t col) const { return document->book().sheets[0].cellAt(row, col).input; }
};

TEST_F(RecordSortWindow, SortAscendingFromAClickedCellStopsAtTheBlankRow) {
  ASSERT_NO_FATAL_FAILURE(
      open({{"Name", "Score"}, {"Cara", "70"}, {"Abe", "90"}, {"Bea", "80"}, {}, {"Mean", "=AVERAGE(B2:B4)"}}));
  // Rows and columns count from zero: this is A2, "Cara", the first record below the header.
  click(1, 0);
  ASSERT_EQ(window->grid->selection, (Selection{{1, 0}, {1, 0}}));
  ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Sort Ascending")));
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  // Rows 1 to 3 are reordered by name and each score travels with its name. The blank row 4 reads
  // back as empty strings, and the formula in row 5 keeps its place and its text.
  const std::vector<std::vector<std::string>> sorted = {
      {"Name", "Score"}, {"Abe", "90"}, {"Bea", "80"}, {"Cara", "70"}, {"", ""}, {"Mean", "=AVERAGE(B2:B4)"}};
  for (std::int64_t row = 0; row < 6; ++row)
    for (std::int64_t col = 0; col < 2; ++col) EXPECT_EQ(input(row, col), sorted[row][col]) << row << "," << col;
  EXPECT_EQ(document->undoManager().undoActionName(), "Sort Rows");
  // The mean is (90 + 80 + 70) / 3 = 80 in either order, so this checks that the formula still
  // covers the three scores.
  const Cell mean = document->book().sheets[0].cellAt(5, 1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->hasShownCalculation() && window->displayedValue(5, 1, mean) == Value::number(80); }, 20000));
}

TEST_F(RecordSortWindow, TheSortDialogNamesItsRowsAndKeepsTheSelectedHeaderRow) {
  ASSERT_NO_FATAL_FAILURE(open({{"Name", "Lab1", "Lab2"}, {"Cy", "3", "4"}, {"Ada", "5", "6"}, {"Zed", "1", "2"}}));
  click(0, 0);
  // Shift extends the selection from A1 to C4, header row included.
  click(3, 2, Qt::ShiftModifier);
  ASSERT_EQ(window->grid->selection, (Selection{{0, 0}, {3, 2}}));
  bool answered = false;
  QString named;
  QString unchecked;
  // Set up before the menu item is triggered, so the answer is ready when the dialog shows. The
  // lambdas write to locals of this test, which therefore waits for `answered` below.
  answerNextModal(
      answered, [](QWidget* modal) { return modal->findChild<QCheckBox*>() != nullptr; },
      [&](QWidget* modal) {
        // Searches the labels afresh on each call, because the sentence changes with the check
        // box.
        const auto explanation = [modal] {
          QString shown;
          for (QLabel* label : modal->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Sorts complete records"))) shown = label->text();
          return shown;
        };
        auto* header = modal->findChild<QCheckBox*>();
        EXPECT_EQ(header->text(), QStringLiteral("First row is a header"));
        EXPECT_TRUE(header->isChecked());
        named = explanation();
        // Unchecked, the message names the first row among the records; checked again it
        // stays in place.
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(4, header->height() / 2));
        unchecked = explanation();
        // Aimed near the left edge, where the box itself is drawn: the middle of a wide check box
        // can lie outside its clickable part.
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(4, header->height() / 2));
        QLineEdit* sortBy = nullptr;
        for (QLineEdit* field : modal->findChildren<QLineEdit*>())
          if (field->accessibleName() == QStringLiteral("Sort by")) sortBy = field;
        ASSERT_NE(sortBy, nullptr);
        // Selected first so that the typed letter replaces any column already filled in.
        sortBy->selectAll();
        QTest::keyClicks(sortBy, QStringLiteral("a"));
        pressModalButton(modal, QStringLiteral("Apply"));
      });
  ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Sort by Multiple Columns\u2026")));
  // Waiting for the answer comes first, since jobEnded() would already be true while the dialog is
  // still open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(named.toStdString(),
            "Sorts complete records in A2:C4, below their header in row 1. Blanks stay last; equal keys retain their "
            "order.");
  EXPECT_EQ(unchecked.toStdString(), "Sorts complete records in A1:C4. Blanks stay last; equal keys retain their order.");
  const std::vector<std::string> names = {input(0, 0), input(1, 0), input(2, 0), input(3, 0)};
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Ada", "Cy", "Zed"}));
  // Ada's 5 came up from row 2 with her name, so whole records moved and not just column A.
  EXPECT_EQ(input(1, 1), "5");
  EXPECT_EQ(document->undoManager().undoActionName(), "Sort Rows");
}

}  // namespace
}  // namespace tarnell
