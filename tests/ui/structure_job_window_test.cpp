// Row, column, cell and sheet edits run as the window's record job: progress with Cancel, one
// undo step when the workbook is unchanged, nothing when it was cancelled or changed meanwhile.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <string>

#include "commands/PreparedWorkbooks.h"
#include "document/TarnellDocument.h"
#include "grid/ui/GridView.h"
#include "open_workbook_window.h"
#include "shell/ui/SheetWindowController.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// 30,000 rows, each with a formula reading the row above: long enough for the progress panel.
Workbook structureJobBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.name = "Data";
  for (std::int64_t row = 0; row < 30'000; ++row) {
    Cell number;
    number.input = std::to_string(row + 1);
    sheet.setCell(row, 0, number);
    Cell formula;
    formula.input = "=A" + std::to_string(row + 1) + "*2";
    sheet.setCell(row, 1, formula);
  }
  return book;
}

class StructureJobWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(structureJobBook));
  }
  std::string input(std::int64_t row, std::int64_t col) const {
    return document->book().sheets[0].cellAt(row, col).input;
  }
  bool jobEnded() const {
    return QTest::qWaitFor([this] { return window->dataJob.current() == nullptr; }, kWindowWaitMs);
  }
};

// Cancel in the progress panel: the edit, finished but held until then, is dropped; no alert,
// no undo step.
TEST_F(StructureJobWindow, CancelInTheProgressPanelLeavesTheWorkbook) {
  const std::size_t steps = document->undoManager().undoCount();
  const Workbook before = document->book();
  window->setSelection(Selection{{0, 0}, {0, 0}});
  const JobsHeldUntilCancelled held;
  bool cancelled = false;
  QTimer::singleShot(0, [&cancelled] { cancelled = cancelShownProgressPanel("Insert Rows"); });
  window->perform("insertRows:");
  ASSERT_NE(window->dataJob.current(), nullptr);  // the edit runs away from the window
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled; }, kWindowWaitMs));
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(document->book(), before);
  EXPECT_EQ(input(1, 1), "=A2*2");
}

// An edit committed while the job runs wins: the job's result is refused with the sentence;
// run again, the edit commits as one undo step and shows the edited rectangle selected.
TARNELL_HEAVY_TEST_F(StructureJobWindow, AnEditMeanwhileRefusesTheResultAndARunAfterwardsCommits) {
  window->setSelection(Selection{{0, 0}, {1, 1}});
  const nlohmann::json shiftUp{{"button", "Apply"}, {"Direction", "Shift cells up"}};
  window->perform("deleteSelectedCells:", shiftUp);
  ASSERT_NE(window->dataJob.current(), nullptr);
  const Workbook afterEdit = commitTypingMeanwhile(0, 3, "typed");
  ASSERT_TRUE(jobEnded());
  EXPECT_EQ(alerts, (std::vector<std::string>{kWorkbookChangedDuringJobMessage}));
  EXPECT_EQ(document->book(), afterEdit);
  EXPECT_EQ(document->undoManager().undoActionName(), "Typing");

  alerts.clear();
  const std::size_t steps = document->undoManager().undoCount();
  window->setSelection(Selection{{0, 0}, {1, 1}});
  window->perform("deleteSelectedCells:", shiftUp);
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(input(0, 0), "3");
  EXPECT_EQ(input(0, 1), "=A1*2");  // B3 came up two rows and follows A3
  EXPECT_EQ(input(0, 3), "typed");
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Delete Cells");
  EXPECT_EQ(window->grid->selection, (Selection{{0, 0}, {1, 1}}));
  window->perform("undo:");
  EXPECT_EQ(input(0, 0), "1");
  EXPECT_EQ(input(2, 1), "=A3*2");
}

// Duplicate Sheet as a job: the committed copy follows its source and becomes the shown sheet;
// deleting it leaves the window on the sheet that remains.
TARNELL_HEAVY_TEST_F(StructureJobWindow, DuplicateSheetShowsTheCopyOnceCommitted) {
  window->perform("duplicateSheet:");
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_EQ(document->book().sheets.size(), 2u);
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);
  EXPECT_EQ(document->book().sheets[1].cellAt(4, 1).input, "=A5*2");
  EXPECT_EQ(document->undoManager().undoActionName(), "Duplicate Sheet");

  // Deleting the shown copy, also a job, leaves the window on the sheet that remains.
  window->perform("deleteSheet:", nlohmann::json{{"button", "Delete Sheet"}});
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_EQ(document->book().sheets.size(), 1u);
  EXPECT_EQ(window->sheetID, document->book().sheets[0].id);
  EXPECT_EQ(document->undoManager().undoActionName(), "Delete Sheet");
}

}  // namespace
}  // namespace tarnell
