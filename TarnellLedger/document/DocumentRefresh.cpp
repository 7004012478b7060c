// Refresh from File: the question, the copy of the edits, the read off the main thread and the
// installation, with every way back to idle.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

#include "document/TarnellDocument.h"
#include "document/WorkbookReading.h"
#include "platform/TaskQueues.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefreshNeedsSave = "Save this workbook before using Refresh.";
constexpr const char* kRefreshFileMissing =
    "The workbook is missing or unavailable. Your current workbook and edits have been kept.";
constexpr const char* kRefreshEntryNeedsCorrection =
    "A cell entry needs correction. Your draft and workbook have been kept.";
constexpr const char* kRefreshChangedWhileLoading =
    "You made changes while Refresh was loading. Your edits have been kept. Use Refresh again when you are ready.";
constexpr const char* kRefreshEditedWhileCopying =
    "The copy was saved, but you made more edits while it was saving. Those edits have been kept here. Use Refresh "
    "again when you are ready.";
constexpr double kRefreshRecoveryDelay = 5.0;

// Looks the pointer up in the current window list without dereferencing it, so a callback may pass
// a window that closed while it waited.
bool refreshWindowAlive(const TarnellDocument& document, DocumentWindow* window) {
  if (!window) return false;
  const std::vector<DocumentWindow*> windows = document.windowControllers();
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

std::string refreshQuestionDetail(const fs::path& file) {
  return "You have unsaved edits in this window. Save a copy to keep them, or discard them and load the latest "
         "version of " +
         file.filename().string() + ". Loading a different version resets Undo. Refresh does not overwrite the original file.";
}

}  // namespace

// Claims the document for one refresh by moving it from idle to choosing; false means nothing was
// changed. The pending autosave and recovery snapshot are cancelled here and endRefresh schedules
// both again, so a refresh that is given up must go through endRefresh.
bool TarnellDocument::beginRefresh() {
  if (closed || refreshState != WorkbookRefreshState::idle || savingCount != 0 || !fileURL()) return false;
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  cancelScheduledRecovery();
  refreshState = WorkbookRefreshState::choosing;
  updateStatusInAllWindows();
  return true;
}

// Returns the document to idle after a refresh that installed nothing. The state must be idle
// before scheduleAutosave runs, because that call arms nothing in any other state. The message is
// shown only if the document is open and the window still exists.
void TarnellDocument::endRefresh(const std::optional<std::string>& message, DocumentWindow* window) {
  protectedRefreshSourceURL.reset();
  refreshState = WorkbookRefreshState::idle;
  updateStatusInAllWindows();
  scheduleAutosave();
  scheduleRecoverySnapshot(kRefreshRecoveryDelay);
  if (message && !closed && refreshWindowAlive(*this, window)) window->showRefreshFailure(*message);
}

// Entries being typed are committed first so that isEdited() counts them. An unedited document
// reloads without asking. Otherwise the state goes from choosing to copying to loading when the
// edits are saved as a copy, or straight to loading when they are discarded.
void TarnellDocument::refreshFromFile(DocumentWindow* window) {
  if (!commitEditsInAllWindows()) return;  // the refusing window said why
  if (!beginRefresh()) return;
  if (!isEdited() || !refreshWindowAlive(*this, window)) {
    reloadFromFile(window);
    return;
  }
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  const bool asked = window->presentRefreshQuestion(refreshQuestionDetail(*fileURL()), [weak, window](RefreshChoice choice) {
    const std::shared_ptr<TarnellDocument> self = weak.lock();
    // An answer counts only while the state is still choosing, so a late or repeated one does
    // nothing.
    if (!self || self->refreshState != WorkbookRefreshState::choosing) return;
    if (choice == RefreshChoice::cancel || !refreshWindowAlive(*self, window)) {
      self->endRefresh();
      return;
    }
    if (choice == RefreshChoice::discard) {
      self->reloadFromFile(window);
      return;
    }
    // Keep the edits: a copy beside the file, never the file itself.
    if (!self->fileURL()) {
      self->endRefresh();
      return;
    }
    self->refreshState = WorkbookRefreshState::copying;
    // Set before the destination is chosen: performSave and safeWrite refuse a saveTo onto this
    // file, which must stay intact to be reloaded. endRefresh or a completed reload clears it.
    self->protectedRefreshSourceURL = self->fileURL();
    self->updateStatusInAllWindows();
    const std::string name = self->fileURL()->stem().string() + " - my edits.xlsx";
    window->presentDestinationSheet("Save My Edits As", "xlsx", name, [weak, window](std::optional<fs::path> url) {
      const std::shared_ptr<TarnellDocument> document = weak.lock();
      if (!document || document->refreshState != WorkbookRefreshState::copying) return;
      if (!url || !refreshWindowAlive(*document, window)) {
        document->endRefresh();
        return;
      }
      const Workbook saved = document->book();
      document->performSave(*url, SaveOperation::saveTo, [weak, window, saved](std::optional<FileError> error) {
        const std::shared_ptr<TarnellDocument> after = weak.lock();
        if (!after || after->refreshState != WorkbookRefreshState::copying) return;
        if (error) {
          after->endRefresh(error->message, window);
          return;
        }
        // Commits what was typed during the save, so that the comparison below sees it; any
        // difference from `saved` keeps the workbook here instead of reloading over edits the copy
        // may lack.
        if (!after->commitEditsInAllWindows()) {
          after->endRefresh();
          return;
        }
        if (after->book() == saved) {
          after->reloadFromFile(window);
        } else {
          after->endRefresh(kRefreshEditedWhileCopying, window);
        }
      });
    });
  });
  if (!asked) reloadFromFile(window);
}

