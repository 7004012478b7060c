// Save As, Export Excel and the question before closing: the document's side. The window
// shows the destination sheet and the close question; the document decides what follows.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "document/FileDestination.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell {

// Both paths hand the completion on, so the answer comes from the step that ends the save. A
// refused cell entry stops here before any destination is asked for.
void TarnellDocument::saveWithDelegate(std::function<void(bool saved)> completion) {
  if (!commitEditsInAllWindows()) {
    // The refusing editor has shown its own message and keeps its text.
    if (completion) completion(false);
    return;
  }
  if (!fileURL_) {
    chooseDestinationThenSave(SaveOperation::saveAs, std::move(completion));
    return;
  }
  performSaveForDelegate(std::move(completion));
}

// Returns while the sheet is still up; its callback carries on from there. The completion gets
// true only when performSave reports no error.
void TarnellDocument::chooseDestinationThenSave(SaveOperation operation, std::function<void(bool saved)> completion) {
  const std::vector<DocumentWindow*> windows = windowControllers();
  if (windows.empty()) {
    if (completion) completion(false);
    return;
  }
  // Checked before the pending autosave is cancelled, so a refused entry leaves that autosave
  // armed.
  if (!commitEditsInAllWindows()) {
    if (completion) completion(false);
    return;
  }
  // No autosave while the person chooses; cancelling the sheet arms it again.
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  const std::string title = operation == SaveOperation::saveTo ? "Export Excel" : "Save As";
  // Held weakly, so that a waiting sheet does not keep the document alive; the callback has to
  // lock it before use.
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  windows.front()->presentDestinationSheet(
      title, "xlsx", std::nullopt,
      [weak, operation, completion = std::move(completion)](std::optional<std::filesystem::path> url) {
        const std::shared_ptr<TarnellDocument> document = weak.lock();
        if (!document || document->closed) {
          // Closed while the sheet was up: nothing is saved and nobody else is told.
          if (completion) completion(false);
          return;
        }
        if (!url) {
          document->scheduleAutosave();
          if (completion) completion(false);
          return;
        }
        document->performSave(*url, operation, [weak, completion](std::optional<FileError> error) {
          // An error with an empty message raises no alert, yet the completion still gets false.
          if (error && !error->message.empty()) presentAlert(error->message);
          if (const std::shared_ptr<TarnellDocument> saved = weak.lock()) saved->refreshWindowChromeInAllWindows();
          if (completion) completion(!error);
        });
      });
}

// Answers at once where no question is needed, otherwise through finishCloseAlert. The answer is
// called without a test for empty, so callers must pass a real function.
void TarnellDocument::confirmClose(std::function<void(bool mayClose)> answer) {
  if (refreshState != WorkbookRefreshState::idle || !commitEditsInAllWindows()) {
    answer(false);
    return;
  }
  // Asked after the commit, because text still in a cell editor may become an edit only then.
  if (!isEdited()) {
    answer(true);
    return;
  }
  const std::vector<DocumentWindow*> windows = windowControllers();
  if (windows.empty()) {
    answer(false);
    return;
  }
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  const bool asked = windows.front()->presentCloseQuestion(
      kCloseQuestion, closeQuestionInformativeText(fileURL_), [weak, answer](CloseAnswer response) {
        if (const std::shared_ptr<TarnellDocument> document = weak.lock()) {
          document->finishCloseAlert(response, answer);
        } else {
          answer(false);
        }
      });
  // With no question shown nobody will choose, so the autosave cancelled above is armed again and
  // closing is refused.
  if (!asked) {
    scheduleAutosave();
    answer(false);
  }
}

void TarnellDocument::finishCloseAlert(CloseAnswer response, std::function<void(bool mayClose)> answer) {
  switch (response) {
    // The autosave cancelled before the question stays cancelled, so this path does not arm a
    // write of the edits being given up.
    case CloseAnswer::dontSave:
      answer(true);
      return;
    case CloseAnswer::save:
      if (!commitEditsInAllWindows()) {
        answer(false);
        return;
      }
      // The save's result becomes the answer to closing: a cancelled sheet or a failed write gives
      // false and keeps the document open.
      if (!fileURL_) {
        chooseDestinationThenSave(SaveOperation::saveAs, std::move(answer));
      } else {
        performSaveForDelegate(std::move(answer));
      }
      return;
    case CloseAnswer::cancel:
      break;
  }
  scheduleAutosave();
  answer(false);
}

}  // namespace tarnell
