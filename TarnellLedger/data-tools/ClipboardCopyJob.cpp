/*
 * Both routes of a copy end in finish(): start() puts a job in pending_, then either builds the
 * result within the call or queues the work, whose completion returns through the main-thread
 * function. pending_ is the single slot, and a job may write the pasteboard only while it still
 * holds it. Cancelling therefore never waits for the worker: the token asks it to stop, and the
 * emptied slot makes its completion return without effect. life_ covers the copier itself, since a
 * completion may arrive after destruction.
 */
#include "data-tools/ClipboardCopyJob.h"

#include <exception>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "platform/Pasteboard.h"

namespace tarnell {

namespace {

// Builds on a private engine over the captured copy, recalculated in full; a calculation that
// gives no result ends the copy with its sentence instead of copying the local evaluator's
// values.
Outcome<ClipboardResult> buildCopyInBackground(const ClipboardCopyRequest& request, CopyProgress& progress) {
  const Workbook& book = request.book;
  FormulaEngine engine([&book] { return book; });
  if (hasCalculableFormulas(book)) {
    engine.calculateNow();
    if (!engine.prepared()) return FileError(engine.calculationWarning().value_or(kCalculationStoppedSentence));
  }
  return makeClipboardResult(engine, request.areas, book, request.sheetID, request.styleNamespace, request.cut,
                             &progress);
}

// The captured calculation is handed to the engine, not copied again.
Outcome<ClipboardResult> buildCopyAtOnce(ClipboardCopyRequest& request) {
  const Workbook& book = request.book;
  FormulaEngine engine([&book] { return book; });
  engine.adoptPrepared(std::move(request.snapshot));
  // Moving from an optional leaves it engaged, so only reset() marks the snapshot as gone.
  request.snapshot.reset();
  return makeClipboardResult(engine, request.areas, book, request.sheetID, request.styleNamespace, request.cut);
}

}  // namespace

ClipboardCopier::ClipboardCopier(ClipboardCopyWindow window)
    : window_(std::move(window)), life_(std::make_shared<ClipboardCopier*>(this)) {}

ClipboardCopier::~ClipboardCopier() {
  // A queued completion can no longer lock its weak pointer after this, so it skips finish() on
  // the destroyed copier.
  life_.reset();
  cancelPending();
}

void ClipboardCopier::cancelPending() {
  if (pending_) pending_->token->stop();
  pending_.reset();
}

bool ClipboardCopier::deferPaste(std::function<void()> resume) {
  if (pending_ && pending_->token->isStopped()) pending_.reset();
  if (!pending_) return false;
  pending_->afterCopy = std::move(resume);
  if (window_.status) window_.status(kPreparingPasteStatus);
  return true;
}

std::optional<std::string> ClipboardCopier::start(ClipboardCopyRequest request) {
  // The earlier job stops and leaves the slot now, whatever follows: a refused cut below must
  // not leave a stopped job for the next paste to wait on.
  cancelPending();
  if (request.cut) {
    // Both corners are inclusive: rows 3 to 7 give a height of 5. If row 5 is filtered out, the
    // area lists 4 rows and the cut is refused.
    const std::int64_t height = request.cutRange.end.row - request.cutRange.start.row + 1;
    const std::int64_t width = request.cutRange.end.col - request.cutRange.start.col + 1;
    if (request.areas.size() != 1 || static_cast<std::int64_t>(request.areas.front().rows.size()) != height ||
        static_cast<std::int64_t>(request.areas.front().columns.size()) != width)
      return std::string(kCutRectangleRefusal);
  }
  auto job = std::make_shared<WorkbookClipboardJob>();
  job->generation = request.editGeneration;
  job->pasteboardGeneration = generalPasteboard().changeCount();
  // The slot is filled before the immediate path too, because finish() ignores a job that is not
  // in it.
  pending_ = job;

  if (!request.calculating && request.selectedCells <= kImmediateCopyCellLimit) {
    Outcome<ClipboardResult> result = buildCopyAtOnce(request);
    finish(job, request, std::move(result));
    return std::nullopt;
  }
  if (window_.status) window_.status(kPreparingCopyStatus);
  // The background work captures no `this`; it shares the request, so the workbook outlives both
  // the build and the completion even if the copier goes first.
  auto captured = std::make_shared<ClipboardCopyRequest>(std::move(request));
  std::weak_ptr<ClipboardCopier*> life = life_;
  std::function<void(QueueTask)> mainThread = window_.mainThread;
  if (!mainThread) {
    std::shared_ptr<MainThreadPoster> poster = mainThreadPoster();
    mainThread = [poster](QueueTask task) {
      if (poster) poster->post(std::move(task));
      else task();
    };
  }
  QueueTask work = [job, captured, life, mainThread] {
    // Starts as a failure so that a cancelled build, which assigns nothing, still hands over a
    // valid outcome.
    Outcome<ClipboardResult> result = FileError(UserCancelledError().what());
    {
      CancellationScope scope(job->token);
      try {
        result = buildCopyInBackground(*captured, *job->progress);
      } catch (const UserCancelledError&) {
        // stopped: the completion drops it
      } catch (const std::exception&) {
        result = FileError(kCalculationStoppedSentence);
      }
    }
    auto shared = std::make_shared<Outcome<ClipboardResult>>(std::move(result));
    mainThread([job, captured, life, shared] {
      if (const std::shared_ptr<ClipboardCopier*> alive = life.lock())
        (*alive)->finish(job, *captured, std::move(*shared));
    });
  };
  if (window_.background) window_.background(std::move(work));
  else runOnGlobalQueue(std::move(work));
  return std::nullopt;
}

void ClipboardCopier::finish(const std::shared_ptr<WorkbookClipboardJob>& job, const ClipboardCopyRequest& request,
                             Outcome<ClipboardResult> result) {
  // If copy B replaced copy A, A's late completion stops here silently and leaves B's slot
  // untouched.
  if (pending_ != job || job->token->isStopped() || (window_.documentClosed && window_.documentClosed())) return;
  pending_.reset();
  Pasteboard& pasteboard = generalPasteboard();
  // Edits make only a cut stale, since a plain copy stands on its captured workbook. A changed
  // pasteboard count, say 12 at the start and 13 now, drops either, so newer clipboard content is
  // not overwritten.
  const bool stale = (request.cut && ((window_.editGeneration && window_.editGeneration() != job->generation) ||
                                      (window_.editOpen && window_.editOpen()))) ||
                     pasteboard.changeCount() != job->pasteboardGeneration;
  const auto say = [&](const std::string& line) {
    if (window_.status) window_.status(line);
  };
  if (stale) return say(kCopyStaleStatus);
  if (!result) return say(result.error().message);
  ClipboardResult written = std::move(*result);
  if (request.cut) {
    // The build received only the cut flag, so the range and generation are attached here and the
    // JSON encoded again. A failed encoding returns before the pasteboard is touched.
    written.payload.cut = ClipboardCut{request.styleNamespace, request.sheetID, request.cutRange, job->generation};
    Outcome<std::string> data = encodeClipboardCells(written.payload);
    if (!data) return say(data.error().message);
    written.data = std::move(*data);
  }
  pasteboard.write({{kClipboardCellsMimeType, written.data}, {kPlainTextMimeType, written.text}});
  const std::string cells = std::to_string(request.selectedCells);
  if (request.cut) {
    say("Ready to move " + cells + " cells. Paste to complete the move.");
  } else {
    say("Copied " + cells + " cells in " + std::to_string(request.areas.size()) + " area(s).");
  }
  // Runs last, with the new cells written and the slot empty, so the resumed paste is not deferred
  // again by this job. Stale or failed copies return earlier and drop it.
  if (job->afterCopy) job->afterCopy();
}

}  // namespace tarnell
