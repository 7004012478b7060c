// The analysis tools in the window, offscreen, through the real engine: Goal Seek, the
// Sensitivity Report, the scenario manager and both statistics reports from their dialogs to
// one undo step, and the background job's Cancel and replacement.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "analysis/Scenarios.h"
#include "analysis/WhatIf.h"
#include "commands/ui/AnalysisJob.h"
#include "base/OperationCancellation.h"
#include "grid/ui/GridView.h"
#include "model/ValueText.h"
#include "open_workbook_window.h"
#include "shell/ui/TarnellWindow.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// One answer to the next modal dialog: fields, check boxes and pop-ups by their accessible
// names, something to do first, then the button to press.
struct AnalysisWindowStep {
  // A label that matches no field in the dialog is passed over without a failure, so a misspelt
  // one shows up later as a wrong result. The map fills fields in order of their labels, not in
  // the order written.
  std::map<QString, QString> fields;
  std::map<QString, QString> choices;
  std::map<QString, bool> checks;
  // Runs when the fields, choices and checks are set but the button is not yet pressed.
  std::function<void(QWidget*)> before;
  QString button;
};

// Dialogs are answered from a timer, so a test calls answer() before the command that opens the
// first of them, then waits for the outcome.
class AnalysisWindow : public OpenWorkbookWindow {
 protected:
  // Answers the dialogs that open from now on, one step each, in order.
  void answer(std::vector<AnalysisWindowStep> steps) {
    // Steps left from an earlier call are dropped. Forgetting the seen dialogs matters because a
    // new dialog may be created at the address of a deleted one, and buttonsSeen then counts from
    // this call's first dialog.
    pending_.assign(steps.begin(), steps.end());
    seen_.clear();
    buttonsSeen.clear();
    // The window owns the timer, so it ends with the window even if some steps were never used. An
    // earlier call's timer may still be ticking; both draw on the same queue, and seen_ keeps them
    // from answering one dialog twice.
    auto* timer = new QTimer(window->window());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (pending_.empty()) {
        timer->deleteLater();
        return;
      }
      // A dialog that stays up after its button was pressed must not use up the step meant for the
      // next one.
      if (modal == nullptr || seen_.contains(modal)) return;
      seen_.insert(modal);
      // The step leaves the queue before it is carried out, so answered() turns true before the
      // last button is pressed. A test that needs the effect of that button has to wait for the
      // effect itself.
      AnalysisWindowStep step = pending_.front();
      pending_.pop_front();
      QStringList titles;
      for (QPushButton* button : modal->findChildren<QPushButton*>()) titles << button->text();
      // One list for each dialog answered, in the order they came: buttonsSeen[1] is the second
      // dialog, usually the result.
      buttonsSeen.push_back(titles);
      for (const auto& [label, text] : step.fields)
        for (QLineEdit* field : modal->findChildren<QLineEdit*>())
          if (field->accessibleName() == label) field->setText(text);
      // On a box that is not editable, a text that is not among its entries leaves the choice as
      // it was.
      for (const auto& [label, text] : step.choices)
        for (QComboBox* box : modal->findChildren<QComboBox*>())
          if (box->accessibleName() == label) box->setCurrentText(text);
      for (const auto& [label, on] : step.checks)
        for (QCheckBox* box : modal->findChildren<QCheckBox*>())
          if (box->text() == label || box->accessibleName() == label) box->setChecked(on);
      if (step.before) step.before(modal);
      for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->text() == step.button) {
          QTest::mouseClick(button, Qt::LeftButton);
          return;
        }
      }
      // The step is spent and the dialog stays open; being in seen_, it is not tried again.
      ADD_FAILURE() << "no button " << step.button.toStdString() << " among " << titles.join(", ").toStdString();
    });
    timer->start();
  }
  bool answered() const { return pending_.empty(); }

  // Commits through the document as an edit of its own, as if made behind an open dialog. The
  // existing cell is the starting point, so whatever else it holds besides its input stays. The
  // key must be a valid address.
  void put(const char* key, const std::string& input) {
    Workbook book = document->book();
    const Address at = *parseAddress(key);
    Cell cell = book.sheets[0].cellAt(at.row, at.col);
    cell.input = input;
    book.sheets[0].setCell(at.row, at.col, cell);
    ASSERT_TRUE(document->commitWorkbookEdit(book, "Typing"));
  }
  // Gives the stored input, not the calculated value: a formula comes back as its text.
  std::string input(const char* key, std::size_t sheet = 0) const {
    const Address at = *parseAddress(key);
    return document->book().sheets[sheet].cellAt(at.row, at.col).input;
  }

  std::vector<QStringList> buttonsSeen;

 private:
  std::deque<AnalysisWindowStep> pending_;
  // Compared by address and never dereferenced, since the dialogs may be gone by then.
  std::set<QWidget*> seen_;
};

