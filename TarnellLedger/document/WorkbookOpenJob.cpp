/*
 * Opens a workbook file without blocking the main thread. A request is checked for its type, for a
 * document already open on the file and for a job already running; a new job then reads the file
 * on a global queue, and its outcome is posted back, where the document is built and shown. The
 * job map, keyed by standardized path, decides which job owns a path, and a stop token shared with
 * the reader carries cancellation. Whether source bytes came back with the book later separates a
 * package from a native snapshot.
 */
#include "document/WorkbookOpenJob.h"

#include <chrono>
#include <utility>

#include "base/AsciiText.h"
#include "base/InteractionMetrics.h"
#include "document/OpenWorkbook.h"
#include "document/WorkbookReading.h"
#include "model/Uuid.h"
#include "platform/Alerts.h"
#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"
#include "platform/TaskQueues.h"

namespace tarnell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kImportsLimited = "Imports are limited to 50 MB.";
constexpr const char* kWorkbookMissing =
    "The workbook is missing or unavailable. Your current workbook and edits have been kept.";


// The comparison is exact, so the extension must already be lowercase and without its dot, as
// lowercaseExtension returns it.
bool acceptedExtension(const std::string& extension) {
  return extension == "xlsx" || extension == "tarnell" || extension == "csv" || extension == "tsv";
}

// With no poster installed the task runs at once on the calling thread, before this returns.
void postToMain(QueueTask task) {
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->post(std::move(task));
  } else {
    task();
  }
}

}  // namespace

// "Report.XLSX" gives ".XLSX", then "XLSX", then "xlsx"; a name without an extension gives an
// empty string.
std::string lowercaseExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = ascii::toLower(c);
  return extension;
}

// Runs on the worker inside a CancellationScope. A stop surfaces as UserCancelledError rather than
// as a returned error, so callers must catch it.
Outcome<OpenedFile> readFileForOpen(const fs::path& url) {
  checkCancellation();
  OpenedFile opened;
  opened.lease = makeFileAccessLease(url);
  opened.extension = lowercaseExtension(url);
  // Packages return from this branch, so kImportFileLimit below applies only to the other types.
  if (opened.extension == "xlsx") {
    Outcome<PackageFileRead> read = readPackageFileCoordinated(url, kWorkbookMissing);
    if (!read) return read.error();
    checkCancellation();
    opened.book = std::move(read->book);
    opened.sourceBytes = std::move(read->bytes);
    opened.modificationDate = read->modificationDate;
    return opened;
  }
  const double start = uptimeSeconds();
  Outcome<BoundedRead> read = readFileUpTo(url, kImportFileLimit);
  InteractionMetrics::shared().record("open.file_read", (uptimeSeconds() - start) * 1000);
  if (!read) return read.error();
  if (read->overLimit) return FileError(kImportsLimited);
  checkCancellation();
  // sourceBytes stays unset here, which is how finishOnMain knows to make an untitled document.
  if (opened.extension == "tarnell") {
    Outcome<Workbook> book = openNativeSnapshot(read->bytes);
    if (!book) return book.error();
    opened.book = std::move(*book);
    return opened;
  }
  // Delimited text is not parsed here: the book is a blank placeholder, and the bytes go to
  // openDelimited when it is set.
  opened.book = newWorkbook();
  opened.sourceBytes = std::move(read->bytes);
  return opened;
}

WorkbookOpenJob::WorkbookOpenJob(fs::path url)
    : id_(newUUIDText()), token_(std::make_shared<OperationCancellation>()), url_(std::move(url)) {}

// The job stays in the opener's map until its read ends; openFileURL treats a cancelled entry as
// free and replaces it.
void WorkbookOpenJob::cancel() {
  token_->stop();
  if (panel) panel->close();
}

std::shared_ptr<WorkbookOpenJob> WorkbookOpener::job(const fs::path& url) const {
  const auto found = jobs_.find(standardizedPath(url).string());
  return found == jobs_.end() ? nullptr : found->second;
}

void WorkbookOpener::fail(const std::string& sentence) {
  if (presentError) {
    presentError(sentence);
  } else {
    presentAlert(sentence);
  }
}

