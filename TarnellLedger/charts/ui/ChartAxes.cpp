/*
 * Works out the value ranges of a chart and draws its axes. gatherExtras fits the trendlines and
 * collects the numbers that trendlines and error bars cover; buildScales then joins these with the
 * plotted values into the primary, secondary and X scales in layout_; drawAxes places grid lines
 * and texts by those scales. The steps depend on that order, because each reads what an earlier
 * one stored. Series on the secondary axis feed their own scale and their own extras.
 */
#include "charts/ui/ChartPainter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPen>

#include "base/FileError.h"
#include "charts/ChartPlotGroups.h"

namespace tarnell::charts::preview {
namespace {

// Bars and areas are filled from the value zero, so their axis has to include it; lines and
// scatter points have no such base.
bool rendererIsBarLike(ChartKind kind) { return kind == ChartKind::bar || kind == ChartKind::area; }

}  // namespace

std::vector<double>& ChartPainter::extrasOf(std::size_t series) {
  return place_.onSecondary(series) ? secondaryExtras_ : primaryExtras_;
}

// Results are appended, not replaced: a second run on the same lists would add the same numbers
// again. Both loops stop at the shorter of the two series lists, since data_ and chart_ are
// indexed together.
void ChartPainter::gatherExtras() {
  const bool scatter = chart_.kind == ChartKind::scatter;
  for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
    if (!chart_.series[i].trendline) continue;
    Outcome<ChartTrendFit> fit = fitChartTrendline(data_.series[i].points, *chart_.series[i].trendline, scatter);
    // A failed fit costs only its own trendline: the sentence is kept for drawTrendTexts, and the
    // error bars of the series are still gathered below.
    if (!fit) {
      layout_.trendProblems.push_back(data_.series[i].name + ": " + fit.error().message);
      continue;
    }
    for (const ChartPoint& point : fit->points) {
      if (!point.y) continue;
      extrasOf(i).push_back(*point.y);
      xExtras_.push_back(point.x);
    }
    // The fit is moved away here, so its points have to be read before this line.
    layout_.trendFits.emplace(i, std::move(*fit));
  }
  for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
    if (!chart_.series[i].errorBars) continue;
    for (const ChartErrorBars& bars : *chart_.series[i].errorBars) {
      // An "x" error bar counts as horizontal in scatter charts alone; in the other kinds it
      // extends the value axis of its series.
      const bool xBars = scatter && bars.axis == "x";
      for (const ChartPoint& point : data_.series[i].points) {
        if (!point.y) continue;
        const auto extent = errorBarExtent(bars, xBars ? point.x : *point.y);
        if (!extent) continue;
        std::vector<double>& target = xBars ? xExtras_ : extrasOf(i);
        target.push_back(extent->first);
        target.push_back(extent->second);
      }
    }
  }
}

std::vector<double> ChartPainter::axisValues(bool secondary) const {
  std::vector<double> values;
  for (std::size_t i = 0; i < data_.series.size(); ++i) {
    if (place_.onSecondary(i) != secondary) continue;
    for (const ChartPoint& point : data_.series[i].points)
      if (point.y) values.push_back(*point.y);
  }
  const std::vector<double>& extras = secondary ? secondaryExtras_ : primaryExtras_;
  values.insert(values.end(), extras.begin(), extras.end());
  return values;
}

bool ChartPainter::needsZero(bool secondary) const {
  for (std::size_t i = 0; i < data_.series.size(); ++i)
    if (place_.onSecondary(i) == secondary && rendererIsBarLike(kindOf(i))) return true;
  return false;
}

