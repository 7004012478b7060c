// Saving a document: admission on the main thread, the write on the document's save queue
// under file coordination, and the finishing steps back on the main thread.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include "base/InteractionMetrics.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"

namespace tarnell {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDestinationLimit = 50'000'000;
constexpr const char* kRefreshRunning = "Wait for Refresh to finish before saving.";
constexpr const char* kUnfinishedEntry = "Finish or correct the unfinished cell entry before saving.";
constexpr const char* kProtectedRefreshSource =
    "Choose a different file for your copy. Refresh must keep the version on disk intact.";
constexpr const char* kFolderUnavailable = "The destination folder is unavailable. Choose an existing folder with Save As.";
constexpr const char* kDestinationTooLarge =
    "This destination exceeds the 50 MB workbook limit. Choose a different file with Save As.";
constexpr const char* kChangedOutside =
    "This workbook was changed, moved, or deleted outside Tarnell. Use Save As to keep your edits in a separate Excel "
    "file, then reopen the current version.";
constexpr const char* kDestinationChanged =
    "The destination changed while this save was being prepared. Your edits are kept. Use Save As or Refresh before "
    "trying again.";
// A save whose worker thread cannot start ends at once with this sentence, so that nothing
// (quitting included) waits for a save that never runs.
constexpr const char* kSaveThreadUnavailable =
    "The save could not start because the system could not start another thread. Your edits are kept.";
constexpr const char* kVersionHistoryPrefix = "Version history: ";

// Raised when performSave accepts a save and lowered in endSave, across all documents, while each
// document's savingCount counts its own.
std::atomic<int> savesRunning{0};

// Runs on the main thread: posted when the application has a main-thread poster, else at once
// (tools without an event loop).
void onMain(QueueTask task) {
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->post(std::move(task));
  } else {
    task();
  }
}

// False for any stat failure, not only for a missing file; readDestination then reports the
// contents as absent.
bool fileExists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Nanoseconds since the epoch, so 2 s and 5 ns give 2,000,000,005. The seconds are widened before
// multiplying to keep the product in 64 bits.
std::optional<std::int64_t> modificationTime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The destination's contents now: absent when no file is there.
Outcome<std::optional<std::string>> readDestination(const fs::path& url) {
  if (!fileExists(url)) return std::optional<std::string>();
  Outcome<BoundedRead> read = readFileUpTo(url, kDestinationLimit);
  if (!read) return read.error();
  if (read->overLimit) return FileError(kDestinationTooLarge);
  return std::optional<std::string>(std::move(read->bytes));
}

bool keepsSavedCopy(SaveOperation operation) {
  return operation == SaveOperation::save || operation == SaveOperation::saveAs ||
         operation == SaveOperation::autosaveInPlace;
}

}  // namespace

bool isAutosave(SaveOperation operation) {
  return operation == SaveOperation::autosaveElsewhere || operation == SaveOperation::autosaveInPlace ||
         operation == SaveOperation::autosaveAs;
}

int TarnellDocumentController::runningSaves() const { return savesRunning.load(); }

// Stops at the first window that refuses its entry; windows asked before it have already committed
// theirs.
bool TarnellDocument::commitEditsInAllWindows() {
  for (DocumentWindow* window : windowControllers()) {
    if (!window->commitUnfinishedEntry()) return false;
  }
  return true;
}

void TarnellDocument::updateStatusInAllWindows() {
  for (DocumentWindow* window : windowControllers()) window->updateDocumentStatus();
}

