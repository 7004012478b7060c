/*
 * Draws one antialiased disc once, then repeats it at rounded device positions. The constructor
 * keeps the disc's visible pixels and chooses the path: direct blending when the painter's device
 * is a premultiplied ARGB32 QImage, drawImage otherwise. On the direct path the stamp holds a raw
 * pointer to the image's bits, so that image must stay alive and keep its buffer while draw is
 * called.
 */
#include "charts/ui/MarkerStamp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <QPaintDevice>
#include <QPoint>
#include <QSize>

namespace tarnell::charts::preview {

MarkerStamp::MarkerStamp(QPainter& painter, const QColor& color, double diameterPixels, const QRectF& clipDevice)
    : painter_(painter) {
  // The two extra pixels leave room for the soft edge: a diameter of 4.5 gives a 7-pixel square
  // and half_ = 3.
  const int size = std::max(1, static_cast<int>(std::ceil(diameterPixels)) + 2);
  image_ = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
  image_.fill(Qt::transparent);
  QPainter stamp(&image_);
  stamp.setRenderHint(QPainter::Antialiasing);
  stamp.setPen(Qt::NoPen);
  stamp.setBrush(color);
  stamp.drawEllipse(QPointF(size / 2.0, size / 2.0), diameterPixels / 2, diameterPixels / 2);
  stamp.end();
  half_ = size / 2;
  for (int row = 0; row < size; ++row) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image_.constScanLine(row));
    for (int column = 0; column < size; ++column)
      if (qAlpha(line[column]) != 0) pixels_.push_back(StampPixel{column, row, line[column]});
  }
  if (painter.device() && painter.device()->devType() == QInternal::Image) {
    target_ = static_cast<QImage*>(painter.device());
    if (target_->format() != QImage::Format_ARGB32_Premultiplied) target_ = nullptr;
  }
  clip_ = clipDevice.toAlignedRect().intersected(QRect(QPoint(0, 0), target_ ? target_->size() : QSize(1 << 20, 1 << 20)));
  if (target_) {
    bits_ = target_->bits();
    stride_ = target_->bytesPerLine();
  }
  if (target_) drawn_.assign(static_cast<std::size_t>(target_->width()) * static_cast<std::size_t>(target_->height()), false);
}

void MarkerStamp::draw(const QPointF& devicePoint) {
  const int x = static_cast<int>(std::lround(devicePoint.x()));
  const int y = static_cast<int>(std::lround(devicePoint.y()));
  // Widened by half a stamp, so a disc centred just outside the clip still shows its inner part.
  if (!clip_.adjusted(-half_, -half_, half_, half_).contains(x, y)) return;
  if (!target_) {
    painter_.drawImage(QPoint(x - half_, y - half_), image_);
    return;
  }
  const std::size_t key = static_cast<std::size_t>(std::clamp(y, 0, target_->height() - 1)) *
                              static_cast<std::size_t>(target_->width()) +
                          static_cast<std::size_t>(std::clamp(x, 0, target_->width() - 1));
  // Blending a second disc at the same position would thicken its soft edge and deepen a
  // translucent colour.
  if (drawn_[key]) return;
  drawn_[key] = true;
  for (const StampPixel& pixel : pixels_) {
    const int tx = x - half_ + pixel.dx;
    const int ty = y - half_ + pixel.dy;
    if (tx < clip_.left() || tx > clip_.right() || ty < clip_.top() || ty > clip_.bottom()) continue;
    QRgb* at = reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(ty) * stride_) + tx;
    const unsigned alpha = qAlpha(pixel.color);
    *at = alpha == 255 ? pixel.color : pixel.color + markerByteMul(*at, 255 - alpha);
  }
}

// Adding the product's own high byte and 0x80 before dropping the low byte gives a rounded
// division by 255. Channel 200 with a = 128: 25600 + 100 + 128 = 25828, and 25828 >> 8 = 100.
QRgb MarkerStamp::markerByteMul(QRgb x, unsigned a) {
  unsigned low = (x & 0xff00ffu) * a;
  low = ((low + ((low >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
  unsigned high = ((x >> 8) & 0xff00ffu) * a;
  high = (high + ((high >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
  return high | low;
}

}  // namespace tarnell::charts::preview
