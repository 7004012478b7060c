#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "../package-reader/zip_builder.h"
#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package/ExcelArchive.h"
#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"
#include "platform/TaskQueues.h"
#include "platform/TemporaryFolder.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string savedFileBytes(const fs::path& path) {
  Outcome<std::string> bytes = readFileBytes(path, 100'000'000);
  return bytes ? *bytes : std::string();
}

// The input of A1 on the first sheet of the package at `path`, or a note why there is none.
std::string storedA1(const fs::path& path) {
  ImportOutcome imported = importExcelWorkbook(path.string());
  if (!imported) return "(does not open: " + imported.error().error.message + ")";
  const Cell* cell = imported->sheets.at(0).cells.find(Address{0, 0});
  return cell ? cell->input : std::string();
}

// Rewrites the package at `path` with one more part, which every save keeps as it stands, whose
// checksum is wrong: the save's check of the written package refuses it.
void addDamagedKeptPart(const fs::path& path) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(ziptest::share(ziptest::bytes(savedFileBytes(path))));
  ASSERT_TRUE(archive);
  std::vector<ziptest::Member> members;
  for (const std::string& name : archive->names()) {
    if (name.ends_with("/")) continue;
    Outcome<SharedBytes> data = archive->partData(name);
    ASSERT_TRUE(data) << name;
    members.push_back(ziptest::deflated(name, packageText(**data)));
  }
  ziptest::Member damaged = ziptest::deflated("docProps/custom.xml", "<Properties/>");
  damaged.crc = 0x1234u;
  members.push_back(std::move(damaged));
  ASSERT_TRUE(replaceFileAtomically(path, packageText(ziptest::build(members))));
}

// A store that keeps versions in memory, or refuses every one.
class RecordingStore final : public LocalWorkbookStore {
 public:
  explicit RecordingStore(bool fails) : fails_(fails) {}
  Outcome<void> lockedRetainVersion(const fs::path&, const std::string& previous, const std::string&) override {
    if (fails_) return FileError("The version store is full.");
    versions.push_back(previous);
    return {};
  }
  std::vector<std::string> versions;

 private:
  bool fails_;
};

// The loop's clock is held: an autosave comes due only where a test moves the clock, so a
// slow machine starts no save a test does not expect.
class DocumentSave : public ::testing::Test {
 public:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    loop_->holdClock();
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("document-save-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    file_ = folder_->path() / "budget.xlsx";
    ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file_));
    // An autosave comes due before a recovery copy (5 s) of a document with a store.
    TarnellDocumentController::shared().autosavingDelay = 0.2;
  }
  void TearDown() override {
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, kHangWait);
    TarnellDocumentController::shared().autosavingDelay = 0;
    setMainThreadPoster(nullptr);
  }
  // The held clock moved on by `seconds`, and what came due by then run.
  void passSeconds(double seconds) {
    loop_->advanceClock(std::chrono::milliseconds(std::llround(seconds * 1000)));
  }
  static double autosaveDelay() { return TarnellDocumentController::shared().effectiveAutosavingDelay(); }

  std::shared_ptr<TarnellDocument> open(const fs::path& path) {
    Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(path);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return opened ? *opened : nullptr;
  }
  static void typeA1(TarnellDocument& document, const std::string& text) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype(text);
    ASSERT_TRUE(document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  }
  // Saves with the Save command's kind and waits for the end; the failure sentence or "".
  std::string save(TarnellDocument& document) {
    std::optional<std::optional<FileError>> result;
    document.performSave(*document.fileURL(), SaveOperation::save,
                         [&](std::optional<FileError> error) { result = std::move(error); });
    EXPECT_TRUE(loop_->runUntil([&] { return result.has_value(); }, kHangWait));
    if (!result) return "(no result)";
    return *result ? (*result)->message : std::string();
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
  fs::path file_;
};

TEST_F(DocumentSave, SaveWritesTheEditAndRecordsTheSavedCopy) {
  auto document = open(file_);
  ASSERT_TRUE(document);
  typeA1(*document, "Saved text");
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(save(*document), "");
  EXPECT_FALSE(document->isEdited());
  EXPECT_EQ(document->savingCount, 0);
  EXPECT_FALSE(document->lastSaveError);
  EXPECT_EQ(storedA1(file_), "Saved text");
  EXPECT_EQ(document->savedContents(), savedFileBytes(file_));
  EXPECT_TRUE(document->fileModificationDate);
  EXPECT_EQ(TarnellDocumentController::shared().recentDocumentPaths().front(), file_.string());

  // A second save compares the file with what the first one wrote, and passes.
  typeA1(*document, "Second");
  EXPECT_EQ(save(*document), "");
  EXPECT_EQ(storedA1(file_), "Second");
}

