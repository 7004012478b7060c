#pragma once
// Work on the recovery store, off the main thread, for one window (or the application): its
// progress panel shows after 0.15 s with a Cancel button, and its result is handed back on the
// main thread unless it was cancelled, a newer job of the same owner replaced it, or the owner
// went away. Store operations of the process run one after the other on one queue.
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <memory>

#include "base/OperationCancellation.h"

class QWidget;

namespace tarnell {

class RecoveryStoreJob : public QObject {
 public:
  // What the worker hands back: run on the main thread while the job is still wanted.
  using Continuation = std::function<void()>;
  using Work = std::function<Continuation()>;

  // Stops the owner's running job, if any, and starts `work` as its new job. `owner` is the
  // window (the job ends with it); null makes it the application's job.
  static void start(QWidget* owner, const QString& title, Work work);
  // The owner's running job, if any (tests).
  static RecoveryStoreJob* running(QWidget* owner);
  // Runs `work` on the store's queue and its continuation on the main thread, without a panel
  // and outside every owner's jobs: no job stops it and it stops none (the launch scan, which a
  // person's own Recover Unsaved Workbooks must neither cancel nor be cancelled by).
  static void background(Work work);

  void cancel();
  bool stopped() const { return token_->isStopped(); }
  QProgressDialog* progress() const { return progress_; }

 private:
  RecoveryStoreJob(QWidget* owner, QString title);
  void finish(const Continuation& continuation);

  QPointer<QWidget> owner_;
  bool hasOwner_ = false;
  QString title_;
  CancellationToken token_ = std::make_shared<OperationCancellation>();
  QPointer<QProgressDialog> progress_;
};

}  // namespace tarnell
