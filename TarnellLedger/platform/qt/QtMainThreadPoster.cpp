#include "platform/qt/QtMainThreadPoster.h"

#include <QMetaObject>
#include <QTimer>

namespace tarnell {

QtMainThreadPoster::QtMainThreadPoster(QObject* context) : context_(context) {}

void QtMainThreadPoster::post(QueueTask task) {
  QObject* context = context_.data();
  if (!context) return;
  QMetaObject::invokeMethod(context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

}  // namespace tarnell

namespace tarnell {

void QtMainThreadPoster::postAfter(std::chrono::milliseconds delay, QueueTask task) {
  // The timer must start on the main thread: hop there first, then wait.
  post([context = context_, delay, task = std::move(task)]() mutable {
    if (!context) return;
    QTimer::singleShot(delay, context.data(), [task = std::move(task)] { task(); });
  });
}

}  // namespace tarnell
