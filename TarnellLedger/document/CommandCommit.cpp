/*
 * Turns a command's effect into a commit on the document and reports the outcome. A job is settled
 * into a plain effect first, and a refusal carried by the effect ends there with an alert.
 * Otherwise a listener is placed in front of the alert presenter, the whole book or the cell batch
 * is committed, and the sentence alerted by a refused commit becomes the result's message.
 */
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
        // With no earlier presenter, the listener removes itself first; otherwise presentAlert
        // would call this same lambda again without end.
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
                                        const CommandEffect& given) {
  // Work a window would run as a record job is made here and now.
  const CommandEffect settled = given.job ? settleCommandJob(given, document.book(), sheetID) : CommandEffect();
  const CommandEffect& effect = given.job ? settled : given;
  CommandCommitResult result;
  if (const Refusal* refusal = std::get_if<Refusal>(&effect.change)) {
    presentAlert(refusal->message);
    result.message = refusal->message;
    return result;
  }
  // Taken before the commit, because an accepted commit may still change nothing.
  const std::size_t stepsBefore = document.undoManager().undoCount();
  const std::uint64_t generation = document.editGeneration;
  bool accepted = true;
  CommitAlertListener listener;
  if (const Workbook* book = std::get_if<Workbook>(&effect.change)) {
    accepted = document.commitWorkbookEdit(*book, effect.undoName, effect.changedCells,
                                           effect.changesProtection
                                               ? TarnellDocument::ProtectionRule::allowProtectionChange
                                               : TarnellDocument::ProtectionRule::enforce,
                                           effect.calculationCells);
  } else if (const CellChangeBatch* batch = std::get_if<CellChangeBatch>(&effect.change)) {
    accepted = document.applyCellChanges(sheetID, *batch, effect.undoName, effect.annotations, effect.formulaKinds,
                                         effect.validation);
  }
  if (!accepted) {
    result.message = listener.heard.value_or(std::string());
    return result;
  }
  result.ok = true;
  // Either sign counts as a change: going from 4 undo steps to 5, or a new generation with the
  // same step count. An effect that held neither a book nor a batch arrives here with ok true and
  // changed false.
  result.changed = document.editGeneration != generation || document.undoManager().undoCount() != stepsBefore;
  if (result.changed) result.undoName = effect.undoName;
  result.message = effect.status;
  if (result.changed && effect.afterCommit) effect.afterCommit();
  return result;
}

}  // namespace tarnell