void WorkbookOpener::openFileURL(const fs::path& url) {
  if (!acceptedExtension(lowercaseExtension(url))) {
    fail(kUnsupportedOpenType);
    return;
  }
  for (const std::shared_ptr<TarnellDocument>& document : TarnellDocumentController::shared().documents()) {
    if (document->fileURL() && isSameFile(*document->fileURL(), url)) {
      document->showWindows();
      return;
    }
  }
  const std::string key = standardizedPath(url).string();
  // A second request for a path still being read only raises its panel. After a cancel, the new
  // job overwrites the entry, and the old one's result is dropped in finishOnMain.
  if (const auto running = jobs_.find(key); running != jobs_.end() && !running->second->cancelled()) {
    if (running->second->panel) running->second->panel->bringToFront();
    return;
  }
  auto job = std::make_shared<WorkbookOpenJob>(url);
  jobs_[key] = job;
  // The closures must not keep the opener alive. It has to be owned by a shared_ptr, or the lock
  // fails and no result is delivered.
  const std::weak_ptr<WorkbookOpener> weak = weak_from_this();
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->postAfter(progressDelay, [weak, key, id = job->id()] {
      if (const auto opener = weak.lock()) opener->showProgress(key, id);
    });
  }
  runOnGlobalQueue([weak, key, job] {
    Outcome<OpenedFile> outcome = FileError(std::string());
    try {
      CancellationScope scope(job->token());
      outcome = readFileForOpen(job->url());
    } catch (const UserCancelledError&) {
      // Stopping the token makes finishOnMain return before it looks at the outcome, so a
      // cancelled read shows no alert.
      job->token()->stop();
    } catch (const std::bad_alloc&) {
      outcome = FileError("There is not enough memory to open this workbook.");
    }
    postToMain([weak, key, job, outcome = std::move(outcome)]() mutable {
      if (const auto opener = weak.lock()) opener->finishOnMain(key, job, std::move(outcome));
    });
  });
}

void WorkbookOpener::showProgress(const std::string& key, const std::string& id) {
  const auto found = jobs_.find(key);
  // The id check stops the timer of a replaced job from showing a panel too early for its
  // successor on the same path.
  if (found == jobs_.end() || found->second->id() != id) return;
  WorkbookOpenJob& job = *found->second;
  if (job.cancelled() || job.panel || !progressFactory) return;
  job.panel = progressFactory();
  if (!job.panel) return;
  // The job owns the panel, so a strong pointer in the panel's callback would form a cycle.
  const std::weak_ptr<WorkbookOpenJob> weakJob = found->second;
  job.panel->show(job.url().filename().string(), [weakJob] {
    if (const auto held = weakJob.lock()) held->cancel();
  });
}

void WorkbookOpener::finishOnMain(const std::string& key, const std::shared_ptr<WorkbookOpenJob>& job,
                                  Outcome<OpenedFile> outcome) {
  const auto found = jobs_.find(key);
  if (found == jobs_.end() || found->second != job) return;  // a newer job owns the path
  // The path is released before anything is opened or reported, so every outcome below leaves it
  // free for another request.
  jobs_.erase(found);
  if (job->panel) {
    job->panel->close();
    job->panel.reset();
  }
  // A cancel that arrives after the read finished but before this point still discards the result.
  if (job->cancelled()) return;
  if (!outcome) {
    if (!outcome.error().message.empty()) fail(outcome.error().message);
    return;
  }
  OpenedFile opened = std::move(*outcome);
  const fs::path url = job->url();
  if (opened.extension == "csv" || opened.extension == "tsv") {
    if (openDelimited) {
      openDelimited(url, std::move(*opened.sourceBytes), opened.lease);
    } else {
      // Without a delimited handler the file is read again from its path, and the bytes already
      // held go unused.
      Outcome<Workbook> book = openWorkbook(url.string());
      if (!book) {
        fail(book.error().message);
        return;
      }
      std::shared_ptr<TarnellDocument> document = openWorkbookAsNewDocument(std::move(*book), false);
      if (didOpen) didOpen(document);
    }
    TarnellDocumentController::shared().noteRecentDocument(url);
    return;
  }
  std::shared_ptr<TarnellDocument> document;
  if (opened.sourceBytes) {
    document = openPackageDocument(url, std::move(opened));
  } else {
    // A native snapshot has no file of its own: an untitled copy, saved with Save As.
    document = openWorkbookAsNewDocument(std::move(opened.book), false);
  }
  TarnellDocumentController::shared().noteRecentDocument(url);
  if (didOpen) didOpen(document);
}

// The file URL is set before the document is registered, because openFileURL compares the URLs of
// registered documents to find a file that is already open.
std::shared_ptr<TarnellDocument> openPackageDocument(const fs::path& url, OpenedFile opened) {
  auto document = std::make_shared<TarnellDocument>();
  document->addFileAccessLease(opened.lease);
  document->installReloadedBook(std::move(opened.book), std::move(opened.sourceBytes));
  document->setFileURL(standardizedPath(url));
  document->fileModificationDate = opened.modificationDate;
  TarnellDocumentController::shared().addDocument(document);
  document->createWindowController();
  document->showWindows();
  return document;
}

}  // namespace tarnell