void TarnellDocument::reloadFromFile(DocumentWindow* window) {
  if (closed || savingCount != 0 || !fileURL()) {
    endRefresh(kRefreshNeedsSave, window);
    return;
  }
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  refreshState = WorkbookRefreshState::loading;
  updateStatusInAllWindows();
  // Together with the file location, this number tells the completion whether the document changed
  // during the read: 7 here and 8 there means an edit came in, and the loaded book is dropped.
  const std::uint64_t generation = editGeneration;
  const std::vector<DocumentWindow*> captured = windowControllers();
  for (DocumentWindow* shown : captured) shown->captureViewForRefresh();
  const fs::path url = *fileURL();
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster();
  // Holds the document weakly, so it may go away during the read. Nothing is installed until the
  // entries, location, generation, running saves and the read itself have passed their tests.
  const auto complete = [weak, window, captured, url, generation](Outcome<PackageFileRead> read) {
    const std::shared_ptr<TarnellDocument> self = weak.lock();
    if (!self) return;
    if (self->closed) {
      self->refreshState = WorkbookRefreshState::idle;
      self->updateStatusInAllWindows();
      return;
    }
    // Committing comes before the generation test, so that an entry that changes the workbook
    // counts as an edit made while loading and ends the refresh.
    for (DocumentWindow* shown : captured) {
      if (!refreshWindowAlive(*self, shown)) continue;
      if (!shown->commitUnfinishedEntry()) {
        self->endRefresh(kRefreshEntryNeedsCorrection, window);
        return;
      }
    }
    if (self->fileURL() != url || self->editGeneration != generation || self->savingCount != 0) {
      self->endRefresh(kRefreshChangedWhileLoading, window);
      return;
    }
    if (!read) {
      self->endRefresh(read.error().message, window);
      return;
    }
    // The views captured before the read are put back only after the new book is in place, and
    // only in windows that still exist.
    self->installReloadedBook(std::move(read->book), std::move(read->bytes));
    for (DocumentWindow* shown : captured)
      if (refreshWindowAlive(*self, shown)) shown->restoreViewAfterRefresh();
    self->fileModificationDate = read->modificationDate;
    self->protectedRefreshSourceURL.reset();
    self->lastRefreshDate =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    self->refreshState = WorkbookRefreshState::idle;
    self->updateStatusInAllWindows();
    self->scheduleRecoverySnapshot(kRefreshRecoveryDelay);
  };
  // Without a poster, the read and the completion both run here before the call returns.
  if (!poster) {
    complete(readPackageFileCoordinated(url, kRefreshFileMissing));
    return;
  }
  runOnGlobalQueue([poster, url, complete] {
    auto read = std::make_shared<Outcome<PackageFileRead>>(readPackageFileCoordinated(url, kRefreshFileMissing));
    poster->post([complete, read] { complete(std::move(*read)); });
  });
}

}  // namespace tarnell
