#pragma once
#include <cstddef>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace tarnell::charts::preview {

// Scatter markers: one disc per device pixel position, stamped in device space. On a bitmap the
// disc is blended straight into its pixels (100,000 markers in a few milliseconds); on other
// devices (PDF) it is drawn as an image.
class MarkerStamp {
 public:
  MarkerStamp(QPainter& painter, const QColor& color, double diameterPixels, const QRectF& clipDevice);
  void draw(const QPointF& devicePoint);

 private:
  struct StampPixel {
    int dx, dy;
    QRgb color;  // premultiplied
  };
  // Each channel of a premultiplied pixel times a/255, two channels per multiplication.
  static QRgb markerByteMul(QRgb x, unsigned a);

  QPainter& painter_;
  QImage image_;
  std::vector<StampPixel> pixels_;
  QImage* target_ = nullptr;
  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  QRect clip_;
  int half_ = 0;
  std::vector<bool> drawn_;
};

}  // namespace tarnell::charts::preview
