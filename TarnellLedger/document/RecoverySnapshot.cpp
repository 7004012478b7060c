// Recovery copies of open workbooks: scheduled after every change, encoded in memory on the
// document's recovery queue, stored through the document's store, removed when nothing is left
// to recover.
#include <chrono>
#include <memory>

#include "base/OperationCancellation.h"
#include "document/TarnellDocument.h"
#include "model/Uuid.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {

namespace {
constexpr const char* kRecoveryOwnerInvalid = "The recovery owner is invalid.";
constexpr const char* kUntitledRecoveryTitle = "Untitled Workbook";

// The outcome of a copy lands on the main thread (at once in tools without an event loop).
void postRecoveryOutcome(QueueTask task) {
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->post(std::move(task));
  } else {
    task();
  }
}

std::int64_t recoverySecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

RecoveryDate recoveryNow() {
  // Seconds between 1970-01-01 and 2001-01-01.
  constexpr double kSince1970 = 978'307'200.0;
  // For example, 978,307,260 seconds since 1970 gives 60 here.
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - kSince1970;
}

// A pending copy has two stages to stop: the timer's flag and the running encoder's token.
// Dropping the pointers alone would not do, since the posted callback and the worker hold their
// own shares; the flag must be set to false and the token stopped first.
void TarnellDocument::cancelScheduledRecovery() {
  if (scheduledRecovery_) *scheduledRecovery_ = false;
  scheduledRecovery_.reset();
  if (recoveryToken && *recoveryToken) (*recoveryToken)->stop();
  recoveryToken.reset();
}

void TarnellDocument::scheduleRecoverySnapshot(double delaySeconds) {
  // Each call restarts the wait: with a delay of 2 seconds, changes at 0 and 1 second lead to one
  // copy at about 3 seconds. Cancelling comes before the guard, so a closed or refreshing document
  // also loses what was pending.
  cancelScheduledRecovery();
  if (!localStore || closed || refreshState != WorkbookRefreshState::idle) return;
  auto wanted = std::make_shared<bool>(true);
  scheduledRecovery_ = wanted;
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(delaySeconds * 1000));
  // Without an event loop nothing is scheduled, and a copy is made only by a direct call.
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->postAfter(delay, [weak, wanted] {
      if (!*wanted) return;
      if (const auto document = weak.lock()) document->makeRecoverySnapshot();
    });
  }
}

// Packs the drafts of all windows into one value: A, B and C become A with B and C in its
// additional list. No drafts gives null, which the caller reads as nothing typed.
std::optional<RecoveryCellDraft> TarnellDocument::collectEditorDrafts() const {
  std::vector<RecoveryCellDraft> drafts;
  for (const DocumentWindow* window : windowControllers())
    for (RecoveryCellDraft& draft : window->pendingCellDrafts()) drafts.push_back(std::move(draft));
  if (drafts.empty()) return std::nullopt;
  RecoveryCellDraft first = std::move(drafts.front());
  if (drafts.size() > 1) first.additional.emplace(std::make_move_iterator(drafts.begin() + 1), std::make_move_iterator(drafts.end()));
  return first;
}

void TarnellDocument::makeRecoverySnapshot() {
  // A direct call must also drop a waiting timer and an older encoding, or either could produce a
  // second copy.
  cancelScheduledRecovery();
  if (!localStore || closed || refreshState != WorkbookRefreshState::idle) return;
  std::optional<RecoveryCellDraft> drafts = collectEditorDrafts();
  // An untitled document counts as edited; it needs a copy only once something was changed in
  // it, or when it came from a file it cannot be saved back to.
  const bool changed = fileURL_ ? isEdited() : (changeDone_ || requiresSaveAs || undoManager_.canUndo());
  // Unfinished cell text is enough for a copy, even when the workbook itself is unchanged.
  if (!changed && !drafts) {
    removeRecoveryCopy();
    return;
  }
  const CancellationToken token = std::make_shared<OperationCancellation>();
  recoveryToken = token;
  const std::string title = recoveryTitle ? *recoveryTitle
                            : fileURL_    ? fileURL_->filename().string()
                                          : std::string(kUntitledRecoveryTitle);
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  // The worker gets values of its own for the book, store, owner and title, so it does not read
  // the document while that is being edited. The document is reached only through the weak
  // pointer, when the outcome is handled.
  recoveryQueue().async([token, book = book_, store = localStore, weak, owner = recoveryID, source = fileURL_, title,
                         drafts = std::move(drafts)] {
    if (token->isStopped()) return;
    const Outcome<void> outcome = runWithCancellationToken(token, [&]() -> Outcome<void> {
      // Encoded in memory: the workbook never passes through a shared temporary folder.
      SaveOptions options;
      options.importer = importSavedPackage;
      Outcome<SharedBytes> bytes = encodeWorkbookPackage(book, options);
      if (!bytes) return bytes.error();
      // This empty success is not taken for a stored copy, because the token is tested again
      // before the outcome is posted.
      if (token->isStopped()) return {};
      if (!isUUIDText(owner)) return FileError(kRecoveryOwnerInvalid);
      return store->lockedSaveDraft(owner, std::string(packageText(**bytes)), recoveryNow(), title, source, drafts);
    });
    if (token->isStopped()) return;
    postRecoveryOutcome([weak, token, outcome] {
      const auto document = weak.lock();
      // The token's identity is compared as well, so a copy that has been superseded cannot clear
      // the newer one's token or report its own result as the current status.
      if (!document || document->closed || token->isStopped() || !document->recoveryToken ||
          *document->recoveryToken != token)
        return;
      document->recoveryToken.reset();
      if (outcome) {
        document->lastRecoveryDate = recoverySecondsSince1970();
        document->recoveryWarning.reset();
      } else {
        // The last recovery date is left alone, so it still tells when a copy was last stored.
        document->recoveryWarning = outcome.error().message;
      }
      document->updateStatusInAllWindows();
    });
  });
}

// Unlike making a copy, this does not test for a closed document, so it also works after closing.
// The deletion needs only the store and the owner; if the document has gone by then, just the
// status update is skipped.
void TarnellDocument::removeRecoveryCopy() {
  if (!localStore) return;
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  recoveryQueue().async([store = localStore, owner = recoveryID, weak] {
    const Outcome<void> removed = store->lockedDeleteEntry(owner);
    postRecoveryOutcome([weak, removed] {
      const auto document = weak.lock();
      if (!document) return;
      document->lastRecoveryDate.reset();
      if (!removed) document->recoveryWarning = removed.error().message;
      document->updateStatusInAllWindows();
    });
  });
}

}  // namespace tarnell
