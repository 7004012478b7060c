/*
 * Draws a chart preview into any QPainter, into a bitmap, or as a function that a sheet can call
 * later for a given pixel size. ChartPainter does the drawing: it lays out the frame, collects the
 * values that trendlines and error bars add, builds the scales, then paints axes, marks and labels
 * in that order. Its steps share one ChartLayout, which ChartPlacement reads to turn data values
 * into positions, so a step that fills the layout must precede those that use it. Coordinates are
 * chart points; pixelScale tells how many device pixels one takes. Long loops poll for
 * cancellation, and failures to read or render data become a sentence drawn in place of the chart.
 */
#include "charts/ui/ChartPreviewRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include "base/OperationCancellation.h"
#include "charts/ChartColors.h"
#include "charts/ChartCreation.h"
#include "charts/ChartPlotGroups.h"
#include "charts/ChartValueScale.h"
#include "common/number_text.h"
#include "formatting/BorderStroke.h"
#include "formatting/CustomNumberFormat.h"

namespace tarnell::charts {
namespace {

const QColor kRendererTextColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
const QColor kRendererFrameColor = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
const QColor kRendererGridColor = QColor::fromRgbF(0.91f, 0.91f, 0.91f);

// Takes the colour channels from the hex text, with the default ink handed over as the fallback;
// opacity is clamped since Qt accepts alpha from 0 to 1 only.
QColor rendererColor(const std::string& hex, double opacity) {
  const RGBColor rgb = colorFromHex(hex, kDefaultInkColor);
  return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue),
                          static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

bool rendererHasCarlito() {
  // Initialised once and kept for the life of the process, so drawing many labels does not list
  // the font families again.
  static const bool present = QFontDatabase::families().contains(QStringLiteral("Carlito"));
  return present;
}

// The chart font at `size` points of the chart, whatever resolution the device has.
QFont rendererFont(const QPainter& painter, bool bold, double size) {
  QFont font = rendererHasCarlito() ? QFont(QStringLiteral("Carlito")) : QFont();
  const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
  // Undoes the device resolution that Qt applies to point sizes, so text keeps its proportion to
  // the chart on a screen, a bitmap or a printer. The lower bound of 1 guards the division when a
  // device reports 0 dpi.
  font.setPointSizeF(size * 72.0 / std::max(dpi, 1));
  font.setWeight(bold ? (rendererHasCarlito() ? QFont::Bold : QFont::DemiBold) : QFont::Normal);
  return font;
}

enum class TextAlign { left, centre, right };

// One line of chart text in a box: cut with "…" when too wide, aligned across, centred
// vertically, clipped to the box, optionally on a white backing.
void drawChartText(QPainter& painter, const std::string& text, bool bold, TextAlign align, bool backing,
                   const QRectF& box, double size) {
  // Narrow charts can leave a box without width, for example a legend column of less than 22, and
  // then nothing is drawn.
  if (text.empty() || box.width() <= 0 || box.height() <= 0) return;
  const QFont font = rendererFont(painter, bold, size);
  const QFontMetricsF metrics(font, painter.device());
  const QString shown = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, box.width());
  const double width = metrics.horizontalAdvance(shown);
  double x = box.left();
  if (align == TextAlign::centre) x = box.center().x() - width / 2;
  if (align == TextAlign::right) x = box.right() - width;
  // The text is centred by its ascent and descent; when it is taller than the box it starts at the
  // top edge instead of above it.
  const double baseline = box.top() + metrics.ascent() +
                          std::max(0.0, (box.height() - metrics.ascent() - metrics.descent()) / 2);
  // Clip, font and pen are changed below; saving them lets callers keep their own pen across
  // calls.
  painter.save();
  painter.setClipRect(box, Qt::IntersectClip);
  if (backing) {
    QColor white(Qt::white);
    white.setAlphaF(0.85f);
    // The backing reaches 2 beyond the text on either side but is never wider than the box.
    painter.fillRect(QRectF(x - 2, box.top(), std::min(width + 4, box.width()), box.height()), white);
  }
  painter.setFont(font);
  painter.setPen(kRendererTextColor);
  painter.drawText(QPointF(x, baseline), shown);
  painter.restore();
}

struct LegendEntry {
  std::string label;
  std::string color;
};

// The results shared by the drawing steps: layoutFrame sets the plot and direction, gatherExtras
// the trend fits and problems, buildScales the scales, slots and bar groups. Until those have run
// the defaults stand, so positions computed earlier would be wrong.
struct ChartLayout {
  QRectF plot;
  bool horizontal = false;
  ChartValueScale primary;
  ChartValueScale secondary;
  // Used for positions on scatter charts; other kinds place points by category slot.
  ChartValueScale xScale;
  // First and last slot position. They go beyond 0 and count - 1 when a trendline extends past the
  // data, and need not be whole numbers.
  double categoryStart = 0;
  double categoryEnd = 0;
  double slotCount = 1;
  std::size_t categoryCount = 1;
  // Device pixels per chart point; it sets how far dense series are thinned and how large markers
  // are.
  double pixelScale = 1;
  // Keyed by series index. Series whose fit failed are absent and have a sentence in trendProblems
  // instead.
  std::map<std::size_t, ChartTrendFit> trendFits;
  std::vector<std::string> trendProblems;
  // Indices of the series that share each category slot as bars on the primary axis; a series'
  // place in this list decides where its bar stands within the cluster.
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
  // Puts a category at the middle of its slot: with 4 slots starting at 0, index 0 gives 0.125 and
  // index 3 gives 0.875. A reversed axis mirrors the result, so index 0 gives 0.875.
  double slotFraction(double index) const {
    double f = (index - layout_.categoryStart + 0.5) / layout_.slotCount;
    if (chart_.categoryAxis && chart_.categoryAxis->reversed) f = 1 - f;
    return f;
  }
  double across(double x) const {
    return chart_.kind == ChartKind::scatter ? layout_.xScale.fraction(x) : slotFraction(x);
  }
  // Joins both axes into one position. Page y grows downwards, so upright values are subtracted
  // from the bottom edge, while the categories of horizontal bars run from the top down.
  QPointF point(double x, double y, std::size_t series) const {
    const QRectF& plot = layout_.plot;
    // Horizontal charts measure values on the primary scale, whichever axis the series is assigned
    // to.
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
    // A gap of 150 percent gives a share of 1 / 2.5 = 0.4, the same as with no gap set. With a
    // plot 500 wide, 5 slots and two series, the slot is 100, the cluster 40 and each bar 20, with
    // offsets -10 and +10. Gaps above 1900 percent stay at a share of 0.05, so bars do not vanish.
    const double slot = (layout_.horizontal ? layout_.plot.height() : layout_.plot.width()) / layout_.slotCount;
    const double share = chart_.gapWidth ? std::max(0.05, 1 / (1 + *chart_.gapWidth / 100)) : 0.4;
    const double cluster = slot * share;
    const double width = cluster / static_cast<double>(std::max<std::size_t>(1, group.size()));
    const auto found = std::find(group.begin(), group.end(), series);
    // A series outside the group is given the first place, and an empty group counts as one bar,
    // so the width is never divided by zero.
    const double place = found == group.end() ? 0 : static_cast<double>(found - group.begin());
    return {width, width * (place + 0.5) - cluster / 2};
  }
  // Adds an offset across the categories to a position.
  QPointF shiftedAcross(QPointF at, double offset) const {
    return layout_.horizontal ? QPointF(at.x(), at.y() + offset) : QPointF(at.x() + offset, at.y());
  }