// Entry point for each kind of save, called on the main thread. An idle document takes any
// operation, and a refresh in its copying state takes only saveTo; other states refuse. A refused
// save calls its completion at once and leaves the counters alone. An accepted one goes through
// startSnapshotWrite, coordinatedWrite and finishSave to endSave.
void TarnellDocument::performSave(const fs::path& url, SaveOperation operation, SaveCompletion completion) {
  // Admission.
  const bool autosave = isAutosave(operation);
  if (refreshState == WorkbookRefreshState::idle) {
    if (!autosave && !commitEditsInAllWindows()) {
      if (completion) completion(FileError(kUnfinishedEntry));
      return;
    }
  } else if (refreshState == WorkbookRefreshState::copying && operation == SaveOperation::saveTo) {
    if (!commitEditsInAllWindows()) {
      if (completion) completion(FileError(kUnfinishedEntry));
      return;
    }
  } else {
    if (completion) completion(FileError(kRefreshRunning));
    return;
  }

  // Acceptance.
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  // From here each path must run the completion exactly once: endSave is what lowers both
  // counters, and a missed call would leave the document refusing refreshes and autosaves.
  ++savingCount;
  ++savesRunning;
  lastSaveError.reset();
  updateStatusInAllWindows();
  const std::shared_ptr<TarnellDocument> self = shared_from_this();
  // Holds a strong reference, so the document outlives a save that is still running after its
  // window closes.
  SaveCompletion wrapped = [self, completion = std::move(completion)](std::optional<FileError> error) {
    self->endSave(error, completion);
  };
  const std::optional<fs::path> protectedSource = protectedRefreshSourceURL;

  if (autosave) {
    startSnapshotWrite(true, url, operation, std::move(wrapped));
    return;
  }
  // The folder test may be slow (a network folder): off the main thread, then back.
  const SaveCompletion unstarted = wrapped;
  try {
    runOnGlobalQueue([self, url, operation, protectedSource, wrapped = std::move(wrapped)]() mutable {
      if (operation == SaveOperation::saveTo && protectedSource && isSameFile(*protectedSource, url)) {
        onMain([wrapped = std::move(wrapped)] { wrapped(FileError(kProtectedRefreshSource)); });
        return;
      }
      // A bare name such as book.xlsx has no parent, so the current directory is tested. The
      // error_code overload makes a failed lookup count as an unavailable folder instead of
      // throwing.
      const fs::path folder = url.has_parent_path() ? url.parent_path() : fs::path(".");
      std::error_code error;
      const bool available = fs::is_directory(folder, error);
      onMain([self, available, url, operation, wrapped = std::move(wrapped)]() mutable {
        self->startSnapshotWrite(available, url, operation, std::move(wrapped));
      });
    });
  } catch (const std::runtime_error&) {
    unstarted(FileError(kSaveThreadUnavailable));
  }
}

// Runs on the main thread, where the document's fields may be read, and copies into the snapshot
// what the save thread needs. After this the writer works from the snapshot rather than from the
// live book.
void TarnellDocument::startSnapshotWrite(bool folderAvailable, const fs::path& url, SaveOperation operation,
                                         SaveCompletion completion) {
  if (!folderAvailable) {
    completion(FileError(kFolderUnavailable));
    return;
  }
  auto snapshot = std::make_shared<DocumentWriteSnapshot>();
  snapshot->book = book_;  // a value: later edits never reach the save thread
  // Shared, not copied: an edit made while the save reads it changes a copy of its own.
  snapshot->calculated = currentCalculation();
  snapshot->protectedRefreshSource = protectedRefreshSourceURL;
  snapshot->store = localStore;
  snapshot->beforeReplace = beforeReplace;
  const std::optional<fs::path> currentURL = fileURL_;
  const double start = uptimeSeconds();
  const std::shared_ptr<TarnellDocument> self = shared_from_this();
  // The completion is moved into the queued task; if no thread can start, this copy still reports
  // the failure, which lets endSave lower the counters.
  const SaveCompletion unstarted = completion;
  try {
    nativeSaveQueue().async([self, snapshot, operation, currentURL, url, start,
                             completion = std::move(completion)]() mutable {
      self->coordinatedWrite(std::move(snapshot), operation, currentURL, url, start, std::move(completion));
    });
  } catch (const std::runtime_error&) {
    unstarted(FileError(kSaveThreadUnavailable));
  }
}

