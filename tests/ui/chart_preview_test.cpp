// The chart renderer drawn into bitmaps and sampled pixel by pixel: where bars end, where a
// series' colour lands, what a gap or a reversed axis leaves, the pie's slices and the texts
// shown instead of marks. No stored pictures: every expectation is a position worked out from
// the chart's layout.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/OperationCancellation.h"
#include "charts/ChartColors.h"
#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "calculation/FormulaEngine.h"
#include "package-reader/ExcelImport.h"
#include "../support/corpus_folder.h"

namespace tarnell::charts {
namespace {

WorkbookChart renderedChart(ChartKind kind) {
  WorkbookChart chart;
  chart.id = "c1";
  chart.title = "Sales";
  chart.kind = kind;
  chart.anchor.width = 400;
  chart.anchor.height = 300;
  return chart;
}

ChartDataSeries renderedSeries(std::string name, std::vector<std::optional<double>> ys, std::string color) {
  ChartDataSeries series;
  series.name = std::move(name);
  series.color = std::move(color);
  for (std::size_t i = 0; i < ys.size(); ++i)
    series.points.push_back(ChartPoint{static_cast<double>(i), ys[i], "C" + std::to_string(i + 1)});
  return series;
}

QImage renderedImage(const WorkbookChart& chart, const ChartPreviewData& data, QSize size = QSize(400, 300)) {
  Outcome<ChartPreviewPicture> picture = renderChartPreview(chart, data, size);
  EXPECT_TRUE(picture);
  if (!picture) return {};
  EXPECT_EQ(picture->image.format(), QImage::Format_ARGB32_Premultiplied);
  if (const char* dump = std::getenv("CHART_TEST_DUMP")) {
    static int counter = 0;
    picture->image.save(QString::fromUtf8(dump) + QString::number(counter++) + ".png");
  }
  return picture->image;
}

bool renderedNear(QRgb pixel, const char* hex, int tolerance = 40) {
  const QColor want(hex);
  return std::abs(qRed(pixel) - want.red()) <= tolerance && std::abs(qGreen(pixel) - want.green()) <= tolerance &&
         std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

// Whether the colour is at (x, y) or one of its eight neighbours.
bool renderedNearAround(const QImage& image, int x, int y, const char* hex) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (renderedNear(image.pixel(x + dx, y + dy), hex, 12)) return true;
  return false;
}

// The topmost row of column x, between y0 and y1, whose pixel has the colour.
std::optional<int> renderedTopOf(const QImage& image, int x, int y0, int y1, const char* hex) {
  for (int y = y0; y <= y1; ++y)
    if (renderedNear(image.pixel(x, y), hex, 12)) return y;
  return std::nullopt;
}

bool renderedColumnHas(const QImage& image, int x, int y0, int y1, const char* hex) {
  return renderedTopOf(image, x, y0, y1, hex).has_value();
}

int renderedDarkPixels(const QImage& image, QRect area) {
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++dark;
  return dark;
}

// A 400 × 300 chart without legend or axis titles has its plot at (60, 44), 318 × 212.
constexpr int kPlotLeft = 60, kPlotTop = 44, kPlotBottom = 256;
constexpr double kPlotWidth = 318;

int renderedSlotCentre(int index, int slots) {
  return static_cast<int>(std::lround(kPlotLeft + (index + 0.5) / slots * kPlotWidth));
}

// A bar chart whose value axis is fixed at 0…100, and one series of 100, 50 and 25.
WorkbookChart renderedFixedBars() {
  WorkbookChart chart = renderedChart(ChartKind::bar);
  ChartAxisOptions fixed;
  fixed.minimum = 0;
  fixed.maximum = 100;
  chart.valueAxis = fixed;
  return chart;
}

ChartPreviewData renderedThreeBars() {
  ChartPreviewData data;
  data.series.push_back(renderedSeries("North", {100, 50, 25}, "#176B57"));
  return data;
}

TEST(ChartPreviewRendererTest, BarsReachTheirValuesAndFollowAReversedAxis) {
  WorkbookChart chart = renderedFixedBars();
  const ChartPreviewData data = renderedThreeBars();
  const QImage image = renderedImage(chart, data);
  ASSERT_FALSE(image.isNull());
  const std::optional<int> tallest = renderedTopOf(image, renderedSlotCentre(0, 3), kPlotTop - 5, kPlotBottom, "#176B57");
  ASSERT_TRUE(tallest);
  EXPECT_LE(std::abs(*tallest - kPlotTop), 2) << "the largest bar reaches the top of the plot";
  const std::optional<int> half = renderedTopOf(image, renderedSlotCentre(1, 3), kPlotTop, kPlotBottom, "#176B57");
  ASSERT_TRUE(half);
  EXPECT_LE(std::abs(*half - (kPlotBottom + kPlotTop) / 2), 2);
  EXPECT_TRUE(renderedNear(image.pixel(5, 5), "#FFFFFF", 2)) << "white background";

  chart.categoryAxis = ChartAxisOptions{};
  chart.categoryAxis->reversed = true;
  const QImage reversed = renderedImage(chart, data);
  const std::optional<int> mirrored =
      renderedTopOf(reversed, renderedSlotCentre(2, 3), kPlotTop - 5, kPlotBottom, "#176B57");
  ASSERT_TRUE(mirrored);
  EXPECT_LE(std::abs(*mirrored - kPlotTop), 2) << "the first category is drawn last";

  // A negative bar hangs below the zero line of an automatic axis.
  chart.valueAxis.reset();
  chart.categoryAxis.reset();
  ChartPreviewData negative;
  negative.series.push_back(renderedSeries("Loss", {-50, 100}, "#3D73B9"));
  const QImage below = renderedImage(chart, negative);
  const std::optional<int> top = renderedTopOf(below, renderedSlotCentre(0, 2), kPlotTop, kPlotBottom, "#3D73B9");
  ASSERT_TRUE(top);
  // Scale −50…100 padded by 7.5 on each side; zero sits at (57.5 / 165) of the plot from the bottom.
  EXPECT_LE(std::abs(*top - static_cast<int>(kPlotBottom - 57.5 / 165 * 212)), 2);
}

TEST(ChartPreviewRendererTest, HorizontalBarsAndABottomLegendOfSevenSeries) {
  WorkbookChart chart = renderedFixedBars();
  chart.horizontalBars = true;
  const ChartPreviewData data = renderedThreeBars();
  const QImage sideways = renderedImage(chart, data);
  // Categories run down the plot; the first bar ends at the plot's right edge.
  const int y = static_cast<int>(std::lround(kPlotTop + 0.5 / 3 * 212));
  int right = 0;
  for (int x = kPlotLeft; x < 400; ++x)
    if (renderedNear(sideways.pixel(x, y), "#176B57", 12)) right = x;
  EXPECT_LE(std::abs(right - static_cast<int>(kPlotLeft + kPlotWidth)), 2);

  // Seven series with a bottom legend: a band of 50 points, the plot 162 high, rows of three
  // entries from y 246, the third row beyond the band.
  WorkbookChart legend = renderedChart(ChartKind::line);
  legend.legend = true;
  ChartPreviewData seven;
  for (int i = 0; i < 7; ++i) seven.series.push_back(renderedSeries("S" + std::to_string(i), {1.0 + i, 2.0 + i}, kDefaultSeriesPalette[i % 6]));
  const QImage legendImage = renderedImage(legend, seven);
  EXPECT_TRUE(renderedNear(legendImage.pixel(65, 246 + 8), kDefaultSeriesPalette[0], 8));
  EXPECT_TRUE(renderedNear(legendImage.pixel(65 + 106, 246 + 8), kDefaultSeriesPalette[1], 8));
  EXPECT_TRUE(renderedNear(legendImage.pixel(65, 266 + 8), kDefaultSeriesPalette[3], 8));
  EXPECT_TRUE(renderedNear(legendImage.pixel(65, 286 + 8), kDefaultSeriesPalette[0], 8));
  EXPECT_FALSE(renderedNear(legendImage.pixel(65, 206 + 8), kDefaultSeriesPalette[0], 8)) << "below the plot's end";
}

TEST(ChartPreviewRendererTest, ColumnsWithALineOnTheSecondaryAxisTitlesAndLabels) {
  WorkbookChart chart = renderedChart(ChartKind::bar);
  chart.legend = true;
  chart.legendPosition = "r";
  ChartSeries columns;
  columns.name = "Units";
  ChartDataLabels values;
  values.value = true;
  columns.dataLabels = values;
  ChartSeries line;
  line.name = "Share";
  line.plotKind = ChartKind::line;
  line.secondaryAxis = true;
  chart.series = {columns, line};
  chart.valueAxis = ChartAxisOptions{};
  chart.valueAxis->title = "Units sold";
  chart.secondaryValueAxis = ChartAxisOptions{};
  chart.secondaryValueAxis->title = "Share";
  ChartPreviewData data;
  data.series.push_back(renderedSeries("Units", {120, 80, 100}, "#176B57"));
  data.series.push_back(renderedSeries("Share", {0.2, 0.5, 0.3}, "#C27D24"));
  const QImage image = renderedImage(chart, data);
  // A right legend of 100 points, a secondary margin of 78 and a left title of 18: the plot runs
  // from x 78 and is 400 − 82 − 18 − 100 − 78 = 122 wide.
  const double left = 78, width = 122;
  const auto slot = [&](int i) { return static_cast<int>(std::lround(left + (i + 0.5) / 3 * width)); };
  EXPECT_TRUE(renderedColumnHas(image, slot(0), kPlotTop, kPlotBottom, "#176B57")) << "the first column";
  // The line's highest point (0.5 of 0.2…0.5) sits near the top of the plot over the second slot.
  const std::optional<int> peak = renderedTopOf(image, slot(1), kPlotTop - 5, kPlotBottom, "#C27D24");
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, kPlotTop + 20);
  EXPECT_GT(renderedDarkPixels(image, QRect(static_cast<int>(left + width) + 7, kPlotTop, 40, 150)), 30)
      << "secondary tick labels";
  EXPECT_GT(renderedDarkPixels(image, QRect(3, 100, 18, 100)), 10) << "the rotated value axis title";
  // The value label of the first column sits 9 points above its end.
  const std::optional<int> top = renderedTopOf(image, slot(0), kPlotTop - 5, kPlotBottom, "#176B57");
  ASSERT_TRUE(top);
  EXPECT_GT(renderedDarkPixels(image, QRect(slot(0) - 10, *top - 16, 20, 12)), 5) << "the label 120";
}

TEST(ChartPreviewRendererTest, LinesPlaceTheirColourAndBreakAtGaps) {
  WorkbookChart chart = renderedChart(ChartKind::line);
  ChartPreviewData data;
  data.series.push_back(renderedSeries("North", {10, 20, 30}, "#C27D24"));
  const QImage image = renderedImage(chart, data);
  // Values 10…30: unit 30, range 1/3…1 padded to 0.3…1.0333; 20 sits half way up.
  const int middleY = (kPlotBottom + kPlotTop) / 2;
  EXPECT_TRUE(renderedNearAround(image, renderedSlotCentre(1, 3), middleY, "#C27D24")) << "the middle point of the line";

  ChartPreviewData gapped;
  gapped.series.push_back(renderedSeries("North", {10, std::nullopt, 30}, "#C27D24"));
  const QImage broken = renderedImage(chart, gapped);
  EXPECT_FALSE(renderedColumnHas(broken, renderedSlotCentre(1, 3), kPlotTop, kPlotBottom, "#C27D24"))
      << "a gap leaves the background";
  EXPECT_TRUE(renderedColumnHas(image, renderedSlotCentre(1, 3), kPlotTop, kPlotBottom, "#C27D24"));
}

// A line series whose file draws no line shows its markers at the points and nothing between
// them.
TEST(ChartPreviewRendererTest, ALineWithoutFillShowsOnlyItsMarkers) {
  WorkbookChart chart = renderedChart(ChartKind::line);
  ChartPreviewData data;
  data.series.push_back(renderedSeries("North", {10, 20, 30}, "#C27D24"));
  data.series[0].lineHidden = true;
  const QImage image = renderedImage(chart, data);
  const int middleY = (kPlotBottom + kPlotTop) / 2;
  EXPECT_TRUE(renderedNearAround(image, renderedSlotCentre(1, 3), middleY, "#C27D24")) << "the middle point's marker";
  const int between = (renderedSlotCentre(0, 3) + renderedSlotCentre(1, 3)) / 2;
  EXPECT_FALSE(renderedColumnHas(image, between, kPlotTop, kPlotBottom, "#C27D24")) << "no line between the points";
}

// Five charts of real files drawn as the grid draws them: the title, kind and series (names
// and point counts) the picture says are the file's, and every series' colour from the file is
// in the picture.
TEST(ChartPreviewRendererTest, ChartsOfRealFilesShowTheirTitleSeriesAndColours) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  struct Case {
    const char* file;
    const char* part;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {"WithTwoCharts.xlsx", "xl/charts/chart1.xml", "Chart. Line chart. 1st Column: 6 points. 2nd Column: 6 points."},
      {"WithTwoCharts.xlsx", "xl/charts/chart2.xml", "Chart. Area chart. Squares: 6 points. Base Numbers: 6 points."},
      {"60509.xlsx", "xl/charts/chart1.xml", "Chart. Bar chart. Demo: 8 points."},
      {"SimpleScatterChart.xlsx", "xl/charts/chart1.xml", "Chart. Scatter chart. Y: 2 points."},
      // Its author deleted the title.
      {"chartTitle_noTitle.xlsx", "xl/charts/chart1.xml", "Scatter chart. Series 1: 4 points."},
  };
  for (const Case& c : cases) {
    ImportOutcome opened = importExcelWorkbook((corpus / c.file).string());
    ASSERT_TRUE(opened) << c.file;
    const Workbook& book = *opened;
    FormulaEngine engine([&book] { return book; });
    engine.calculateNow();
    bool found = false;
    for (const Sheet& sheet : book.sheets) {
      if (!sheet.charts) continue;
      for (const PreservedRecord& record : *sheet.charts) {
        Outcome<WorkbookChart> chart = chartFromRecord(record);
        if (!chart || !chart->origin || chart->origin->partPath != std::string(c.part)) continue;
        found = true;
        Outcome<ChartPreviewData> data = chartPreviewSeries(*chart, sheet, book, engine);
        ASSERT_TRUE(data) << c.file << ": " << data.error().message;
        chart->anchor.width = 480;
        chart->anchor.height = 320;
        Outcome<ChartPreviewPicture> picture = renderChartPreview(*chart, *data, QSize(480, 320));
        ASSERT_TRUE(picture) << c.file;
        EXPECT_EQ(picture->summary, c.summary) << c.file << " " << c.part;
        for (const ChartSeries& series : chart->series) {
          const char* hex = series.color ? series.color->c_str() : "#000000";
          bool shown = false;
          for (int y = 0; y < picture->image.height() && !shown; ++y)
            for (int x = 0; x < picture->image.width() && !shown; ++x)
              shown = renderedNear(picture->image.pixel(x, y), hex, 6);
          EXPECT_TRUE(shown) << c.file << " " << c.part << ": " << series.name << " in " << hex;
        }
      }
    }
    EXPECT_TRUE(found) << c.file << " " << c.part;
  }
}

