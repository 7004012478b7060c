// Pivots in the window: creating, editing and refreshing read the source and place the output
// as the window's record job, committed as one step when it ends; a job overtaken by an edit,
// or cancelled, changes nothing.
#include <gtest/gtest.h>

#include <QTest>

#include "document/RecordJob.h"
#include "document/TarnellDocument.h"
#include "grid/ui/GridView.h"
#include "pivot/PivotEditing.h"
#include "platform/Alerts.h"
#include "shell/ui/SheetWindowController.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

class PivotWindow : public WindowTest {
 protected:
  SheetWindowController* openBook() {
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = openNewWorkbookDocument(
        [] {
          Workbook book = newWorkbook();
          Sheet& sheet = book.sheets.front();
          const char* rows[][3] = {{"Region", "Quarter", "Amount"}, {"North", "Q1", "10"}, {"South", "Q1", "5"},
                                   {"North", "Q2", "6"}, {"West", "Q2", "2"}};
          for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
              Cell cell;
              cell.input = rows[r][c];
              sheet.setCell(r, c, cell);
            }
          }
          return book;
        },
        false);
    SheetWindowController* window = windowOf(*document);
    if (window && !shownCalculation(*window)) return nullptr;
    return window;
  }

  bool jobEnded(SheetWindowController& window) {
    return QTest::qWaitFor([&] { return window.dataJob.current() == nullptr; }, 20000);
  }
  std::string shown(std::int64_t row, std::int64_t col) const { return document->book().sheets[0].cellAt(row, col).input; }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;
};

TEST_F(PivotWindow, CreateAndRefreshRunAsRecordJobsAndAStaleOrCancelledJobChangesNothing) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  window->perform("createPivot:", nlohmann::json{{"button", "Choose Fields"},
                                                  {"Source", "A1:C5"},
                                                  {"Cell on current sheet", "E2"},
                                                  {"Place on a new worksheet", false}});
  // The job is the window's; the pivot arrives when it ends.
  ASSERT_TRUE(jobEnded(*window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->book().sheets[0].pivots.has_value(); }, 5000)) << alerts.size();
  EXPECT_EQ(document->undoManager().undoActionName(), "Create Pivot Table");
  EXPECT_EQ(shown(2, 4), "'North");
  EXPECT_EQ(shown(2, 5), "16.0");
  EXPECT_EQ(window->selection.head, (Address{1, 4}));  // the pivot's start, selected after the commit

  // A source edit, then Refresh from inside the output.
  window->grid->moveActiveCell(1, 2, false, false);
  ASSERT_TRUE(window->commitCellInput("40"));
  window->grid->moveActiveCell(2, 5, false, false);
  window->perform("refreshPivot:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  ASSERT_TRUE(jobEnded(*window));
  EXPECT_EQ(shown(2, 5), "46.0");
  EXPECT_EQ(document->undoManager().undoActionName(), "Refresh Pivot Table");
  EXPECT_TRUE(alerts.empty());

  // An edit that lands before the job's outcome: the edit stays, the refresh is dropped.
  ASSERT_TRUE(window->commitCellInput("1", Address{3, 2}, std::nullopt, std::nullopt));  // North Q2: 6 -> 1
  window->perform("refreshPivot:");
  ASSERT_TRUE(window->commitCellInput("2", Address{3, 2}, std::nullopt, std::nullopt));
  ASSERT_TRUE(jobEnded(*window));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kWorkbookChangedDuringJobMessage);
  EXPECT_EQ(shown(2, 5), "46.0");
  EXPECT_EQ(shown(3, 2), "2");
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");

  // A cancelled job: nothing shown, nothing changed.
  const std::size_t steps = document->undoManager().undoCount();
  window->perform("refreshPivot:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  window->dataJob.current()->token->stop();
  ASSERT_TRUE(jobEnded(*window));
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(shown(2, 5), "46.0");

  // Convert stays immediate; undo brings the definition back.
  window->perform("convertPivot:", nlohmann::json{{"button", "Convert"}});
  EXPECT_FALSE(document->book().sheets[0].pivots);
  EXPECT_EQ(shown(2, 5), "46.0");
  EXPECT_TRUE(document->undo());
  EXPECT_TRUE(document->book().sheets[0].pivots);
}

}  // namespace
}  // namespace tarnell
