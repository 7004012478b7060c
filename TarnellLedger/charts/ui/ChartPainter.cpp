/*
 * Paints the frame of one chart preview and steers the rest of the drawing. paint() fills the
 * background, writes the title, stops with a sentence when no series holds a number, and otherwise
 * runs the steps in a fixed order before returning a text summary. layoutFrame must run before
 * anything that reads the plot rectangle, because it measures the legend, the axis titles and the
 * secondary axis and stores what is left in layout_. Sizes are in chart points; text goes through
 * drawChartText, which leaves the painter's state as it found it.
 */
#include "charts/ui/ChartPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPen>
#include <QString>

#include "base/OperationCancellation.h"
#include "charts/ChartColors.h"
#include "charts/ChartCreation.h"
#include "formatting/BorderStroke.h"

namespace tarnell::charts::preview {

// The opacity is clamped first because Qt returns an invalid colour for an alpha outside 0 to 1.
QColor rendererColor(const std::string& hex, double opacity) {
  const RGBColor rgb = colorFromHex(hex, kDefaultInkColor);
  return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue),
                          static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

namespace {

bool rendererHasCarlito() {
  // The font list is searched once per process, on the first call; a font installed later is not
  // noticed.
  static const bool present = QFontDatabase::families().contains(QStringLiteral("Carlito"));
  return present;
}

// The chart font at `size` points of the chart, whatever resolution the device has.
QFont rendererFont(const QPainter& painter, bool bold, double size) {
  QFont font = rendererHasCarlito() ? QFont(QStringLiteral("Carlito")) : QFont();
  const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
  // Qt multiplies point sizes by dpi / 72 to get pixels, so the inverse factor cancels it: size 12
  // on a 96 dpi device becomes 9 pt, which is again 12 units before the painter's scale.
  font.setPointSizeF(size * 72.0 / std::max(dpi, 1));
  font.setWeight(bold ? (rendererHasCarlito() ? QFont::Bold : QFont::DemiBold) : QFont::Normal);
  return font;
}

}  // namespace

void drawChartText(QPainter& painter, const std::string& text, bool bold, TextAlign align, bool backing,
                   const QRectF& box, double size) {
  if (text.empty() || box.width() <= 0 || box.height() <= 0) return;
  const QFont font = rendererFont(painter, bold, size);
  const QFontMetricsF metrics(font, painter.device());
  const QString shown = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, box.width());
  const double width = metrics.horizontalAdvance(shown);
  double x = box.left();
  if (align == TextAlign::centre) x = box.center().x() - width / 2;
  if (align == TextAlign::right) x = box.right() - width;
  // Centres ascent plus descent in the box. With height 24, ascent 11 and descent 3 the baseline
  // lies 11 + 5 = 16 below the top. A box lower than the text gets no negative shift, so the clip
  // cuts the bottom and not the top.
  const double baseline = box.top() + metrics.ascent() +
                          std::max(0.0, (box.height() - metrics.ascent() - metrics.descent()) / 2);
  painter.save();
  // Intersecting keeps a clip the caller has already set, such as the plot area; replacing it
  // would let text escape.
  painter.setClipRect(box, Qt::IntersectClip);
  if (backing) {
    QColor white(Qt::white);
    white.setAlphaF(0.85f);
    painter.fillRect(QRectF(x - 2, box.top(), std::min(width + 4, box.width()), box.height()), white);
  }
  painter.setFont(font);
  painter.setPen(kRendererTextColor);
  painter.drawText(QPointF(x, baseline), shown);
  painter.restore();
}

