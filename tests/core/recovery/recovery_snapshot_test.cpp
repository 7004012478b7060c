/*
 * Drives the delayed recovery copies of open documents against a real store in a temporary folder.
 * The fixture puts a counting wrapper and a short delay into the shared document controller; a
 * test then edits a document or asks for a snapshot, runs the main loop until `lastRecoveryDate`
 * changes, and compares the counters with the entries on disk. The controller and the main thread
 * poster outlive a test, so TearDown has to let running saves end and then put both back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "recovery/LocalRecoveryStore.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The real store, counting the copies handed to it.
class CountingRecoveryStore final : public LocalWorkbookStore {
 public:
  explicit CountingRecoveryStore(fs::path root) : store(std::make_shared<LocalRecoveryStore>(std::move(root))) {}
  Outcome<void> lockedRetainVersion(const fs::path& url, const std::string& previous, const std::string& title) override {
    return store->lockedRetainVersion(url, previous, title);
  }
  Outcome<void> lockedSaveDraft(const std::string& owner, const std::string& bytes, double now, const std::string& title,
                                const std::optional<fs::path>& source,
                                const std::optional<RecoveryCellDraft>& cellDraft) override {
    // Counted before the store is asked, so a save that fails still counts as a copy handed over.
    ++copies;
    return store->lockedSaveDraft(owner, bytes, now, title, source, cellDraft);
  }
  Outcome<void> lockedDeleteEntry(const std::string& owner) override {
    // The count rises before the entry is gone, so a waiting test must also look for an empty
    // listing.
    ++removals;
    return store->lockedDeleteEntry(owner);
  }
  std::shared_ptr<LocalRecoveryStore> store;
  // Atomic because a removal can run on another thread while the test reads the counter: the close
  // test waits for it by sleeping, without running the loop.
  std::atomic<int> copies{0};
  std::atomic<int> removals{0};
};

class RecoverySnapshots : public ::testing::Test {
 public:
  void SetUp() override {
    // The loop comes first because TearDown runs even if the folder assertion below fails, and it
    // uses `loop_` without a check.
    loop_ = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("recovery-snapshots-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    store_ = std::make_shared<CountingRecoveryStore>(folder_->path() / "Recovery");
    TarnellDocumentController::shared().setVersionStore(store_);
    TarnellDocumentController::shared().recoverySnapshotDelay = 0.3;
  }
  void TearDown() override {
    // Iterates over a copy of the list, so a document leaving the controller as it closes cannot
    // upset the loop.
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    // Saves still under way need this loop and the store, so they are given time to end before
    // both are detached.
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, 20s);
    TarnellDocumentController::shared().setVersionStore(nullptr);
    TarnellDocumentController::shared().recoverySnapshotDelay = 5.0;
    setMainThreadPoster(nullptr);
  }
  // A failed assertion in here returns from this helper only; the calling test goes on.
  static void typeA1(TarnellDocument& document, const std::string& text) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype(text);
    ASSERT_TRUE(document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  }
  // Reads through the wrapped store, which leaves the counters alone. A failed listing is recorded
  // as a test failure and comes back as an empty list.
  std::vector<LocalWorkbookEntry> entries() {
    Outcome<std::vector<LocalWorkbookEntry>> listed = store_->store->lockedListEntries(recoveryNow(), std::nullopt, false);
    EXPECT_TRUE(listed);
    return listed ? *listed : std::vector<LocalWorkbookEntry>{};
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
  std::shared_ptr<CountingRecoveryStore> store_;
};

TEST_F(RecoverySnapshots, QuickEditsMakeOneCopyAndACleanCloseRemovesIt) {
  const fs::path file = folder_->path() / "budget.xlsx";
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(makeExampleWorkbook());
  ASSERT_TRUE(bytes);
  {
    // The stream lives in its own block so that it is closed, and its bytes flushed, before the
    // file is opened as a workbook.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>((*bytes)->data()), static_cast<std::streamsize>((*bytes)->size()));
  }
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
  ASSERT_TRUE(opened);
  TarnellDocument& document = **opened;
  for (int edit = 0; edit < 10; ++edit) {
    typeA1(document, "Edit " + std::to_string(edit));
    // The condition is never true, so the loop runs for the full 50 ms and any timer that falls
    // due can fire. Ten such pauses make 500 ms, longer than the 0.3 s delay: a delay counted from
    // the first edit would copy midway, and the single copy holding "Edit 9" shows that each edit
    // starts it again.
    loop_->runUntil([] { return false; }, 50ms);
  }
  ASSERT_TRUE(loop_->runUntil([&] { return document.lastRecoveryDate.has_value(); }, 20s));
  EXPECT_EQ(store_->copies.load(), 1);
  EXPECT_FALSE(document.recoveryWarning);
  std::vector<LocalWorkbookEntry> kept = entries();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, LocalWorkbookEntry::Kind::draft);
  EXPECT_EQ(kept[0].title, "budget.xlsx");
  EXPECT_EQ(kept[0].ownerID, document.recoveryID);
  EXPECT_EQ(kept[0].sourcePath, file.string());
  Outcome<RetainedWorkbook> copy = store_->store->lockedOpenRetained(kept[0].id);
  ASSERT_TRUE(copy) << copy.error().message;
  const Cell* a1 = copy->book.sheets.at(0).cells.find(Address{0, 0});
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->input, "Edit 9");

  document.close();
  // The removal posts nothing to the main thread: look at the store until it is done.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!(store_->removals.load() > 0 && entries().empty()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(entries().empty());
}

TEST_F(RecoverySnapshots, AnUnchangedDocumentRemovesItsCopyInsteadOfStoringOne) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(makeExampleWorkbook());
  TarnellDocumentController::shared().addDocument(document);
  // Pretends that an earlier copy exists. Clearing this date is the sign that the removal has
  // finished, so it has to be set before the snapshot is asked for.
  document->lastRecoveryDate = 1;
  document->makeRecoverySnapshot();
  ASSERT_TRUE(loop_->runUntil([&] { return !document->lastRecoveryDate.has_value(); }, 20s));
  EXPECT_EQ(store_->copies.load(), 0);
  EXPECT_EQ(store_->removals.load(), 1);

  // An untitled workbook that came from a file it cannot be saved back to is copied unedited.
  document->requiresSaveAs = true;
  document->makeRecoverySnapshot();
  ASSERT_TRUE(loop_->runUntil([&] { return document->lastRecoveryDate.has_value(); }, 20s));
  std::vector<LocalWorkbookEntry> kept = entries();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "Untitled Workbook");
  EXPECT_FALSE(kept[0].sourceKey);
}

}  // namespace
}  // namespace tarnell
