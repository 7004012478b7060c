#include "shell/ui/SheetTab.h"

#include <QMouseEvent>
#include <QTimer>

namespace tarnell {

void SheetTab::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !doubleClicked) {
    QToolButton::mouseDoubleClickEvent(event);
    return;
  }
  // The first click has shown the sheet; the second is not a click of its own, nor the press
  // held that opens the tab's menu. What follows (a dialog, a rename that rebuilds the tabs)
  // runs after this event, so the tab may go.
  event->accept();
  setDown(false);
  QTimer::singleShot(0, this, [this] {
    if (doubleClicked) doubleClicked();
  });
}

}  // namespace tarnell