TEST(ChartPreviewRendererTest, PieSlicesAndTextsInsteadOfMarks) {
  WorkbookChart chart = renderedChart(ChartKind::pie);
  ChartPreviewData data;
  data.series.push_back(renderedSeries("Share", {1, -1, 2}, "#176B57"));
  const QImage image = renderedImage(chart, data);
  // The pie fills a circle centred on the plot; slices run clockwise from the top:
  // 90° top right, 90° bottom right, 180° on the left.
  const double cx = kPlotLeft + kPlotWidth / 2, cy = (kPlotTop + kPlotBottom) / 2.0, r = 106;
  const auto at = [&](double degrees) {
    const double a = degrees * M_PI / 180;
    return image.pixel(static_cast<int>(cx + std::cos(a) * r / 2), static_cast<int>(cy + std::sin(a) * r / 2));
  };
  EXPECT_TRUE(renderedNear(at(-45), "#176B57", 8));
  EXPECT_TRUE(renderedNear(at(45), "#3D73B9", 8));
  EXPECT_TRUE(renderedNear(at(180), "#C27D24", 8));

  ChartPreviewData zeros;
  zeros.series.push_back(renderedSeries("Share", {0, 0}, "#176B57"));
  const QImage empty = renderedImage(chart, zeros);
  EXPECT_FALSE(renderedNear(empty.pixel(static_cast<int>(cx), static_cast<int>(cy - r / 2)), "#176B57", 8));
  EXPECT_GT(renderedDarkPixels(empty, QRect(static_cast<int>(cx) - 60, static_cast<int>(cy) - 8, 120, 16)), 20)
      << "All pie values are zero";

  ChartPreviewData blanks;
  blanks.series.push_back(renderedSeries("Share", {std::nullopt, std::nullopt}, "#176B57"));
  Outcome<ChartPreviewPicture> nothing = renderChartPreview(renderedChart(ChartKind::bar), blanks, QSize(400, 300));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->summary, "Sales. No numeric data.");
  EXPECT_GT(renderedDarkPixels(nothing->image, QRect(140, 140, 120, 20)), 20) << "No numeric data to plot";
}

