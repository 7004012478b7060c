/*
 * Runs one long job at a time per runner and hands its result back to the main thread. The three
 * public starters differ only in the body they build: it works on a copy of the workbook and
 * returns either a failure or a delivery, a function to be called later with the document. The
 * shared start step replaces the job before, runs the body under the new job's token and calls the
 * delivery only after checking that the job is current, not stopped and not overtaken by an edit.
 * The job pointer, its token and the edit generation noted at the start carry those checks.
 */
#include "document/RecordJob.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/TarnellDocument.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"

namespace tarnell {

// Jobs keep only a weak reference to this object, so a failed lock tells a late outcome that the
// runner is gone before it touches a member.
RecordJobRunner::RecordJobRunner() : alive_(std::make_shared<bool>(true)) {}

RecordJobRunner::~RecordJobRunner() {
  *alive_ = false;
  if (current_) current_->token->stop();
}

void RecordJobRunner::showProgressIfRunning() {
  if (current_ && !current_->token->isStopped() && showProgress) showProgress(*current_);
}

void RecordJobRunner::run(TarnellDocument& document, const std::string& sheetID, const std::string& title,
                          RecordWork work, std::function<void(const Workbook&)> completion,
                          ChangedCellsOf changedCells) {
  // Runs where the work runs, so finding the changed cells also stays off the main thread when
  // there is an event loop. The result sits behind shared pointers because std::function needs a
  // copyable callable; the delivery moves the workbook out and so can be called only once.
  RecordBody body = [work = std::move(work), sheetID, title, completion = std::move(completion),
                     changedCells = std::move(changedCells)](const Workbook& book) -> std::variant<RecordDelivery, FileError> {
    std::variant<Workbook, FileError> made = work(book, sheetID);
    if (FileError* failure = std::get_if<FileError>(&made)) return std::move(*failure);
    std::optional<std::vector<CellKey>> cells;
    if (changedCells) cells = changedCells(book, std::get<Workbook>(made));
    return RecordDelivery([made = std::make_shared<Workbook>(std::get<Workbook>(std::move(made))), title, completion,
                           cells = std::make_shared<std::optional<std::vector<CellKey>>>(std::move(cells))](
                              TarnellDocument& document) {
      // The completion depends on the commit succeeding, and it gets the document's book because
      // the made one has been moved away.
      if (document.commitWorkbookEdit(std::move(*made), title, std::move(*cells)) && completion)
        completion(document.book());
    });
  };
  start(document, title, std::move(body), kWorkbookChangedDuringJobMessage);
}

void RecordJobRunner::runPreviewed(TarnellDocument& document, const std::string& sheetID, const std::string& title,
                                   PreviewedWork work, std::function<void(const Workbook&)> completion) {
  // Noted again here because the delivery needs it after the preview, when the comparison made
  // before the delivery is out of date.
  const std::uint64_t generation = document.editGeneration;
  RecordBody body = [this, alive = std::weak_ptr<bool>(alive_), work = std::move(work), sheetID, title, generation,
                     completion = std::move(completion)](const Workbook& book) -> std::variant<RecordDelivery, FileError> {
    std::variant<PreviewedWorkbook, FileError> made = work(book, sheetID);
    if (FileError* failure = std::get_if<FileError>(&made)) return std::move(*failure);
    auto result = std::make_shared<PreviewedWorkbook>(std::get<PreviewedWorkbook>(std::move(made)));
    return RecordDelivery([this, alive, result, title, generation, completion](TarnellDocument& document) {
      // A copy: the window (and this runner) may close while the preview is open.
      const auto confirm = confirmChanges;
      if (confirm && !confirm(title, result->preview)) return;
      // The preview ran its own event loop: the window may have gone, or the workbook changed.
      if (!alive.lock() || document.closed) return;
      // A job begun at generation 7 is dropped if an edit made during the preview raised the
      // document to 8; committing would overwrite that edit.
      if (document.editGeneration != generation || (hasOpenEdit && hasOpenEdit())) {
        presentAlert(kPreviewOpenChangedMessage);
        return;
      }
      if (document.commitWorkbookEdit(std::move(result->book), title) && completion) completion(document.book());
    });
  };
  start(document, title, std::move(body), kPreviewPreparedChangedMessage, true);
}

void RecordJobRunner::read(TarnellDocument& document, const std::string& sheetID, const std::string& title,
                           RecordRead work, std::string changedMessage,
                           std::function<void(const nlohmann::json&)> completion) {
  RecordBody body = [work = std::move(work), sheetID, completion = std::move(completion)](
                        const Workbook& book) -> std::variant<RecordDelivery, FileError> {
    std::variant<nlohmann::json, FileError> answer = work(book, sheetID);
    if (FileError* failure = std::get_if<FileError>(&answer)) return std::move(*failure);
    return RecordDelivery([answer = std::get<nlohmann::json>(std::move(answer)), completion](TarnellDocument&) {
      if (completion) completion(answer);
    });
  };
  start(document, title, std::move(body), std::move(changedMessage));
}

void RecordJobRunner::start(TarnellDocument& document, const std::string& title, RecordBody body,
                            std::string changedMessage, bool failureFirst) {
  // The replaced job's panel must be closed here: its own finish step returns early once it is no
  // longer current and never reaches the hide call.
  if (current_) {
    current_->token->stop();
    if (hideProgress) hideProgress(*current_);
  }
  auto job = std::make_shared<RecordJob>();
  job->title = title;
  job->editGeneration = document.editGeneration;
  current_ = job;

  using Outcome = std::variant<RecordDelivery, FileError>;
  const std::weak_ptr<TarnellDocument> weakDocument = document.weak_from_this();
  TarnellDocument* documentPointer = &document;
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster();
  // Back on the main thread with the outcome (or nothing for a cancelled job).
  auto finish = [this, alive, job, weakDocument, documentPointer, changedMessage,
                 failureFirst](std::optional<Outcome> outcome) {
    if (!alive.lock() || current_ != job) return;  // the window went, or a newer job replaced this one
    if (hideProgress) hideProgress(*job);
    // Cleared before the delivery runs, so a completion can start another job without stopping
    // this one. The captured pointer keeps the job alive until the end.
    current_.reset();
    if (job->token->isStopped() || !outcome) return;
    const auto held = weakDocument.lock();
    TarnellDocument* document = held ? held.get() : documentPointer;
    if (document->closed) return;
    const FileError* failure = std::get_if<FileError>(&*outcome);
    // With this flag a failure is reported before the staleness test; without it, a stale job
    // shows the changed message even if the work failed.
    if (failure && failureFirst) {
      presentAlert(failure->message);
      return;
    }
    if (document->editGeneration != job->editGeneration || (hasOpenEdit && hasOpenEdit())) {
      presentAlert(changedMessage);
      return;
    }
    if (failure) {
      presentAlert(failure->message);
      return;
    }
    std::get<RecordDelivery>(*outcome)(*document);
  };
  // The workbook is copied here, on the calling thread, so later edits to the document do not
  // reach the running work.
  auto work = [job, body = std::move(body), book = document.book()]() -> std::optional<Outcome> {
    try {
      return runWithCancellationToken(job->token, [&] { return body(book); });
    } catch (const UserCancelledError&) {
      // An empty outcome means cancelled: the finish step still closes the panel but shows no
      // alert. Other standard exceptions become an ordinary failure instead of escaping from the
      // worker.
      return std::nullopt;
    } catch (const std::exception&) {
      return Outcome(FileError(kRecordJobStoppedMessage));
    }
  };
  if (!poster) {  // no event loop (tools): the work runs here and now
    finish(work());
    return;
  }
  // Each job has a thread of its own, so a replaced job never delays the next; the queue goes
  // with the outcome to the main thread, where it is released after its only task ended.
  std::shared_ptr<SerialQueue> queue = makeSerialQueue("Tarnell.RecordJob");
  // The task captures a share of its own queue, which keeps the queue alive after this function
  // returns.
  SerialQueue* worker = queue.get();
  worker->async([job, work = std::move(work), finish = std::move(finish), poster, queue]() mutable {
    std::optional<Outcome> outcome = work();
    passBackgroundJobHold(job->token);
    poster->post([finish = std::move(finish), outcome = std::move(outcome), queue = std::move(queue)]() mutable {
      finish(std::move(outcome));
      // Release the queue later still: its thread may be returning from this very task.
      mainThreadPoster() ? mainThreadPoster()->post([queue = std::move(queue)] {}) : void();
    });
  });
}

}  // namespace tarnell
