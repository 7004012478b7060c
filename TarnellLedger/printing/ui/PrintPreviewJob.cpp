/*
 * Renders a copied workbook on a detached thread and returns the outcome through the main event
 * loop. start() launches the worker and a delayed progress window; finish() then drops a cancelled
 * result, reports a stale one, or calls one of the two callbacks. The worker uses its own copies
 * and the shared token, so the job may be destroyed while it runs.
 */
#include "printing/ui/PrintPreviewJob.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <thread>

namespace tarnell {

PrintPreviewJob::PrintPreviewJob(QWidget* parent, Snapshot snapshot, CurrentState current,
                                 std::function<void(WorkbookPrintResult)> onResult,
                                 std::function<void(std::string)> onFailure)
    : QObject(parent),
      parent_(parent),
      snapshot_(std::move(snapshot)),
      current_(std::move(current)),
      onResult_(std::move(onResult)),
      onFailure_(std::move(onFailure)) {}

PrintPreviewJob::~PrintPreviewJob() {
  token_->stop();
  // The progress window's parent is the job's parent widget, so it would otherwise outlive the
  // job.
  if (progress_) progress_->deleteLater();
}

void PrintPreviewJob::start() {
  QTimer::singleShot(150, this, [this] { showProgress(); });
  QPointer<PrintPreviewJob> self(this);
  CancellationToken token = token_;
  // Copied, not moved, because finish() still compares against snapshot_.
  Snapshot snapshot = snapshot_;
  std::thread([self, token, snapshot = std::move(snapshot)]() mutable {
    std::optional<WorkbookPrintResult> result;
    std::string failure;
    try {
      Outcome<WorkbookPrintResult> rendered = runWithCancellationToken(token, [&] {
        return renderSheetPDF(snapshot.book, snapshot.sheetID, snapshot.filePath, std::chrono::system_clock::now());
      });
      if (rendered) result = std::move(*rendered);
      else failure = rendered.error().message;
    } catch (const UserCancelledError&) {
      // Nothing is posted after a cancellation, so finish() does not run.
      return;
    }
    // Posted to the application object, which exists even if the job is gone; `self` is tested
    // only on the main thread, where the job lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, result = std::move(result), failure = std::move(failure)]() mutable {
          if (self) self->finish(std::move(result), std::move(failure));
        },
        Qt::QueuedConnection);
  }).detach();
}

void PrintPreviewJob::showProgress() {
  // A render that ends within 150 ms never shows the window.
  if (finished_ || token_->isStopped()) return;
  progress_ = new QProgressDialog(QStringLiteral("Prepare Print Preview"), QStringLiteral("Cancel"), 0, 0, parent_);
  progress_->setWindowTitle(QStringLiteral("Prepare Print Preview"));
  progress_->setMinimumDuration(0);
  progress_->setFixedSize(320, 100);
  connect(progress_, &QProgressDialog::canceled, this, [this] { cancel(); });
  progress_->show();
}

void PrintPreviewJob::cancel() {
  token_->stop();
  if (progress_) progress_->hide();
}

void PrintPreviewJob::finish(std::optional<WorkbookPrintResult> result, std::string failure) {
  finished_ = true;
  if (progress_) progress_->hide();
  // Cancel can arrive after the worker has posted its result, so the token is checked again here.
  if (token_->isStopped()) return;
  const auto [generation, sheetID] = current_();
  // This comes before the result is examined, so a stale job reports staleness even if rendering
  // failed.
  if (generation != snapshot_.generation || sheetID != snapshot_.sheetID) {
    onFailure_(kPreviewStaleMessage);
    return;
  }
  if (result) onResult_(std::move(*result));
  else onFailure_(std::move(failure));
}

}  // namespace tarnell