void TarnellDocument::coordinatedWrite(std::shared_ptr<DocumentWriteSnapshot> snapshot, SaveOperation operation,
                                       std::optional<fs::path> currentURL, fs::path url, double startTime,
                                       SaveCompletion completion) {
  InteractionMetrics::shared().record("save.queue_wait", (uptimeSeconds() - startTime) * 1000);
  const double coordinationStart = uptimeSeconds();
  // A save to another file also reads the current one: both are held, in one order.
  std::vector<fs::path> paths{url};
  // Compared in standardized form, so two spellings of one path are not requested twice.
  if (currentURL && standardizedPath(*currentURL) != standardizedPath(url) && fileExists(*currentURL)) {
    paths.push_back(*currentURL);
  }
  // Stands as the result if coordination ends without running the callback.
  Outcome<std::optional<std::int64_t>> result = FileError("The file provider did not grant access. Your edits are kept.");
  // The callback reports success even when the write failed: the write's own error travels in
  // `result`, and `coordination` carries only a failure of the coordination itself.
  const Outcome<void> coordination = coordinateFiles(paths, [&]() -> Outcome<void> {
    result = writeWithSnapshot(url, *snapshot, operation, coordinationStart);
    return {};
  });
  if (!coordination) result = coordination.error();

  // The next save of this document waits until this one's record is updated.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  const std::shared_ptr<TarnellDocument> self = shared_from_this();
  onMain([self, result = std::move(result), url, operation, completion = std::move(completion), finished]() {
    self->finishSave(result, url, operation, completion);
    finished->set_value();
  });
  // Blocks the save thread until finishSave has run. The main thread must therefore not wait on
  // the save queue, or the two would wait on each other. Without a poster, onMain has already run
  // the task by now.
  done.wait();
}

Outcome<std::optional<std::int64_t>> TarnellDocument::writeWithSnapshot(const fs::path& url,
                                                                        DocumentWriteSnapshot& snapshot,
                                                                        SaveOperation operation,
                                                                        double coordinationStart) {
  InteractionMetrics::shared().record("save.coordination_wait", (uptimeSeconds() - coordinationStart) * 1000);
  const double start = uptimeSeconds();
  const Outcome<void> written = safeWrite(url, snapshot, operation);
  InteractionMetrics::shared().record("save.native_safe_write", (uptimeSeconds() - start) * 1000);
  if (!written) return written.error();
  return modificationTime(url);
}

// Does the write on the save thread in a fixed order: read the destination, compare it with the
// baseline, keep its old contents as a version, encode the book, then replace the file. An error
// returned before the replacement leaves the baseline in savedContents_ as it was, so the save can
// be tried again.
Outcome<void> TarnellDocument::safeWrite(const fs::path& url, DocumentWriteSnapshot& snapshot,
                                         SaveOperation operation) {

  if (operation == SaveOperation::saveTo && snapshot.protectedRefreshSource &&
      isSameFile(*snapshot.protectedRefreshSource, url)) {
    return FileError(kProtectedRefreshSource);
  }
  const bool readsDestination = operation == SaveOperation::save || operation == SaveOperation::saveAs ||
                                operation == SaveOperation::saveTo || operation == SaveOperation::autosaveInPlace;
  if (readsDestination) {
    Outcome<std::optional<std::string>> previous = readDestination(url);
    if (!previous) return previous.error();
    snapshot.targetContents = std::move(*previous);
    snapshot.targetURL = url;
    // saveAs and saveTo may land on an unrelated existing file, so only save and autosaveInPlace
    // demand the baseline.
    if (operation == SaveOperation::save || operation == SaveOperation::autosaveInPlace) {
      // The file must still hold what the document last saved there or was opened from;
      // compared in place, without a copy of either.
      bool holdsBaseline = true;
      std::lock_guard<std::mutex> guard(snapshotLock_);
      // The last saved bytes take precedence over the bytes the book was opened from. A deleted
      // file fails either comparison, as targetContents then has no value; with no baseline at all
      // the save goes on.
      if (savedContents_) {
        holdsBaseline = snapshot.targetContents && *snapshot.targetContents == *savedContents_;
      } else if (snapshot.book.source && !snapshot.book.source->archive.bytes().empty()) {
        holdsBaseline =
            snapshot.targetContents && *snapshot.targetContents == packageText(snapshot.book.source->archive.bytes());
      }
      if (!holdsBaseline) return FileError(kChangedOutside);
    }
  }

  // Keeping the previous contents is a service beside the save, never a condition of it: a
  // store that fails shows its warning in the status line and the save, autosave included,
  // still writes the user's edits.
  (void)retainPreviousVersion(url, operation, snapshot.store, snapshot.targetContents);

  // The package is checked while its file is written; it replaces the destination only once
  // the check has accepted it.
  PackageCheck check;
  Outcome<std::shared_ptr<const std::vector<std::uint8_t>>> bytes = encodeSnapshotData(snapshot, &check);
  if (!bytes) return bytes.error();
  if (Outcome<void> unchanged = checkDestinationUnchanged(snapshot); !unchanged) return unchanged.error();
  // The callback is the last gate before the replacement. The destination is compared last, after
  // the package check and beforeReplace, to leave as little time as possible for another change to
  // slip in.
  const Outcome<void> replaced = replaceFileAtomically(url, packageText(**bytes), [&]() -> Outcome<void> {
    if (Outcome<void> checked = check.result(); !checked) return checked.error();
    if (snapshot.beforeReplace) {
      if (Outcome<void> allowed = snapshot.beforeReplace(url); !allowed) return allowed.error();
    }
    // A change made to the destination while the package was written stops the replacement.
    return checkDestinationUnchanged(snapshot);
  });
  if (!replaced) return replaced.error();

  // These bytes become the baseline for the next save. A saveTo writes a separate copy, so it must
  // leave the baseline alone; otherwise the next save would compare the document's own file with
  // that copy and could refuse it.
  if (keepsSavedCopy(operation)) {
    std::lock_guard<std::mutex> guard(snapshotLock_);
    savedContents_ = std::string(packageText(*snapshot.encoded));
    savedSnapshot_ = snapshot.book;
  }
  return {};
}

