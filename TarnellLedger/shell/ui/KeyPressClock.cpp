#include "shell/ui/KeyPressClock.h"

#include <cstdint>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "base/InteractionMetrics.h"

namespace tarnell {

namespace {
std::optional<double> keyPressClockArrival;
std::uint64_t keyPressClockGeneration = 0;
}  // namespace

void KeyPressClock::install() {
  static KeyPressClock* installed = nullptr;
  QCoreApplication* application = QCoreApplication::instance();
  if (installed || application == nullptr) return;
  installed = new KeyPressClock(application);
  application->installEventFilter(installed);
}

std::optional<double> KeyPressClock::currentKeyPress() { return keyPressClockArrival; }

bool KeyPressClock::eventFilter(QObject* watched, QEvent* event) {
  // A key press reaches the application as a shortcut override, a shortcut (sent to the action
  // it matches) or a key press for the focused widget, whichever comes first; a command it
  // starts runs within that dispatch. The mark is dropped as soon as the event loop turns.
  const QEvent::Type type = event->type();
  const bool key = type == QEvent::ShortcutOverride || type == QEvent::Shortcut || type == QEvent::KeyPress;
  if (key && !keyPressClockArrival) {
    keyPressClockArrival = uptimeSeconds();
    const std::uint64_t generation = ++keyPressClockGeneration;
    QTimer::singleShot(0, this, [generation] {
      if (generation == keyPressClockGeneration) keyPressClockArrival.reset();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarnell
