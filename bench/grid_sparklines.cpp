// Sparklines in the grid: a sheet of 120,000 source cells (10,000 rows of 12 numbers) and a
// sheet of 10,000 sparkline cells of 12 points reading them (ten groups of 1,000 in A1:J1000). Their datasets built
// cold, a full 1920 x 1080 window painted warm, scrolled a page at a time, and painted cold
// (a new render generation: every visible group's dataset built again). Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <vector>

#include "common/number_text.h"
#include "grid/ui/GridView.h"
#include "model/Sheet.h"
#include "platform/qt/FontRegistration.h"
#include "sparklines/SparklineEditing.h"
#include "sparklines/SparklineRendering.h"
#include "support/window_bench.h"

namespace tarnell {
namespace {

namespace sp = sparklines;

constexpr double kSparkWidth = 1920;
constexpr double kSparkHeight = 1080;

Workbook makeSparklineBook() {
  Workbook book = newWorkbook();
  Sheet data = defaultSheet();
  data.id = "data";
  data.name = "Data";
  book.sheets.push_back(data);
  Sheet& sheet = book.sheets[1];
  for (std::int64_t row = 0; row < 10'000; ++row) {
    for (std::int64_t col = 0; col < 12; ++col) {
      Cell cell;
      cell.input = number_text::general(static_cast<double>((row * 37 + col * 101) % 997) - 300);
      sheet.setCell(row, col, std::move(cell));
    }
  }
  std::vector<sp::SparklineGroup> groups;
  const char* types[] = {"line", "column", "stacked"};
  for (std::int64_t g = 0; g < 10; ++g) {
    const MergeRange source{Address{g * 1000, 0}, Address{g * 1000 + 999, 11}};
    Outcome<sp::SparklineGroup> group = sp::createSparklines(source, Address{0, g}, true, types[g % 3], sheet);
    if (!group) std::abort();
    group->high = group->low = group->markers = true;
    groups.push_back(std::move(*group));
  }
  sp::storeSparklineGroups(book.sheets[0], groups);
  return book;
}

struct SparklineBench {
  Workbook book = makeSparklineBook();
  std::vector<sp::SparklineGroup> groups = sp::sheetSparklineGroups(book.sheets[0]);
  std::uint64_t generation = 1;
  GridView view;
  QImage image{static_cast<int>(kSparkWidth), static_cast<int>(kSparkHeight), QImage::Format_ARGB32_Premultiplied};

  SparklineBench() : view(nullptr, source()) {}

  Value value(Address at) const { return literalInputValue(book.sheets[1].cellAt(at.row, at.col).input); }
  GridView::Source source() {
    GridView::Source s;
    s.sheet = [this] { return &book.sheets[0]; };
    s.renderGeneration = [this] { return generation; };
    s.book = [this] { return &book; };
    s.sheetValue = [this](const std::string&, Address at) { return value(at); };
    return s;
  }
  void paint(double y) {
    QPainter painter(&image);
    painter.translate(0, -y);
    view.paintGrid(painter, GridRect{0, y, kSparkWidth, kSparkHeight});
  }
};

SparklineBench& sparklineBench() {
  static SparklineBench shared;
  return shared;
}

// Every group's dataset, read from the 120,000 source cells.
void BM_SparklineDatasetsCold(benchmark::State& state) {
  SparklineBench& b = sparklineBench();
  const sp::SparklineCellValue value = [&b](const std::string&, Address at) { return b.value(at); };
  windowbench::timeRounds(state, [&] {
    std::size_t points = 0;
    for (const sp::SparklineGroup& group : b.groups) {
      Outcome<sp::SharedSparklineDataset> dataset = sp::sparklinePreviewSeries(group, b.book.sheets[0], b.book, value);
      if (!dataset) std::abort();
      for (const auto& line : (*dataset)->lines) points += line.size();
    }
    benchmark::DoNotOptimize(points);
  });
}
BENCHMARK(BM_SparklineDatasetsCold)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SparklinePaintWarm(benchmark::State& state) {
  SparklineBench& b = sparklineBench();
  b.paint(0);
  windowbench::timeRounds(state, [&] { b.paint(0); });
}
BENCHMARK(BM_SparklinePaintWarm)->Unit(benchmark::kMillisecond)->Iterations(200);

// Scrolling a page at a time through the 1,000 rows of sparklines (datasets warm).
void BM_SparklineScrollOnePage(benchmark::State& state) {
  SparklineBench& b = sparklineBench();
  double y = 0;
  b.paint(y);
  const double end = b.view.geometry().height();
  windowbench::timeRounds(state, [&] {
    y += kSparkHeight - 30;
    if (y > std::min(end, 1000 * 20.0) - kSparkHeight) y = 0;
    b.paint(y);
  });
}
BENCHMARK(BM_SparklineScrollOnePage)->Unit(benchmark::kMillisecond)->Iterations(300);

// A new render generation: presentations, geometry and every visible group's dataset again.
void BM_SparklinePaintCold(benchmark::State& state) {
  SparklineBench& b = sparklineBench();
  windowbench::timeRounds(state, [&] {
    ++b.generation;
    b.paint(0);
  });
  state.counters["datasets"] = static_cast<double>(b.view.sparklines().builtDatasets());
}
BENCHMARK(BM_SparklinePaintCold)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