void ChartPainter::buildScales() {
  layout_.primary = chartValueScale(axisValues(false), chart_.valueAxis ? &*chart_.valueAxis : nullptr, needsZero(false));
  layout_.secondary = chartValueScale(axisValues(true), chart_.secondaryValueAxis ? &*chart_.secondaryValueAxis : nullptr,
                                      needsZero(true));
  if (chart_.kind == ChartKind::scatter) {
    std::vector<double> xs;
    for (const ChartDataSeries& series : data_.series)
      for (const ChartPoint& point : series.points)
        if (point.y) xs.push_back(point.x);
    xs.insert(xs.end(), xExtras_.begin(), xExtras_.end());
    layout_.xScale = chartValueScale(xs, chart_.categoryAxis ? &*chart_.categoryAxis : nullptr, false);
  } else {
    layout_.xScale = chartValueScale({}, nullptr, false);
    // Starting from 1 keeps one slot when there is no data; the end would otherwise be -1 and
    // slotCount 0.
    std::size_t count = 1;
    for (const ChartDataSeries& series : data_.series) count = std::max(count, series.points.size());
    layout_.categoryCount = count;
    double start = 0;
    double end = static_cast<double>(count) - 1;
    // Outside scatter charts the X extras hold trendline positions alone, which can run past the
    // categories. With 5 categories and extras from 0 to 6, the range becomes 0 to 6 and slotCount
    // 7 instead of 5.
    if (!xExtras_.empty()) {
      start = std::min(start, *std::min_element(xExtras_.begin(), xExtras_.end()));
      end = std::max(end, *std::max_element(xExtras_.begin(), xExtras_.end()));
    }
    layout_.categoryStart = start;
    layout_.categoryEnd = end;
    layout_.slotCount = end - start + 1;
  }
  layout_.primaryBars = primaryBarSeriesIndices(0, chart_.series.size(), chart_);
  layout_.secondaryBars = secondaryBarSeriesIndices(0, chart_.series.size(), chart_);
}

std::string ChartPainter::tickText(const std::optional<ChartAxisOptions>& axis, double value) {
  return formatChartNumber(axis ? axis->numberFormat : std::nullopt, data_.date1904, &layout_.formatterCache, value);
}

void ChartPainter::drawAxes() {
  const QRectF& plot = layout_.plot;
  if (!chart_.valueAxis || chart_.valueAxis->visible) {
    for (double tick : layout_.primary.ticks()) {
      painter_.setPen(QPen(kRendererGridColor, 1));
      const std::string text = tickText(chart_.valueAxis, tick);
      // In a horizontal chart the values run along x, so the grid lines stand upright. Otherwise y
      // is measured up from the bottom, because page coordinates grow downwards.
      if (layout_.horizontal) {
        const double x = plot.left() + layout_.primary.fraction(tick) * plot.width();
        painter_.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        drawChartText(painter_, text, false, TextAlign::centre, false, QRectF(x - 28, plot.bottom() + 7, 56, 18), 9);
      } else {
        const double y = plot.bottom() - layout_.primary.fraction(tick) * plot.height();
        painter_.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        drawChartText(painter_, text, false, TextAlign::right, false, QRectF(plot.left() - 58, y - 7, 50, 18), 9);
      }
    }
  }
  const bool categoriesShown = !chart_.categoryAxis || chart_.categoryAxis->visible;
  if (chart_.kind == ChartKind::scatter) {
    if (categoriesShown) {
      for (double tick : layout_.xScale.ticks()) {
        const double x = plot.left() + layout_.xScale.fraction(tick) * plot.width();
        drawChartText(painter_, chartXAxisLabelText(chart_.categoryAxis, data_, &layout_.formatterCache, tick), false,
                      TextAlign::centre, false,
                      QRectF(x - 28, plot.bottom() + 7, 56, 18), 9);
      }
    }
  } else if (categoriesShown && !data_.series.empty()) {
    const std::vector<ChartPoint>& points = data_.series.front().points;
    // Rounding up keeps the labels to six or fewer: 25 categories give a step of 5 and labels at
    // 0, 5, 10, 15 and 20.
    const std::size_t step =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(static_cast<double>(layout_.categoryCount) / 6)));
    for (std::size_t j = 0; j < points.size(); j += step) {
      const double f = place_.slotFraction(static_cast<double>(j));
      if (layout_.horizontal) {
        const double y = plot.top() + f * plot.height();
        drawChartText(painter_, points[j].label, false, TextAlign::right, false,
                      QRectF(plot.left() - 58, y - 7, 50, 18), 9);
      } else {
        const double x = plot.left() + f * plot.width();
        drawChartText(painter_, points[j].label, false, TextAlign::centre, false,
                      QRectF(x - 36, plot.bottom() + 7, 72, 18), 9);
      }
    }
  }
  // Secondary texts need the margin reserved to the right of the plot. No grid lines are drawn
  // here: they belong to the primary ticks, and secondary ticks may fall between them.
  if (secondaryMargin_ > 0 && (!chart_.secondaryValueAxis || chart_.secondaryValueAxis->visible)) {
    for (double tick : layout_.secondary.ticks()) {
      const double y = plot.bottom() - layout_.secondary.fraction(tick) * plot.height();
      drawChartText(painter_, tickText(chart_.secondaryValueAxis, tick), false, TextAlign::left, false,
                    QRectF(plot.right() + 7, y - 7, 48, 18), 9);
    }
  }
}

}  // namespace tarnell::charts::preview