// Stores the destination's old contents before they are replaced. Nothing is kept when there is no
// store, no earlier file or an operation that writes no version. The status line is updated by
// posted tasks that hold the document weakly.
Outcome<void> TarnellDocument::retainPreviousVersion(const fs::path& url, SaveOperation operation,
                                                     const std::shared_ptr<LocalWorkbookStore>& store,
                                                     const std::optional<std::string>& previous) {
  const bool keeps = operation == SaveOperation::save || operation == SaveOperation::saveAs ||
                     operation == SaveOperation::saveTo || operation == SaveOperation::autosaveInPlace;
  if (!store || !previous || !keeps) return {};
  const Outcome<void> kept = store->lockedRetainVersion(url, *previous, url.filename().string());
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  if (!kept) {
    const std::string warning = kVersionHistoryPrefix + kept.error().message;
    onMain([weak, warning] {
      if (const auto document = weak.lock()) {
        document->recoveryWarning = warning;
        document->updateStatusInAllWindows();
      }
    });
    return kept.error();
  }
  onMain([weak] {
    if (const auto document = weak.lock()) {
      // rfind at position 0 is a starts-with test: a success clears only a warning that begins
      // with this method's prefix and leaves other recovery warnings. The text must stay in step
      // with kVersionHistoryPrefix.
      if (document->recoveryWarning && document->recoveryWarning->rfind("Version history:", 0) == 0) {
        document->recoveryWarning.reset();
        document->updateStatusInAllWindows();
      }
    }
  });
  return {};
}

Outcome<std::shared_ptr<const std::vector<std::uint8_t>>> TarnellDocument::encodeSnapshotData(
    DocumentWriteSnapshot& snapshot, PackageCheck* checkBesideWrite) {
  // The writer works in a private folder of its own that it removes on every path.
  SaveOptions options;
  options.importer = importSavedPackage;
  options.checkBesideWrite = checkBesideWrite;
  options.calculated = std::move(snapshot.calculated);
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(snapshot.book, options);
  // Ends this save's hold on the shared calculation before the file is written.
  options.calculated.reset();
  if (!bytes) return bytes.error();
  snapshot.encoded = *bytes;
  return bytes;
}

// Passes when the destination is as safeWrite read it: the same bytes, or absent both times. A
// file that appeared, vanished or grew past the limit is a change.
Outcome<void> TarnellDocument::checkDestinationUnchanged(const DocumentWriteSnapshot& snapshot) {
  if (!snapshot.targetURL) return {};
  if (fileExists(*snapshot.targetURL)) {
    Outcome<BoundedRead> now = readFileUpTo(*snapshot.targetURL, kDestinationLimit);
    if (!now) return now.error();
    if (!now->overLimit && snapshot.targetContents && now->bytes == *snapshot.targetContents) return {};
  } else if (!snapshot.targetContents) {
    return {};
  }
  return FileError(kDestinationChanged);
}

