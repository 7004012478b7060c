/*
 * Runs store work on one serial queue and brings its result back to the main thread. A started job
 * is entered in a map under its owner, its work runs on the queue, and a queued call to finish()
 * runs the continuation if the job is still the owner's current one. Cancelling stops the token
 * and removes the entry, so a late result is dropped. The map has no lock and is used from the
 * main thread only.
 */
#include "recovery/ui/RecoveryStoreJob.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <map>
#include <utility>

#include "platform/TaskQueues.h"

namespace tarnell {
namespace {

// Every store operation of the windows, one after the other.
SerialQueue& recoveryStoreQueue() {
  static const std::unique_ptr<SerialQueue> queue = makeSerialQueue("Local recovery store");
  return *queue;
}

// The running job of each owner (the application's under null).
std::map<const QWidget*, QPointer<RecoveryStoreJob>>& recoveryRunningJobs() {
  static std::map<const QWidget*, QPointer<RecoveryStoreJob>> jobs;
  return jobs;
}

}  // namespace

// `hasOwner_` tells a job that never had an owner from one whose owner was destroyed, as `owner_`
// is null in both cases.
RecoveryStoreJob::RecoveryStoreJob(QWidget* owner, QString title)
    : QObject(owner ? static_cast<QObject*>(owner) : QCoreApplication::instance()),
      owner_(owner),
      hasOwner_(owner != nullptr),
      title_(std::move(title)) {}

RecoveryStoreJob* RecoveryStoreJob::running(QWidget* owner) {
  const auto found = recoveryRunningJobs().find(owner);
  return found == recoveryRunningJobs().end() ? nullptr : found->second.data();
}

void RecoveryStoreJob::start(QWidget* owner, const QString& title, Work work) {
  if (RecoveryStoreJob* before = running(owner)) before->cancel();
  auto* job = new RecoveryStoreJob(owner, title);
  recoveryRunningJobs()[owner] = job;
  QPointer<RecoveryStoreJob> self(job);
  QTimer::singleShot(150, job, [self] {
    if (!self || self->stopped() || running(self->owner_) != self) return;
    auto* panel = new QProgressDialog(self->title_, QStringLiteral("Cancel"), 0, 0, self->owner_);
    panel->setWindowTitle(self->title_);
    panel->setMinimumDuration(0);
    panel->setWindowModality(Qt::WindowModal);
    QObject::connect(panel, &QProgressDialog::canceled, self, [self] {
      if (self) self->cancel();
    });
    self->progress_ = panel;
    panel->show();
  });
  const CancellationToken token = job->token_;
  recoveryStoreQueue().async([self, token, work = std::move(work)] {
    Continuation continuation;
    // A job cancelled while still queued skips its work; work already begun runs to its end.
    if (!token->isStopped()) continuation = work();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, continuation = std::move(continuation)] {
          if (self) self->finish(continuation);
        },
        Qt::QueuedConnection);
  });
}

void RecoveryStoreJob::background(Work work) {
  recoveryStoreQueue().async([work = std::move(work)] {
    Continuation continuation = work();
    if (continuation) QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(continuation), Qt::QueuedConnection);
  });
}

void RecoveryStoreJob::cancel() {
  token_->stop();
  if (progress_) progress_->deleteLater();
  if (running(owner_) == this) recoveryRunningJobs().erase(owner_);
  deleteLater();
}

void RecoveryStoreJob::finish(const Continuation& continuation) {
  if (stopped() || running(owner_) != this || (hasOwner_ && !owner_)) return;
  recoveryRunningJobs().erase(owner_);
  if (progress_) progress_->deleteLater();
  // Stopping the token keeps the delayed progress panel from appearing while the continuation
  // shows a modal alert. The map entry is already gone, so the continuation can start the owner's
  // next job without cancelling this one.
  token_->stop();
  deleteLater();
  if (continuation) continuation();
}

}  // namespace tarnell
