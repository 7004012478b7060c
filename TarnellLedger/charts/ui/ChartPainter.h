#pragma once
// The drawing of one chart preview, shared by the files that draw its parts: the frame, titles
// and legend (ChartPainter.cpp), the value scales and axes (ChartAxes.cpp) and the marks of each
// chart kind (ChartMarks.cpp). Internal to charts/ui: callers use ChartPreviewRenderer.h.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "charts/ChartValueScale.h"
#include "formatting/CustomNumberFormat.h"

namespace tarnell::charts::preview {

class MarkerStamp;

inline const QColor kRendererTextColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
inline const QColor kRendererFrameColor = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
inline const QColor kRendererGridColor = QColor::fromRgbF(0.91f, 0.91f, 0.91f);

QColor rendererColor(const std::string& hex, double opacity);

enum class TextAlign { left, centre, right };

// One line of chart text in a box: cut with "…" when too wide, aligned across, centred
// vertically, clipped to the box, optionally on a white backing.
void drawChartText(QPainter& painter, const std::string& text, bool bold, TextAlign align, bool backing,
                   const QRectF& box, double size);

struct LegendEntry {
  std::string label;
  std::string color;
};

struct ChartLayout {
  QRectF plot;
  bool horizontal = false;
  ChartValueScale primary;
  ChartValueScale secondary;
  ChartValueScale xScale;
  double categoryStart = 0;
  double categoryEnd = 0;
  double slotCount = 1;
  std::size_t categoryCount = 1;
  double pixelScale = 1;
  std::map<std::size_t, ChartTrendFit> trendFits;
  std::vector<std::string> trendProblems;
  std::vector<std::size_t> primaryBars;
  std::vector<std::size_t> secondaryBars;
  NumberFormatCache formatterCache;
};

// Positions within the plot, shared by the axes and the marks.
class ChartPlacement {
 public:
  ChartPlacement(const WorkbookChart& chart, const ChartLayout& layout) : chart_(chart), layout_(layout) {}

  bool onSecondary(std::size_t series) const {
    return series < chart_.series.size() && isSecondarySeries(chart_.series[series]);
  }
  const ChartValueScale& scaleOf(std::size_t series) const {
    return onSecondary(series) ? layout_.secondary : layout_.primary;
  }
  double slotFraction(double index) const {
    double f = (index - layout_.categoryStart + 0.5) / layout_.slotCount;
    if (chart_.categoryAxis && chart_.categoryAxis->reversed) f = 1 - f;
    return f;
  }
  double across(double x) const {
    return chart_.kind == ChartKind::scatter ? layout_.xScale.fraction(x) : slotFraction(x);
  }
  QPointF point(double x, double y, std::size_t series) const {
    const QRectF& plot = layout_.plot;
    if (layout_.horizontal)
      return {plot.left() + layout_.primary.fraction(y) * plot.width(), plot.top() + across(x) * plot.height()};
    return {plot.left() + across(x) * plot.width(), plot.bottom() - scaleOf(series).fraction(y) * plot.height()};
  }
  double valueY(double value, std::size_t series) const {
    return layout_.plot.bottom() - scaleOf(series).fraction(value) * layout_.plot.height();
  }
  // The position along the value axis of a value (x with horizontal bars, else y).
  double valueAlong(double value, std::size_t series) const {
    if (layout_.horizontal) return layout_.plot.left() + layout_.primary.fraction(value) * layout_.plot.width();
    return valueY(value, series);
  }
  // Bar width and the offset of the bar's centre from its slot centre.
  std::pair<double, double> barGeometry(std::size_t series) const {
    const std::vector<std::size_t>& group = onSecondary(series) ? layout_.secondaryBars : layout_.primaryBars;
    const double slot = (layout_.horizontal ? layout_.plot.height() : layout_.plot.width()) / layout_.slotCount;
    const double share = chart_.gapWidth ? std::max(0.05, 1 / (1 + *chart_.gapWidth / 100)) : 0.4;
    const double cluster = slot * share;
    const double width = cluster / static_cast<double>(std::max<std::size_t>(1, group.size()));
    const auto found = std::find(group.begin(), group.end(), series);
    const double place = found == group.end() ? 0 : static_cast<double>(found - group.begin());
    return {width, width * (place + 0.5) - cluster / 2};
  }
  // Adds an offset across the categories to a position.
  QPointF shiftedAcross(QPointF at, double offset) const {
    return layout_.horizontal ? QPointF(at.x(), at.y() + offset) : QPointF(at.x() + offset, at.y());
  }

 private:
  const WorkbookChart& chart_;
  const ChartLayout& layout_;
};

class ChartPainter {
 public:
  ChartPainter(QPainter& painter, const WorkbookChart& chart, const ChartPreviewData& data, double pixelScale)
      : painter_(painter), chart_(chart), data_(data), place_(chart, layout_) {
    layout_.pixelScale = pixelScale;
  }

  std::string paint();

 private:
  ChartKind kindOf(std::size_t series) const;
  void layoutFrame(double W, double H);
  void drawRotatedTitle(const std::string& text, double centreX, double angle);
  void drawLegend();

  std::vector<double>& extrasOf(std::size_t series);
  void gatherExtras();
  std::vector<double> axisValues(bool secondary) const;
  bool needsZero(bool secondary) const;
  void buildScales();
  std::string tickText(const std::optional<ChartAxisOptions>& axis, double value);
  void drawAxes();

  void drawSeries();
  void drawBars(std::size_t i);
  void drawRuns(std::size_t i, ChartKind kind);
  void flushSeriesSegment(const QPolygonF& run, std::size_t i, ChartKind kind, const QColor& color, double opacity,
                          MarkerStamp* stamp);
  void drawAnalytics();
  void drawTrendTexts(double W, double H);
  void drawDataLabels();
  void drawPie();

  QPainter& painter_;
  const WorkbookChart& chart_;
  const ChartPreviewData& data_;
  ChartLayout layout_;
  ChartPlacement place_;
  std::vector<LegendEntry> legend_;
  std::string legendPosition_;
  double sideWidth_ = 0;
  double bandHeight_ = 0;
  bool topBand_ = false;
  double secondaryMargin_ = 0;
  std::string leftTitle_;
  std::string bottomTitle_;
  std::string secondaryTitle_;
  std::vector<double> primaryExtras_;
  std::vector<double> secondaryExtras_;
  std::vector<double> xExtras_;
};

}  // namespace tarnell::charts::preview
