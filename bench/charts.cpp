// Chart parts: reading and writing one chart of 16 series of 6,250 cached points each (the
// 100,000 points a chart may hold), and what chart reading adds to opening a real workbook
// with a chart. Targets: under 50 ms to read or write the chart, under 5 ms added to the open.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "calculation/FormulaEngine.h"
#include "charts/ChartModel.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "package-reader/ChartPartImport.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/ChartPartWriter.h"
#include "package/XmlDocument.h"

namespace {

using namespace tarnell;

// With kPoints this gives 16 × 6,250 = 100,000 points. It also bounds the columns that columnName
// is asked for: 16 series use A to P, and more than 26 would run past Z.
constexpr int kSeries = 16;
constexpr int kPoints = 6'250;

// The corpus beside the workload folder (TARNELL_BENCH_WORKLOAD, else the build's default).
std::filesystem::path corpusWorkbook(const char* name) {
  const char* workload = std::getenv("TARNELL_BENCH_WORKLOAD");
  // The variable names a folder, while the build's default names a file inside that folder, hence
  // the extra parent_path. A default of /x/bench/book.xlsx gives /x/bench, and the corpus is then
  // looked for in /x/corpus/xlsx. A folder given with a trailing slash would lose only the slash
  // in the next step, so it must be given without one.
  std::filesystem::path folder = workload ? std::filesystem::path(workload)
                                          : std::filesystem::path(TARNELL_BENCH_WORKLOAD).parent_path();
  return folder.parent_path() / "corpus" / "xlsx" / name;
}

// Takes a zero-based column and yields one letter, so it holds for 0 to 25 only.
std::string columnName(int c) { return std::string(1, static_cast<char>('A' + c)); }

std::string bigChartPart() {
  std::string xml =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:plotArea><c:lineChart>"
      "<c:grouping val=\"standard\"/>";
  for (int s = 0; s < kSeries; ++s) {
    // idx and order both carry the series number, so they are unique in the chart. For series 2
    // the reference reads Data!$C$1:$C$6250, and ptCount matches the number of points that the
    // inner loop writes.
    xml += "<c:ser><c:idx val=\"" + std::to_string(s) + "\"/><c:order val=\"" + std::to_string(s) +
           "\"/><c:val><c:numRef><c:f>Data!$" + columnName(s) + "$1:$" + columnName(s) + "$" +
           std::to_string(kPoints) + "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
           std::to_string(kPoints) + "\"/>";
    // Point indexes start at zero and have no gaps. Point 10 of series 2 is written as 32.5, from
    // 10 × 3 + 2 and the fixed decimal.
    for (int p = 0; p < kPoints; ++p)
      xml += "<c:pt idx=\"" + std::to_string(p) + "\"><c:v>" + std::to_string(p * 3 + s) + ".5</c:v></c:pt>";
    xml += "</c:numCache></c:numRef></c:val></c:ser>";
  }
  // The line chart names axes 1 and 2, and each axis names the other as the one it crosses. The
  // ids have to change together.
  xml += "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart><c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/>"
         "</c:catAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>";
  return xml;
}

void BM_ReadChartOf100000Points(benchmark::State& state) {
  // Built once, before the loop, so that joining the text is not timed. The XML parse is inside
  // the loop and counts as part of reading the chart.
  const std::string xml = bigChartPart();
  for (auto _ : state) {
    Outcome<XmlDocument> document = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    charts::WorkbookChart chart = charts::readChartSpace(document->root(), DrawingAnchor{}, {});
    benchmark::DoNotOptimize(chart.series.size());
  }
}
BENCHMARK(BM_ReadChartOf100000Points)->Unit(benchmark::kMillisecond);

void BM_WriteChartOf100000Points(benchmark::State& state) {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "s1";
  // The series references below begin with "Data!", so this name and that prefix must stay equal.
  sheet.name = "Data";
  // The style is interned once and the same box is given to all 100,000 cells.
  const CellStyleBox style = internStyle(CellStyle{});
  for (int s = 0; s < kSeries; ++s)
    for (int p = 0; p < kPoints; ++p) {
      Cell cell;
      cell.input = std::to_string(p * 2 + s) + ".25";
      cell.styleBox = style;
      // The address is row first, then column: series s fills column s downwards, so point 10 of
      // series 2 is cell C11 with the input 22.25.
      sheet.cells.set(Address{p, s}, cell);
    }
  book.sheets.push_back(sheet);
  charts::WorkbookChart chart;
  chart.id = "bench";
  chart.title = "Bench";
  chart.kind = charts::ChartKind::line;
  for (int s = 0; s < kSeries; ++s) {
    charts::ChartSeries series;
    series.name = "S" + std::to_string(s);
    series.values = "Data!$" + columnName(s) + "$1:$" + columnName(s) + "$" + std::to_string(kPoints);
    chart.series.push_back(series);
  }
  // The process id keeps two runs at the same time from writing into, or removing, each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnell-bench-charts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary, closed at the end of this statement, so the part is complete on
  // disk before the first round. It starts with no entries.
  std::ofstream(folder / "[Content_Types].xml")
      << "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>";
  // The lambda returns a copy of the workbook but holds a reference to it, so book must outlive
  // the engine. Declaring book first ensures that.
  FormulaEngine engine([&book] { return book; });
  for (auto _ : state) {
    // Removing the previous round's part is kept off the clock, and each round starts without a
    // chart1.xml. In the first round there is nothing to remove, which is not an error.
    state.PauseTiming();
    std::filesystem::remove(folder / "xl/charts/chart1.xml");
    state.ResumeTiming();
    charts::writeChartPart(chart, nullptr, folder, "xl/charts/chart1.xml", book, book.sheets.front(), &engine, false);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteChartOf100000Points)->Unit(benchmark::kMillisecond);

// Opening a real workbook with one chart, charts read: compare with the chart reading alone.
void BM_Open60509(benchmark::State& state) {
  const std::filesystem::path file = corpusWorkbook("60509.xlsx");
  // Checked before the loop, because SkipWithError only marks the run as skipped and does not
  // leave the function.
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("The shared corpus is absent.");
    return;
  }
  for (auto _ : state) {
    ImportOutcome opened = importExcelWorkbook(file.string());
    benchmark::DoNotOptimize(opened.ok());
  }
}
BENCHMARK(BM_Open60509)->Unit(benchmark::kMillisecond);

void BM_ReadChartOf60509(benchmark::State& state) {
  const std::filesystem::path file = corpusWorkbook("60509.xlsx");
  // The archive is opened once, outside the loop, so the rounds time the chart part alone. This
  // benchmark reports microseconds and BM_Open60509 milliseconds: the 5 ms target reads as 5,000
  // here.
  Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
  if (!archive) {
    state.SkipWithError("The shared corpus is absent.");
    return;
  }
  for (auto _ : state) {
    Outcome<charts::WorkbookChart> chart = charts::readChartPart(*archive, "xl/charts/chart1.xml", DrawingAnchor{}, {});
    benchmark::DoNotOptimize(chart.ok());
  }
}
BENCHMARK(BM_ReadChartOf60509)->Unit(benchmark::kMicrosecond);

}  // namespace
