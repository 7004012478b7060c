#include <gtest/gtest.h>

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

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The child: opens the workbook and saves it through the document's pipeline again and again,
// each time with a new value in A1, until it is killed.
[[noreturn]] void saveUntilKilled(const fs::path& file, const fs::path& temporary) {
  ::setenv("TMPDIR", temporary.c_str(), 1);
  auto loop = std::make_shared<MainThreadLoop>();
  setMainThreadPoster(loop);
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
  if (!opened) ::_exit(3);
  TarnellDocument& document = **opened;
  for (int round = 0;; ++round) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype("Round " + std::to_string(round));
    if (!document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell")) ::_exit(4);
    bool ended = false;
    document.performSave(file, SaveOperation::save, [&](std::optional<FileError> error) {
      if (error) ::_exit(5);
      ended = true;
    });
    if (!loop->runUntil([&] { return ended; }, 60s)) ::_exit(6);
  }
}

TEST(SaveKilled, AKilledSaveNeverLeavesATruncatedOrMissingWorkbook) {
  auto folder = TemporaryFolder::create("save-kill-");
  ASSERT_TRUE(folder);
  const fs::path file = folder->path() / "budget.xlsx";
  const fs::path temporary = folder->path() / "tmp";
  fs::create_directories(temporary);
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));
  const std::string original = makeExampleWorkbook().sheets[0].cellAt(0, 0).input;

  std::mt19937 random(28);
  std::uniform_int_distribution<int> delay(0, 150);
  int killedWhileSaving = 0;
  int savedRounds = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) saveUntilKilled(file, temporary);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + delay(random)));
    ::kill(child, SIGKILL);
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
  // Most kills fall inside a save (it is what the child does all the time).
  EXPECT_GT(killedWhileSaving, 10);
  // And the children did save: the file moved on from its first contents.
  EXPECT_GT(savedRounds, 10);
}

}  // namespace
}  // namespace tarnell
