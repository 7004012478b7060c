#include "shell/ui/TarnellWindow.h"

#include <QCloseEvent>

namespace tarnell {

TarnellWindow::TarnellWindow() : QWidget(nullptr, Qt::Window) {}

void TarnellWindow::performClose() {
  if (requestClose) {
    requestClose();
    return;
  }
  close();
}

void TarnellWindow::closeEvent(QCloseEvent* event) {
  if (!allowsClosing && requestClose) {
    event->ignore();
    requestClose();
    return;
  }
  event->accept();
}

void TarnellWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onResize) onResize();
}

void TarnellWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && onFullScreenChange) onFullScreenChange();
}

}  // namespace tarnell
