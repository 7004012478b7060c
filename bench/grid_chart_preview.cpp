// Chart previews: a line chart of one 100,000-point series (thinned to the plot) and a scatter
// chart of 100,000 points, each rendered at 1,600 × 1,200 pixels, and a linear trendline fitted
// over 100,000 points. Targets: under 50 ms per preview, under 10 ms per fit. Runs offscreen.
#include <benchmark/benchmark.h>

#include "support/window_bench.h"

#include <QApplication>
#include <QSize>

#include <cmath>
#include <string>

#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "platform/qt/FontRegistration.h"

namespace tarnell::charts {
namespace {

constexpr int kChartBenchPoints = 100'000;

// Line points have rising x values 0, 1, 2 and labels counted from 1. Scatter points swing about
// 1,000 to either side while drifting right by 0.01 per point, so their x values are not sorted,
// and their labels are empty.
ChartPreviewData benchPreviewData(bool scatter) {
  ChartDataSeries series;
  series.name = "Signal";
  series.color = "#176B57";
  series.points.reserve(kChartBenchPoints);
  for (int i = 0; i < kChartBenchPoints; ++i) {
    const double x = scatter ? std::sin(i * 0.7) * 1000 + i * 0.01 : i;
    // Two waves stay within 120 of zero, and every 977th point is lifted by 300. The first point
    // is therefore 0 + 20 + 300 = 320, a spike that stands out from the curve.
    const double y = std::sin(i * 0.013) * 100 + std::cos(i * 0.37) * 20 + (i % 977 == 0 ? 300 : 0);
    series.points.push_back(ChartPoint{x, y, scatter ? std::string() : std::to_string(i + 1)});
  }
  ChartPreviewData data;
  data.title = "Signal";
  data.series.push_back(std::move(series));
  return data;
}

// The series here carries only a name; the points travel separately in ChartPreviewData.
WorkbookChart benchChart(ChartKind kind) {
  WorkbookChart chart;
  chart.id = "bench";
  chart.title = "Signal";
  chart.kind = kind;
  chart.legend = true;
  chart.anchor.width = 800;
  chart.anchor.height = 600;
  ChartSeries series;
  series.name = "Signal";
  chart.series.push_back(series);
  return chart;
}

void renderBench(benchmark::State& state, ChartKind kind) {
  const WorkbookChart chart = benchChart(kind);
  // Chart and points are made once, outside the timed loop, and the point layout follows the chart
  // kind.
  const ChartPreviewData data = benchPreviewData(kind == ChartKind::scatter);
  for (auto _ : state) {
    Outcome<ChartPreviewPicture> picture = renderChartPreview(chart, data, QSize(1600, 1200));
    // The outcome is tested before its image is read, so a failed render is never dereferenced.
    if (!picture || picture->image.isNull()) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(picture);
  }
}

void BM_ChartPreviewLine100k(benchmark::State& state) { renderBench(state, ChartKind::line); }
void BM_ChartPreviewScatter100k(benchmark::State& state) { renderBench(state, ChartKind::scatter); }

void BM_ChartLinearFit100k(benchmark::State& state) {
  // Uses the line layout, so the fit runs over evenly spaced, rising x values.
  const ChartPreviewData data = benchPreviewData(false);
  const ChartTrendline linear;
  for (auto _ : state) {
    Outcome<ChartTrendFit> fit = fitChartTrendline(data.series.front().points, linear, false);
    if (!fit) state.SkipWithError(fit.error().message.c_str());
    benchmark::DoNotOptimize(fit);
  }
}

BENCHMARK(BM_ChartPreviewLine100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartPreviewScatter100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartLinearFit100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnell::charts

int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