// Three separate blocks: A1 with its square in B1 for Goal Seek and sensitivity, B2:C3 holding 1
// to 4 for scenarios, and A5:B8 as two columns of four numbers for the statistics.
Workbook analysisWindowBook() {
  Workbook book = newWorkbook();
  const std::pair<const char*, const char*> cells[] = {{"A1", "1"}, {"B1", "=A1*A1"}, {"B2", "1"}, {"C2", "2"},
                                                       {"B3", "3"}, {"C3", "4"}, {"A5", "2"}, {"A6", "4"},
                                                       {"A7", "4"}, {"A8", "5"}, {"B5", "1"}, {"B6", "2"},
                                                       {"B7", "3"}, {"B8", "5"}};
  for (const auto& [key, text] : cells) {
    Cell cell;
    cell.input = text;
    const Address at = *parseAddress(key);
    book.sheets[0].setCell(at.row, at.col, cell);
  }
  return book;
}

// With B1 = A1*A1 and inputs from 0 to 100, a target of 9 has the one answer 3, as -3 lies outside
// the limits, and a target of -4 has none.
AnalysisWindowStep goalSeekStep(const char* target) {
  return AnalysisWindowStep{{{"Formula cell", "B1"}, {"Target value", target}, {"Changing cell", "A1"},
                             {"Minimum input", "0"}, {"Maximum input", "100"}},
                            {}, {}, {}, "Find Result"};
}

TEST_F(AnalysisWindow, GoalSeekFindsAppliesAndUndoesTheInput) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(analysisWindowBook));
  answer({goalSeekStep("9"), AnalysisWindowStep{{}, {}, {}, {}, "Apply Input Value"}});
  window->perform("goalSeek:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered(); }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  // The search may stop close to 3, so the input is compared as a number within a tolerance.
  EXPECT_NEAR(*doubleFromString(input("A1")), 3.0, 1e-5);
  EXPECT_EQ(document->undoManager().undoActionName(), "Goal Seek");
  ASSERT_EQ(buttonsSeen.size(), 2U);
  EXPECT_TRUE(buttonsSeen[1].contains(QStringLiteral("Cancel")));
  document->undoManager().undo();
  EXPECT_EQ(input("A1"), "1");

  // A goal out of reach offers only Close, and nothing changes.
  answer({goalSeekStep("-4"), AnalysisWindowStep{{}, {}, {}, {}, "Close"}});
  window->perform("goalSeek:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered(); }, kWindowWaitMs));
  ASSERT_EQ(buttonsSeen.size(), 2U);
  EXPECT_EQ(buttonsSeen[1], QStringList{QStringLiteral("Close")});
  EXPECT_EQ(input("A1"), "1");

  // An edit committed while the result is shown: the result is refused, the edit kept.
  answer({goalSeekStep("9"),
          AnalysisWindowStep{{}, {}, {}, [this](QWidget*) { put("D9", "7"); }, "Apply Input Value"}});
  window->perform("goalSeek:");
  // answered() is already true before Apply is pressed, so the wait is for the alert as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered() && !alerts.empty(); }, kWindowWaitMs));
  // D9 is neither the formula cell nor its input: an unrelated edit is enough to make the result
  // stale.
  EXPECT_EQ(alerts.back(), kWhatIfStaleSentence);
  EXPECT_EQ(input("A1"), "1");
  EXPECT_EQ(input("D9"), "7");
}

TEST_F(AnalysisWindow, SensitivityReportAddsItsSheetAtA1AsOneUndoStep) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(analysisWindowBook));
  // The count before the report is also the index of the sheet it adds, as input("D8", sheets)
  // uses below.
  const std::size_t sheets = document->book().sheets.size();
  answer({AnalysisWindowStep{{{"Formula cell", "B1"}, {"Column input cell", "A1"}, {"Column input values", "1, 2, 3"}},
                             {}, {}, {}, "Preview"},
          AnalysisWindowStep{{}, {}, {}, {}, "Add Report Worksheet"}});
  window->perform("sensitivityReport:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->book().sheets.size() == sheets + 1; }, kWindowWaitMs));
  EXPECT_EQ(window->sheetID, document->book().sheets.back().id);
  EXPECT_EQ(window->grid->selection, (Selection{{0, 0}, {0, 0}}));
  // 9 is B1 worked out with 3, the last input value, in place of A1; A1 itself still holds 1.
  EXPECT_EQ(input("D8", sheets), "9");
  EXPECT_EQ(input("A1"), "1");
  document->undoManager().undo();
  EXPECT_EQ(document->book().sheets.size(), sheets);
}

