// A window's copy in preparation: at once or in the background, a paste waiting for it, stale
// copies dropped, and a stopped job never left for a paste to wait on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data-tools/ClipboardCopyJob.h"
#include "data-tools/ClipboardPayload.h"
#include "model/Sheet.h"
#include "platform/Pasteboard.h"

namespace tarnell {
namespace {

// Drives a ClipboardCopier whose background and main-thread queues are plain vectors, so a test
// decides when queued work runs. A call to start() either finishes the copy at once or leaves
// tasks in background, and drain() then carries them through their replies. Outcomes are read from
// the status lines, the shared pasteboard and its change count. A test raises generation to act as
// an edit to the workbook while a job is still queued.
struct CopyJobHarness {
  std::vector<QueueTask> background;
  std::vector<QueueTask> mainThread;
  std::vector<std::string> statuses;
  std::uint64_t generation = 0;
  // Declared last because its callbacks reach the vectors and generation through this: those
  // members are built before it and destroyed after it.
  ClipboardCopier copier{ClipboardCopyWindow{
      [this] { return generation; }, [] { return false; }, [] { return false; },
      [this](const std::string& line) { statuses.push_back(line); },
      [this](QueueTask task) { background.push_back(std::move(task)); },
      [this](QueueTask task) { mainThread.push_back(std::move(task)); }}};

  CopyJobHarness() { setGeneralPasteboard(nullptr); }
  ~CopyJobHarness() { setGeneralPasteboard(nullptr); }

  // Builds a request one column wide in which A1 alone holds a value; the other rows are blank but
  // still count as selected. Needs rows to be at least 1, since cutRange ends at rows - 1:
  // request(3) covers rows 0 to 2.
  static ClipboardCopyRequest request(std::int64_t rows, bool cut = false) {
    ClipboardCopyRequest r;
    Sheet sheet;
    sheet.id = "s1";
    Cell five;
    five.input = "5";
    five.styleBox = internStyle(CellStyle{});
    sheet.cells.set({0, 0}, five);
    r.book.sheets.push_back(sheet);
    r.sheetID = "s1";
    r.styleNamespace = "doc:0";
    CopyArea area;
    for (std::int64_t i = 0; i < rows; ++i) area.rows.push_back(i);
    area.columns = {0};
    r.areas = {area};
    r.cut = cut;
    r.cutRange = MergeRange{{0, 0}, {rows - 1, 0}};
    r.selectedCells = static_cast<std::size_t>(rows);
    return r;
  }
  void drain() {
    // Loops until both queues are empty, because a task can queue a reply and a reply can queue
    // more work.
    while (!background.empty() || !mainThread.empty()) {
      // The batch is moved out before it runs: a task that pushed onto the vector being iterated
      // would invalidate the loop.
      std::vector<QueueTask> work = std::move(background);
      background.clear();
      for (QueueTask& task : work) task();
      std::vector<QueueTask> replies = std::move(mainThread);
      mainThread.clear();
      for (QueueTask& task : replies) task();
    }
  }
};

TEST(ClipboardCopyJob, SmallCopiesAreWrittenAtOnce) {
  CopyJobHarness h;
  // start() returns the refusal text, so an empty optional means the copy was accepted.
  EXPECT_FALSE(h.copier.start(CopyJobHarness::request(1)));
  EXPECT_FALSE(h.copier.hasPendingCopy());
  EXPECT_EQ(generalPasteboard().read(kPlainTextMimeType, kClipboardByteLimit), std::optional<std::string>("5"));
  EXPECT_EQ(h.statuses.back(), "Copied 1 cells in 1 area(s).");
}

TEST(ClipboardCopyJob, APasteDuringALargeCopyRunsOnceItIsWritten) {
  CopyJobHarness h;
  // 1001 rows are enough to send the copy to the background, whereas the 1-cell copy above was
  // written inside start().
  EXPECT_FALSE(h.copier.start(CopyJobHarness::request(1001)));
  EXPECT_EQ(h.statuses.back(), kPreparingCopyStatus);
  int pastes = 0;
  EXPECT_TRUE(h.copier.deferPaste([&] { ++pastes; }));
  EXPECT_TRUE(h.copier.deferPaste([&] { ++pastes; }));  // replaces the first
  EXPECT_EQ(h.statuses.back(), kPreparingPasteStatus);
  h.drain();
  // One paste can wait at a time, so two deferPaste calls lead to a single run.
  EXPECT_EQ(pastes, 1);
  EXPECT_FALSE(h.copier.hasPendingCopy());
  EXPECT_EQ(h.statuses.back(), "Copied 1001 cells in 1 area(s).");
  EXPECT_TRUE(generalPasteboard().has(kClipboardCellsMimeType));
}

TEST(ClipboardCopyJob, ARefusedCutNeverLeavesAPasteWaiting) {
  CopyJobHarness h;
  EXPECT_FALSE(h.copier.start(CopyJobHarness::request(1001)));
  ClipboardCopyRequest cut = CopyJobHarness::request(3, true);
  // The request lists rows 0 to 2 while the range now ends at row 5: three rows of a six-row
  // rectangle.
  cut.cutRange.end.row = 5;  // rows hidden from the cut: not the whole rectangle
  EXPECT_EQ(h.copier.start(cut), std::optional<std::string>(kCutRectangleRefusal));
  // The refused cut also ended the earlier 1001-row job, so deferPaste has nothing to wait for and
  // returns false.
  EXPECT_FALSE(h.copier.hasPendingCopy());
  int pastes = 0;
  EXPECT_FALSE(h.copier.deferPaste([&] { ++pastes; }));
  const std::uint64_t before = generalPasteboard().changeCount();
  h.drain();  // the stopped job finishes silently
  EXPECT_EQ(generalPasteboard().changeCount(), before);
  EXPECT_EQ(pastes, 0);
}

TEST(ClipboardCopyJob, StaleCopiesAreDropped) {
  CopyJobHarness h;
  EXPECT_FALSE(h.copier.start(CopyJobHarness::request(1001)));
  int pastes = 0;
  h.copier.deferPaste([&] { ++pastes; });
  // This write lands while the job is still queued, so finishing the copy would overwrite newer
  // content; the waiting paste is dropped with it.
  generalPasteboard().write({{kPlainTextMimeType, "other program"}});
  h.drain();
  EXPECT_EQ(h.statuses.back(), kCopyStaleStatus);
  EXPECT_EQ(pastes, 0);
  EXPECT_EQ(generalPasteboard().read(kPlainTextMimeType, 100), std::optional<std::string>("other program"));

  // A cut whose workbook changed before it completes.
  EXPECT_FALSE(h.copier.start(CopyJobHarness::request(1001, true)));
  // Moves the generation from 0 to 1 between start() and the queued work.
  h.generation += 1;
  h.drain();
  EXPECT_EQ(h.statuses.back(), kCopyStaleStatus);
  // Escape stops a pending job: nothing is written.
  EXPECT_FALSE(h.copier.start(CopyJobHarness::request(1001)));
  h.copier.cancelPending();
  // Counted after the cancel, so the comparison covers just what the drained tasks do.
  const std::uint64_t before = generalPasteboard().changeCount();
  h.drain();
  EXPECT_EQ(generalPasteboard().changeCount(), before);
}

TEST(ClipboardCopyJob, ACompletedCutRecordsTheMove) {
  CopyJobHarness h;
  h.generation = 7;
  ClipboardCopyRequest cut = CopyJobHarness::request(2, true);
  // Matches the harness generation; the value travels in the payload's cut, where a later paste
  // can compare it with the workbook's own.
  cut.editGeneration = 7;
  EXPECT_FALSE(h.copier.start(cut));
  const std::optional<ClipboardCells> payload =
      decodeClipboardCells(*generalPasteboard().read(kClipboardCellsMimeType, kClipboardByteLimit));
  ASSERT_TRUE(payload && payload->cut);
  EXPECT_EQ(payload->cut->generation, 7u);
  EXPECT_EQ(payload->cut->range, (MergeRange{{0, 0}, {1, 0}}));
  EXPECT_EQ(h.statuses.back(), "Ready to move 2 cells. Paste to complete the move.");
}

}  // namespace
}  // namespace tarnell
