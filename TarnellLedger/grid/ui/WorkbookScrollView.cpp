/*
 * Keeps the visible part of a document as an origin in document points and a magnification, and
 * derives the scroll bars from them. Wheel events, resizing, zooming and a new document size go
 * through scrollToOrigin, which clamps the origin, sets the bars and then announces the change.
 * Moving a bar takes the opposite path: scrollContentsBy reads the origin from the bars. The
 * syncingBars_ flag keeps the two directions apart. The document widget is never moved; it fills
 * the viewport and is asked to repaint.
 */
#include "grid/ui/WorkbookScrollView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "base/InteractionMetrics.h"

namespace tarnell {

WorkbookScrollView::WorkbookScrollView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(palette);
}

void WorkbookScrollView::setDocumentView(QWidget* view) {
  documentView_ = view;
  if (view) {
    view->setParent(viewport());
    view->setGeometry(viewport()->rect());
    view->show();
  }
}

void WorkbookScrollView::setDocumentSize(QSizeF size) {
  documentSize_ = size;
  // A smaller document can leave the old origin beyond its end, so it is clamped again.
  scrollToOrigin(origin_);
}

QSizeF WorkbookScrollView::visibleSize() const {
  // Pixels divided by the magnification give points: 600 pixels show 400 points at 1.5 and 1,200
  // at 0.5.
  return QSizeF(viewport()->width() / magnification_, viewport()->height() / magnification_);
}

void WorkbookScrollView::setMagnification(double magnification) {
  magnification_ = std::clamp(magnification, kMinimumMagnification, kMaximumMagnification);
  // Zooming out shows more points, which lowers the largest allowed origin. The top-left corner
  // stays where it is unless the clamp moves it.
  scrollToOrigin(origin_);
  if (documentView_) documentView_->update();
}

void WorkbookScrollView::scrollToOrigin(ScrollPoint origin) {
  const QSizeF visible = visibleSize();
  origin_ = constrainedOrigin(origin, visible.width(), visible.height(), documentSize_.width(),
                              documentSize_.height());
  updateScrollBars();
  scrolled();
}

void WorkbookScrollView::scrollWheel(QWheelEvent* event) {
  QElapsedTimer timer;
  timer.start();
  // Kept for the metrics, which record the origin before and after the event.
  const ScrollPoint before = origin_;
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const QPoint angle = event->angleDelta();
  const QPoint pixels = event->pixelDelta();
  const ScrollDeltas deltas = wheelEventDeltas(angle.x(), angle.y(), pixels.x(), pixels.y(), shift,
                                               QApplication::wheelScrollLines());
  if (documentView_) {
    scrollToOrigin(scrolledOrigin(origin_, deltas, magnification_, horizontalLineScroll(), verticalLineScroll(),
                                  /*flipped=*/true));
    documentView_->update();
  }
  InteractionMetrics& metrics = InteractionMetrics::shared();
  metrics.recordEvent("scroll", {{"dx", deltas.dx},
                                 {"dy", deltas.dy},
                                 {"raw_dx", static_cast<double>(angle.x())},
                                 {"raw_dy", static_cast<double>(angle.y())},
                                 {"precise", deltas.precise ? 1.0 : 0.0},
                                 {"phase", static_cast<double>(event->phase())},
                                 {"momentum_phase", event->phase() == Qt::ScrollMomentum ? 1.0 : 0.0},
                                 {"before_x", before.x},
                                 {"before_y", before.y},
                                 {"after_x", origin_.x},
                                 {"after_y", origin_.y}});
  // Nanoseconds to milliseconds. The time includes the scroll, whatever onScrolled does and the
  // recording of the event above.
  metrics.record("scroll.handler", static_cast<double>(timer.nsecsElapsed()) / 1e6);
}

void WorkbookScrollView::wheelEvent(QWheelEvent* event) {
  scrollWheel(event);
  event->accept();
}

void WorkbookScrollView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The widget must follow the viewport by hand, as no layout manages it; the origin is then
  // clamped for the new visible size.
  if (documentView_) documentView_->setGeometry(viewport()->rect());
  scrollToOrigin(origin_);
}

void WorkbookScrollView::scrollContentsBy(int, int) {
  // Setting a bar's range or value in updateScrollBars can call back into here. Without this
  // return the bars' whole numbers would overwrite a fractional origin.
  if (syncingBars_) return;
  // The user moved a scroll bar.
  origin_.x = horizontalScrollBar()->value();
  origin_.y = verticalScrollBar()->value();
  scrolled();
}

void WorkbookScrollView::updateScrollBars() {
  const QSizeF visible = visibleSize();
  syncingBars_ = true;
  const auto setBar = [](QScrollBar* bar, double document, double shown, double value) {
    // Rounded up so the last fraction of a point can be reached: a document of 1,000.5 with 400
    // shown gives a range of 0 to 601. A document smaller than the view gives 0 to 0.
    bar->setRange(0, static_cast<int>(std::ceil(std::max(0.0, document - shown))));
    bar->setPageStep(static_cast<int>(shown));
    bar->setSingleStep(static_cast<int>(kWheelLineScroll));
    // Only the bar is rounded: an origin of 12.4 shows as 12 while origin_ keeps 12.4.
    bar->setValue(static_cast<int>(std::lround(value)));
  };
  setBar(horizontalScrollBar(), documentSize_.width(), visible.width(), origin_.x);
  setBar(verticalScrollBar(), documentSize_.height(), visible.height(), origin_.y);
  syncingBars_ = false;
}

void WorkbookScrollView::scrolled() {
  if (documentView_) documentView_->update();
  if (onScrolled) onScrolled();
}

}  // namespace tarnell
