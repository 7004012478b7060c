/*
 * Runs work on a copy of the workbook away from the main thread and checks what becomes of its
 * result. The outcome returns through the main thread loop and is used only if the document still
 * holds the workbook the job began with; otherwise the user's edit stays and a sentence is shown.
 * Jobs either commit their result, hand an answer over, or ask through a preview first. Where the
 * order matters, a worker spins on an atomic flag while the test edits the document, and is then
 * released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "document/RecordJob.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;

// Changes a copy and leaves its argument alone, so the same helper serves as a job's work on the
// worker and as a user's edit on the main thread.
Workbook withA1(const Workbook& book, const std::string& input) {
  Workbook next = book;
  Cell cell;
  cell.input = input;
  next.sheets[0].setCell(0, 0, cell);
  return next;
}

// Holds one untitled document, the loop that outcomes arrive through, and the alerts that would
// otherwise be shown to the user.
class RecordJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    loop = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop);
    // The presenter is shared by the process and this one captures the fixture, so the previous
    // one is kept and put back in TearDown before the fixture goes away.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = std::make_shared<TarnellDocument>();
    sheetID = document->book().sheets[0].id;
  }
  void TearDown() override {
    setAlertPresenter(previous_);
    // The condition is never true, so the loop runs for the full time. The poster is removed only
    // afterwards, because outcomes still under way need it.
    loop->runUntil([] { return false; }, 50ms);  // let finished jobs release their threads
    setMainThreadPoster(nullptr);
  }
  // A runner without a current job has dealt with the outcome, including any commit, preview or
  // alert. The job cannot finish by waiting alone: the loop has to run for its outcome to be
  // delivered.
  bool settled(RecordJobRunner& runner) {
    return loop->runUntil([&] { return runner.current() == nullptr; }, kHangWait);
  }

  std::shared_ptr<MainThreadLoop> loop;
  std::shared_ptr<TarnellDocument> document;
  std::string sheetID;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(RecordJobs, AFinishedJobIsCommittedAsOneStepNamedByItsTitle) {
  RecordJobRunner runner;
  std::optional<Workbook> completed;
  runner.run(
      *document, sheetID, "Sort Rows",
      [](Workbook book, const std::string&) -> std::variant<Workbook, FileError> { return withA1(book, "sorted"); },
      [&](const Workbook& book) { completed = book; });
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "sorted");
  EXPECT_EQ(document->undoManager().undoMenuItemTitle(), "Undo Sort Rows");
  ASSERT_TRUE(completed);
  // The completion receives the workbook as the document now holds it, so a caller can go on from
  // there without reading it again.
  EXPECT_EQ(*completed, document->book());
  EXPECT_TRUE(alerts.empty());
}

TEST_F(RecordJobs, AnEditDuringTheJobKeepsTheEditAndDropsTheResult) {
  RecordJobRunner runner;
  // Holds the worker back until the edit is committed, which makes the edit come before the result
  // on every run. It is atomic because two threads use it.
  std::atomic<bool> release{false};
  runner.run(*document, sheetID, "Sort Rows", [&](Workbook book, const std::string&) -> std::variant<Workbook, FileError> {
    while (!release) std::this_thread::sleep_for(1ms);
    return withA1(book, "sorted");
  });
  ASSERT_TRUE(document->commitWorkbookEdit(withA1(document->book(), "typed"), "Edit Cell"));
  release = true;
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "typed");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kWorkbookChangedDuringJobMessage);
  // The one step is the typed edit; the dropped result leaves nothing to undo.
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
}

TEST_F(RecordJobs, ANewerJobReplacesTheRunningOneWhoseResultIsNeverCommitted) {
  RecordJobRunner runner;
  std::vector<std::string> panels;
  runner.showProgress = [&](const RecordJob& job) { panels.push_back("show " + job.title); };
  runner.hideProgress = [&](const RecordJob& job) { panels.push_back("hide " + job.title); };
  std::atomic<bool> release{false};
  runner.run(*document, sheetID, "First", [&](Workbook book, const std::string&) -> std::variant<Workbook, FileError> {
    while (!release) std::this_thread::sleep_for(1ms);
    return withA1(book, "first");
  });
  // Asked for directly, so that the first job has its panel open at the moment the second replaces
  // it.
  runner.showProgressIfRunning();
  runner.run(*document, sheetID, "Second",
             [](Workbook book, const std::string&) -> std::variant<Workbook, FileError> { return withA1(book, "second"); });
  // The first worker is freed only now, so its result is certain to arrive after it was replaced.
  // settled watches the current job, which is the second, hence the extra run of the loop below.
  release = true;
  ASSERT_TRUE(settled(runner));
  loop->runUntil([] { return false; }, 100ms);  // the first job's outcome arrives too, and is dropped
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "second");
  EXPECT_EQ(document->undoManager().undoCount(), 1u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Second");
  // "hide Second" comes without a "show Second": hiding is called for a finished job whether or
  // not its panel was ever shown, so a hideProgress handler must accept that.
  EXPECT_EQ(panels, (std::vector<std::string>{"show First", "hide First", "hide Second"}));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(RecordJobs, AFailureIsShownAndACancelledJobShowsNothing) {
  RecordJobRunner runner;
  runner.run(*document, sheetID, "Remove Duplicates",
             [](Workbook, const std::string&) -> std::variant<Workbook, FileError> {
               return FileError("Select a range with at least one column.");
             });
  ASSERT_TRUE(settled(runner));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Select a range with at least one column.");

  runner.run(*document, sheetID, "Sort Rows", [](Workbook book, const std::string&) -> std::variant<Workbook, FileError> {
    // The loop has no exit of its own. The work ends only because checkCancellation throws once
    // the token is stopped, which is how long work has to cooperate to be cancellable.
    for (;;) {
      checkCancellation();
      std::this_thread::sleep_for(1ms);
    }
    return book;
  });
  runner.current()->token->stop();
  loop->runUntil([] { return false; }, 100ms);
  // Still the one alert from the failure above; the cancelled job added none.
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(document->undoManager().canUndo());
}

// A read for a dialog shares the frame: its answer is handed over, not committed; after an edit
// its own sentence is shown and nothing is handed over.
TEST_F(RecordJobs, AReadHandsItsAnswerOverUnlessTheWorkbookChanged) {
  RecordJobRunner runner;
  std::vector<nlohmann::json> handed;
  const auto readA1 = [](const Workbook& book, const std::string&) -> std::variant<nlohmann::json, FileError> {
    return nlohmann::json{{"A1", book.sheets[0].cellAt(0, 0).input}};
  };
  // Besides giving the read something to find, this edit sets the undo count to 1, so the check
  // below shows that a read adds no step.
  ASSERT_TRUE(document->commitWorkbookEdit(withA1(document->book(), "north"), "Edit Cell"));
  runner.read(*document, sheetID, "Read Filter Values", readA1, "Values changed.",
              [&](const nlohmann::json& answer) { handed.push_back(answer); });
  ASSERT_TRUE(settled(runner));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0]["A1"], "north");
  EXPECT_EQ(document->undoManager().undoCount(), 1u);

  runner.read(*document, sheetID, "Read Filter Values", readA1, "Values changed.",
              [&](const nlohmann::json& answer) { handed.push_back(answer); });
  // No flag is needed here: the outcome can only be delivered when the loop runs, and the edit is
  // committed before that, however fast the read was.
  ASSERT_TRUE(document->commitWorkbookEdit(withA1(document->book(), "south"), "Edit Cell"));
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_EQ(alerts, std::vector<std::string>{"Values changed."});

  // The workbook is unchanged this time, so the work's own sentence is shown instead of the one
  // about changed values.
  runner.read(*document, sheetID, "Read Filter Values",
              [](const Workbook&, const std::string&) -> std::variant<nlohmann::json, FileError> {
                return FileError("Select a cell inside the table column to filter.");
              },
              "Values changed.", [&](const nlohmann::json& answer) { handed.push_back(answer); });
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_EQ(alerts.back(), "Select a cell inside the table column to filter.");
}

// A data tool's job shows its preview before anything is committed: Cancel keeps the
// workbook, Apply commits one step named by the title, and an edit made while the preview was
// open (or while the work ran) keeps the edit with the preview's own sentences. A failure is
// reported even when the workbook changed meanwhile.
TEST_F(RecordJobs, APreviewedJobCommitsOnlyOnApplyWhileTheWorkbookIsUnchanged) {
  RecordJobRunner runner;
  std::vector<std::string> previews;
  bool apply = false;
  std::function<void()> whilePreviewOpen;
  // Stands in for the preview dialog: it notes what was shown, lets a test edit the document while
  // the preview is open, and answers Apply or Cancel from the apply flag.
  runner.confirmChanges = [&](const std::string& title, const ChangePreview& preview) {
    previews.push_back(title + ": " + preview.message + " / " + preview.changes);
    if (whilePreviewOpen) whilePreviewOpen();
    return apply;
  };
  const auto fill = [](Workbook book, const std::string&) -> std::variant<PreviewedWorkbook, FileError> {
    return PreviewedWorkbook{withA1(book, "filled"), ChangePreview{"Fills A1.", "1 cell changes."}};
  };
  runner.runPreviewed(*document, sheetID, "Fill Series", fill);
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(previews, std::vector<std::string>{"Fill Series: Fills A1. / 1 cell changes."});
  EXPECT_EQ(document->undoManager().undoCount(), 0u);

  // Apply is chosen, but the document is edited inside the preview. The workbook therefore has to
  // be compared again after the answer, or the filled copy would overwrite the typed cell.
  apply = true;
  whilePreviewOpen = [&] { ASSERT_TRUE(document->commitWorkbookEdit(withA1(document->book(), "typed"), "Edit Cell")); };
  runner.runPreviewed(*document, sheetID, "Fill Series", fill);
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(alerts, std::vector<std::string>{kPreviewOpenChangedMessage});
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "typed");
  EXPECT_EQ(document->undoManager().undoCount(), 1u);

  // Without this the next preview would make the same edit again and its result would be dropped
  // too.
  whilePreviewOpen = nullptr;
  std::optional<Workbook> completed;
  runner.runPreviewed(*document, sheetID, "Fill Series", fill, [&](const Workbook& book) { completed = book; });
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "filled");
  // The typed edit and the fill, one step each; the cancelled and the dropped run added none.
  EXPECT_EQ(document->undoManager().undoCount(), 2u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Fill Series");
  EXPECT_TRUE(completed);

  // Changed before the result arrived: no preview at all.
  std::atomic<bool> release{false};
  runner.runPreviewed(*document, sheetID, "Fill Series", [&](Workbook book, const std::string& id) {
    while (!release) std::this_thread::sleep_for(1ms);
    return fill(std::move(book), id);
  });
  ASSERT_TRUE(document->commitWorkbookEdit(withA1(document->book(), "again"), "Edit Cell"));
  release = true;
  ASSERT_TRUE(settled(runner));
  EXPECT_EQ(alerts.back(), kPreviewPreparedChangedMessage);
  // Three previews from the three runs before; this run was dropped before it could ask.
  EXPECT_EQ(previews.size(), 3u);

  // Set back before the run starts, since a worker that found the flag still true would not wait
  // for the edit.
  release = false;
  runner.runPreviewed(*document, sheetID, "Fill Series",
                      [&](Workbook, const std::string&) -> std::variant<PreviewedWorkbook, FileError> {
                        while (!release) std::this_thread::sleep_for(1ms);
                        return FileError("Unmerge the fill area first so each result has a distinct cell.");
                      });
  ASSERT_TRUE(document->commitWorkbookEdit(withA1(document->book(), "later"), "Edit Cell"));
  release = true;
  ASSERT_TRUE(settled(runner));
  // Both things happened, the edit and the failure, and the failure's sentence is the one shown.
  EXPECT_EQ(alerts.back(), "Unmerge the fill area first so each result has a distinct cell.");
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "later");
}

}  // namespace
}  // namespace tarnell