TEST_F(DocumentSave, AFailedSaveKeepsThePreviousFileAndTellsTheUser) {
  struct Case {
    const char* name;
    std::function<void(DocumentSave&, TarnellDocument&)> arrange;
    std::string expectedStart;   // the sentence begins so
    std::string appendedByCase;  // what the case itself added to the file during the save
    std::function<void(DocumentSave&)> beforeOpen = nullptr;  // prepares the file the document opens
  };
  const std::vector<Case> cases = {
      {"replaced underneath",
       [](DocumentSave& test, TarnellDocument&) {
         ASSERT_TRUE(replaceFileAtomically(test.file_, "someone else's bytes"));
       },
       "This workbook was changed, moved, or deleted outside Tarnell.", ""},
      {"deleted underneath", [](DocumentSave& test, TarnellDocument&) { fs::remove(test.file_); },
       "This workbook was changed, moved, or deleted outside Tarnell.", ""},
      {"write error",
       [](DocumentSave&, TarnellDocument& document) {
         document.beforeReplace = [](const fs::path&) -> Outcome<void> {
           return FileError("The file could not be written: No space left on device.");
         };
       },
       "The file could not be written: No space left on device.", ""},
      {"changed while the package was written",
       [](DocumentSave&, TarnellDocument& document) {
         document.beforeReplace = [](const fs::path& destination) -> Outcome<void> {
           std::ofstream(destination, std::ios::app) << "appended";
           return {};
         };
       },
       "The destination changed while this save was being prepared.", "appended"},
      {"read-only folder",
       [](DocumentSave& test, TarnellDocument&) { ::chmod(test.folder_->path().c_str(), 0500); },
       "The file", ""},
      // Checked on a thread of its own while the file is written, and refused before it replaces
      // the workbook.
      {"package refused by its check", [](DocumentSave&, TarnellDocument&) {}, zip_messages::kBadCrc, "",
       [](DocumentSave& test) { addDamagedKeptPart(test.file_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "read-only folder" && ::geteuid() == 0) continue;  // root writes anyway
    ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file_));
    if (c.beforeOpen) c.beforeOpen(*this);
    auto document = open(file_);
    ASSERT_TRUE(document);
    typeA1(*document, "Unsaved edit");
    c.arrange(*this, *document);
    const std::string before = fs::exists(file_) ? savedFileBytes(file_) : std::string();
    const std::string message = save(*document);
    ::chmod(folder_->path().c_str(), 0700);
    EXPECT_EQ(message.rfind(c.expectedStart, 0), 0u) << message;
    EXPECT_EQ(document->lastSaveError, message);
    EXPECT_TRUE(document->isEdited());
    EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "Unsaved edit");
    EXPECT_EQ(document->savingCount, 0);
    // The file is exactly as it was when the save started (plus what the case wrote itself).
    EXPECT_EQ(fs::exists(file_) ? savedFileBytes(file_) : std::string(), before + c.appendedByCase);
    // No working file of the save is left beside the workbook.
    for (const auto& entry : fs::directory_iterator(folder_->path())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".tarnell-save-", 0), std::string::npos);
    }
    document->close();
  }
}

TEST_F(DocumentSave, SavingThroughASymbolicLinkWritesTheTargetAndKeepsItsMode) {
  const fs::path link = folder_->path() / "link.xlsx";
  fs::create_symlink(file_, link);
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  auto document = open(link);
  ASSERT_TRUE(document);
  typeA1(*document, "Through the link");
  EXPECT_EQ(save(*document), "");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(storedA1(file_), "Through the link");
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(isSameFile(link, file_));
}

