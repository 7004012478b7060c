#pragma once
// The arithmetic of the workbook scroll view: how far one wheel or touchpad event moves the
// visible part of the sheet.
namespace tarnell {

// The distance one line of a mouse wheel scrolls, in document points, on both axes.
inline constexpr double kWheelLineScroll = 10;
// Qt reports a wheel's rotation in eighths of a degree: 120 per notch.
inline constexpr double kAngleDeltaPerNotch = 120;

struct ScrollPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ScrollPoint&, const ScrollPoint&) = default;
};

// One event's deltas: in lines for a wheel (not precise), in points for a touchpad or any
// device that reports pixel distances (precise). Positive dy scrolls toward the top.
struct ScrollDeltas {
  double dx = 0;
  double dy = 0;
  bool precise = false;
  bool shift = false;
};

// Converts what Qt reports: a pixel delta, when present, is precise; otherwise the angle delta
// gives lines, `linesPerNotch` for each 120 (the desktop's wheel setting).
ScrollDeltas wheelEventDeltas(double angleX, double angleY, double pixelX, double pixelY, bool shift,
                              double linesPerNotch);

// The new bounds origin after an event, before clamping: a wheel moves `lineScroll` points per
// line, a precise device one point per unit; both divided by the magnification (at least
// 0.1). A wheel with Shift scrolls sideways unless the event has a horizontal delta of its own.
ScrollPoint scrolledOrigin(ScrollPoint origin, const ScrollDeltas& deltas, double magnification,
                           double horizontalLineScroll, double verticalLineScroll, bool flipped);

// Keeps the visible rectangle inside the document; a document smaller than the view pins to 0.
ScrollPoint constrainedOrigin(ScrollPoint origin, double visibleWidth, double visibleHeight, double documentWidth,
                              double documentHeight);

}  // namespace tarnell
