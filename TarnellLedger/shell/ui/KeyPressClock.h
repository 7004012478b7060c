#pragma once
// When the key press being handled arrived, on the uptime clock: a command run from a key
// (a shortcut) measures how long the key took to reach it. Installed once on the application.
#include <optional>

#include <QObject>

namespace tarnell {

class KeyPressClock final : public QObject {
 public:
  using QObject::QObject;
  // Installs the clock on the application (once); later calls do nothing.
  static void install();
  // The arrival of the key press whose handling is under way; nothing outside one.
  static std::optional<double> currentKeyPress();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tarnell
