#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "self_child.h"
#include "hang_wait.h"
#include "heavy_test.h"
#include "test_slices.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The child: opens the workbook and saves it through the document's pipeline again and again,
// each time with a new value in A1, until it is killed. It writes a byte to `progress` when the
// workbook is open and after every save, so that the parent can time its kills by the child's
// own pace, however fast or slow this build and machine are. It runs as a fresh copy of this
// program (see self_child.h), never as a fork of the parent.
[[noreturn]] void saveUntilKilled(const fs::path& file, const fs::path& temporary, int progress,
                                  SaveOperation operation) {
  ::setenv("TMPDIR", temporary.c_str(), 1);
  auto loop = std::make_shared<MainThreadLoop>();
  setMainThreadPoster(loop);
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
  if (!opened) ::_exit(3);
  TarnellDocument& document = **opened;
  const char mark = 1;
  if (::write(progress, &mark, 1) != 1) ::_exit(7);
  for (int round = 0;; ++round) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype("Round " + std::to_string(round));
    if (!document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell")) ::_exit(4);
    bool ended = false;
    document.performSave(file, operation, [&](std::optional<FileError> error) {
      if (error) ::_exit(5);
      ended = true;
    });
    if (!loop->runUntil([&] { return ended; }, kHangWait)) ::_exit(6);
    if (::write(progress, &mark, 1) != 1) ::_exit(7);
  }
}

// Waits up to a minute for the child's next progress byte.
bool nextProgress(int progress) {
  pollfd wanted{progress, POLLIN, 0};
  char mark = 0;
  return ::poll(&wanted, 1, 60'000) == 1 && ::read(progress, &mark, 1) == 1;
}

constexpr std::size_t kKillAttempts = 100;

// This process's share of the attempts, on a workbook of its own: each starts a saving child and
// kills it at a random point of its second save. Counts the kills that fell inside a save, and
// the workbooks that held a saved round after the kill.
void killSomeSaves(SaveOperation operation, testparallel::TestSlices& slices) {
  auto folder = TemporaryFolder::create("save-kill-");
  ASSERT_TRUE(folder);
  const fs::path file = folder->path() / "budget.xlsx";
  const fs::path temporary = folder->path() / "tmp";
  fs::create_directories(temporary);
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));
  const std::string original = makeExampleWorkbook().sheets[0].cellAt(0, 0).input;

  std::uniform_real_distribution<double> share(0.0, 1.0);
  long killedWhileSaving = 0;
  long savedRounds = 0;
  for (std::size_t attempt = 0; attempt < kKillAttempts; ++attempt) {
    if (!slices.mine(attempt)) continue;
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    std::mt19937 random(28 + static_cast<unsigned>(attempt));
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = testing::spawnSelfChild(
        "SaveKilledChild.SavesUntilKilled",
        {{"FILE", file.string()},
         {"TEMPORARY", temporary.string()},
         {"PROGRESS", std::to_string(progress[1])},
         {"OPERATION", std::to_string(static_cast<int>(operation))}},
        progress[0]);
    ::close(progress[1]);
    if (child < 0) ::close(progress[0]);
    ASSERT_GT(child, 0) << "the saving child could not be started";
    // Open, one whole save timed, then a kill at a random point of the next save.
    const bool paced = nextProgress(progress[0]);
    const auto roundStart = std::chrono::steady_clock::now();
    const bool savedOnce = paced && nextProgress(progress[0]);
    const auto round = std::chrono::steady_clock::now() - roundStart;
    if (savedOnce) std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(round * share(random)));
    ::kill(child, SIGKILL);
    ::close(progress[0]);
    ASSERT_TRUE(savedOnce) << "the saving child did not open and save within a minute";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself with " << WEXITSTATUS(status);

    // The workbook is there, whole, and holds either its first value or one of the rounds.
    ASSERT_TRUE(fs::exists(file));
    ImportOutcome reopened = importExcelWorkbook(file.string());
    ASSERT_TRUE(reopened) << reopened.error().error.message;
    const Cell* a1 = reopened->sheets.at(0).cells.find(Address{0, 0});
    ASSERT_NE(a1, nullptr);
    EXPECT_TRUE(a1->input == original || a1->input.rfind("Round ", 0) == 0) << a1->input;
    if (a1->input.rfind("Round ", 0) == 0) ++savedRounds;

    // What the killed process left behind goes at the next start (and at the next save).
    for (const auto& entry : fs::directory_iterator(temporary)) {
      if (entry.path().filename().string().find("-" + std::to_string(child) + "-") != std::string::npos) {
        ++killedWhileSaving;
        break;
      }
    }
    removeAbandonedTemporaryFolders(temporary);
    EXPECT_TRUE(fs::is_empty(temporary));
  }
  slices.add("killed while saving", killedWhileSaving);
  slices.add("saved rounds", savedRounds);
}

// A hundred kills at random points of the writes `operation` makes to the document's own file,
// shared out to copies of the test; their counts are checked over all hundred.
void killSavesAtRandom(SaveOperation operation) {
  testparallel::TestSlices slices(kKillAttempts);
  if (!slices.parent()) killSomeSaves(operation, slices);
  if (slices.copy()) return;
  // Most kills fall inside a save (it is what the child does all the time).
  EXPECT_GT(slices.total("killed while saving"), 10);
  // And what the children saved is what the file holds: it moved on from its first contents.
  EXPECT_GT(slices.total("saved rounds"), 10);
}

// Runs only as the child the tests above start; in a plain run of the suite it has nothing to do.
TEST(SaveKilledChild, SavesUntilKilled) {
  const char* file = testing::selfChildValue("FILE");
  const char* temporary = testing::selfChildValue("TEMPORARY");
  const char* progress = testing::selfChildValue("PROGRESS");
  const char* operation = testing::selfChildValue("OPERATION");
  if (file == nullptr || temporary == nullptr || progress == nullptr || operation == nullptr) {
    GTEST_SKIP() << "runs only as the saving child of the SaveKilled tests";
  }
  saveUntilKilled(file, temporary, std::atoi(progress), static_cast<SaveOperation>(std::atoi(operation)));
}

TARNELL_HEAVY_TEST(SaveKilled, AKilledSaveNeverLeavesATruncatedOrMissingWorkbook) { killSavesAtRandom(SaveOperation::save); }

TARNELL_HEAVY_TEST(SaveKilled, AKilledAutosaveNeverLeavesATruncatedOrMissingWorkbook) {
  killSavesAtRandom(SaveOperation::autosaveInPlace);
}

}  // namespace
}  // namespace tarnell
