/*
 * Carries one wheel event through three pure steps: wheelEventDeltas turns it into lines or
 * points, scrolledOrigin moves the origin by them, and constrainedOrigin brings the result back
 * into the document.
 */
#include "grid/WheelScroll.h"

#include <algorithm>
#include <cmath>

namespace tarnell {

ScrollDeltas wheelEventDeltas(double angleX, double angleY, double pixelX, double pixelY, bool shift,
                              double linesPerNotch) {
  ScrollDeltas deltas;
  deltas.shift = shift;
  if (pixelX != 0 || pixelY != 0) {
    deltas.precise = true;
    deltas.dx = pixelX;
    deltas.dy = pixelY;
    return deltas;
  }
  deltas.dx = angleX / kAngleDeltaPerNotch * linesPerNotch;
  deltas.dy = angleY / kAngleDeltaPerNotch * linesPerNotch;
  return deltas;
}

ScrollPoint scrolledOrigin(ScrollPoint origin, const ScrollDeltas& deltas, double magnification,
                           double horizontalLineScroll, double verticalLineScroll, bool flipped) {
  const double m = std::max(magnification, 0.1);
  const double horizontalStep = deltas.precise ? 1 : horizontalLineScroll;
  const double verticalStep = deltas.precise ? 1 : verticalLineScroll;
  double horizontal = deltas.dx;
  double vertical = deltas.dy;
  if (deltas.shift && !deltas.precise && std::fabs(deltas.dx) < 0.001) {
    horizontal = deltas.dy;
    vertical = 0;
  }
  ScrollPoint next;
  // At magnification 2, a wheel delta of 3 lines of 10 points moves 3 * 10 / 2 = 15 points; in a
  // flipped view, where y grows downward, a positive dy lowers y by 15.
  next.x = origin.x - horizontal * horizontalStep / m;
  const double verticalMove = vertical * verticalStep / m;
  next.y = flipped ? origin.y - verticalMove : origin.y + verticalMove;
  return next;
}

ScrollPoint constrainedOrigin(ScrollPoint origin, double visibleWidth, double visibleHeight, double documentWidth,
                              double documentHeight) {
  // The floor of 0 also keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  const double maxX = std::max(0.0, documentWidth - visibleWidth);
  const double maxY = std::max(0.0, documentHeight - visibleHeight);
  return {std::clamp(origin.x, 0.0, maxX), std::clamp(origin.y, 0.0, maxY)};
}

}  // namespace tarnell