TEST_F(DocumentSave, AutosaveFiresOnceAfterTheLastChangeAndNeverForAnUntitledWorkbook) {
  TarnellDocumentController::shared().clearRecentDocuments();
  auto document = open(file_);
  ASSERT_TRUE(document);
  std::shared_ptr<TarnellDocument> untitled = openNewWorkbookDocument(newWorkbook, false);
  const std::string original = savedFileBytes(file_);
  // Ten changes a second apart, the autosave 5 s after the last: each change moves it, and the
  // ten steps outlast the delay.
  TarnellDocumentController::shared().autosavingDelay = 5.0;
  for (int i = 0; i < 10; ++i) {
    typeA1(*document, "Step " + std::to_string(i));
    typeA1(*untitled, "Step " + std::to_string(i));
    passSeconds(1);
    EXPECT_EQ(document->savingCount, 0) << i;
  }
  passSeconds(autosaveDelay() - 1 - 0.001);
  EXPECT_EQ(document->savingCount, 0);
  EXPECT_EQ(savedFileBytes(file_), original);  // never the delay after a change
  EXPECT_TRUE(document->hasScheduledAutosave());
  EXPECT_FALSE(untitled->hasScheduledAutosave());
  // The autosave starts the delay after the last change, and is the only one.
  passSeconds(0.001);
  EXPECT_EQ(document->savingCount, 1);
  EXPECT_FALSE(document->hasScheduledAutosave());
  ASSERT_TRUE(loop_->runUntil([&] { return !document->isEdited() && document->savingCount == 0; }, kHangWait));
  EXPECT_EQ(storedA1(file_), "Step 9");
  EXPECT_FALSE(untitled->fileURL());
  EXPECT_TRUE(untitled->isEdited());
  // An autosave does not note the file as recent.
  EXPECT_TRUE(TarnellDocumentController::shared().recentDocumentPaths().empty());
}

TEST_F(DocumentSave, AFailedVersionRetentionWarnsButNeverFailsTheSave) {
  // The store the application hands to the documents reaches a document opened afterwards.
  struct StoreReset {
    ~StoreReset() { TarnellDocumentController::shared().setVersionStore(nullptr); }
  } reset;
  auto failing = std::make_shared<RecordingStore>(true);
  TarnellDocumentController::shared().setVersionStore(failing);
  auto document = open(file_);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->localStore, failing);

  // An autosave still writes the edit; the status line tells that no version was kept.
  typeA1(*document, "Autosaved");
  passSeconds(autosaveDelay());
  ASSERT_TRUE(loop_->runUntil([&] { return !document->isEdited() && document->savingCount == 0; }, kHangWait));
  loop_->runPending();
  EXPECT_FALSE(document->lastSaveError);
  EXPECT_EQ(storedA1(file_), "Autosaved");
  EXPECT_EQ(document->recoveryWarning, "Version history: The version store is full.");

  // So does the Save the user asks for.
  typeA1(*document, "Saved");
  EXPECT_EQ(save(*document), "");
  EXPECT_EQ(storedA1(file_), "Saved");

  // A store that keeps versions gets the replaced contents, and the warning goes.
  auto keeping = std::make_shared<RecordingStore>(false);
  TarnellDocumentController::shared().setVersionStore(keeping);
  EXPECT_EQ(document->localStore, keeping);
  const std::string before = savedFileBytes(file_);
  typeA1(*document, "Kept version");
  EXPECT_EQ(save(*document), "");
  loop_->runPending();
  ASSERT_EQ(keeping->versions.size(), 1u);
  EXPECT_EQ(keeping->versions[0], before);
  EXPECT_FALSE(document->recoveryWarning);
}

TEST_F(DocumentSave, EditsMadeAfterTheSnapshotKeepTheDocumentEdited) {
  auto document = open(file_);
  ASSERT_TRUE(document);
  typeA1(*document, "First");
  std::optional<std::optional<FileError>> result;
  // An autosave takes its snapshot at once (the Save command after its folder check).
  document->performSave(file_, SaveOperation::autosaveInPlace, [&](std::optional<FileError> error) { result = error; });
  EXPECT_EQ(document->savingCount, 1);
  typeA1(*document, "After the snapshot");
  ASSERT_TRUE(loop_->runUntil([&] { return result.has_value(); }, kHangWait));
  EXPECT_FALSE(*result);
  EXPECT_EQ(storedA1(file_), "First");
  EXPECT_TRUE(document->isEdited());
}

TEST(FileCoordination, PathsAreLockedInCanonicalOrderSoCrossedPairsNeverDeadlock) {
  auto folder = TemporaryFolder::create("coordination-");
  ASSERT_TRUE(folder);
  const fs::path a = folder->path() / "a.xlsx";
  const fs::path b = folder->path() / "b.xlsx";
  ASSERT_TRUE(replaceFileAtomically(a, "a"));
  ASSERT_TRUE(replaceFileAtomically(b, "b"));
  fs::create_symlink(b, folder->path() / "link-to-b.xlsx");
  EXPECT_EQ(coordinationOrder({b, a, folder->path() / "link-to-b.xlsx"}),
            (std::vector<fs::path>{canonicalFilePath(a), canonicalFilePath(b)}));

  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  const auto worker = [&](std::vector<fs::path> paths) {
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(coordinateFiles(paths, [&]() -> Outcome<void> {
        if (++inside > 1) overlapped = true;
        std::this_thread::yield();
        --inside;
        return {};
      }));
    }
  };
  std::thread first(worker, std::vector<fs::path>{a, b});
  std::thread second(worker, std::vector<fs::path>{b, a});
  first.join();
  second.join();
  EXPECT_FALSE(overlapped);
}