TEST(ChartPreviewRendererTest, SizesSummariesAndKeptCharts) {
  WorkbookChart chart = renderedChart(ChartKind::line);
  ChartPreviewData data;
  std::vector<std::optional<double>> months;
  for (int i = 0; i < 12; ++i) months.push_back(i);
  data.series.push_back(renderedSeries("North", months, "#176B57"));
  data.series.push_back(renderedSeries("South", months, "#3D73B9"));
  Outcome<ChartPreviewPicture> big = renderChartPreview(chart, data, QSize(4000, 3000));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->image.size(), QSize(1600, 1200));
  EXPECT_EQ(big->summary, "Sales. Line chart. North: 12 points. South: 12 points.");

  ChartPreviewData kept;
  kept.unsupported = "This chart is kept as read.";
  Outcome<ChartPreviewPicture> message = renderChartPreview(chart, kept, QSize(400, 300));
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->image.isNull());
  EXPECT_EQ(message->message, "This chart is kept as read.");
}

TEST(ChartPreviewRendererTest, AStoppedRenderEndsWithoutAPicture) {
  WorkbookChart chart = renderedChart(ChartKind::line);
  ChartPreviewData data;
  std::vector<std::optional<double>> many(100'000, 1.0);
  data.series.push_back(renderedSeries("Dense", many, "#176B57"));
  auto token = std::make_shared<OperationCancellation>();
  token->stop();
  CancellationScope scope(token);
  EXPECT_THROW((void)renderChartPreview(chart, data, QSize(800, 600)), UserCancelledError);
  EXPECT_THROW((void)fitChartTrendline(data.series[0].points, ChartTrendline{}, false), UserCancelledError);
}

TEST(ChartPreviewRendererTest, TrendlinesErrorBarsAndProblems) {
  WorkbookChart chart = renderedChart(ChartKind::scatter);
  ChartSeries source;
  source.name = "North";
  source.trendline = ChartTrendline{};
  chart.series.push_back(source);
  ChartPreviewData data;
  ChartDataSeries plotted = renderedSeries("North", {}, "#9F507D");
  for (int i = 1; i <= 4; ++i) plotted.points.push_back(ChartPoint{static_cast<double>(i), 2.0 * i + 1, ""});
  data.series.push_back(plotted);
  const QImage fitted = renderedImage(chart, data);
  int dashed = 0;
  for (int x = kPlotLeft; x < kPlotLeft + 318; ++x)
    dashed += renderedColumnHas(fitted, x, kPlotTop, kPlotBottom, "#9F507D") ? 1 : 0;
  EXPECT_GT(dashed, 120) << "markers and the dashed curve across the plot";
  chart.series[0].trendline.reset();
  const QImage markers = renderedImage(chart, data);
  int markerColumns = 0;
  for (int x = kPlotLeft; x < kPlotLeft + 318; ++x)
    markerColumns += renderedColumnHas(markers, x, kPlotTop, kPlotBottom, "#9F507D") ? 1 : 0;
  EXPECT_LT(markerColumns, 40) << "four markers alone";
  chart.series[0].trendline = ChartTrendline{};

  // A trendline over one X cannot be fitted: the sentence shows at the bottom, the marks stay.
  ChartDataSeries flat = renderedSeries("North", {}, "#9F507D");
  for (int i = 0; i < 3; ++i) flat.points.push_back(ChartPoint{5, static_cast<double>(i), ""});
  ChartPreviewData problem;
  problem.series.push_back(flat);
  const QImage withProblem = renderedImage(chart, problem);
  EXPECT_GT(renderedDarkPixels(withProblem, QRect(18, 300 - 19, 200, 16)), 20);

  chart.series[0].trendline.reset();
  chart.series[0].errorBars = std::vector<ChartErrorBars>{ChartErrorBars{}};
  chart.series[0].errorBars->front().value = 100;
  const QImage bars = renderedImage(chart, data);
  // Y error bars of ±100 stretch the value axis far beyond the data: the bar at X = 2 runs
  // almost the plot's height. The X scale is 0.85…4.15.
  const int x = static_cast<int>(std::lround(kPlotLeft + (2 - 0.85) / 3.3 * kPlotWidth));
  int coloured = 0;
  for (int y = kPlotTop; y <= kPlotBottom; ++y) {
    bool hit = false;
    for (int dx = -1; dx <= 1; ++dx) hit = hit || renderedNear(bars.pixel(x + dx, y), "#9F507D", 60);
    coloured += hit ? 1 : 0;
  }
  EXPECT_GT(coloured, 170);
}

}  // namespace
}  // namespace tarnell::charts