std::string ChartPainter::paint() {
  checkCancellation();
  const double W = chart_.anchor.width;
  const double H = chart_.anchor.height;
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.fillRect(QRectF(0, 0, W, H), Qt::white);
  painter_.setPen(QPen(kRendererFrameColor, 1));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
  // A title present in the data wins even when it is empty; the chart's own title is used only
  // when the data has none.
  const std::string title = data_.title.value_or(chart_.title);
  drawChartText(painter_, title, true, TextAlign::centre, false, QRectF(18, 12, W - 36, 24), 14);

  bool anyValue = false;
  for (const ChartDataSeries& series : data_.series)
    for (const ChartPoint& point : series.points)
      if (point.y) {
        anyValue = true;
        break;
      }
  if (!anyValue) {
    drawChartText(painter_, "No numeric data to plot", false, TextAlign::centre, false,
                  QRectF(20, H / 2 - 10, W - 40, 24), 12);
    return (title.empty() ? std::string() : title + ". ") + "No numeric data.";
  }

  layoutFrame(W, H);
  drawLegend();
  if (chart_.kind == ChartKind::pie) {
    drawPie();
  } else {
    // The order matters: the extras (trend points and error bar ends) widen the ranges that
    // buildScales computes, axes and marks need those scales, and later steps paint over earlier
    // ones, so grid lines lie under the marks and labels on top.
    gatherExtras();
    buildScales();
    drawAxes();
    drawSeries();
    drawAnalytics();
    drawTrendTexts(W, H);
    drawDataLabels();
  }
  // A chart without a title is summarised from its kind.
  std::string summary = (title.empty() ? std::string() : title + ". ") + chartKindMenuTitle(chart_.kind) + " chart. ";
  for (std::size_t i = 0; i < data_.series.size(); ++i) {
    if (i > 0) summary += ". ";
    summary += data_.series[i].name + ": " + std::to_string(data_.series[i].points.size()) + " points";
  }
  if (!data_.series.empty()) summary += ".";
  return summary;
}

ChartKind ChartPainter::kindOf(std::size_t series) const {
  return series < chart_.series.size() ? effectiveSeriesKind(chart_.series[series], chart_.kind) : chart_.kind;
}

// Appends to legend_ without clearing it, so it may run once per painter object.
void ChartPainter::layoutFrame(double W, double H) {
  if (chart_.kind == ChartKind::pie) {
    if (!data_.series.empty()) {
      const ChartDataSeries& first = data_.series.front();
      for (std::size_t k = 0; k < first.points.size(); ++k) {
        const auto own = first.pointColors.find(static_cast<std::int64_t>(k));
        legend_.push_back({first.points[k].label, own != first.pointColors.end()
                                                      ? own->second
                                                      : kDefaultSeriesPalette[k % kDefaultSeriesPalette.size()]});
      }
    }
  } else {
    for (const ChartDataSeries& series : data_.series) legend_.push_back({series.name, series.color});
  }
  if (chart_.legend) legendPosition_ = chart_.legendPosition.value_or("b");
  const bool side = legendPosition_ == "l" || legendPosition_ == "r" || legendPosition_ == "tr";
  const bool band = chart_.legend && !side;
  sideWidth_ = side ? std::min(W * 0.25, 140.0) : 0;
  const double shown = static_cast<double>(std::min<std::size_t>(legend_.size(), 12));
  // Three entries to a row of 20, at most two rows reserved: 5 entries give 2 rows and a band of
  // 50.
  bandHeight_ = band ? std::min(std::ceil(shown / 3), 2.0) * 20 + 10 : 0;
  topBand_ = band && legendPosition_ == "t";

  layout_.horizontal = chart_.horizontalBars && chart_.kind == ChartKind::bar;
  const std::string categoryTitle = chart_.categoryAxis ? chart_.categoryAxis->title : std::string();
  const std::string valueTitle = chart_.valueAxis ? chart_.valueAxis->title : std::string();
  leftTitle_ = layout_.horizontal ? categoryTitle : valueTitle;
  bottomTitle_ = layout_.horizontal ? valueTitle : categoryTitle;
  const bool anySecondary =
      std::any_of(chart_.series.begin(), chart_.series.end(), [](const ChartSeries& s) { return isSecondarySeries(s); });
  secondaryTitle_ = chart_.secondaryValueAxis ? chart_.secondaryValueAxis->title : std::string();
  secondaryMargin_ = anySecondary ? (secondaryTitle_.empty() ? 60 : 78) : 0;

  const bool leftLegend = legendPosition_ == "l";
  const double x = 60 + (leftTitle_.empty() ? 0 : 18) + (leftLegend ? sideWidth_ : 0);
  const double y = 44 + (topBand_ ? bandHeight_ : 0);
  // For a 600 by 400 chart with a left title, no bottom title, no secondary axis and a bottom
  // legend of 4 entries, the plot is 600 - 82 - 18 = 500 wide and 400 - 88 - 50 = 262 high,
  // starting at (78, 44). The minimums keep the rectangle positive on tiny charts, where it may
  // then reach past the edge.
  const double width = std::max(W - 82 - (leftTitle_.empty() ? 0 : 18) - sideWidth_ - secondaryMargin_, 80.0);
  const double height = std::max(H - 88 - (bottomTitle_.empty() ? 0 : 20) - bandHeight_, 70.0);
  layout_.plot = QRectF(x, y, width, height);
  const QRectF& plot = layout_.plot;

  if (!bottomTitle_.empty())
    drawChartText(painter_, bottomTitle_, false, TextAlign::centre, false,
                  QRectF(plot.left(), plot.bottom() + 25, plot.width(), 20), 11);
  if (!leftTitle_.empty()) drawRotatedTitle(leftTitle_, 12, -90);
  if (secondaryMargin_ > 0 && !secondaryTitle_.empty()) drawRotatedTitle(secondaryTitle_, plot.right() + 58, 90);
}