// Another process holds the file's advisory lock and then saves, renaming a new file over the
// path; a third one locks that new file at once. A waiter that was granted the old inode must
// not count itself as holding the file: it waits for the new file's holder too.
TEST(FileCoordination, AWaiterGrantedAFileSinceReplacedLocksTheFileThePathNamesNow) {
  auto folder = TemporaryFolder::create("coordination-");
  ASSERT_TRUE(folder);
  const fs::path file = folder->path() / "shared.xlsx";
  ASSERT_TRUE(replaceFileAtomically(file, "first"));
  const int oldHolder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(oldHolder, 0);
  ASSERT_EQ(::flock(oldHolder, LOCK_EX), 0);

  std::atomic<bool> ran{false};
  std::thread waiter([&] {
    EXPECT_TRUE(coordinateFiles({file}, [&]() -> Outcome<void> {
      ran = true;
      return {};
    }));
  });
  std::this_thread::sleep_for(100ms);  // let the waiter open the old inode and wait on it
  EXPECT_FALSE(ran);

  ASSERT_TRUE(replaceFileAtomically(file, "second"));
  const int newHolder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(newHolder, 0);
  ASSERT_EQ(::flock(newHolder, LOCK_EX), 0);
  ::close(oldHolder);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(ran) << "the waiter ran while another holder had the file the path names";

  ::close(newHolder);
  waiter.join();
  EXPECT_TRUE(ran);
}


// Files that saves of ended processes left beside their destination are removed at the next
// save into that folder, but only those this machine made: on a folder shared between
// machines, a process id says nothing about another machine's save in progress.
TEST(SafeWrite, OnlyThisMachinesAbandonedSaveFilesAreRemoved) {
  auto folder = TemporaryFolder::create("abandoned-saves-");
  ASSERT_TRUE(folder);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);  // an ended process: its id names nothing now
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  const std::string dead = std::to_string(child);
  const std::vector<std::pair<std::string, bool>> files = {
      {".tarnell-save-" + dead + "-abcdefghij@" + host, true},
      {".tarnell-save-" + dead + "-abcdefghij@another-machine", false},
      {".tarnell-save-" + dead + "-abcdefghij", false},  // no machine named: left alone
      {".tarnell-save-" + std::to_string(::getpid()) + "-abcdefghij@" + host, false},  // this process
  };
  for (const auto& [name, removed] : files) std::ofstream(folder->path() / name) << "partial";
  ASSERT_TRUE(replaceFileAtomically(folder->path() / "book.xlsx", "saved"));
  for (const auto& [name, removed] : files) EXPECT_EQ(fs::exists(folder->path() / name), !removed) << name;
  // The save's own file carried this machine's name and is gone after the rename.
  for (const auto& entry : fs::directory_iterator(folder->path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".tarnell-save-", 0) != 0) continue;
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.first == name; })) << name;
  }
}


// A save whose worker thread cannot start ends at once with its sentence: the document counts
// no running save, so quitting does not wait for one, and the edit stays unsaved.
TEST_F(DocumentSave, ASaveWhoseThreadCannotStartEndsWithASentence) {
  auto document = open(file_);
  ASSERT_TRUE(document);
  typeA1(*document, "Not written");
  for (const SaveOperation operation : {SaveOperation::save, SaveOperation::autosaveInPlace}) {
    refuseWorkerThreadsForTesting(true);
    std::optional<std::optional<FileError>> result;
    document->performSave(*document->fileURL(), operation, [&](std::optional<FileError> error) { result = std::move(error); });
    refuseWorkerThreadsForTesting(false);
    ASSERT_TRUE(loop_->runUntil([&] { return result.has_value(); }, kHangWait));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->message,
              "The save could not start because the system could not start another thread. Your edits are kept.");
    EXPECT_EQ(TarnellDocumentController::shared().runningSaves(), 0);
    EXPECT_EQ(document->savingCount, 0);
    EXPECT_TRUE(document->isEdited());
  }
  EXPECT_NE(storedA1(file_), "Not written");
  // With threads again, the save goes through.
  EXPECT_EQ(save(*document), "");
  EXPECT_EQ(storedA1(file_), "Not written");
}

}  // namespace
}  // namespace tarnell
