/*
 * Paints the data of a chart: bars, lines, areas, scatter points and pie slices, and the error
 * bars, trend curves and texts that belong to them. drawSeries sends each series to drawBars or
 * drawRuns; drawRuns cuts a series at its gaps and hands each unbroken stretch to
 * flushSeriesSegment. place_ turns data into page positions, and the scales and trend fits in
 * layout_ must be filled before the axis-based methods run. drawPie needs no scales and works from
 * the first series and the plot rectangle. Long loops poll for cancellation as they go.
 */
#include "charts/ui/ChartPainter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include "base/OperationCancellation.h"
#include "charts/ChartColors.h"
#include "charts/ChartPlotGroups.h"
#include "charts/ui/MarkerStamp.h"
#include "common/number_text.h"

namespace tarnell::charts::preview {
namespace {

// Polls at 0, 256, 512 and so on, so a long loop can be stopped without paying for a check at each
// point.
void rendererCheckEvery256(std::size_t i) {
  if ((i & 0xFF) == 0) checkCancellation();
}

// A smooth curve through the points: each piece a cubic whose tangents at its ends follow the
// neighbouring points (a Catmull-Rom spline), so the curve passes through every point.
QPainterPath rendererSmoothCurve(const QPolygonF& run) {
  QPainterPath path(run.front());
  const qsizetype last = run.size() - 1;
  for (qsizetype k = 0; k < last; ++k) {
    // At the ends the missing neighbour is replaced by the end point itself, so the first and last
    // tangents follow one piece alone. The run must not be empty, as its first point starts the
    // path.
    const QPointF& before = run[std::max<qsizetype>(k - 1, 0)];
    const QPointF& from = run[k];
    const QPointF& to = run[k + 1];
    const QPointF& after = run[std::min<qsizetype>(k + 2, last)];
    path.cubicTo(from + (to - before) / 6, to - (after - from) / 6, to);
  }
  return path;
}

}  // namespace

void ChartPainter::drawSeries() {
  for (std::size_t i = 0; i < data_.series.size(); ++i) {
    checkCancellation();
    // save and restore keep the clip of one series from narrowing what is drawn after it;
    // IntersectClip keeps any clip that was already set.
    painter_.save();
    painter_.setClipRect(layout_.plot, Qt::IntersectClip);
    const ChartKind kind = kindOf(i);
    if (kind == ChartKind::bar)
      drawBars(i);
    else
      drawRuns(i, kind);
    painter_.restore();
  }
}

void ChartPainter::drawBars(std::size_t i) {
  const ChartDataSeries& series = data_.series[i];
  const auto [width, offset] = place_.barGeometry(i);
  // One unit is left free between neighbouring bars, and the floor of 0.2 keeps very narrow bars
  // from vanishing: a width of 0.9 would otherwise give -0.1.
  const double thickness = std::max(width - 1, 0.2);
  const QColor color = rendererColor(series.color, series.opacity);
  painter_.setPen(Qt::NoPen);
  const bool horizontal = layout_.horizontal;
  const QRectF& plot = layout_.plot;
  for (std::size_t k = 0; k < series.points.size(); ++k) {
    rendererCheckEvery256(k);
    const ChartPoint& point = series.points[k];
    if (!point.y) continue;
    const double base = place_.valueAlong(0, i);
    const double end = place_.valueAlong(*point.y, i);
    const double f = place_.slotFraction(point.x);
    const double centre = horizontal ? plot.top() + f * plot.height() : plot.left() + f * plot.width();
    const double start = centre + offset - width / 2;
    // min and fabs give a rectangle of non-negative size on either side of the zero line, whether
    // the value is negative or the axis reversed.
    QRectF bar = horizontal ? QRectF(std::min(base, end), start, std::fabs(end - base), thickness)
                            : QRectF(start, std::min(base, end), thickness, std::fabs(end - base));
    // Point colours are keyed by the point's position in the series, so k must keep counting over
    // gaps.
    const auto own = series.pointColors.find(static_cast<std::int64_t>(k));
    QColor fill = own != series.pointColors.end() ? rendererColor(own->second, series.opacity) : color;
    painter_.fillRect(bar, fill);
  }
}

void ChartPainter::drawRuns(std::size_t i, ChartKind kind) {
  const ChartDataSeries& series = data_.series[i];
  // One bucket for each device pixel of plot width: 400 units at a pixel scale of 2 give 800
  // buckets, so up to 3,200 points stay unchanged. Scatter series skip this and are drawn point by
  // point.
  const std::vector<ChartPoint> thinned =
      kind == ChartKind::scatter
          ? std::vector<ChartPoint>()
          : thinChartPoints(series.points, static_cast<std::int64_t>(layout_.plot.width() * layout_.pixelScale));
  const std::vector<ChartPoint>& points = kind == ChartKind::scatter ? series.points : thinned;
  const QColor color = rendererColor(series.color, series.opacity);
  std::optional<MarkerStamp> stamp;
  // Markers are needed for scatter points and for line series whose line is hidden, which would
  // otherwise show nothing. The plot area is passed in device pixels, since the stamps are drawn
  // without a transform.
  if (kind == ChartKind::scatter || (kind == ChartKind::line && series.lineHidden))
    stamp.emplace(painter_, color, 5 * layout_.pixelScale, painter_.transform().mapRect(layout_.plot));
  QPolygonF run;
  run.reserve(static_cast<int>(std::min<std::size_t>(points.size(), 1 << 20)));
  const auto flush = [&] {
    flushSeriesSegment(run, i, kind, color, series.opacity, stamp ? &*stamp : nullptr);
    run.clear();
  };
  for (std::size_t k = 0; k < points.size(); ++k) {
    rendererCheckEvery256(k);
    const ChartPoint& point = points[k];
    // A gap ends the current stretch, so no line bridges it. Two points, a gap and one more point
    // give two stretches, the first with two points and the second with one.
    if (!point.y) {
      flush();
      continue;
    }
    run.push_back(place_.point(point.x, *point.y, i));
  }
  flush();
}

void ChartPainter::flushSeriesSegment(const QPolygonF& run, std::size_t i, ChartKind kind, const QColor& color, double opacity,
                                      MarkerStamp* stamp) {
  // An empty run is normal: a series that starts or ends with a gap, or has two gaps in a row,
  // flushes one.
  if (run.isEmpty()) return;
  if (kind == ChartKind::area) {
    // Two corners at zero close the shape: under the last point, then back under the first. In the
    // other order the outline would cross itself.
    const double zero = place_.valueY(0, i);
    QPolygonF shape = run;
    shape.push_back(QPointF(run.back().x(), zero));
    shape.push_back(QPointF(run.front().x(), zero));
    QColor fill = color;
    fill.setAlphaF(static_cast<float>(0.35 * std::clamp(opacity, 0.0, 1.0)));
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(fill);
    painter_.drawPolygon(shape);
    painter_.setBrush(Qt::NoBrush);
    return;
  }
  if ((kind != ChartKind::scatter || chart_.scatterLines.value_or(false)) && !data_.series[i].lineHidden) {
    QPen pen(color, 1.7);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // A dense zigzag stroked as one outline makes the rasteriser fill a huge self-overlapping
    // shape; short overlapping pieces look the same and draw in linear time.
    // Denser than a point per device pixel, smoothing cannot show and only costs time.
    const double spanPixels = std::fabs(run.back().x() - run.front().x()) * layout_.pixelScale;
    const bool dense = static_cast<double>(run.size()) > spanPixels;
    painter_.setRenderHint(QPainter::Antialiasing, !dense);
    if (data_.series[i].smooth && !dense && run.size() >= 3) {
      painter_.drawPath(rendererSmoothCurve(run));
    } else {
      constexpr qsizetype kPiece = 24;
      // Each piece starts on the point where the previous one ended, so the line has no breaks: 50
      // points are drawn as 0 to 24, 24 to 48 and 48 to 49.
      for (qsizetype start = 0; start + 1 < run.size() || start == 0; start += kPiece) {
        const qsizetype count = std::min<qsizetype>(kPiece + 1, run.size() - start);
        painter_.drawPolyline(run.constData() + start, static_cast<int>(count));
        if (start + count >= run.size()) break;
      }
    }
    painter_.setRenderHint(QPainter::Antialiasing, true);
  }
  if (stamp) {
    // The transform is read before it is reset, because the stamps are placed in device pixels
    // while the run is still in painter coordinates.
    const QTransform toDevice = painter_.transform();
    painter_.save();
    painter_.resetTransform();
    for (qsizetype k = 0; k < run.size(); ++k) {
      rendererCheckEvery256(static_cast<std::size_t>(k));
      stamp->draw(toDevice.map(run[k]));
    }
    painter_.restore();
  }
}

void ChartPainter::drawAnalytics() {
  const bool scatter = chart_.kind == ChartKind::scatter;
  const QRectF& plot = layout_.plot;
  for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
    checkCancellation();
    const ChartDataSeries& series = data_.series[i];
    const QColor color = rendererColor(series.color, series.opacity);
    const bool bars = kindOf(i) == ChartKind::bar;
    // Bars of one category stand side by side, so error bars and trend points are shifted to the
    // middle of their own bar; other kinds sit on the slot position itself.
    const double offset = bars ? place_.barGeometry(i).second : 0;
    painter_.save();
    painter_.setClipRect(plot, Qt::IntersectClip);
    painter_.setBrush(Qt::NoBrush);
    if (chart_.series[i].errorBars) {
      painter_.setPen(QPen(color, 1));
      // Limits the work to about two error bars per unit of plot width: 1,000 points on a plot 300
      // wide give a step of 2.
      const std::size_t step = std::max<std::size_t>(
          1, static_cast<std::size_t>(std::ceil(static_cast<double>(series.points.size()) / std::max(2 * plot.width(), 1.0))));
      for (const ChartErrorBars& errorBars : *chart_.series[i].errorBars) {
        const bool xBars = scatter && errorBars.axis == "x";
        QPainterPath path;
        for (std::size_t k = 0; k < series.points.size(); k += step) {
          rendererCheckEvery256(k / step);
          const ChartPoint& point = series.points[k];
          if (!point.y) continue;
          const auto extent = errorBarExtent(errorBars, xBars ? point.x : *point.y);
          if (!extent) continue;
          const QPointF at = place_.shiftedAcross(place_.point(point.x, *point.y, i), offset);
          // An X error bar lies along the X scale; a value error bar of a horizontal chart also
          // runs left to right but uses the value scale.
          if (xBars || layout_.horizontal) {
            const auto along = [&](double v) {
              return xBars ? plot.left() + layout_.xScale.fraction(v) * plot.width() : place_.valueAlong(v, i);
            };
            const double low = along(extent->first);
            const double high = along(extent->second);
            path.moveTo(low, at.y());
            path.lineTo(high, at.y());
            if (errorBars.endCaps) {
              for (double end : {low, high}) {
                path.moveTo(end, at.y() - 3);
                path.lineTo(end, at.y() + 3);
              }
            }
          } else {
            const double low = place_.valueY(extent->first, i);
            const double high = place_.valueY(extent->second, i);
            path.moveTo(at.x(), low);
            path.lineTo(at.x(), high);
            if (errorBars.endCaps) {
              for (double end : {low, high}) {
                path.moveTo(at.x() - 3, end);
                path.lineTo(at.x() + 3, end);
              }
            }
          }
        }
        painter_.drawPath(path);
      }
    }
    const auto fit = layout_.trendFits.find(i);
    if (fit != layout_.trendFits.end()) {
      QPen pen(color, 1.5);
      // Qt measures dashes in pen widths, so dividing by 1.5 gives 5 units drawn and 3 left free.
      pen.setDashPattern({5 / 1.5, 3 / 1.5});
      painter_.setPen(pen);
      QPainterPath curve;
      // Cleared at a gap so that the next point starts a new part with moveTo instead of being
      // joined across it.
      bool open = false;
      for (const ChartPoint& point : fit->second.points) {
        if (!point.y || !std::isfinite(*point.y)) {
          open = false;
          continue;
        }
        const QPointF at = place_.shiftedAcross(place_.point(point.x, *point.y, i), offset);
        if (!open)
          curve.moveTo(at);
        else
          curve.lineTo(at);
        open = true;
      }
      painter_.drawPath(curve);
    }
    painter_.restore();
  }
}

