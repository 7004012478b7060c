// Fill Down of 100,000 cells and the CSV export of the Data sheet of the shared workload (its
// own recalculation included, as the command does it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data-tools/CsvExport.h"
#include "fill/FillSeries.h"
#include "model/Queries.h"
#include "model/Sheet.h"
#include "package-reader/ExcelImport.h"

namespace tarnell {
namespace {

struct ExportWorkload {
  Workbook book;
  std::string sheetID;
  bool ready = false;

  static ExportWorkload& shared() {
    static ExportWorkload workload = [] {
      ExportWorkload made;
      const char* named = std::getenv("TARNELL_BENCH_WORKLOAD");
      const std::string path = named ? named : TARNELL_BENCH_WORKLOAD;
      if (!std::filesystem::exists(path)) return made;
      ImportOutcome opened = importExcelWorkbook(path);
      if (!opened) return made;
      made.book = std::move(opened).value();
      for (const Sheet& sheet : made.book.sheets)
        if (sheet.name == "Data") made.sheetID = sheet.id;
      made.ready = !made.sheetID.empty();
      return made;
    }();
    return workload;
  }
};

void BM_CsvExportOfDataWithRecalculation(benchmark::State& state) {
  ExportWorkload& w = ExportWorkload::shared();
  if (!w.ready) return state.SkipWithError("the shared workload is absent");
  for (auto _ : state) {
    Outcome<std::string> text = sheetCsvText(w.book, w.sheetID);
    if (!text) return state.SkipWithError(text.error().message.c_str());
    benchmark::DoNotOptimize(text->data());
  }
}
BENCHMARK(BM_CsvExportOfDataWithRecalculation)->Unit(benchmark::kMillisecond);

void BM_FillDownHundredThousandCells(benchmark::State& state) {
  Workbook book = newWorkbook();
  Cell seed;
  seed.input = "=B1*2+$C$1";
  book.sheets[0].setCell(0, 0, seed);
  FillRequest request;
  request.area = MergeRange{Address{0, 0}, Address{99'999, 0}};
  for (auto _ : state) {
    Outcome<CellChangeSet> changes = computeFillSeries(book.sheets[0], request);
    if (!changes) return state.SkipWithError(changes.error().message.c_str());
    benchmark::DoNotOptimize(changes->size());
  }
}
BENCHMARK(BM_FillDownHundredThousandCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnell
