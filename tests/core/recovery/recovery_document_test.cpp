/*
 * Checks how documents and the local recovery store work together: crash copies of unsaved edits,
 * the versions that saves leave behind, and bringing a stored workbook back into a document. The
 * fixture puts a counting wrapper around a real store into the shared document controller and
 * installs a main-thread loop whose clock stands still. A typical test edits or saves a document,
 * moves the clock until a copy is due, runs the loop until the document shows the result, and then
 * reads the store itself. The controller outlives each test, so TearDown has to wait for running
 * saves and reset what SetUp put there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "model/Uuid.h"
#include "recovery/LocalRecoveryStore.h"
#include "package-reader/ExcelImport.h"
#include "recovery/RecoveredCopy.h"
#include "recovery/VersionRestore.h"
#include "corpus_folder.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Documents with the real store installed, as the application installs it at start; the
// wrapper counts the copies handed to it.
class CountingRecoveryStore final : public LocalWorkbookStore {
 public:
  // Tests reach the real store through the public member for listing and opening, which the
  // wrapper does not offer under its own name.
  explicit CountingRecoveryStore(fs::path root) : store(std::make_shared<LocalRecoveryStore>(std::move(root))) {}
  Outcome<void> lockedRetainVersion(const fs::path& url, const std::string& previous, const std::string& title) override {
    return store->lockedRetainVersion(url, previous, title);
  }
  Outcome<void> lockedSaveDraft(const std::string& owner, const std::string& bytes, double now, const std::string& title,
                                const std::optional<fs::path>& source,
                                const std::optional<RecoveryCellDraft>& cellDraft) override {
    // Counted before the store is asked, so a copy the store refuses counts as well.
    ++copies;
    return store->lockedSaveDraft(owner, bytes, now, title, source, cellDraft);
  }
  Outcome<void> lockedDeleteEntry(const std::string& owner) override {
    // Counted before the deletion runs: a count above zero means a removal was begun, not that the
    // entry is gone.
    ++removals;
    return store->lockedDeleteEntry(owner);
  }
  std::shared_ptr<LocalRecoveryStore> store;
  // Atomic because a test may read the counts while store work is still going on away from the
  // main thread.
  std::atomic<int> copies{0};
  std::atomic<int> removals{0};
};

// The loop's clock is held: the documents' timers (recovery copies, autosave) come due only
// where a test moves the clock, so a slow machine adds no copy a test does not make.
class RecoveryDocuments : public ::testing::Test {
 public:
  // The clock is held before the loop becomes the main-thread poster, so no timer can be set
  // against a running clock. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    loop_->holdClock();
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("recovery-snapshots-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    store_ = std::make_shared<CountingRecoveryStore>(folder_->path() / "Recovery");
    TarnellDocumentController::shared().setVersionStore(store_);
    // A copy comes due before the autosave (5 s), whose end stops a copy in progress.
    TarnellDocumentController::shared().recoverySnapshotDelay = 0.3;
  }
  void TearDown() override {
    // Walks a copy of the controller's list, so closing a document cannot disturb the iteration if
    // it changes that list.
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    // Saves still running need the poster and the store, so both stay installed until the count is
    // zero or the wait runs out.
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, kHangWait);
    TarnellDocumentController::shared().setVersionStore(nullptr);
    TarnellDocumentController::shared().recoverySnapshotDelay = 5.0;
    setMainThreadPoster(nullptr);
  }
  // The held clock moved on by `seconds`, and what came due by then run.
  void passSeconds(double seconds) {
    // Rounded to whole milliseconds rather than cut off: 1.5 - 0.05 - 0.001 may come out just
    // under 1.449 in floating point and must still move the clock by 1449 ms.
    loop_->advanceClock(std::chrono::milliseconds(std::llround(seconds * 1000)));
  }
  static double recoveryDelay() { return TarnellDocumentController::shared().recoverySnapshotDelay; }
  // Edits a copy of the cell and hands it to the document as one change, the way an edit that can
  // be scheduled for recovery arrives. The ASSERT leaves only this helper; the calling test goes
  // on after a failure.
  static void typeA1(TarnellDocument& document, const std::string& text) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype(text);
    ASSERT_TRUE(document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  }
  // The document is registered with the controller, which is how TearDown finds it to close it.
  std::shared_ptr<TarnellDocument> newDocument() {
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(makeExampleWorkbook());
    TarnellDocumentController::shared().addDocument(document);
    return document;
  }
  // Saves and waits for the callback. The outer optional tells whether the callback has run, the
  // inner one whether it brought an error: success gives an empty string, an error its message,
  // and a wait that runs out "(no result)", so a test can compare against "" alone.
  std::string save(TarnellDocument& document, const fs::path& url, SaveOperation operation) {
    std::optional<std::optional<FileError>> result;
    document.performSave(url, operation, [&](std::optional<FileError> error) { result = std::move(error); });
    EXPECT_TRUE(loop_->runUntil([&] { return result.has_value(); }, kHangWait));
    if (!result) return "(no result)";
    return *result ? (*result)->message : std::string();
  }
  // The input of A1 in a stored workbook. A failure to open comes back as its message in
  // parentheses, so the comparison in the test fails showing the reason; a workbook without a cell
  // there gives an empty string.
  std::string versionA1(const std::string& id) {
    Outcome<RetainedWorkbook> opened = store_->store->lockedOpenRetained(id);
    if (!opened) return "(" + opened.error().message + ")";
    const Cell* cell = opened->book.sheets.at(0).cells.find(Address{0, 0});
    return cell ? cell->input : std::string();
  }
  // Lists for every source file, and with the last argument false, so drafts held by this running
  // session are included; with true the list leaves those out, as the crash copy test shows.
  std::vector<LocalWorkbookEntry> entries() {
    Outcome<std::vector<LocalWorkbookEntry>> listed = store_->store->lockedListEntries(recoveryNow(), std::nullopt, false);
    EXPECT_TRUE(listed);
    return listed ? *listed : std::vector<LocalWorkbookEntry>{};
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
  std::shared_ptr<CountingRecoveryStore> store_;
};

TEST_F(RecoveryDocuments, QuickEditsMakeOneCopyAndACleanCloseRemovesIt) {
  const fs::path file = folder_->path() / "budget.xlsx";
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(makeExampleWorkbook());
  ASSERT_TRUE(bytes);
  {
    // The inner block closes the stream, so all bytes are in the file before it is opened as a
    // workbook.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>((*bytes)->data()), static_cast<std::streamsize>((*bytes)->size()));
  }
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
  ASSERT_TRUE(opened);
  TarnellDocument& document = **opened;
  // Ten edits 50 ms apart, the copy 1.5 s after the last: each edit moves the copy, so none is
  // begun meanwhile.
  TarnellDocumentController::shared().recoverySnapshotDelay = 1.5;
  for (int edit = 0; edit < 10; ++edit) {
    typeA1(document, "Edit " + std::to_string(edit));
    passSeconds(0.05);
    EXPECT_TRUE(document.hasScheduledRecovery()) << edit;
    EXPECT_FALSE(document.recoveryToken) << edit;
  }
  // The last edit was made at 0.45 s and the clock stands at 0.50 s. This step takes it to 1.949
  // s, one millisecond short of the copy due at 1.95 s; a copy timed from the first edit would
  // have begun at 1.5 s.
  passSeconds(recoveryDelay() - 0.05 - 0.001);
  EXPECT_TRUE(document.hasScheduledRecovery());
  EXPECT_FALSE(document.recoveryToken);
  // The copy begins the delay after the last edit, and is the only one.
  passSeconds(0.001);
  EXPECT_FALSE(document.hasScheduledRecovery());
  EXPECT_TRUE(document.recoveryToken);
  // The token shows that a copy has begun, the date that it has been stored, so the store is read
  // only after the date appears.
  ASSERT_TRUE(loop_->runUntil([&] { return document.lastRecoveryDate.has_value(); }, kHangWait));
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
  const auto deadline = std::chrono::steady_clock::now() + kHangWait;
  // Both conditions are needed for a finished removal, since the count rises before the entry
  // goes. The limit uses the real clock because the loop's clock is held and does not move here.
  while (!(store_->removals.load() > 0 && entries().empty()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(entries().empty());
}

TEST_F(RecoveryDocuments, AnUnchangedDocumentRemovesItsCopyInsteadOfStoringOne) {
  auto document = newDocument();
  // Any date will do. The wait below ends when the removal clears it; with no date set it would
  // end at once, before the removal was counted.
  document->lastRecoveryDate = 1;
  document->makeRecoverySnapshot();
  ASSERT_TRUE(loop_->runUntil([&] { return !document->lastRecoveryDate.has_value(); }, kHangWait));
  EXPECT_EQ(store_->copies.load(), 0);
  EXPECT_EQ(store_->removals.load(), 1);

  // An untitled workbook that came from a file it cannot be saved back to is copied unedited.
  document->requiresSaveAs = true;
  document->makeRecoverySnapshot();
  ASSERT_TRUE(loop_->runUntil([&] { return document->lastRecoveryDate.has_value(); }, kHangWait));
  std::vector<LocalWorkbookEntry> kept = entries();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "Untitled Workbook");
  // The workbook has no file of its own, so its draft is tied to none.
  EXPECT_FALSE(kept[0].sourceKey);
}

// Each save over an existing file keeps the contents it replaces. The first save finds no file and
// keeps nothing, the second keeps "First", the third keeps "Second"; "Third" is only in the file
// itself, which makes two versions.
TEST_F(RecoveryDocuments, ThreeSavesListTwoVersionsNewestFirst) {
  auto document = newDocument();
  const fs::path file = folder_->path() / "budget.xlsx";
  typeA1(*document, "First");
  ASSERT_EQ(save(*document, file, SaveOperation::saveAs), "");
  typeA1(*document, "Second");
  ASSERT_EQ(save(*document, file, SaveOperation::save), "");
  typeA1(*document, "Third");
  ASSERT_EQ(save(*document, file, SaveOperation::save), "");
  EXPECT_FALSE(document->recoveryWarning);

  Outcome<std::vector<LocalWorkbookEntry>> versions = store_->store->lockedListEntries(recoveryNow(), file, false);
  ASSERT_TRUE(versions) << versions.error().message;
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ(versionA1((*versions)[0].id), "Second");
  EXPECT_EQ(versionA1((*versions)[1].id), "First");
  for (const LocalWorkbookEntry& entry : *versions) {
    EXPECT_EQ(entry.kind, LocalWorkbookEntry::Kind::version);
    EXPECT_EQ(entry.title, "budget.xlsx");
    EXPECT_EQ(entry.sourcePath, file.string());
  }
}

TEST_F(RecoveryDocuments, ABusyStoreDelaysTheSaveBrieflyAndOnlyWarns) {
  auto document = newDocument();
  const fs::path file = folder_->path() / "held.xlsx";
  ASSERT_EQ(save(*document, file, SaveOperation::saveAs), "");
  // The open below does not create the lock file, so the store is used once beforehand to have it
  // in place.
  ASSERT_TRUE(store_->store->lockedReadPolicy());
  const int held = ::open((store_->store->root() / "store.lock").c_str(), O_RDWR | O_CLOEXEC);
  // An flock lock belongs to the open file description, so this one shuts the store out although
  // both are in the same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Shortens the store's wait for the held lock, which the save would otherwise sit through at its
  // usual length.
  store_->store->setLockWaitLimit(100ms);
  typeA1(*document, "While held");
  // The save itself succeeds: failing to keep the previous version costs only a warning.
  EXPECT_EQ(save(*document, file, SaveOperation::save), "");
  loop_->runUntil([&] { return document->recoveryWarning.has_value(); }, kHangWait);
  ASSERT_TRUE(document->recoveryWarning);
  EXPECT_NE(document->recoveryWarning->find("Local recovery storage could not be locked."), std::string::npos);
  ::close(held);
}


TEST_F(RecoveryDocuments, ACrashCopyOpensAsAnEditedUntitledCopyThatTakesTheDraftOver) {
  const std::shared_ptr<LocalRecoveryStore> store = store_->store;
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(makeExampleWorkbook());
  ASSERT_TRUE(bytes);
  RecoveryCellDraft pending;
  pending.sheet = makeExampleWorkbook().sheets.at(0).name;
  // Lies far below the example's own cells, so opening the copy has to extend the sheet to at
  // least 20,000 rows for the draft's cell to exist.
  pending.address = "C20000";
  // An unfinished formula is stored beside the package, not in it; the package bytes are those of
  // the plain example.
  pending.input = "=SUM(";
  {
    // Written by an instance that then ended: its session goes with its store.
    LocalRecoveryStore crashed(store->root());
    ASSERT_TRUE(crashed.lockedSaveDraft(newUUIDText(), std::string(packageText(**bytes)), recoveryNow(), "Budget.xlsx",
                                        std::nullopt, pending));
  }
  Outcome<std::vector<LocalWorkbookEntry>> offered = store->lockedListEntries(recoveryNow(), std::nullopt, true);
  ASSERT_TRUE(offered && offered->size() == 1);
  Outcome<RetainedWorkbook> retained = store->lockedOpenRetained((*offered)[0].id);
  ASSERT_TRUE(retained) << retained.error().message;
  ASSERT_TRUE(retained->cellDraft);

  // The store is passed along so that the new document can take the draft over from the ended
  // session.
  auto document = openRecoveredCopy((*offered)[0], std::move(retained->book), retained->cellDraft, store);
  EXPECT_EQ(document->recoveryTitle, "Budget (Recovered)");
  EXPECT_FALSE(document->fileURL());
  EXPECT_TRUE(document->requiresSaveAs);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(document->recoveredCellDrafts, pending);
  EXPECT_GE(document->book().sheets.at(0).rowCount, 20'000);

  // Taken over: no longer offered; the copy's own first snapshot then replaces it.
  EXPECT_TRUE(document->hasScheduledRecovery());
  passSeconds(recoveryDelay());
  ASSERT_TRUE(loop_->runUntil([&] { return document->lastRecoveryDate.has_value(); }, kHangWait));
  EXPECT_FALSE(document->recoveryWarning);
  offered = store->lockedListEntries(recoveryNow(), std::nullopt, true);
  ASSERT_TRUE(offered);
  EXPECT_TRUE(offered->empty());
  std::vector<LocalWorkbookEntry> kept = entries();
  // Still one entry, now under the document's own recovery ID and title: the snapshot replaced the
  // crashed session's draft and did not add a second.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].ownerID, document->recoveryID);
  EXPECT_EQ(kept[0].title, "Budget (Recovered)");
}


TEST_F(RecoveryDocuments, RestoreReplacesProtectedWorkbooksAsOneUndoableStep) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  for (const char* name : {"workbookProtection_worksheet_protected.xlsx", "workbookProtection-workbook_password-2013.xlsx"}) {
    const fs::path file = fs::path(TARNELL_CORPUS_DIR) / name;
    Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
    ASSERT_TRUE(opened) << name;
    TarnellDocument& document = **opened;
    // A full copy of the workbook, compared with the document after the undo.
    const Workbook before = document.book();
    // The earlier save, as the store hands it back: read again, with new sheet identities.
    ImportOutcome version = importExcelWorkbook(file.string());
    ASSERT_TRUE(version) << name;
    Sheet& first = version->sheets.at(0);
    Cell cell = first.cellAt(0, 0);
    cell.retype("Restored");
    first.cells.set(Address{0, 0}, cell);
    // Without differing identities the later check that the document keeps its own sheet IDs would
    // prove nothing.
    ASSERT_NE(version->sheets.at(0).id, before.sheets.at(0).id);

    ASSERT_TRUE(restoreLocalVersion(document, *version)) << name;
    EXPECT_EQ(document.book().sheets.at(0).cellAt(0, 0).input, "Restored") << name;
    ASSERT_EQ(document.book().sheets.size(), before.sheets.size());
    for (std::size_t i = 0; i < before.sheets.size(); ++i) EXPECT_EQ(document.book().sheets[i].id, before.sheets[i].id);
    EXPECT_EQ(document.undoManager().undoActionName(), "Restore Local Version");
    // A single undo must bring back the whole workbook, so the restore may not be split into
    // several steps.
    ASSERT_TRUE(document.undo()) << name;
    EXPECT_TRUE(document.book() == before) << name;
    document.close();
  }
}

}  // namespace
}  // namespace tarnell