void ChartPainter::drawTrendTexts(double W, double H) {
  const QRectF& plot = layout_.plot;
  int drawn = 0;
  for (const auto& [index, fit] : layout_.trendFits) {
    const ChartTrendline& trendline = *chart_.series[index].trendline;
    std::vector<std::string> parts;
    if (trendline.equation) parts.push_back(fit.equation);
    if (trendline.rSquared && fit.rSquared) parts.push_back("R\u00B2 = " + number_text::general(*fit.rSquared, 6));
    if (parts.empty()) continue;
    std::string text = data_.series[index].name + ": " + parts[0];
    for (std::size_t p = 1; p < parts.size(); ++p) text += "; " + parts[p];
    // Rows are 15 units apart, and a series without texts uses none, as drawn counts printed rows
    // and not series.
    drawChartText(painter_, text, false, TextAlign::left, true,
                  QRectF(plot.left() + 5, plot.top() + 4 + 15 * drawn, plot.width() - 10, 15), 8);
    ++drawn;
  }
  if (!layout_.trendProblems.empty())
    drawChartText(painter_, layout_.trendProblems.front(), false, TextAlign::left, false,
                  QRectF(18, H - 19, W - 36, 16), 8);
}

void ChartPainter::drawDataLabels() {
  const QRectF& plot = layout_.plot;
  // One unit of slack keeps the labels of points lying exactly on the edge despite rounding.
  const QRectF inside = plot.adjusted(-1, -1, 1, 1);
  for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
    const ChartDataSeries& series = data_.series[i];
    const ChartKind kind = kindOf(i);
    const ChartDataLabels* labels = chart_.series[i].dataLabels ? &*chart_.series[i].dataLabels
                                    : chart_.dataLabels         ? &*chart_.dataLabels
                                                                : nullptr;
    if (!labels) continue;
    std::string position = labels->position.value_or(kind == ChartKind::area  ? "ctr"
                                                     : kind == ChartKind::bar ? "outEnd"
                                                                              : "r");
    // Keeps each series to 100 labels or fewer: 250 points give a step of 3 and 84 candidates.
    const std::size_t step = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(static_cast<double>(series.points.size()) / 100)));
    const double offset = kind == ChartKind::bar ? place_.barGeometry(i).second : 0;
    for (std::size_t k = 0; k < series.points.size(); k += step) {
      const ChartPoint& point = series.points[k];
      if (!point.y) continue;
      std::optional<std::string> text = chartDataLabelText(*point.y, point.label, i, 0, false, chart_, series,
                                                           data_.date1904, &layout_.formatterCache);
      if (!text) continue;
      const QPointF at = place_.shiftedAcross(place_.point(point.x, *point.y, i), offset);
      if (!inside.contains(at)) continue;
      QPointF centre;
      if (kind == ChartKind::bar) {
        const bool horizontal = layout_.horizontal;
        const double base = place_.valueAlong(0, i);
        const double end = horizontal ? at.x() : at.y();
        // Half the label box plus a small gap: 45 + 3 along a box 90 wide, 8 + 1 along one 16
        // high.
        const double d = horizontal ? 48 : 9;
        // Along the value axis, towards the end: up is negative y.
        const double direction = horizontal ? (*point.y >= 0 ? 1 : -1) : (*point.y > 0 ? -1 : 1);
        // For a vertical bar of a positive value from y 200 up to y 100, the label's centre lands
        // at 150 for "ctr", 109 for "inEnd", 191 for "inBase" and 91 for any other position.
        double along;
        if (position == "ctr")
          along = (base + end) / 2;
        else if (position == "inEnd")
          along = end - direction * d;
        else if (position == "inBase")
          along = base + direction * d;
        else
          along = end + direction * d;
        centre = horizontal ? QPointF(along, at.y()) : QPointF(at.x(), along);
        drawChartText(painter_, *text, false, TextAlign::centre, false,
                      QRectF(centre.x() - 45, centre.y() - 8, 90, 16), 9);
        continue;
      }
      // Above the point is the fallback for positions not matched below. The later tests move the
      // box as a whole; its size stays 90 by 16.
      QRectF box(at.x() - 45, at.y() - 18, 90, 16);
      if (position == "ctr") box.moveTopLeft(QPointF(at.x() - 45, at.y() - 8));
      if (position == "b" || position == "inBase") box.moveTopLeft(QPointF(at.x() - 45, at.y() + 3));
      if (position == "r" || (position == "outEnd" && layout_.horizontal))
        box.moveTopLeft(QPointF(at.x() + 3, at.y() - 8));
      if (position == "l") box.moveTopLeft(QPointF(at.x() - 93, at.y() - 8));
      drawChartText(painter_, *text, false, TextAlign::centre, false, box, 9);
    }
  }
}