 private:
  // Both are references: a placement sees what is later written to the layout, and must not
  // outlive either object.
  const WorkbookChart& chart_;
  const ChartLayout& layout_;
};

// The kinds whose marks are drawn from the value 0, and whose scale therefore has to include it.
bool rendererIsBarLike(ChartKind kind) { return kind == ChartKind::bar || kind == ChartKind::area; }

void rendererCheckEvery256(std::size_t i) {
  // True for i = 0, 256, 512 and so on, so the check runs at the start of a loop and then rarely
  // enough to cost little.
  if ((i & 0xFF) == 0) checkCancellation();
}

// A smooth curve through the points: each piece a cubic whose tangents at its ends follow the
// neighbouring points (a Catmull-Rom spline), so the curve passes through every point.
QPainterPath rendererSmoothCurve(const QPolygonF& run) {
  // The run must hold at least one point, as front() is read at once.
  QPainterPath path(run.front());
  const qsizetype last = run.size() - 1;
  for (qsizetype k = 0; k < last; ++k) {
    // The ends have no outer neighbour, so the end point stands in for it. For (0,0), (6,6),
    // (12,0) the first piece has control points (1,1) and (4,6); the second starts with (8,6), on
    // the same level line through (6,6), so the pieces join without a corner.
    const QPointF& before = run[std::max<qsizetype>(k - 1, 0)];
    const QPointF& from = run[k];
    const QPointF& to = run[k + 1];
    const QPointF& after = run[std::min<qsizetype>(k + 2, last)];
    path.cubicTo(from + (to - before) / 6, to - (after - from) / 6, to);
  }
  return path;
}

// Scatter markers: one disc per device pixel position, stamped in device space. On a bitmap the
// disc is blended straight into its pixels (100,000 markers in a few milliseconds); on other
// devices (PDF) it is drawn as an image.
class MarkerStamp {
 public:
  // Renders the disc once, lists its visible pixels and decides whether they can be written
  // straight into the target. Meant for one series, since the colour is fixed and the record of
  // drawn positions starts empty.
  MarkerStamp(QPainter& painter, const QColor& color, double diameterPixels, const QRectF& clipDevice)
      : painter_(painter) {
    // The two extra pixels leave room for the antialiased rim: a diameter of 5 gives a 7 by 7
    // stamp with half_ = 3.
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
      // Transparent corners are dropped here, so draw() touches just the pixels that change
      // something.
      for (int column = 0; column < size; ++column)
        if (qAlpha(line[column]) != 0) pixels_.push_back(StampPixel{column, row, line[column]});
    }
    if (painter.device() && painter.device()->devType() == QInternal::Image) {
      target_ = static_cast<QImage*>(painter.device());
      // The blending below assumes premultiplied 32-bit pixels; a bitmap of another format falls
      // back to drawImage.
      if (target_->format() != QImage::Format_ARGB32_Premultiplied) target_ = nullptr;
    }
    // Cutting the clip to the bitmap is what keeps the direct writes within its memory. Other
    // devices have no pixel buffer to protect and get a large bound instead.
    clip_ = clipDevice.toAlignedRect().intersected(QRect(QPoint(0, 0), target_ ? target_->size() : QSize(1 << 20, 1 << 20)));
    if (target_) {
      // The pointer and row length hold only while the bitmap keeps its buffer, so a stamp should
      // not be kept beyond the drawing it was made for.
      bits_ = target_->bits();
      stride_ = target_->bytesPerLine();
    }
    if (target_) drawn_.assign(static_cast<std::size_t>(target_->width()) * static_cast<std::size_t>(target_->height()), false);
  }
  void draw(const QPointF& devicePoint) {
    const int x = static_cast<int>(std::lround(devicePoint.x()));
    const int y = static_cast<int>(std::lround(devicePoint.y()));
    // The clip is widened by half the stamp because a disc centred just outside can still reach
    // in.
    if (!clip_.adjusted(-half_, -half_, half_, half_).contains(x, y)) return;
    if (!target_) {
      painter_.drawImage(QPoint(x - half_, y - half_), image_);
      return;
    }
    // Row times width plus column gives the flag of the centre's pixel; clamping keeps the index
    // inside drawn_ for centres beyond the bitmap's edge.
    const std::size_t key = static_cast<std::size_t>(std::clamp(y, 0, target_->height() - 1)) *
                                static_cast<std::size_t>(target_->width()) +
                            static_cast<std::size_t>(std::clamp(x, 0, target_->width() - 1));
    // A second marker on the same pixel is skipped. This bounds the work for dense data, and a
    // translucent colour does not grow darker where points coincide.
    if (drawn_[key]) return;
    drawn_[key] = true;
    for (const StampPixel& pixel : pixels_) {
      const int tx = x - half_ + pixel.dx;
      const int ty = y - half_ + pixel.dy;
      // right() and bottom() of a QRect are the last pixels inside, hence the strict comparison.
      if (tx < clip_.left() || tx > clip_.right() || ty < clip_.top() || ty > clip_.bottom()) continue;
      QRgb* at = reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(ty) * stride_) + tx;
      // Source-over blending for premultiplied colours: the stamp's pixel plus the old pixel times
      // (255 - alpha) / 255. An opaque pixel simply replaces the old one.
      const unsigned alpha = qAlpha(pixel.color);
      *at = alpha == 255 ? pixel.color : pixel.color + markerByteMul(*at, 255 - alpha);
    }
  }

 private:
  struct StampPixel {
    int dx, dy;
    QRgb color;  // premultiplied
  };
  // Each channel of a premultiplied pixel times a/255, two channels per multiplication.
  static QRgb markerByteMul(QRgb x, unsigned a) {
    // Masking leaves 8 free bits above each channel, so two products fit in one integer without
    // touching. Adding the product's own high byte and 128 turns the shift by 8 into a rounded
    // division by 255: 200 times 128 is 25600, plus 100 plus 128 is 25828, giving 100.
    unsigned low = (x & 0xff00ffu) * a;
    low = ((low + ((low >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    // The other two channels are shifted down for the multiplication; their results already sit in
    // the upper bytes, so masking replaces the final shift.
    unsigned high = ((x >> 8) & 0xff00ffu) * a;
    high = (high + ((high >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return high | low;
  }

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

// One object paints one preview. The steps append to the legend, the extras and the layout without
// clearing them, so paint() is to be called once per object.
class ChartPainter {
 public:
  // place_ keeps a reference to layout_, which is declared before it and so exists first. A copied
  // painter would still place its marks by the layout of the original.
  ChartPainter(QPainter& painter, const WorkbookChart& chart, const ChartPreviewData& data, double pixelScale)
      : painter_(painter), chart_(chart), data_(data), place_(chart, layout_) {
    layout_.pixelScale = pixelScale;
  }

  std::string paint() {
    checkCancellation();
    const double W = chart_.anchor.width;
    const double H = chart_.anchor.height;
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.fillRect(QRectF(0, 0, W, H), Qt::white);
    painter_.setPen(QPen(kRendererFrameColor, 1));
    painter_.setBrush(Qt::NoBrush);
    // Half a unit inwards puts the middle of the 1-wide line on pixel centres at scale 1, so the
    // frame is sharp and lies inside the chart.
    painter_.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
    const std::string title = data_.title.value_or(chart_.title);
    drawChartText(painter_, title, true, TextAlign::centre, false, QRectF(18, 12, W - 36, 24), 14);

    // Points without y are gaps. The inner loop ends at the first number of a series, so ordinary
    // data is decided after a few points.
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
      // Extras come before the scales, or trendlines and error bars could run out of the plot.
      // Data labels are painted last so that no bar or line covers them.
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
    // The counts include gaps, so two series of 3 and 5 entries end the summary with \"A: 3
    // points. B: 5 points.\"
    for (std::size_t i = 0; i < data_.series.size(); ++i) {
      if (i > 0) summary += ". ";
      summary += data_.series[i].name + ": " + std::to_string(data_.series[i].points.size()) + " points";
    }
    if (!data_.series.empty()) summary += ".";
    return summary;
  }

 private:
  ChartKind kindOf(std::size_t series) const {
    // A data series without a counterpart in the chart definition takes the kind of the whole
    // chart.
    return series < chart_.series.size() ? effectiveSeriesKind(chart_.series[series], chart_.kind) : chart_.kind;
  }

  void layoutFrame(double W, double H) {
    // A pie has one legend entry per point of its first series, coloured like the slices in
    // drawPie: the point's own colour, else the palette repeated by index. Other charts list their
    // series.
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
    // The position stays empty without a legend, so neither a side column nor a band is reserved.
    if (chart_.legend) legendPosition_ = chart_.legendPosition.value_or("b");
    const bool side = legendPosition_ == "l" || legendPosition_ == "r" || legendPosition_ == "tr";
    const bool band = chart_.legend && !side;
    // A quarter of the width up to 140: a chart 480 wide reserves 120, one 800 wide reserves 140.
    sideWidth_ = side ? std::min(W * 0.25, 140.0) : 0;
    const double shown = static_cast<double>(std::min<std::size_t>(legend_.size(), 12));
    bandHeight_ = band ? std::min(std::ceil(shown / 3), 2.0) * 20 + 10 : 0;
    topBand_ = band && legendPosition_ == "t";

    layout_.horizontal = chart_.horizontalBars && chart_.kind == ChartKind::bar;
    const std::string categoryTitle = chart_.categoryAxis ? chart_.categoryAxis->title : std::string();
    const std::string valueTitle = chart_.valueAxis ? chart_.valueAxis->title : std::string();
    // The titles follow the axes: with horizontal bars the categories run along the left side and
    // the values along the bottom.
    leftTitle_ = layout_.horizontal ? categoryTitle : valueTitle;
    bottomTitle_ = layout_.horizontal ? valueTitle : categoryTitle;
    const bool anySecondary =
        std::any_of(chart_.series.begin(), chart_.series.end(), [](const ChartSeries& s) { return isSecondarySeries(s); });
    secondaryTitle_ = chart_.secondaryValueAxis ? chart_.secondaryValueAxis->title : std::string();
    // Room at the right for the secondary tick labels, plus 18 when a title stands beside them.
    // Later steps test it for above zero to learn whether a secondary axis exists.
    secondaryMargin_ = anySecondary ? (secondaryTitle_.empty() ? 60 : 78) : 0;

    const bool leftLegend = legendPosition_ == "l";
    const double x = 60 + (leftTitle_.empty() ? 0 : 18) + (leftLegend ? sideWidth_ : 0);
    const double y = 44 + (topBand_ ? bandHeight_ : 0);
    // What remains after margins, titles, legend and secondary axis. The lower bounds of 80 and 70
    // keep later divisions and scales meaningful when the chart is very small.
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

  void drawRotatedTitle(const std::string& text, double centreX, double angle) {
    const QRectF& plot = layout_.plot;
    painter_.save();
    // The painter is moved first and turned second, so the title revolves about its own centre
    // instead of the chart's corner.
    painter_.translate(centreX, plot.center().y());
    painter_.rotate(angle);
    drawChartText(painter_, text, false, TextAlign::centre, false,
                  QRectF(-plot.height() / 2, -9, plot.height(), 18), 11);
    painter_.restore();
  }

  void drawLegend() {
    if (!chart_.legend) return;
    const QRectF& plot = layout_.plot;
    const bool side = sideWidth_ > 0;
    QPointF origin;
    double columnWidth = plot.width() / 3;
    if (legendPosition_ == "l") {
      origin = QPointF(12, plot.top());
      columnWidth = sideWidth_;
    } else if (side) {
      // The legend starts beyond the secondary axis, whose labels and title occupy the margin next
      // to the plot.
      origin = QPointF(plot.right() + secondaryMargin_ + 14, plot.top());
      columnWidth = sideWidth_;
    } else if (topBand_) {
      origin = QPointF(plot.left(), 38);
    } else {
      // Clears the category labels, and 20 more when a title is written below them.
      origin = QPointF(plot.left(), plot.bottom() + 40 + (bottomTitle_.empty() ? 0 : 20));
    }
    // At most 12 entries are shown; further ones are left out without a mark.
    const std::size_t count = std::min<std::size_t>(legend_.size(), 12);
    for (std::size_t k = 0; k < count; ++k) {
      const double column = side ? 0 : static_cast<double>(k % 3);
      const double row = side ? static_cast<double>(k) : static_cast<double>(k / 3);
      const double x = origin.x() + column * plot.width() / 3;
      const double y = origin.y() + row * 20;
      painter_.fillRect(QRectF(x, y + 3, 10, 10), rendererColor(legend_[k].color, 1));
      // The text starts 15 after the swatch's left edge and ends 7 before the next column.
      drawChartText(painter_, legend_[k].label, false, TextAlign::left, false, QRectF(x + 15, y, columnWidth - 22, 17),
                    10);
    }
  }

  std::vector<double>& extrasOf(std::size_t series) {
    return place_.onSecondary(series) ? secondaryExtras_ : primaryExtras_;
  }

  // Collects what trendlines and error bars need beyond the plain data, so that the scales can
  // cover it. Fits are computed here once and kept for drawing.
  void gatherExtras() {
    const bool scatter = chart_.kind == ChartKind::scatter;
    // Points come from data_ and the trendline settings from chart_, so the loop stops at the
    // shorter of the two lists.
    for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
      if (!chart_.series[i].trendline) continue;
      Outcome<ChartTrendFit> fit = fitChartTrendline(data_.series[i].points, *chart_.series[i].trendline, scatter);
      if (!fit) {
        // A failed fit does not stop the chart: the series is still drawn, without a curve, and
        // the reason is noted for the foot of the chart.
        layout_.trendProblems.push_back(data_.series[i].name + ": " + fit.error().message);
        continue;
      }
      for (const ChartPoint& point : fit->points) {
        if (!point.y) continue;
        extrasOf(i).push_back(*point.y);
        // Trend positions along x are kept too, because a trendline may run before the first or
        // after the last point.
        xExtras_.push_back(point.x);
      }
      // The fit is moved into the layout, so its points have to be read before this line.
      layout_.trendFits.emplace(i, std::move(*fit));
    }
    for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
      if (!chart_.series[i].errorBars) continue;
      for (const ChartErrorBars& bars : *chart_.series[i].errorBars) {
        // Bars along x exist on scatter charts; on other kinds a bar set marked \"x\" is measured
        // from y like the rest.
        const bool xBars = scatter && bars.axis == "x";
        for (const ChartPoint& point : data_.series[i].points) {
          if (!point.y) continue;
          const auto extent = errorBarExtent(bars, xBars ? point.x : *point.y);
          if (!extent) continue;
          std::vector<double>& target = xBars ? xExtras_ : extrasOf(i);
          // Both ends count: a value of 10 with bars from 8 to 12 adds 8 and 12, so the whiskers
          // fit the axis as well as the point.
          target.push_back(extent->first);
          target.push_back(extent->second);
        }
      }
    }
  }

  // The numbers one value axis has to cover: its series' values followed by its extras. The list
  // is empty when no series uses that axis.
  std::vector<double> axisValues(bool secondary) const {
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

  // One bar or area series on the axis is enough. Those marks start at the value 0, so a scale
  // without it would put their base outside the plot.
  bool needsZero(bool secondary) const {
    for (std::size_t i = 0; i < data_.series.size(); ++i)
      if (place_.onSecondary(i) == secondary && rendererIsBarLike(kindOf(i))) return true;
    return false;
  }

  void buildScales() {
    layout_.primary = chartValueScale(axisValues(false), chart_.valueAxis ? &*chart_.valueAxis : nullptr, needsZero(false));
    layout_.secondary = chartValueScale(axisValues(true), chart_.secondaryValueAxis ? &*chart_.secondaryValueAxis : nullptr,
                                        needsZero(true));
    if (chart_.kind == ChartKind::scatter) {
      // On a scatter chart the category axis settings serve as the X axis. Points without y are
      // not drawn and therefore do not widen it.
      std::vector<double> xs;
      for (const ChartDataSeries& series : data_.series)
        for (const ChartPoint& point : series.points)
          if (point.y) xs.push_back(point.x);
      xs.insert(xs.end(), xExtras_.begin(), xExtras_.end());
      layout_.xScale = chartValueScale(xs, chart_.categoryAxis ? &*chart_.categoryAxis : nullptr, false);
    } else {
      layout_.xScale = chartValueScale({}, nullptr, false);
      std::size_t count = 1;
      // The longest series sets the number of categories; starting at 1 keeps the slot count above
      // zero.
      for (const ChartDataSeries& series : data_.series) count = std::max(count, series.points.size());
      layout_.categoryCount = count;
      double start = 0;
      double end = static_cast<double>(count) - 1;
      // Trendlines can widen the range: 4 points occupy 0 to 3, and a trend reaching 4.5 makes
      // slotCount 4.5 - 0 + 1 = 5.5, which narrows each slot so the curve fits.
      if (!xExtras_.empty()) {
        start = std::min(start, *std::min_element(xExtras_.begin(), xExtras_.end()));
        end = std::max(end, *std::max_element(xExtras_.begin(), xExtras_.end()));
      }
      layout_.categoryStart = start;
      layout_.categoryEnd = end;
      layout_.slotCount = end - start + 1;
    }
    // The bar groups have to be known before barGeometry is asked for a width, which first happens
    // in drawSeries.
    layout_.primaryBars = primaryBarSeriesIndices(0, chart_.series.size(), chart_);
    layout_.secondaryBars = secondaryBarSeriesIndices(0, chart_.series.size(), chart_);
  }

  // An axis without settings has no number format. The format cache is shared by ticks and data
  // labels for the whole drawing, which is why this method is not const.
  std::string tickText(const std::optional<ChartAxisOptions>& axis, double value) {
    return chartAxisLabelText(axis ? axis->numberFormat : std::nullopt, data_.date1904, &layout_.formatterCache, value);
  }

  void drawAxes() {
    const QRectF& plot = layout_.plot;
    // An axis without settings counts as visible. Hiding the primary value axis removes its grid
    // lines along with its labels.
    if (!chart_.valueAxis || chart_.valueAxis->visible) {
      for (double tick : layout_.primary.ticks()) {
        painter_.setPen(QPen(kRendererGridColor, 1));
        const std::string text = tickText(chart_.valueAxis, tick);
        if (layout_.horizontal) {
          const double x = plot.left() + layout_.primary.fraction(tick) * plot.width();
          painter_.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
          drawChartText(painter_, text, false, TextAlign::centre, false, QRectF(x - 28, plot.bottom() + 7, 56, 18), 9);
        } else {
          const double y = plot.bottom() - layout_.primary.fraction(tick) * plot.height();
          painter_.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
          // The label box ends 8 before the plot, so right-aligned numbers line up along the axis.
          drawChartText(painter_, text, false, TextAlign::right, false, QRectF(plot.left() - 58, y - 7, 50, 18), 9);
        }
      }
    }
    const bool categoriesShown = !chart_.categoryAxis || chart_.categoryAxis->visible;
    if (chart_.kind == ChartKind::scatter) {
      if (categoriesShown) {
        for (double tick : layout_.xScale.ticks()) {
          const double x = plot.left() + layout_.xScale.fraction(tick) * plot.width();
          drawChartText(painter_, tickText(chart_.categoryAxis, tick), false, TextAlign::centre, false,
                        QRectF(x - 28, plot.bottom() + 7, 56, 18), 9);
        }
      }
    } else if (categoriesShown && !data_.series.empty()) {
      // Category names are taken from the first series and placed by index, whatever the other
      // series hold.
      const std::vector<ChartPoint>& points = data_.series.front().points;
      const std::size_t step =
          std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(static_cast<double>(layout_.categoryCount) / 6)));
      // Shows about six labels however many categories there are: with 20 the step is ceil(20 / 6)
      // = 4, so 0, 4, 8, 12 and 16 are written.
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
    if (secondaryMargin_ > 0 && (!chart_.secondaryValueAxis || chart_.secondaryValueAxis->visible)) {
      // Secondary ticks get text but no grid lines, so lines of two different scales do not mix in
      // the plot.
      for (double tick : layout_.secondary.ticks()) {
        const double y = plot.bottom() - layout_.secondary.fraction(tick) * plot.height();
        drawChartText(painter_, tickText(chart_.secondaryValueAxis, tick), false, TextAlign::left, false,
                      QRectF(plot.right() + 7, y - 7, 48, 18), 9);
      }
    }
  }

  void drawSeries() {
    for (std::size_t i = 0; i < data_.series.size(); ++i) {
      checkCancellation();
      painter_.save();
      // Marks outside fixed axis bounds are cut at the plot's edge; the save and restore around
      // each series end this clip before labels are drawn outside the plot.
      painter_.setClipRect(layout_.plot, Qt::IntersectClip);
      const ChartKind kind = kindOf(i);
      if (kind == ChartKind::bar)
        drawBars(i);
      else
        drawRuns(i, kind);
      painter_.restore();
    }
  }

  void drawBars(std::size_t i) {
    const ChartDataSeries& series = data_.series[i];
    const auto [width, offset] = place_.barGeometry(i);
    // One less than the slot share leaves a thin gap between neighbours; the minimum of 0.2 keeps
    // very dense bars from vanishing.
    const double thickness = std::max(width - 1, 0.2);
    const QColor color = rendererColor(series.color, series.opacity);
    painter_.setPen(Qt::NoPen);
    const bool horizontal = layout_.horizontal;
    const QRectF& plot = layout_.plot;
    for (std::size_t k = 0; k < series.points.size(); ++k) {
      rendererCheckEvery256(k);
      const ChartPoint& point = series.points[k];
      if (!point.y) continue;
      // Bars run from the position of 0 to that of the value. Taking the smaller position and the
      // absolute length below keeps the rectangle valid for negative values and reversed axes.
      const double base = place_.valueAlong(0, i);
      const double end = place_.valueAlong(*point.y, i);
      const double f = place_.slotFraction(point.x);
      const double centre = horizontal ? plot.top() + f * plot.height() : plot.left() + f * plot.width();
      const double start = centre + offset - width / 2;
      QRectF bar = horizontal ? QRectF(std::min(base, end), start, std::fabs(end - base), thickness)
                              : QRectF(start, std::min(base, end), thickness, std::fabs(end - base));
      // Own colours are keyed by the index in the full point list, which is why bars are drawn
      // from unthinned points.
      const auto own = series.pointColors.find(static_cast<std::int64_t>(k));
      QColor fill = own != series.pointColors.end() ? rendererColor(own->second, series.opacity) : color;
      painter_.fillRect(bar, fill);
    }
  }

  void drawRuns(std::size_t i, ChartKind kind) {
    const ChartDataSeries& series = data_.series[i];
    // Lines and areas are thinned to about the plot's width in device pixels. Scatter points are
    // kept whole, since their x follows no order that buckets could rely on; on bitmaps
    // MarkerStamp limits their cost.
    const std::vector<ChartPoint> thinned =
        kind == ChartKind::scatter
            ? std::vector<ChartPoint>()
            : thinChartPoints(series.points, static_cast<std::int64_t>(layout_.plot.width() * layout_.pixelScale));
    const std::vector<ChartPoint>& points = kind == ChartKind::scatter ? series.points : thinned;
    const QColor color = rendererColor(series.color, series.opacity);
    // Markers are needed for scatter charts and for line series whose line is hidden, which would
    // otherwise show nothing. The plot is mapped to device space because the stamp works in device
    // pixels.
    std::optional<MarkerStamp> stamp;
    if (kind == ChartKind::scatter || (kind == ChartKind::line && series.lineHidden))
      stamp.emplace(painter_, color, 5 * layout_.pixelScale, painter_.transform().mapRect(layout_.plot));
    QPolygonF run;
    run.reserve(static_cast<int>(std::min<std::size_t>(points.size(), 1 << 20)));
    // Ends the current run. An empty run is ignored by flushSeriesSegment, so consecutive gaps do
    // no harm.
    const auto flush = [&] {
      flushSeriesSegment(run, i, kind, color, series.opacity, stamp ? &*stamp : nullptr);
      run.clear();
    };
    for (std::size_t k = 0; k < points.size(); ++k) {
      rendererCheckEvery256(k);
      const ChartPoint& point = points[k];
      // A missing value breaks the line instead of being bridged: values 1, 2, gap, 4 give a run
      // of two points and a run of one.
      if (!point.y) {
        flush();
        continue;
      }
      run.push_back(place_.point(point.x, *point.y, i));
    }
    // The last run has no gap behind it and would be lost without this call.
    flush();
  }

  void flushSeriesSegment(const QPolygonF& run, std::size_t i, ChartKind kind, const QColor& color, double opacity,
                          MarkerStamp* stamp) {
    if (run.isEmpty()) return;
    if (kind == ChartKind::area) {
      // The outline is closed along the value 0: down from the last point, back under the first.
      // Negative values therefore fill towards the same line from below.
      const double zero = place_.valueY(0, i);
      QPolygonF shape = run;
      shape.push_back(QPointF(run.back().x(), zero));
      shape.push_back(QPointF(run.front().x(), zero));
      QColor fill = color;
      // Areas take 0.35 of the series' opacity so that overlapping ones show through; an opacity
      // of 0.5 gives 0.175.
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
      // A run 300 chart points wide at scale 2 spans 600 pixels, so more than 600 points count as
      // dense. Those are stroked without antialiasing and never smoothed.
      const bool dense = static_cast<double>(run.size()) > spanPixels;
      painter_.setRenderHint(QPainter::Antialiasing, !dense);
      // Two points have no bend to smooth, so they take the straight path below.
      if (data_.series[i].smooth && !dense && run.size() >= 3) {
        painter_.drawPath(rendererSmoothCurve(run));
      } else {
        constexpr qsizetype kPiece = 24;
        // Each piece starts at the point where the previous one ended, so no segment is missing:
        // 30 points are drawn as 0 to 24 and 24 to 29. The test for start == 0 lets a run of a
        // single point through.
        for (qsizetype start = 0; start + 1 < run.size() || start == 0; start += kPiece) {
          const qsizetype count = std::min<qsizetype>(kPiece + 1, run.size() - start);
          painter_.drawPolyline(run.constData() + start, static_cast<int>(count));
          if (start + count >= run.size()) break;
        }
      }
      // Switched back on, since the steps that follow rely on the setting made in paint().
      painter_.setRenderHint(QPainter::Antialiasing, true);
    }
    if (stamp) {
      // The transform is saved before it is reset: points are mapped to pixels by hand, and the
      // stamp is then placed unscaled so its disc stays as rendered.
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

  void drawAnalytics() {
    const bool scatter = chart_.kind == ChartKind::scatter;
    const QRectF& plot = layout_.plot;
    for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
      checkCancellation();
      const ChartDataSeries& series = data_.series[i];
      const QColor color = rendererColor(series.color, series.opacity);
      const bool bars = kindOf(i) == ChartKind::bar;
      // Error bars and trendlines of a bar series are shifted to the centre of its own bar, not
      // the centre of the category slot.
      const double offset = bars ? place_.barGeometry(i).second : 0;
      painter_.save();
      painter_.setClipRect(plot, Qt::IntersectClip);
      painter_.setBrush(Qt::NoBrush);
      if (chart_.series[i].errorBars) {
        painter_.setPen(QPen(color, 1));
        // At most about two error bars per chart point of width: 5,000 points on a plot 500 wide
        // give a step of 5.
        const std::size_t step = std::max<std::size_t>(
            1, static_cast<std::size_t>(std::ceil(static_cast<double>(series.points.size()) / std::max(2 * plot.width(), 1.0))));
        for (const ChartErrorBars& errorBars : *chart_.series[i].errorBars) {
          const bool xBars = scatter && errorBars.axis == "x";
          QPainterPath path;
          for (std::size_t k = 0; k < series.points.size(); k += step) {
            // Divided by the step, so the check comes after 256 drawn bars; testing k itself could
            // miss the multiples of 256 for long stretches.
            rendererCheckEvery256(k / step);
            const ChartPoint& point = series.points[k];
            if (!point.y) continue;
            const auto extent = errorBarExtent(errorBars, xBars ? point.x : *point.y);
            if (!extent) continue;
            const QPointF at = place_.shiftedAcross(place_.point(point.x, *point.y, i), offset);
            // Whiskers lie flat for X error bars and for horizontal bar charts. The two differ in
            // scale: the first uses the X scale, the second the value axis.
            if (xBars || layout_.horizontal) {
              const auto along = [&](double v) {
                return xBars ? plot.left() + layout_.xScale.fraction(v) * plot.width() : place_.valueAlong(v, i);
              };
              const double low = along(extent->first);
              const double high = along(extent->second);
              path.moveTo(low, at.y());
              path.lineTo(high, at.y());
              // Caps reach 3 to either side of the whisker, across its direction.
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
        // Qt counts dash lengths in pen widths; dividing by 1.5 gives dashes of 5 and gaps of 3 in
        // chart points.
        pen.setDashPattern({5 / 1.5, 3 / 1.5});
        painter_.setPen(pen);
        QPainterPath curve;
        bool open = false;
        for (const ChartPoint& point : fit->second.points) {
          // A missing or non-finite value lifts the pen, and the next good point starts a new
          // piece of the curve.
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

  void drawTrendTexts(double W, double H) {
    const QRectF& plot = layout_.plot;
    // Counts the lines actually written, so a series without text leaves no empty row.
    int drawn = 0;
    for (const auto& [index, fit] : layout_.trendFits) {
      // Fits are stored only for series that have a trendline, so the optional can be read
      // directly.
      const ChartTrendline& trendline = *chart_.series[index].trendline;
      std::vector<std::string> parts;
      if (trendline.equation) parts.push_back(fit.equation);
      // Written only when it is both requested and available. A series named Sales showing both
      // gives \"Sales: \", its equation, then \"; R² = 0.98\".
      if (trendline.rSquared && fit.rSquared) parts.push_back("R\u00B2 = " + number_text::general(*fit.rSquared, 6));
      if (parts.empty()) continue;
      std::string text = data_.series[index].name + ": " + parts[0];
      for (std::size_t p = 1; p < parts.size(); ++p) text += "; " + parts[p];
      drawChartText(painter_, text, false, TextAlign::left, true,
                    QRectF(plot.left() + 5, plot.top() + 4 + 15 * drawn, plot.width() - 10, 15), 8);
      ++drawn;
    }
    // The first problem alone is shown, in the single line at the foot of the chart.
    if (!layout_.trendProblems.empty())
      drawChartText(painter_, layout_.trendProblems.front(), false, TextAlign::left, false,
                    QRectF(18, H - 19, W - 36, 16), 8);
  }

  void drawDataLabels() {
    const QRectF& plot = layout_.plot;
    // One unit of slack keeps labels of points that lie exactly on the plot's edge, where rounding
    // could put them just outside.
    const QRectF inside = plot.adjusted(-1, -1, 1, 1);
    for (std::size_t i = 0; i < data_.series.size() && i < chart_.series.size(); ++i) {
      const ChartDataSeries& series = data_.series[i];
      const ChartKind kind = kindOf(i);
      // Settings of the series take precedence over those of the chart; with neither, the series
      // has no labels.
      const ChartDataLabels* labels = chart_.series[i].dataLabels ? &*chart_.series[i].dataLabels
                                      : chart_.dataLabels         ? &*chart_.dataLabels
                                                                  : nullptr;
      if (!labels) continue;
      std::string position = labels->position.value_or(kind == ChartKind::area  ? "ctr"
                                                       : kind == ChartKind::bar ? "outEnd"
                                                                                : "r");
      // Limits a series to about 100 labels: 250 points give a step of 3.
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
        // A point cut off by the axis bounds gets no label, as its text would stand beside no
        // visible mark.
        if (!inside.contains(at)) continue;
        QPointF centre;
        if (kind == ChartKind::bar) {
          const bool horizontal = layout_.horizontal;
          const double base = place_.valueAlong(0, i);
          const double end = horizontal ? at.x() : at.y();
          // Distance from the bar's end to the label's centre: half the 90 by 16 box plus a
          // little, so 45 + 3 across or 8 + 1 upright.
          const double d = horizontal ? 48 : 9;
          // Along the value axis, towards the end: up is negative y.
          const double direction = horizontal ? (*point.y >= 0 ? 1 : -1) : (*point.y > 0 ? -1 : 1);
          // For an upright positive bar from base 300 to end 100, direction is -1: \"ctr\" gives
          // 200, \"inEnd\" 109, \"inBase\" 291 and any other position 91, just above the bar.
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
        // Starts above the point, which is also where positions not named below stay. The others
        // move the box below, centre it on the point, or set it 3 away at the right or left.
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

  void drawPie() {
    if (data_.series.empty()) return;
    const ChartDataSeries& series = data_.series.front();
    const QRectF& plot = layout_.plot;
    double largest = 0;
    bool any = false;
    for (const ChartPoint& point : series.points) {
      if (!point.y) continue;
      any = true;
      // Slices are sized by magnitude, so a negative value takes as much room as its positive
      // counterpart.
      largest = std::max(largest, std::fabs(*point.y));
    }
    // Stops before the divisions below would divide by zero, and also when the first series holds
    // no numbers although another one does.
    if (!any || largest == 0) {
      drawChartText(painter_, "All pie values are zero", false, TextAlign::centre, false, plot, 12);
      return;
    }
    // Dividing by the largest before adding keeps the sum finite even for huge values. For 1, -3
    // and 4 the total is 0.25 + 0.75 + 1 = 2, and the sweeps are 45, 135 and 180 degrees.
    double total = 0;
    for (const ChartPoint& point : series.points)
      if (point.y) total += std::fabs(*point.y) / largest;
    const QPointF centre = plot.center();
    const double radius = std::min(plot.width(), plot.height()) / 2;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    std::vector<std::pair<double, double>> slices;  // start and sweep in degrees, clockwise from the top
    // Angle 0 points right, so -90 starts the first slice at the top.
    double start = -90;
    painter_.setPen(Qt::NoPen);
    for (std::size_t k = 0; k < series.points.size(); ++k) {
      rendererCheckEvery256(k);
      const ChartPoint& point = series.points[k];
      const double sweep = point.y ? (std::fabs(*point.y) / largest) / total * 360 : 0;
      // A point without a value is stored with sweep 0, so slices[k] still belongs to points[k]
      // when the labels are placed.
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
    // Fraction of the radius at which the label's centre sits; 0.8 holds for outside positions
    // too, so labels stay over the pie.
    const double distance = (position == "ctr" || position == "inEnd") ? 0.58 : 0.8;
    for (std::size_t k = 0; k < series.points.size(); k += step) {
      const ChartPoint& point = series.points[k];
      if (!point.y) continue;
      const double share = (std::fabs(*point.y) / largest) / total;
      std::optional<std::string> text = chartDataLabelText(*point.y, point.label, 0, share, true, chart_, series,
                                                           data_.date1904, &layout_.formatterCache);
      if (!text) continue;
      // Half the sweep past the start, in radians. On a page where y grows downwards, cosine and
      // sine run clockwise, matching the slices.
      const double middle = (slices[k].first + slices[k].second / 2) * M_PI / 180;
      const QPointF at(centre.x() + std::cos(middle) * radius * distance,
                       centre.y() + std::sin(middle) * radius * distance);
      drawChartText(painter_, *text, false, TextAlign::centre, false, QRectF(at.x() - 46, at.y() - 8, 92, 16), 9);
    }
  }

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

}  // namespace

// Builds a fresh painter object for each drawing. pixelScale should match the scale already set on
// the painter, or thinning and marker sizes will not suit the device.
std::string paintChartPreview(QPainter& painter, const WorkbookChart& chart, const ChartPreviewData& data,
                              double pixelScale) {
  ChartPainter renderer(painter, chart, data, pixelScale);
  return renderer.paint();
}

Outcome<ChartPreviewPicture> renderChartPreview(const WorkbookChart& chart, const ChartPreviewData& data, QSize pixels) {
  checkCancellation();
  ChartPreviewPicture picture;
  // Unsupported data is not an error: the result carries the message and no image, and callers
  // have to check for that.
  if (data.unsupported) {
    picture.message = data.unsupported;
    return picture;
  }
  const int width = std::clamp(pixels.width(), 1, kMaxChartPreviewWidth);
  const int height = std::clamp(pixels.height(), 1, kMaxChartPreviewHeight);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return FileError(kChartPreviewAllocation);
  // 72 dots to the inch: a point of the chart is a pixel before scaling.
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  image.fill(Qt::white);
  // The smaller ratio fits the whole chart and keeps its aspect: 600 by 400 into 1200 by 1000
  // gives 2, and the lowest 200 rows stay white. The minimum of 1.0 avoids dividing by zero.
  const double scale = std::min(width / std::max(chart.anchor.width, 1.0), height / std::max(chart.anchor.height, 1.0));
  {
    // The inner block ends the painter before the image is moved out; a QPainter must not be
    // active on an image that is handed on.
    QPainter painter(&image);
    painter.scale(scale, scale);
    picture.summary = paintChartPreview(painter, chart, data, scale);
  }
  picture.image = std::move(image);
  return picture;
}

namespace {

// A sentence on white at the preview's size, so the grid shows it where the chart would be.
ChartPreviewPicture chartSentencePicture(const std::string& sentence, int pixelWidth, int pixelHeight) {
  // The message is set first, so even when the image cannot be allocated the caller receives the
  // sentence.
  ChartPreviewPicture picture;
  picture.message = sentence;
  QImage written(std::clamp(pixelWidth, 1, kMaxChartPreviewWidth), std::clamp(pixelHeight, 1, kMaxChartPreviewHeight),
                 QImage::Format_ARGB32_Premultiplied);
  if (written.isNull()) return picture;
  written.fill(Qt::white);
  {
    QPainter painter(&written);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(written.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     QString::fromStdString(sentence));
  }
  picture.image = std::move(written);
  return picture;
}

}  // namespace

// Reads the chart's data now and returns a function that paints it later at any size. That
// function owns copies of the chart and data, so it does not touch the sheet, the workbook or the
// engine and may outlive them.
std::function<ChartPreviewPicture(int pixelWidth, int pixelHeight)> sheetChartRender(const WorkbookChart& chart,
                                                                                     const Sheet& sheet,
                                                                                     const Workbook& book,
                                                                                     FormulaEngine& engine) {
  // Data that cannot be read, and any failure while reading it, is the chart's sentence: the
  // grid never waits for a picture that will not come.
  std::optional<ChartPreviewData> data;
  // The general sentence, kept when an exception is caught or an error comes without a text of its
  // own.
  std::string failure = kChartPreviewFailed;
  try {
    Outcome<ChartPreviewData> read = chartPreviewSeries(chart, sheet, book, engine);
    if (read) data = std::move(*read);
    else if (!read.error().message.empty()) failure = read.error().message;
  } catch (const UserCancelledError&) {
    // Cancellation is passed on ahead of the general handler, so an interrupted read does not end
    // up as a failure picture.
    throw;
  } catch (const std::exception&) {
  }
  if (!data)
    return [failure](int pixelWidth, int pixelHeight) { return chartSentencePicture(failure, pixelWidth, pixelHeight); };
  // The data is moved into the function once, and repeated calls at different sizes reuse it
  // without reading cells again.
  return [chart, data = std::move(*data)](int pixelWidth, int pixelHeight) -> ChartPreviewPicture {
    Outcome<ChartPreviewPicture> picture = renderChartPreview(chart, data, QSize(pixelWidth, pixelHeight));
    if (!picture)
      return chartSentencePicture(picture.error().message.empty() ? std::string(kChartPreviewFailed)
                                                                  : picture.error().message,
                                  pixelWidth, pixelHeight);
    // A finished picture goes out as it is. One with a message but no image, as for unsupported
    // data, falls through and has its message drawn.
    if (!picture->image.isNull() || !picture->message) return std::move(*picture);
    return chartSentencePicture(*picture->message, pixelWidth, pixelHeight);
  };
}

}  // namespace tarnell::charts