TEST_F(AnalysisWindow, ScenarioManagerCapturesEditsAppliesAndDeletes) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(analysisWindowBook));
  window->setSelection(Selection{{1, 1}, {2, 2}});
  // B3 is selected a second time, yet the capture below holds four inputs, not five. They run row
  // by row: B2, C2, B3, C3, so index 2 is B3.
  window->grid->additionalSelections = {Selection{{2, 1}, {2, 1}}};
  answer({AnalysisWindowStep{{}, {{"Action", "Capture current inputs"}}, {}, {}, "Continue"},
          AnalysisWindowStep{{{"Scenario name", " Plan "}}, {}, {}, {}, "Capture"}});
  window->perform("manageScenarios:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->book().sheets[0].scenarios.has_value(); }, kWindowWaitMs));
  // A copy, because its id is compared after the scenario has been edited, deleted and brought
  // back.
  const WorkbookScenario captured = document->book().sheets[0].scenarios->items.at(0);
  EXPECT_EQ(captured.name, "Plan");
  ASSERT_EQ(captured.inputs.size(), 4U);
  EXPECT_EQ(captured.inputs[2].address, "B3");
  EXPECT_EQ(document->undoManager().undoActionName(), "Capture Scenario");

  answer({AnalysisWindowStep{{}, {{"Action", "Edit values and name"}}, {}, {}, "Continue"},
          AnalysisWindowStep{{{"Saved numeric values", "10, 20, 30, 40"}}, {}, {}, {}, "Save Scenario"}});
  window->perform("manageScenarios:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->undoManager().undoActionName() == "Edit Scenario"; }, kWindowWaitMs));
  EXPECT_EQ(input("B2"), "1");  // editing saved values leaves the cells alone

  answer({AnalysisWindowStep{{}, {{"Action", "Preview and apply"}}, {}, {}, "Continue"},
          AnalysisWindowStep{{}, {}, {}, {}, "Apply"}});
  window->perform("manageScenarios:");
  // The four saved values go to B2, C2, B3 and C3 in that order, so C3 gets the last, 40, written
  // as "40.0".
  ASSERT_TRUE(QTest::qWaitFor([&] { return input("C3") == "40.0"; }, kWindowWaitMs));
  EXPECT_EQ(input("B2"), "10.0");
  EXPECT_EQ(document->undoManager().undoActionName(), "Apply Scenario");

  answer({AnalysisWindowStep{{}, {{"Action", "Delete scenario"}}, {}, {}, "Continue"}});
  window->perform("manageScenarios:");
  // Deleting the last scenario leaves no scenario record on the sheet, rather than an empty list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !document->book().sheets[0].scenarios.has_value(); }, kWindowWaitMs));
  document->undoManager().undo();
  ASSERT_TRUE(document->book().sheets[0].scenarios.has_value());
  EXPECT_EQ(document->book().sheets[0].scenarios->items[0].id, captured.id);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(AnalysisWindow, StatisticsDialogsCommitTheirReportSheets) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(analysisWindowBook));
  const std::size_t sheets = document->book().sheets.size();
  answer({AnalysisWindowStep{{{"Input range", "A5:B8"}}, {}, {}, {}, "Add Report"}});
  window->perform("descriptiveStatistics:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->book().sheets.size() == sheets + 1; }, kWindowWaitMs));
  EXPECT_EQ(document->book().sheets.back().name, "Statistics 1");
  EXPECT_EQ(window->sheetID, document->book().sheets.back().id);
  // The range names no sheet, so the report counts four cells of its own, one for each row of
  // A5:B8.
  EXPECT_EQ(input("C8", sheets), "=COUNT($C$30:$C$33)");
  EXPECT_EQ(document->undoManager().undoActionName(), "Descriptive Statistics");

  // The statistics report is the sheet now shown, so the ranges name 'Sheet 1' to reach the data.
  answer({AnalysisWindowStep{{{"Response (Y) range", "'Sheet 1'!A5:A8"}, {"Predictor (X) range", "'Sheet 1'!B5:B8"}}, {}, {}, {},
                             "Add Report"}});
  window->perform("regressionReport:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->book().sheets.size() == sheets + 2; }, kWindowWaitMs))
      << (alerts.empty() ? std::string() : alerts.back());
  EXPECT_EQ(document->book().sheets.back().name, "Regression 1");
  EXPECT_EQ(document->undoManager().undoActionName(), "Linear Regression");
  document->undoManager().undo();
  EXPECT_EQ(document->book().sheets.size(), sheets + 1);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The job itself: Cancel ends the wait at once; a second run of the same window drops the first.
TEST(AnalysisJobWindow, CancelAndASecondRunDropTheFirst) {
  QWidget window;
  // Shared with the workers, which may outlive this test by a few milliseconds.
  const auto release = std::make_shared<std::atomic<bool>>(false);
  // Runs until release is set or checkCancellation() breaks it off. Release is set on the test's
  // last line, so until then a job can end through cancellation alone.
  const auto waitForStop = [release] {
    while (!release->load()) {
      checkCancellation();
      QThread::msleep(5);
    }
  };
  // Set up before run(), which does not return until the job is over; the click arrives while
  // run() is waiting.
  QTimer::singleShot(300, &window, [&window] {
    QProgressDialog* panel = AnalysisJob::progressPanel(&window);
    ASSERT_NE(panel, nullptr);
    for (QPushButton* button : panel->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Cancel")) QTest::mouseClick(button, Qt::LeftButton);
  });
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(AnalysisJob::run(&window, QStringLiteral("Goal Seek"), waitForStop));
  // The click comes after about 300 ms, so this bound shows that the wait ended with Cancel.
  EXPECT_LT(timer.elapsed(), 2000);

  // Empty means the job was dropped; otherwise it holds the job's own outcome, a value or an
  // error.
  std::optional<Outcome<int>> second;
  // Fires while the first job below is still waiting, so the second run starts on the same window
  // from inside the first one's wait.
  QTimer::singleShot(50, &window, [&] {
    second = runAnalysisJob<int>(&window, QStringLiteral("Sensitivity Report"), [] { return Outcome<int>(2); });
  });
  std::optional<Outcome<int>> first = runAnalysisJob<int>(&window, QStringLiteral("Goal Seek"), [waitForStop] {
    waitForStop();
    return Outcome<int>(1);
  });
  EXPECT_FALSE(first);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, 2);
  // Comes after the checks: set earlier, it would let the first job finish with 1 instead of being
  // dropped. Here it ends any worker still looping.
  release->store(true);
}

}  // namespace
}  // namespace tarnell