void ChartPainter::drawPie() {
  if (data_.series.empty()) return;
  const ChartDataSeries& series = data_.series.front();
  const QRectF& plot = layout_.plot;
  double largest = 0;
  bool any = false;
  for (const ChartPoint& point : series.points) {
    if (!point.y) continue;
    any = true;
    largest = std::max(largest, std::fabs(*point.y));
  }
  // Returning here also keeps the divisions by largest and total below from dividing by zero.
  if (!any || largest == 0) {
    drawChartText(painter_, "All pie values are zero", false, TextAlign::centre, false, plot, 12);
    return;
  }
  // Values are scaled by the largest before adding, so the sum stays finite even near the largest
  // double. For the values 1 and -3 the total is 4/3, and the sweeps come out at 90 and 270
  // degrees.
  double total = 0;
  for (const ChartPoint& point : series.points)
    if (point.y) total += std::fabs(*point.y) / largest;
  const QPointF centre = plot.center();
  const double radius = std::min(plot.width(), plot.height()) / 2;
  const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  std::vector<std::pair<double, double>> slices;  // start and sweep in degrees, clockwise from the top
  double start = -90;
  painter_.setPen(Qt::NoPen);
  for (std::size_t k = 0; k < series.points.size(); ++k) {
    rendererCheckEvery256(k);
    const ChartPoint& point = series.points[k];
    const double sweep = point.y ? (std::fabs(*point.y) / largest) / total * 360 : 0;
    // Stored for gaps and zero values too, with a sweep of 0, so that slices[k] always belongs to
    // point k in the label loop.
    slices.emplace_back(start, sweep);
    if (sweep > 0) {
      const auto own = series.pointColors.find(static_cast<std::int64_t>(k));
      const std::string hex =
          own != series.pointColors.end() ? own->second : kDefaultSeriesPalette[k % kDefaultSeriesPalette.size()];
      QPainterPath wedge;
      wedge.moveTo(centre);
      // Qt counts angles counter-clockwise with y up; the chart runs clockwise on a y-down page.
      wedge.arcTo(circle, -start, -sweep);
      wedge.closeSubpath();
      painter_.fillPath(wedge, rendererColor(hex, series.opacity));
    }
    start += sweep;
  }
  const std::size_t step =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(static_cast<double>(series.points.size()) / 100)));
  const ChartDataLabels* labels = !chart_.series.empty() && chart_.series[0].dataLabels ? &*chart_.series[0].dataLabels
                                  : chart_.dataLabels                                   ? &*chart_.dataLabels
                                                                                        : nullptr;
  const std::string position = labels && labels->position ? *labels->position : std::string();
  const double distance = (position == "ctr" || position == "inEnd") ? 0.58 : 0.8;
  for (std::size_t k = 0; k < series.points.size(); k += step) {
    const ChartPoint& point = series.points[k];
    if (!point.y) continue;
    const double share = (std::fabs(*point.y) / largest) / total;
    std::optional<std::string> text = chartDataLabelText(*point.y, point.label, 0, share, true, chart_, series,
                                                         data_.date1904, &layout_.formatterCache);
    if (!text) continue;
    // Page y grows downwards, so cos and sin of this clockwise angle need no change of sign: a
    // first slice of 90 degrees has its middle at -45, up and to the right of the centre.
    const double middle = (slices[k].first + slices[k].second / 2) * M_PI / 180;
    const QPointF at(centre.x() + std::cos(middle) * radius * distance,
                     centre.y() + std::sin(middle) * radius * distance);
    drawChartText(painter_, *text, false, TextAlign::centre, false, QRectF(at.x() - 46, at.y() - 8, 92, 16), 9);
  }
}

}  // namespace tarnell::charts::preview
