// Pictures and charts on the grid: the first paint of a sheet with 20 charts of 1,000 points;
// opening the chart editor on a stored chart; scrolling a sheet of the workload
// (TARNELL_BENCH_WORKLOAD, the folder of w196k.xlsx; a made-up sheet of 200,000 cells without
// it) with 200 pictures and charts, the previews warm, so painting never waits for a render;
// decoding the preview of a 4,000 by 3,000 JPEG at 1,600 pixels; and saving after moving one
// of 200 pictures. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "chart-editing/ui/ChartEditor.h"
#include "charts/DrawingModel.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "charts/ui/ImagePreview.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/qt/FontRegistration.h"
#include "support/window_bench.h"

namespace tarnell {
namespace {

// Times the grid's pictures and charts, the chart editor, JPEG decoding and saving, on sheets
// built here or imported. Drawings are stored on a sheet as records, and a grid reads that sheet
// through the callbacks of its Source, so the workbook has to outlive the grid. A paint can leave
// preview renders pending; the grid benchmarks then wait with runUntil and paint again. Set-up
// such as building books and encoding pictures stays outside the timed part, and the samples, in
// milliseconds, go to windowbench::reportSpread.
constexpr double kDrawingsWidth = 1920;
constexpr double kDrawingsHeight = 1080;

// Each line runs from (x, 0) to (width - x, height), so all cross in the middle; a width of 320
// gives nine lines, at x = 0 to 296. They give the encoder more than one flat colour to work on.
std::vector<std::uint8_t> drawingsBenchImage(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 90));
  QPainter painter(&image);
  painter.setPen(Qt::white);
  for (int x = 0; x < width; x += 37) painter.drawLine(x, 0, width - x, height);
  painter.end();
  QByteArray bytes;
  // QBuffer keeps a pointer to bytes, so bytes is declared first and outlives it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The workload's first sheet, or a made-up one of 10,000 rows of 20 numbers.
Workbook drawingsBenchBook() {
  // Without the variable, or when the import fails, the made-up book is used instead. Timings from
  // the two books can't be compared with each other.
  if (const char* folder = std::getenv("TARNELL_BENCH_WORKLOAD")) {
    ImportOutcome opened = importExcelWorkbook((std::filesystem::path(folder) / "w196k.xlsx").string());
    if (opened) return std::move(opened).value();
  }
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = 10'000;
  sheet.columnCount = 20;
  for (std::int64_t row = 0; row < 10'000; ++row)
    for (std::int64_t col = 0; col < 20; ++col) {
      Cell cell;
      cell.input = std::to_string(row * 20 + col);
      sheet.setCell(row, col, cell);
    }
  return book;
}

// 200 drawings every 50 rows down the sheet: 150 pictures and 50 charts (placeholders until a
// chart preview exists).
void addDrawings(Sheet& sheet) {
  // Encoded once and copied into each picture record, so all 150 carry the same bytes.
  const std::vector<std::uint8_t> png = drawingsBenchImage(320, 200, "PNG");
  std::vector<PreservedRecord> images;
  std::vector<PreservedRecord> charts;
  for (int i = 0; i < 200; ++i) {
    DrawingAnchor anchor;
    // Drawing 7 starts at row 350, column 9, and is a chart, as 7 % 4 is 3. The last one, 199,
    // starts at row 9,950, still inside the made-up sheet's 10,000 rows.
    anchor.start = Address{i * 50, (i % 4) * 3};
    anchor.width = 320;
    anchor.height = 200;
    if (i % 4 == 3) {
      charts::WorkbookChart chart;
      chart.id = "chart" + std::to_string(i);
      chart.title = "Chart";
      chart.anchor = anchor;
      charts.push_back(charts::chartRecord(chart));
    } else {
      charts::WorkbookImage image;
      image.id = "picture" + std::to_string(i);
      image.name = image.id + ".png";
      image.data = png;
      image.fileExtension = "png";
      image.anchor = anchor;
      images.push_back(charts::imageRecord(image));
    }
  }
  // Replaces any drawings an imported sheet had, so the count is 200 on either book.
  sheet.images = std::move(images);
  sheet.charts = std::move(charts);
}

// Members are made in the order declared, so book and generation exist before view gets callbacks
// to them. The callbacks capture this, so a fixture must stay where it was made: a copy would
// still read the old object.
struct DrawingsFixture {
  Workbook book = drawingsBenchBook();
  // Stays at 1, so the timed paints never meet a new generation.
  std::uint64_t generation = 1;
  GridView view;
  QImage image{static_cast<int>(kDrawingsWidth), static_cast<int>(kDrawingsHeight), QImage::Format_ARGB32_Premultiplied};

  DrawingsFixture() : view(nullptr, source()) {
    addDrawings(book.sheets.front());
    view.resize(static_cast<int>(kDrawingsWidth), static_cast<int>(kDrawingsHeight));
  }
  GridView::Source source() {
    GridView::Source s;
    s.sheet = [this] { return &book.sheets.front(); };
    s.renderGeneration = [this] { return generation; };
    return s;
  }
  void paint(double y) {
    QPainter painter(&image);
    // Moves the sheet up by y, so that the strip from y to y + 1,080 lands on an image only one
    // window high.
    painter.translate(0, -y);
    view.paintGrid(painter, GridRect{0, y, kDrawingsWidth, kDrawingsHeight});
  }
  // Paints until every preview in view is rendered and cached.
  void warm(double y) {
    // All 200 rounds run, with no early exit: a paint may ask for previews, the wait lets them
    // finish, and the next paint can use them or ask for more.
    for (int round = 0; round < 200; ++round) {
      paint(y);
      windowbench::runUntil([this] { return view.drawings().pendingRenders() == 0; }, std::chrono::seconds(30));
    }
  }
};

void BM_ScrollWithDrawingsWarm(benchmark::State& state) {
  DrawingsFixture fixture;
  std::vector<double> positions;
  // 40 positions, 0 to 39,000, all warmed before the first sample is taken.
  for (double y = 0; y < 40'000; y += 1'000) positions.push_back(y);
  for (double y : positions) fixture.warm(y);
  std::vector<double> samples;
  std::size_t next = 0;
  for (auto _ : state) {
    // Wraps after the last position, so 200 iterations paint each of the 40 positions five times.
    const double y = positions[next++ % positions.size()];
    const auto start = std::chrono::steady_clock::now();
    fixture.paint(y);
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  windowbench::reportSpread(state, samples);
}
BENCHMARK(BM_ScrollWithDrawingsWarm)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_DecodeJpegPreview(benchmark::State& state) {
  charts::WorkbookImage image;
  image.id = "photo";
  image.name = "Photo";
  // Encoded ahead of the loop, so only decoding is timed. The picture and the size asked for are
  // both 4:3.
  image.data = drawingsBenchImage(4'000, 3'000, "JPEG");
  image.fileExtension = "jpg";
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const charts::DrawingBitmap bitmap = charts::decodeImagePreview(image, 1'600, 1'200);
    // Uses the result, so that the optimizer can't drop the decoding.
    benchmark::DoNotOptimize(bitmap.image.width());
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  windowbench::reportSpread(state, samples);
}
BENCHMARK(BM_DecodeJpegPreview)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SaveAfterMovingOnePicture(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarnell-bench-drawings";
  std::filesystem::create_directories(folder);
  Workbook book = drawingsBenchBook();
  addDrawings(book.sheets.front());
  // Leaves only the 150 pictures to be saved.
  book.sheets.front().charts.reset();
  if (!saveWorkbook(book, folder / "pictures.xlsx")) {
    state.SkipWithError("The workbook with pictures could not be saved.");
    return;
  }
  // Opens the file just written, so the timed saves start from an imported workbook and not from
  // one built in memory.
  ImportOutcome opened = importExcelWorkbook((folder / "pictures.xlsx").string());
  if (!opened) {
    state.SkipWithError("The saved workbook could not be opened.");
    return;
  }
  Workbook saved = std::move(opened).value();
  Sheet& sheet = saved.sheets.front();
  const std::vector<charts::DrawingItem> items = charts::drawingItems(sheet);
  // Needs at least 101 items. The anchor is changed in a copy and handed back by id: two columns
  // to the right, with row and size kept.
  DrawingAnchor anchor = items[100].anchor;
  anchor.start.col += 2;
  charts::setDrawingAnchor(sheet, items[100].id, anchor);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The move was made once, before the loop, so each iteration writes the same state over the
    // same file.
    const Outcome<void> written = saveWorkbook(saved, folder / "moved.xlsx");
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!written) state.SkipWithError("The save failed.");
  }
  windowbench::reportSpread(state, samples);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveAfterMovingOnePicture)->Unit(benchmark::kMillisecond)->Iterations(5);

// A sheet of 1,000 rows of 20 numbers and 20 line charts, one over each column, laid out
// four by five over the window.
Workbook twentyChartsBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  for (std::int64_t row = 0; row < 1'000; ++row)
    for (std::int64_t col = 0; col < 20; ++col) {
      Cell cell;
      // Values from 0 to 996 that climb by 37 a row and wrap: counted from 0, row 26 of the first
      // column holds 962 and row 27 holds 2.
      cell.input = std::to_string((row * 37 + col * 101) % 997);
      sheet.setCell(row, col, cell);
    }
  std::vector<PreservedRecord> charts;
  for (int i = 0; i < 20; ++i) {
    charts::WorkbookChart chart;
    chart.id = "chart" + std::to_string(i);
    chart.title = "Column " + std::to_string(i + 1);
    // Odd charts are line charts and even ones scatter charts, ten of each.
    chart.kind = i % 2 ? charts::ChartKind::line : charts::ChartKind::scatter;
    chart.legend = true;
    charts::ChartSeries series;
    series.name = chart.title;
    // One letter is enough for columns A to T. For i = 2 the range after the quoted sheet name is
    // $C$1:$C$1000.
    const std::string column = std::string(1, static_cast<char>('A' + i));
    series.values = "'" + sheet.name + "'!$" + column + "$1:$" + column + "$1000";
    chart.series.push_back(series);
    // Chart 7 starts at row 2 + 13 = 15 and column 1 + 2 * 5 = 11.
    chart.anchor.start = Address{2 + (i / 5) * 13, 1 + (i % 5) * 5};
    chart.anchor.width = 360;
    chart.anchor.height = 240;
    charts.push_back(charts::chartRecord(chart));
  }
  sheet.charts = std::move(charts);
  return book;
}

// Opening a sheet with 20 charts of 1,000 points: a new grid (no preview cached) painted until
// every chart is drawn from the calculated cells.
void BM_FirstPaintOfTwentyCharts(benchmark::State& state) {
  Workbook book = twentyChartsBook();
  // The callback returns the workbook by value, so each call copies it. Calculating before the
  // loop keeps that work out of the samples.
  FormulaEngine engine([&book] { return book; });
  engine.calculateNow();
  QImage image{static_cast<int>(kDrawingsWidth), static_cast<int>(kDrawingsHeight), QImage::Format_ARGB32_Premultiplied};
  std::uint64_t generation = 1;
  GridView::Source source;
  source.sheet = [&book] { return &book.sheets.front(); };
  source.renderGeneration = [&generation] { return generation; };
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Made anew inside the timed part, so no sample can reuse the previews of the one before.
    GridView view(nullptr, source);
    view.resize(static_cast<int>(kDrawingsWidth), static_cast<int>(kDrawingsHeight));
    view.drawings().chartRenderer = [&](const charts::WorkbookChart& chart) {
      return charts::sheetChartRender(chart, book.sheets.front(), book, engine);
    };
    const auto paint = [&] {
      QPainter painter(&image);
      view.paintGrid(painter, GridRect{0, 0, kDrawingsWidth, kDrawingsHeight});
    };
    paint();
    // The paint after the wait may ask for more previews, so the check is repeated; the sample
    // ends with a paint that left nothing pending.
    while (view.drawings().pendingRenders() > 0) {
      windowbench::runUntil([&view] { return view.drawings().pendingRenders() == 0; }, std::chrono::seconds(30));
      paint();
    }
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  windowbench::reportSpread(state, samples);
}
BENCHMARK(BM_FirstPaintOfTwentyCharts)->Unit(benchmark::kMillisecond)->Iterations(20);

// The chart editor opened on a stored chart of two series of 1,000 points with a trendline:
// made, laid out and shown.
void BM_OpenChartEditorOnAStoredChart(benchmark::State& state) {
  auto book = std::make_shared<const Workbook>(twentyChartsBook());
  charts::WorkbookChart chart = *charts::chartFromRecord(book->sheets.front().charts->front());
  // Copied before the trendline is set, so only the first series has one. The copy is then pointed
  // at column B.
  chart.series.push_back(chart.series.front());
  chart.series[1].values = "'" + book->sheets.front().name + "'!$B$1:$B$1000";
  chart.series[0].trendline = charts::ChartTrendline{};
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ChartEditor editor(chart, book, book->sheets.front().id);
    // Names QWidget's own show, whatever ChartEditor declares under that name. Qt posts layout and
    // paint work as events, so they are run before the clock is read.
    editor.QWidget::show();
    QCoreApplication::processEvents();
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  windowbench::reportSpread(state, samples);
}
BENCHMARK(BM_OpenChartEditorOnAStoredChart)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
