// Painting the grid: a full 1920 x 1080 window of a 200,000-cell sheet with mixed formats
// (presets, custom codes, dates, times, fractions, scientific, accounting fills), warm
// (presentations cached) and cold (a new render generation), scrolling by one page, and the
// presentation cache's memory. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string_view>
#include <vector>

#include "support/window_bench.h"
#include "grid/ui/GridView.h"
#include "common/number_text.h"
#include "platform/qt/FontRegistration.h"

namespace tarnell {
namespace {

// Times GridView painting a large sheet of mixed formats, and a second sheet with very many
// merges, into an offscreen image. The benchmarks of the first sheet share one fixture for the
// whole run, so cached presentations and the generation number carry over from one to the next.
// Each therefore sets its own starting point: a paint before the timing for a warm cache, a raised
// generation for a cold one. Two of them also report the size of the presentation cache.
constexpr double kWidth = 1920;
constexpr double kHeight = 1080;

Sheet makeSheet() {
  Sheet sheet = defaultSheet();
  sheet.id = "bench";
  sheet.rowCount = 10'000;
  sheet.columnCount = 20;
  // Presets, custom number codes, dates and times, and a few looks; the date codes hold dates.
  struct Look {
    const char* format;
    const char* code;
  };
  // A null code leaves numberCode unset, so the format name alone decides the look.
  static constexpr Look kLooks[] = {
      {"number", nullptr},
      {"currency", nullptr},
      {"percent", nullptr},
      {"general", "General"},
      {"number", "#,##0.00;[Red]-#,##0.00"},
      {"date", "yyyy-mm-dd"},
      {"date", "d-mmm-yy h:mm AM/PM"},
      {"date", "[h]:mm:ss"},
      {"number", "0.00E+00"},
      {"number", "# ?/?"},
      {"currency", "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
      {"percent", "[Color10]0.0%;[Red]-0.0%"},
  };
  constexpr std::size_t kLookCount = std::size(kLooks);
  // One boxed style per look, made once, so the 200,000 cells share twelve of them.
  std::vector<CellStyleBox> styles;
  for (std::size_t i = 0; i < kLookCount; ++i) {
    CellStyle style;
    style.format = kLooks[i].format;
    if (kLooks[i].code) style.numberCode = kLooks[i].code;
    style.bold = i % 3 == 0;
    if (i % 2 == 0) style.fill = "#EAF4EE";
    if (i == 6) {
      // borders is optional and has to hold a value before its bottom edge can be set.
      style.borders = CellBorders{};
      style.borders->bottom = BorderEdge{"thin", "#333333"};
    }
    if (i == 1) style.wrapText = true;
    styles.push_back(CellStyleStore::shared().box(style));
  }
  for (std::int64_t row = 0; row < 10'000; ++row) {
    for (std::int64_t col = 0; col < 20; ++col) {
      Cell cell;
      const std::int64_t k = row * 20 + col;
      // 20 columns against 12 looks shift the pattern by 8 a row, so it repeats every three rows:
      // column 1 gets looks 1, 9 and 5 in turn.
      const std::size_t look = static_cast<std::size_t>(k % static_cast<std::int64_t>(kLookCount));
      // Scatters the values over 0 to 99,999 in a way that is the same on every run: k = 1 gives
      // 7,919 and k = 6 gives 47,514.
      const double spread = static_cast<double>((k * 7919) % 100'000);
      // Tested first, so every fifth column holds text even where its look is a date or a number.
      if (col % 5 == 0) {
        cell.input = "Item " + number_text::general(static_cast<double>(k));
      } else if (std::string_view(kLooks[look].format) == "date") {
        // Date serials from 40,000.37 up to about 50,000, with a time of day in the fraction: k =
        // 6 gives 44,751.77.
        cell.input = number_text::general(40'000 + spread / 10.0 + 0.37);
      } else {
        // Runs from -250 to 749.99, so the negative sections of the codes are used too: k = 1
        // gives -170.81.
        cell.input = number_text::general(spread / 100.0 - 250);
      }
      cell.styleBox = styles[look];
      sheet.setCell(row, col, std::move(cell));
    }
  }
  return sheet;
}

// sheet and generation are declared before view, whose callbacks point at them through this; the
// fixture must not be copied or moved.
struct Fixture {
  Sheet sheet = makeSheet();
  std::uint64_t generation = 1;
  GridView view;
  QImage image{static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied};

  Fixture() : view(nullptr, source()) {}

  GridView::Source source() {
    GridView::Source s;
    s.sheet = [this] { return &sheet; };
    s.renderGeneration = [this] { return generation; };
    return s;
  }
  void paint(double y) {
    QPainter painter(&image);
    painter.translate(0, -y);
    view.paintGrid(painter, GridRect{0, y, kWidth, kHeight});
  }
};

Fixture& fixture() {
  // Built on the first call, inside a benchmark, and kept until the program ends, so the sheet is
  // filled only once.
  static Fixture shared;
  return shared;
}

void BM_FullPaintWarm(benchmark::State& state) {
  Fixture& f = fixture();
  f.paint(3000);  // fills the cache for this viewport
  windowbench::timeRounds(state, [&] { f.paint(3000); });
}
BENCHMARK(BM_FullPaintWarm)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FullPaintCold(benchmark::State& state) {
  Fixture& f = fixture();
  windowbench::timeRounds(state, [&] {
    ++f.generation;  // new workbook content: cache emptied, geometry rebuilt
    f.paint(3000);
  });
}
BENCHMARK(BM_FullPaintCold)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ScrollOnePage(benchmark::State& state) {
  Fixture& f = fixture();
  double y = 0;
  f.paint(y);
  windowbench::timeRounds(state, [&] {
    // A page is 1,050 high, so neighbouring pages overlap by 30. When the next one would run past
    // the sheet's end, scrolling starts again at the top.
    y += kHeight - 30;
    if (y > f.view.geometry().height() - kHeight) y = 0;
    f.paint(y);
  });
  state.counters["cache_bytes"] = static_cast<double>(f.view.presentationCache().bytes());
  state.counters["cache_entries"] = static_cast<double>(f.view.presentationCache().size());
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_CacheAfterOneViewport(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Drops what earlier benchmarks left in the shared cache, so the counters cover this one
    // window.
    ++f.generation;
    f.paint(0);
  }
  // Bytes held for one painted window: proportional to the visible cells, not the sheet.
  state.counters["cache_bytes"] = static_cast<double>(f.view.presentationCache().bytes());
  state.counters["cache_entries"] = static_cast<double>(f.view.presentationCache().size());
}
BENCHMARK(BM_CacheAfterOneViewport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PaintWithManyMerges(benchmark::State& state) {
  static Sheet sheet = [] {
    Sheet s = defaultSheet();
    s.id = "merges";
    s.rowCount = 100'000;
    std::vector<MergeRange> merges;
    // Each row has one merge of two cells, in columns 0 and 1 on even rows and 2 and 3 on odd
    // ones: i = 3 merges columns 2 and 3 of row 3.
    for (std::int64_t i = 0; i < 100'000; ++i) merges.push_back({Address{i, (i % 2) * 2}, Address{i, (i % 2) * 2 + 1}});
    s.merges = merges;
    std::vector<std::int64_t> hidden;
    // 50,000 entries that name only columns 7, 8 and 9.
    for (int i = 0; i < 50'000; ++i) hidden.push_back(7 + (i % 3));  // repeated hidden columns
    s.hiddenColumns = hidden;
    return s;
  }();
  std::uint64_t generation = 1;
  GridView::Source source;
  source.sheet = [] { return &sheet; };
  // The generation never changes, and nothing is painted ahead of the timed rounds.
  source.renderGeneration = [&generation] { return generation; };
  GridView view(nullptr, std::move(source));
  QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied);
  windowbench::timeRounds(state, [&] {
    QPainter painter(&image);
    view.paintGrid(painter, GridRect{0, 0, kWidth, kHeight});
  });
}
BENCHMARK(BM_PaintWithManyMerges)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