// Updates the document's record on the main thread. A failed save changes none of it, so the
// location and edited state stay as before.
void TarnellDocument::finishSave(const Outcome<std::optional<std::int64_t>>& result, const fs::path& url,
                                 SaveOperation operation, const SaveCompletion& completion) {
  if (!result) {
    completion(result.error());
    return;
  }
  // Only operations that make `url` the document's own file update the record; saveTo and
  // autosaveElsewhere leave the location and the edited state alone.
  switch (operation) {
    case SaveOperation::save:
    case SaveOperation::saveAs:
    case SaveOperation::autosaveInPlace:
    case SaveOperation::autosaveAs:
      if (!fileURL_ || *fileURL_ != url) setFileURL(url);
      fileType_ = kWorkbookFileType;
      fileModificationDate = *result;
      if (operation == SaveOperation::save || operation == SaveOperation::saveAs) {
        TarnellDocumentController::shared().noteRecentDocument(url);
      }
      // Changes up to the snapshot are saved; later ones keep the document edited, since the
      // workbook then differs from the saved copy.
      requiresSaveAs = false;
      changeDone_ = false;
      break;
    case SaveOperation::autosaveElsewhere:
    case SaveOperation::saveTo:
      break;
  }
  completion(std::nullopt);
}

// Accepted saves end here, after finishSave or an early failure. The count is lowered first
// because scheduleAutosave arms nothing while a save is running.
void TarnellDocument::endSave(const std::optional<FileError>& error, const SaveCompletion& completion) {
  --savingCount;
  --savesRunning;
  // A closed document keeps its file access until its last running save is done.
  if (closed && savingCount == 0) fileAccessLeases_.clear();
  if (error) {
    // A recorded error holds autosaving back until performSave accepts another save and clears it.
    lastSaveError = error->message;
  } else {
    lastSaveError.reset();
    scheduleAutosave();
    scheduleRecoverySnapshot(TarnellDocumentController::shared().recoverySnapshotDelay);
  }
  updateStatusInAllWindows();
  refreshWindowChromeInAllWindows();
  // Called last, so the caller sees the lowered count and the updated windows.
  if (completion) completion(error);
}

// Saves in place for a caller that only needs yes or no. Without a file location it answers false
// and shows nothing; the message of a failed save is alerted before the answer is given.
void TarnellDocument::performSaveForDelegate(std::function<void(bool saved)> completion) {
  if (!fileURL_) {
    if (completion) completion(false);
    return;
  }
  performSave(*fileURL_, SaveOperation::save, [completion = std::move(completion)](std::optional<FileError> error) {
    if (error && !error->message.empty()) presentAlert(error->message);
    if (completion) completion(!error);
  });
}

void TarnellDocument::writeSnapshotInBackground(const fs::path& url) {
  if (refreshState != WorkbookRefreshState::idle) return;  // the refusal is dropped
  performSave(url, SaveOperation::autosaveInPlace, {});
}

// --- Autosave --------------------------------------------------------------------------------

void TarnellDocument::scheduleAutosave() {
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  if (closed || refreshState != WorkbookRefreshState::idle) return;
  // An untitled document gets a recovery copy instead, once the recovery store exists.
  if (!fileURL_) return;
  // Nothing is armed while a save runs; endSave calls this again after a success.
  if (!isEdited() || savingCount > 0 || lastSaveError) return;
  // Shared with the posted task: a later call cancels that task by setting the flag to false.
  auto wanted = std::make_shared<bool>(true);
  scheduledSave_ = wanted;
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  const auto delay = std::chrono::milliseconds(
      static_cast<std::int64_t>(TarnellDocumentController::shared().effectiveAutosavingDelay() * 1000));
  const auto run = [weak, wanted] {
    if (!*wanted) return;
    if (const auto document = weak.lock()) {
      if (document->scheduledSave_ == wanted) document->scheduledSave_.reset();
      document->autosaveNow();
    }
  };
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->postAfter(delay, run);
  }
}

// Tests the conditions again, because a save, refresh, close or error may have come in during the
// delay.
void TarnellDocument::autosaveNow() {
  if (closed || refreshState != WorkbookRefreshState::idle || savingCount != 0 || lastSaveError || !isEdited()) return;
  if (!fileURL_) return;
  writeSnapshotInBackground(*fileURL_);
}

}  // namespace tarnell
