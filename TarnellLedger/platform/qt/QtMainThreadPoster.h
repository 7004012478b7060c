#pragma once
// Posts tasks to the Qt event loop of the main thread.
#include <QPointer>
#include <QObject>

#include "platform/TaskQueues.h"

namespace tarnell {

class QtMainThreadPoster final : public MainThreadPoster {
 public:
  // `context` lives on the main thread (the application object); tasks posted after it has
  // gone are dropped.
  explicit QtMainThreadPoster(QObject* context);
  void post(QueueTask task) override;
  void postAfter(std::chrono::milliseconds delay, QueueTask task) override;

 private:
  QPointer<QObject> context_;
};

}  // namespace tarnell
