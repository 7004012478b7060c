#include "platform/qt/QtMainThreadPoster.h"

#include <QMetaObject>

namespace tarnell {

QtMainThreadPoster::QtMainThreadPoster(QObject* context) : context_(context) {}

void QtMainThreadPoster::post(QueueTask task) {
  QObject* context = context_.data();
  if (!context) return;
  QMetaObject::invokeMethod(context, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

}  // namespace tarnell