void ChartPainter::drawRotatedTitle(const std::string& text, double centreX, double angle) {
  const QRectF& plot = layout_.plot;
  painter_.save();
  // Moving the origin to the title's centre before rotating lets the box be written around (0, 0).
  // Its width is the plot's height, since the text runs along that side; -90 reads upwards, 90
  // downwards.
  painter_.translate(centreX, plot.center().y());
  painter_.rotate(angle);
  drawChartText(painter_, text, false, TextAlign::centre, false,
                QRectF(-plot.height() / 2, -9, plot.height(), 18), 11);
  painter_.restore();
}

void ChartPainter::drawLegend() {
  if (!chart_.legend) return;
  const QRectF& plot = layout_.plot;
  const bool side = sideWidth_ > 0;
  QPointF origin;
  double columnWidth = plot.width() / 3;
  if (legendPosition_ == "l") {
    origin = QPointF(12, plot.top());
    columnWidth = sideWidth_;
  } else if (side) {
    origin = QPointF(plot.right() + secondaryMargin_ + 14, plot.top());
    columnWidth = sideWidth_;
  } else if (topBand_) {
    origin = QPointF(plot.left(), 38);
  } else {
    origin = QPointF(plot.left(), plot.bottom() + 40 + (bottomTitle_.empty() ? 0 : 20));
  }
  const std::size_t count = std::min<std::size_t>(legend_.size(), 12);
  for (std::size_t k = 0; k < count; ++k) {
    // A side legend is one column; a band fills rows of three, so entry 4 lands in column 1, row
    // 1.
    const double column = side ? 0 : static_cast<double>(k % 3);
    const double row = side ? static_cast<double>(k) : static_cast<double>(k / 3);
    const double x = origin.x() + column * plot.width() / 3;
    const double y = origin.y() + row * 20;
    painter_.fillRect(QRectF(x, y + 3, 10, 10), rendererColor(legend_[k].color, 1));
    drawChartText(painter_, legend_[k].label, false, TextAlign::left, false, QRectF(x + 15, y, columnWidth - 22, 17),
                  10);
  }
}

}  // namespace tarnell::charts::preview
