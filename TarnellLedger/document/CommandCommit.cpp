#include "document/CommandCommit.h"

#include <exception>
#include <optional>
#include <utility>

#include "document/RecordJob.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// Hears the sentence a commit presents, passing it on to the installed presenter.
class CommitAlertListener {
 public:
  CommitAlertListener() {
    previous_ = setAlertPresenter([this](const std::string& message) {
      heard = message;
      if (previous_) {
        previous_(message);
      } else {
        setAlertPresenter(nullptr);
        presentAlert(message);
      }
    });
  }
  ~CommitAlertListener() { setAlertPresenter(std::move(previous_)); }
  CommitAlertListener(const CommitAlertListener&) = delete;
  CommitAlertListener& operator=(const CommitAlertListener&) = delete;
  std::optional<std::string> heard;

 private:
  AlertPresenter previous_;
};

}  // namespace

CommandCommitResult commitCommandEffect(TarnellDocument& document, const std::string& sheetID,
                                        const CommandEffect& effect) {
  CommandCommitResult result;
  if (const Refusal* refusal = std::get_if<Refusal>(&effect.change)) {
    presentAlert(refusal->message);
    result.message = refusal->message;
    return result;
  }
  const std::size_t stepsBefore = document.undoManager().undoCount();
  const std::uint64_t generation = document.editGeneration;
  bool accepted = true;
  CommitAlertListener listener;
  if (const Workbook* book = std::get_if<Workbook>(&effect.change)) {
    accepted = document.commitWorkbookEdit(*book, effect.undoName, std::nullopt,
                                           effect.changesProtection
                                               ? TarnellDocument::ProtectionRule::allowProtectionChange
                                               : TarnellDocument::ProtectionRule::enforce);
  } else if (const CellChangeBatch* batch = std::get_if<CellChangeBatch>(&effect.change)) {
    accepted = document.applyCellChanges(sheetID, *batch, effect.undoName, effect.annotations);
  } else if (effect.recordWork) {
    // No window to run it in the background: the work runs here, on the current workbook.
    std::variant<Workbook, FileError> outcome = FileError(kRecordJobStoppedMessage);
    try {
      outcome = effect.recordWork(document.book(), sheetID);
    } catch (const std::exception&) {
    }
    if (const FileError* failure = std::get_if<FileError>(&outcome)) {
      presentAlert(failure->message);
      accepted = false;
    } else {
      accepted = document.commitWorkbookEdit(std::get<Workbook>(std::move(outcome)), effect.undoName);
    }
  }
  if (!accepted) {
    result.message = listener.heard.value_or(std::string());
    return result;
  }
  result.ok = true;
  result.changed = document.editGeneration != generation || document.undoManager().undoCount() != stepsBefore;
  if (result.changed) result.undoName = effect.undoName;
  result.message = effect.status;
  if (result.changed && effect.afterCommit) effect.afterCommit();
  return result;
}

}  // namespace tarnell
