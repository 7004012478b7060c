/*
 * Watches the application's events and restarts a single-shot timer at each key, mouse, wheel or
 * touch event, so the release function runs once input has rested for the whole interval. The
 * first input starts the timer; until then nothing is released.
 */
#include "shell/ui/HeapReleaseOnPause.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/ProcessHeap.h"

namespace tarnell {

namespace {
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}
}  // namespace

HeapReleaseOnPause::HeapReleaseOnPause(QObject* parent, int pauseMilliseconds, std::function<void()> release)
    : QObject(parent), release_(release ? std::move(release) : std::function<void()>(releaseFreedHeap)) {
  pause_.setSingleShot(true);
  pause_.setInterval(pauseMilliseconds);
  connect(&pause_, &QTimer::timeout, this, [this] { release_(); });
  // The application object must already exist here; a filter on it sees events before their
  // receivers do.
  QCoreApplication::instance()->installEventFilter(this);
}

bool HeapReleaseOnPause::eventFilter(QObject* watched, QEvent* event) {
  // Events reach the filter once per receiving object; restarting an active timer is cheap.
  if (isUserInput(event->type())) pause_.start();
  // The base filter returns false, so input is only observed and still reaches its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace tarnell
