#pragma once
// A sheet tab of the window's tab strip: a click shows its sheet, a double click renames it.
#include <QToolButton>

#include <functional>

namespace tarnell {

class SheetTab final : public QToolButton {
 public:
  SheetTab() = default;
  // Runs once the double click has been handled (the window may rebuild its tabs then).
  std::function<void()> doubleClicked;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace tarnell
