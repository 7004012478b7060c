// Content put into the results of a dynamic array in a real window offscreen: typed into the
// cell, typed into the formula bar or pasted, a value stands where the array spilled, the
// formula shows #SPILL!, and clearing the value lets the array spill again; Delete on a
// result that holds nothing changes nothing. The saved file reads so in LibreOffice.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "document/OpenWorkbook.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "package-writer/SavePipeline.h"
#include "../support/libreoffice_recalculated.h"
#include "open_workbook_window.h"

namespace tarnell {
namespace {

// A1:A7 hold 1 to 7; D1 filters them, spilling to D7.
Workbook spillEntryBook() {
  Workbook book = newWorkbook();
  const auto put = [&book](std::int64_t row, std::int64_t col, std::string input) {
    Cell cell;
    cell.input = std::move(input);
    book.sheets[0].setCell(row, col, cell);
  };
  for (std::int64_t row = 0; row < 7; ++row) put(row, 0, std::to_string(row + 1));
  put(0, 3, "=FILTER(A1:A7,A1:A7>0)");
  put(0, 5, "pasted");
  return book;
}

class SpillEntry : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(spillEntryBook));
    window->grid->setFocus();
    ASSERT_TRUE(paintsEventually(6, 3, QStringLiteral("7")));
  }

  void select(std::int64_t row, std::int64_t col) { window->setSelection(Selection{{row, col}, {row, col}}); }
  // Keys go where the keyboard sends them: the open editor, else the grid.
  QWidget* spillKeyTarget() const {
    return window->grid->editor() ? static_cast<QWidget*>(window->grid->editor()) : window->grid;
  }
  std::string input(std::int64_t row, std::int64_t col) const {
    return document->book().sheets[0].cellAt(row, col).input;
  }
  QString painted(std::int64_t row, std::int64_t col) {
    GridView* grid = window->grid;
    grid->repaint();
    const GridRect rect = grid->geometry().cellRect(row, col, grid->viewportRect());
    const CellPresentation presentation = grid->presentationAt(*window->currentSheet(), row, col, rect.width, rect.height);
    return presentation.text ? presentation.text->text() : QString();
  }
  bool paintsEventually(std::int64_t row, std::int64_t col, const QString& text) {
    return QTest::qWaitFor([&] { return painted(row, col) == text; }, 20000);
  }
  // The value stands, the array shows #SPILL!, and its other results are empty.
  void expectBlockedBy(std::int64_t row, const std::string& value) {
    EXPECT_EQ(input(row, 3), value);
    EXPECT_EQ(input(0, 3), "=FILTER(A1:A7,A1:A7>0)");
    EXPECT_TRUE(paintsEventually(0, 3, QStringLiteral("#SPILL!"))) << painted(0, 3).toStdString();
    EXPECT_EQ(painted(row, 3), QString::fromStdString(value));
    EXPECT_EQ(painted(row == 1 ? 2 : 1, 3), QString());
    EXPECT_TRUE(alerts.empty()) << alerts.front();
  }
  // Delete on the blocking value: the array spills again.
  void clearAndExpectSpill(std::int64_t row) {
    select(row, 3);
    QTest::keyClick(window->grid, Qt::Key_Delete);
    EXPECT_EQ(input(row, 3), "");
    EXPECT_TRUE(paintsEventually(row, 3, QString::number(row + 1))) << painted(row, 3).toStdString();
    EXPECT_EQ(painted(0, 3), QStringLiteral("1"));
  }
};

TEST_F(SpillEntry, AValueTypedPastedOrClearedInAResultBlocksTheArrayUntilCleared) {
  // Typed into the cell: the editor opens on the result and Return stores the text.
  select(4, 3);
  for (const QChar key : QStringLiteral("blocker")) QTest::keyClicks(spillKeyTarget(), QString(key));
  ASSERT_NE(window->grid->editor(), nullptr) << (alerts.empty() ? "" : alerts.front());
  QTest::keyClick(spillKeyTarget(), Qt::Key_Return);
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");
  expectBlockedBy(4, "blocker");

  // Saved, the file holds the value and the formula without the results it no longer spills.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder(scratch.path().toStdString());
  const std::filesystem::path saved = folder / "blocked.xlsx";
  const Outcome<Workbook> reopened = savedAndReopened(*document, saved);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 3).input, "=FILTER(A1:A7,A1:A7>0)");
  EXPECT_EQ(reopened->sheets[0].cellAt(4, 3).input, "blocker");
  clearAndExpectSpill(4);

  // Delete on a result that holds nothing leaves the array as it was: no step, no message.
  const std::size_t steps = document->undoManager().undoCount();
  select(2, 3);
  QTest::keyClick(window->grid, Qt::Key_Delete);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(input(0, 3), "=FILTER(A1:A7,A1:A7>0)");
  EXPECT_EQ(painted(2, 3), QStringLiteral("3"));
  EXPECT_TRUE(alerts.empty()) << alerts.front();

  // Typed into the formula bar.
  select(5, 3);
  QTest::keyClicks(window->formulaField, QStringLiteral("bar"));
  QTest::keyClick(window->formulaField, Qt::Key_Return);
  expectBlockedBy(5, "bar");
  clearAndExpectSpill(5);

  // Pasted.
  select(0, 5);
  window->perform("copyCells:");
  select(1, 3);
  window->perform("pasteCells:");
  expectBlockedBy(1, "pasted");

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const auto sheets = testlibreoffice::recalculatedSheets(saved, folder, {"Sheet 1"});
  ASSERT_EQ(sheets.count("Sheet 1"), 1u);
  const testlibreoffice::SheetRows& rows = sheets.at("Sheet 1");
  EXPECT_EQ(testlibreoffice::sheetField(rows, 4, 3), "blocker");
  for (std::size_t row = 1; row < 7; ++row) {
    if (row == 4) continue;
    EXPECT_EQ(testlibreoffice::sheetField(rows, row, 3), "") << row;
  }
}

}  // namespace
}  // namespace tarnell
