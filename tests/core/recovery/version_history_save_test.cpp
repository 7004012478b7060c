/*
 * Saves documents with the recovery store installed and checks what each save leaves in the
 * version history. Saving over a file retains the content being replaced, so the history trails
 * the file by one save. The `save` helper makes the asynchronous save look synchronous by running
 * the main loop until the completion handler has been called. The second test holds the store's
 * lock from outside to show that trouble in the store ends in a warning on the document while the
 * save itself succeeds.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "platform/TemporaryFolder.h"
#include "recovery/LocalRecoveryStore.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Documents saved with the real store installed, as the application installs it at start.
class SavesKeepVersions : public ::testing::Test {
 public:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("save-versions-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    store_ = std::make_shared<LocalRecoveryStore>(folder_->path() / "data" / "Recovery");
    TarnellDocumentController::shared().setVersionStore(store_);
  }
  void TearDown() override {
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, 20s);
    TarnellDocumentController::shared().setVersionStore(nullptr);
    setMainThreadPoster(nullptr);
  }

  // The document is registered with the controller because TearDown closes the documents it finds
  // there.
  std::shared_ptr<TarnellDocument> newDocument() {
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(makeExampleWorkbook());
    TarnellDocumentController::shared().addDocument(document);
    return document;
  }
  static void typeA1(TarnellDocument& document, const std::string& text) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype(text);
    ASSERT_TRUE(document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  }
  std::string save(TarnellDocument& document, const fs::path& url, SaveOperation operation) {
    // The outer optional says whether the handler has run, the inner one carries its error. A
    // success is therefore an outer value holding nothing, which the helper returns as an empty
    // string.
    std::optional<std::optional<FileError>> result;
    document.performSave(url, operation, [&](std::optional<FileError> error) { result = std::move(error); });
    EXPECT_TRUE(loop_->runUntil([&] { return result.has_value(); }, 30s));
    if (!result) return "(no result)";
    return *result ? (*result)->message : std::string();
  }
  std::string versionA1(const std::string& id) {
    Outcome<RetainedWorkbook> opened = store_->lockedOpenRetained(id);
    // A failed read gives the message in parentheses, so it shows up in the comparison instead of
    // passing for a cell's text.
    if (!opened) return "(" + opened.error().message + ")";
    const Cell* cell = opened->book.sheets.at(0).cells.find(Address{0, 0});
    return cell ? cell->input : std::string();
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
  std::shared_ptr<LocalRecoveryStore> store_;
};

TEST_F(SavesKeepVersions, ThreeSavesListTwoVersionsNewestFirst) {
  auto document = newDocument();
  const fs::path file = folder_->path() / "budget.xlsx";
  typeA1(*document, "First");
  ASSERT_EQ(save(*document, file, SaveOperation::saveAs), "");
  typeA1(*document, "Second");
  ASSERT_EQ(save(*document, file, SaveOperation::save), "");
  typeA1(*document, "Third");
  ASSERT_EQ(save(*document, file, SaveOperation::save), "");
  EXPECT_FALSE(document->recoveryWarning);

  // The first save finds no file to replace and retains nothing. The second retains "First" and
  // the third "Second", while "Third" is in the file alone, so two versions are listed.
  Outcome<std::vector<LocalWorkbookEntry>> versions = store_->lockedListEntries(recoveryNow(), file, false);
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

TEST_F(SavesKeepVersions, ABusyStoreDelaysTheSaveBrieflyAndOnlyWarns) {
  auto document = newDocument();
  const fs::path file = folder_->path() / "held.xlsx";
  ASSERT_EQ(save(*document, file, SaveOperation::saveAs), "");
  // Uses the store once so that its lock file is there: the open below has no O_CREAT and would
  // fail on a missing file.
  ASSERT_TRUE(store_->lockedReadPolicy());
  const int held = ::open((store_->root() / "store.lock").c_str(), O_RDWR | O_CLOEXEC);
  // An flock belongs to the open file description, so this one keeps out the store's own
  // descriptor even within the same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Shortens the wait so that the store gives up after 100 ms while the lock is still held.
  store_->setLockWaitLimit(100ms);
  typeA1(*document, "While held");
  EXPECT_EQ(save(*document, file, SaveOperation::save), "");
  // The warning may be posted after the save has reported its result, so the loop is run further
  // until it arrives.
  loop_->runUntil([&] { return document->recoveryWarning.has_value(); }, 5s);
  ASSERT_TRUE(document->recoveryWarning);
  EXPECT_NE(document->recoveryWarning->find("Local recovery storage could not be locked."), std::string::npos);
  ::close(held);
}

}  // namespace
}  // namespace tarnell
