#pragma once
// The scroll view around a sheet: scrolls by wheel and touchpad deltas in document points
// corrected for the magnification (a wheel with Shift scrolls sideways), clamps to the
// document, and records every scroll event in the interaction metrics.
#include <QAbstractScrollArea>
#include <QSizeF>

#include <functional>

#include "grid/WheelScroll.h"

class QWheelEvent;

namespace tarnell {

class WorkbookScrollView : public QAbstractScrollArea {
 public:
  static constexpr double kMinimumMagnification = 0.5;
  static constexpr double kMaximumMagnification = 1.5;

  explicit WorkbookScrollView(QWidget* parent = nullptr);

  // The widget that shows the document; it fills the visible area.
  void setDocumentView(QWidget* view);
  QWidget* documentView() const { return documentView_; }
  // The document's extent in points; the view is flipped (y grows downwards).
  void setDocumentSize(QSizeF size);
  QSizeF documentSize() const { return documentSize_; }
  // The top-left corner of the visible part, in document points.
  ScrollPoint origin() const { return origin_; }
  // Scrolls to the origin, kept inside the document.
  void scrollToOrigin(ScrollPoint origin);
  // The visible size in document points.
  QSizeF visibleSize() const;

  double magnification() const { return magnification_; }
  void setMagnification(double magnification);
  double horizontalLineScroll() const { return kWheelLineScroll; }
  double verticalLineScroll() const { return kWheelLineScroll; }

  // Scrolls by one wheel or touchpad event (the grid forwards its wheel events here).
  void scrollWheel(QWheelEvent* event);

  // Runs after every change of the visible part (the controller's scroll notification).
  std::function<void()> onScrolled;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void updateScrollBars();
  void scrolled();

  QWidget* documentView_ = nullptr;
  QSizeF documentSize_;
  ScrollPoint origin_;
  double magnification_ = 1.0;
  bool syncingBars_ = false;
};

}  // namespace tarnell
