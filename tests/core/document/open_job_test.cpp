/*
 * Opens files as the application does and checks what reaches the user: the documents, the
 * sentences shown and the files left behind. An opener starts a job for a path, and its outcome
 * comes back through a main thread loop that the fixture has to run, so nothing is delivered
 * between two runs of the loop. Documents live in a controller shared by the whole process, which
 * is why the fixture closes them after each test. The later tests call the readers, the conversion
 * of older snapshots and the cleanup of temporary folders directly, without the opener.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "document/ExampleWorkbook.h"
#include "document/WorkbookOpenJob.h"
#include "document/WorkbookReading.h"
#include "model/WorkbookJSON.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file of `size` bytes that takes no room on the disk.
void makeSparseFile(const fs::path& path, off_t size) {
  // A failed assertion in this helper or in openAndWait ends only the helper; the calling test
  // goes on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Growing an empty file this way leaves a hole that reads back as zeros, so the size limits can
  // be tested without writing 50 MB.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Collects the opener's error sentences in shown_ in place of a dialog, so a test can compare both
// their wording and their order.
class OpenJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    // The poster is set for the whole process and has to be in place before the first job starts,
    // since outcomes return through it. TearDown takes it away again so that later tests do not
    // post to this loop.
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("open-jobs-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    opener_ = std::make_shared<WorkbookOpener>();
    opener_->presentError = [this](const std::string& sentence) { shown_.push_back(sentence); };
  }
  void TearDown() override {
    // Jobs are waited for first: one that ended later could still add a document after the others
    // were closed, or call presentError with this fixture gone.
    loop_->runUntil([&] { return !opener_->hasJobs(); }, kHangWait);
    // The loop walks a copy of the list, because documents leave the controller as they close.
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    setMainThreadPoster(nullptr);
  }
  // Opens through the application's open entry and waits for the job to end.
  void openAndWait(const fs::path& path) {
    opener_->openFileURL(path);
    // The loop runs on the calling thread until the job is gone, and by then its document is
    // installed or its sentence shown. The time limit only keeps a hang from blocking the whole
    // run.
    ASSERT_TRUE(loop_->runUntil([&] { return !opener_->hasJobs(); }, kHangWait));
  }
  static std::size_t documentCount() { return TarnellDocumentController::shared().documents().size(); }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
  std::shared_ptr<WorkbookOpener> opener_;
  std::vector<std::string> shown_;
};

TEST_F(OpenJobs, APackageOpensAsAnUneditedDocumentOfItsFileAndIsNotedAsRecent) {
  // The capital extension checks that the type is recognised whatever its case.
  const fs::path file = folder_->path() / "Budget.XLSX";
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));
  // The list of recent documents is shared by the process too, and the test compares it whole at
  // the end, so entries left by other tests have to go first.
  TarnellDocumentController::shared().clearRecentDocuments();
  // The file is decoded on a worker; the document is made and installed on the main thread.
  std::optional<std::thread::id> installedOn;
  opener_->didOpen = [&](const std::shared_ptr<TarnellDocument>&) { installedOn = std::this_thread::get_id(); };
  openAndWait(file);
  EXPECT_EQ(installedOn, std::this_thread::get_id());
  EXPECT_TRUE(shown_.empty());
  ASSERT_EQ(documentCount(), 1u);
  TarnellDocument& document = *TarnellDocumentController::shared().documents().front();
  EXPECT_EQ(document.fileURL(), file);
  EXPECT_FALSE(document.isEdited());
  // The document keeps the file's exact bytes as its saved contents, not a new encoding of the
  // workbook.
  EXPECT_EQ(document.savedContents(), *readFileBytes(file, 100'000'000));
  EXPECT_EQ(TarnellDocumentController::shared().recentDocumentPaths(), std::vector<std::string>{file.string()});

  // Opening it again (through a path with "." in it) brings the document forward: no job.
  opener_->openFileURL(folder_->path() / "." / "Budget.XLSX");
  // The loop has not run since the call, so a job would still be listed here had one been started.
  EXPECT_FALSE(opener_->hasJobs());
  EXPECT_EQ(documentCount(), 1u);
}

TEST_F(OpenJobs, CancelledFailedOrRefusedOpensLeaveDocumentsAndFilesAsTheyWere) {
  std::shared_ptr<TarnellDocument> open = openNewWorkbookDocument(makeExampleWorkbook, true);
  // A full copy of the workbook, so that any change to the open document shows in the comparison
  // below.
  const Workbook before = open->book();
  const fs::path good = folder_->path() / "good.xlsx";
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), good));
  const std::string goodBytes = *readFileBytes(good, 100'000'000);
  const fs::path notAPackage = folder_->path() / "text.xlsx";
  ASSERT_TRUE(replaceFileAtomically(notAPackage, "just text"));

  // Cancelled at once: nothing opens and nothing is said.
  opener_->openFileURL(good);
  // The job can be found by its path because the loop has not run yet, so its outcome cannot have
  // been delivered, however fast the worker was.
  ASSERT_TRUE(opener_->job(good));
  opener_->job(good)->cancel();
  ASSERT_TRUE(loop_->runUntil([&] { return !opener_->hasJobs(); }, kHangWait));

  openAndWait(notAPackage);
  openAndWait(folder_->path() / "missing.xlsx");
  // This file does not exist either, yet the sentence is about its type and not about a missing
  // file: the type is judged before the file is looked for.
  openAndWait(folder_->path() / "legacy.xls");
  // Three sentences for four opens, in the order of the opens; the cancelled one adds none.
  EXPECT_EQ(shown_, (std::vector<std::string>{
                        "The file is not a valid XLSX workbook. Your current workbook has been kept.",
                        "The workbook is missing or unavailable. Your current workbook and edits have been kept.",
                        kUnsupportedOpenType}));
  ASSERT_EQ(documentCount(), 1u);
  EXPECT_EQ(TarnellDocumentController::shared().documents().front(), open);
  EXPECT_EQ(open->book(), before);
  EXPECT_EQ(*readFileBytes(good, 100'000'000), goodBytes);
  EXPECT_EQ(*readFileBytes(notAPackage, 100), "just text");

  // A cancelled job does not block a new open of the same file.
  openAndWait(good);
  // The example document from the start of the test and good.xlsx.
  EXPECT_EQ(documentCount(), 2u);
}

// Opening a FIFO for reading normally waits until a writer appears, and /dev/zero never comes to
// an end. A reader that trusted the name or the reported size would hang or fill the memory, so
// these opens have to end with a sentence of their own.
TEST_F(OpenJobs, ReadsNeverBlockOnAFifoNorRunOnPastTheLimit) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string sentence;  // empty: any sentence, as long as the read ends
  };
  // The big files are one byte past the limit. Excel files name their kind in the refusal, while
  // snapshots and delimited text share the sentence for imports.
  const std::vector<Case> cases = {
      {"pipe.xlsx", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ""},
      {"pipe.tarnell", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ""},
      {"zero.xlsx", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ""},
      {"zero.csv", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ""},
      {"big.xlsx", [](const fs::path& p) { makeSparseFile(p, 50'000'001); }, "Excel files are limited to 50 MB."},
      {"big.tarnell", [](const fs::path& p) { makeSparseFile(p, 50'000'001); }, "Imports are limited to 50 MB."},
      {"big.tsv", [](const fs::path& p) { makeSparseFile(p, 50'000'001); }, "Imports are limited to 50 MB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder_->path() / c.name;
    c.make(path);
    // Cleared for each case, so that the count of one below belongs to this file alone.
    shown_.clear();
    openAndWait(path);
    ASSERT_EQ(shown_.size(), 1u);
    if (!c.sentence.empty()) {
      EXPECT_EQ(shown_[0], c.sentence);
    }
    EXPECT_EQ(documentCount(), 0u);
  }
  // The limit itself is allowed: a snapshot of exactly 50,000,000 bytes is read and decoded.
  const fs::path exact = folder_->path() / "exact.tarnell";
  makeSparseFile(exact, 50'000'000);
  Outcome<OpenedFile> read = readFileForOpen(exact);
  ASSERT_FALSE(read);
  // A file of zeros is no snapshot, so the read fails all the same. Only the different sentence
  // shows that the size was accepted and the contents were looked at.
  EXPECT_NE(read.error().message, "Imports are limited to 50 MB.");
}

TEST_F(OpenJobs, ASnapshotOpensAsAnUntitledEditedCopyAndIsCheckedLikeAPackage) {
  Workbook book = makeExampleWorkbook();
  Outcome<std::string> text = encodeJSON(book);
  ASSERT_TRUE(text);
  const fs::path file = folder_->path() / "copy.tarnell";
  ASSERT_TRUE(replaceFileAtomically(file, *text));
  openAndWait(file);
  EXPECT_TRUE(shown_.empty());
  ASSERT_EQ(documentCount(), 1u);
  TarnellDocument& document = *TarnellDocumentController::shared().documents().front();
  // A snapshot is not a workbook file to save back to, so the document has no file and counts as
  // edited from the start.
  EXPECT_FALSE(document.fileURL());
  EXPECT_TRUE(document.isEdited());
  EXPECT_EQ(document.book().sheets[0].cellAt(0, 0).input, book.sheets[0].cellAt(0, 0).input);

  // More stored cells than any workbook may hold: one cell more than the limit, written as text
  // (a workbook of one cell with its cell repeated), which the reader refuses as it counts.
  Workbook crowded = newWorkbook();
  Cell one;
  one.retype("1");
  crowded.sheets[0].setCell(0, 0, one);
  Outcome<std::string> oneCellText = encodeJSON(crowded);
  ASSERT_TRUE(oneCellText);
  Outcome<nlohmann::json> oneCell = parseStrictJSON(*oneCellText);
  ASSERT_TRUE(oneCell);
  // The text of a cell is taken from a real encoding, so the repeated cells are well formed and
  // only their number can be the reason for the refusal.
  const std::string cellText = (*oneCell)["sheets"][0]["cells"]["A1"].dump();
  std::string cells = "{";
  // 100,000 rows of two columns fill A1 to B100000 with 200,000 cells, exactly the limit; C1 below
  // is the one too many and closes the object without a trailing comma.
  for (std::int64_t row = 0; row < 100'000; ++row) {
    for (std::int64_t col = 0; col < 2; ++col) cells += '"' + cellKey(row, col) + "\":" + cellText + ',';
  }
  cells += "\"C1\":" + cellText + '}';
  (*oneCell)["sheets"][0]["cells"] = "cells";
  std::string crowdedText = oneCell->dump();
  // The placeholder with its key is 15 characters long, as dump writes no spaces. Putting the
  // cells in as text avoids building a JSON tree of 200,001 cells in the test.
  crowdedText.replace(crowdedText.find("\"cells\":\"cells\""), 15, "\"cells\":" + cells);
  Outcome<Workbook> decoded = openNativeSnapshot(crowdedText);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "Workbooks are limited to 100 sheets and 200,000 stored cells.");
  // The count stops past the limit, not at it.
  const FileError tooMany("too many");
  EXPECT_TRUE(parseStrictWorkbookJSON(*oneCellText, 1, tooMany));
  // The same one-cell text passes with a limit of 1 and fails with 0, and the refusal carries the
  // error the caller handed in.
  Outcome<nlohmann::json> overOne = parseStrictWorkbookJSON(*oneCellText, 0, tooMany);
  ASSERT_FALSE(overOne);
  EXPECT_EQ(overOne.error().message, "too many");
}

TEST(NativeSnapshots, AnOlderModelIsConvertedAndKeepsItsSheetIdentities) {
  Workbook book = makeExampleWorkbook();
  DefinedName local;
  local.id = "local-name";
  local.name = "Local";
  local.formula = "$A$1";
  // The name belongs to one sheet by that sheet's identity, so the conversion has to carry it
  // along when identities change.
  local.sheetID = book.sheets[0].id;
  book.names.editOrCreate().push_back(local);
  SaveOptions options;
  options.importer = importSavedPackage;
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(book, options);
  ASSERT_TRUE(bytes);
  ImportOutcome imported = importExcelWorkbook(*bytes);
  ASSERT_TRUE(imported);
  Workbook legacy = *imported;
  // An identity the import would not give. It is set in the workbook, in the source's sheets and
  // in its paths, which have to agree, so finding it afterwards shows that the conversion kept it.
  legacy.sheets[0].id = "kept-sheet-id";
  ExcelSource& source = legacy.source.edit();
  source.metadataRevision = 4;
  // The loop runs over a copy of the map, since it erases from and inserts into the original; path
  // therefore stays valid after its entry is erased.
  for (auto& [id, path] : std::map(source.paths)) {
    source.paths.erase(id);
    source.paths["kept-sheet-id"] = path;
  }
  source.sheets[0].id = "kept-sheet-id";

  Outcome<Workbook> migrated = migrateNativeWorkbook(legacy);
  ASSERT_TRUE(migrated) << migrated.error().message;
  EXPECT_EQ(migrated->sheets[0].id, "kept-sheet-id");
  ASSERT_TRUE(migrated->source);
  EXPECT_EQ(migrated->source->paths.count("kept-sheet-id"), 1u);
  EXPECT_EQ(migrated->sheets[0].cellAt(0, 0).input, book.sheets[0].cellAt(0, 0).input);
  // A sheet's name keeps its sheet, in the workbook and in the record the save compares with,
  // which still share one list.
  ASSERT_TRUE(migrated->names);
  const auto scoped = std::find_if(migrated->names->begin(), migrated->names->end(),
                                   [](const DefinedName& name) { return name.name == "Local"; });
  ASSERT_NE(scoped, migrated->names->end());
  // The name's sheetID was not rewritten above and still held the identity from the import, so the
  // conversion itself has to point it at the kept sheet.
  EXPECT_EQ(scoped->sheetID, "kept-sheet-id");
  EXPECT_TRUE(migrated->source->names.sharesStorageWith(migrated->names));

  legacy.source.edit().schemaRevision = 2;
  legacy.source.edit().metadataRevision = 9;
  Outcome<Workbook> newer = migrateNativeWorkbook(legacy);
  ASSERT_FALSE(newer);
  // Searching backwards from position 0 finds the text only at the very start, so this checks how
  // the sentence begins and leaves the rest open.
  EXPECT_EQ(newer.error().message.rfind("This recovered workbook was made by a newer workbook model.", 0), 0u);
}

TEST(AbandonedFolders, OnlyFoldersOfEndedProcessesOfThisUserAreRemoved) {
  auto parent = TemporaryFolder::create("abandoned-");
  ASSERT_TRUE(parent);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit leaves without running the exit handlers or flushing the buffers the child inherited
  // from the test program.
  if (child == 0) ::_exit(0);
  // Waiting also reaps the child. Until then its id would still belong to a process, and its
  // folders would not count as abandoned.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(::getpid());
  // Only the first two should go. The others name a running process, carry no process id, or have
  // a prefix that is not the application's.
  for (const std::string& name : {"tarnell-xlsx-" + dead + "-a1b2c3", "tarnell-export-" + dead + "-zzzzzz",
                                 "tarnell-xlsx-" + alive + "-a1b2c3", std::string("tarnell-xlsx-a1b2c3"), "other-" + dead + "-a1b2c3"}) {
    // A nested folder with a file in it makes sure that whole trees are removed, not just empty
    // folders.
    fs::create_directories(parent->path() / name / "package");
    ASSERT_TRUE(replaceFileAtomically(parent->path() / name / "package" / "copy.xlsx", "workbook"));
  }
  EXPECT_EQ(removeAbandonedTemporaryFolders(parent->path()), 2u);
  EXPECT_FALSE(fs::exists(parent->path() / ("tarnell-xlsx-" + dead + "-a1b2c3")));
  EXPECT_FALSE(fs::exists(parent->path() / ("tarnell-export-" + dead + "-zzzzzz")));
  EXPECT_TRUE(fs::exists(parent->path() / ("tarnell-xlsx-" + alive + "-a1b2c3")));
  EXPECT_TRUE(fs::exists(parent->path() / "tarnell-xlsx-a1b2c3"));
  EXPECT_TRUE(fs::exists(parent->path() / ("other-" + dead + "-a1b2c3")));

  // The folders the writer makes carry the process id and are private.
  auto made = TemporaryFolder::create("tarnell-xlsx-", parent->path());
  ASSERT_TRUE(made);
  // The dash after the id matters: without it, id 12 would also match a folder made by process
  // 123.
  EXPECT_EQ(made->path().filename().string().rfind("tarnell-xlsx-" + alive + "-", 0), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(made->path().c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: everything for the owner, nothing
  // for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tarnell
