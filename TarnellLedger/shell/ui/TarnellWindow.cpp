/*
 * A top-level window that passes close requests, size changes, full-screen changes and modal
 * blocking to callbacks set from outside. It also keeps the native title in step with the edited
 * mark. Each callback is optional, and without requestClose the window closes normally.
 */
#include "shell/ui/TarnellWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWindow>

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
  // The event is ignored first, so the window stays open while requestClose decides. Setting
  // allowsClosing lets the later close through.
  if (!allowsClosing && requestClose) {
    event->ignore();
    requestClose();
    return;
  }
  event->accept();
}

bool TarnellWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if ((event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked) && onBlockingChange)
    onBlockingChange();
  return handled;
}

void TarnellWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onResize) onResize();
}

void TarnellWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && onFullScreenChange) onFullScreenChange();
  // Qt has just put the plain title on the native window, so the marked one is applied again.
  if (event->type() == QEvent::WindowTitleChange) applyShownTitle();
}

void TarnellWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyShownTitle();
}

void TarnellWindow::setDocumentEdited(bool edited) {
  // The attribute alone: the title has no "[*]" placeholder, the mark is put on by hand.
  if (testAttribute(Qt::WA_WindowModified) == edited) return;
  setAttribute(Qt::WA_WindowModified, edited);
  applyShownTitle();
}

QString TarnellWindow::shownTitle() const {
  return isWindowModified() ? QStringLiteral("*") + windowTitle() : windowTitle();
}

void TarnellWindow::applyShownTitle() {
  // The native window does not exist until the widget is first shown, which is why showEvent calls
  // this again.
  if (QWindow* handle = windowHandle()) handle->setTitle(shownTitle());
}

}  // namespace tarnell
