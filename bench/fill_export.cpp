// Fill Down of 100,000 cells and the CSV export of the Data sheet of the shared workload (its
// own recalculation included, as the command does it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "data-tools/CsvExport.h"
#include "fill/FillSeries.h"
#include "model/Queries.h"
#include "model/Sheet.h"
#include "support/standard_workload.h"

namespace tarnell {
namespace {

void BM_CsvExportOfDataWithRecalculation(benchmark::State& state) {
  // Two parent_path steps lead from this source file past bench/ to the project folder, so the
  // lookup depends on the path the compiler puts in __FILE__.
  const Workbook* book = bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
  if (!book) return state.SkipWithError("the shared workload is absent");
  const std::string sheetID = bench::dataSheetID(*book);
  for (auto _ : state) {
    Outcome<std::string> text = sheetCsvText(*book, sheetID);
    if (!text) return state.SkipWithError(text.error().message.c_str());
    benchmark::DoNotOptimize(text->data());
  }
}
BENCHMARK(BM_CsvExportOfDataWithRecalculation)->Unit(benchmark::kMillisecond);

void BM_FillDownHundredThousandCells(benchmark::State& state) {
  Workbook book = newWorkbook();
  Cell seed;
  // B1 is relative and $C$1 absolute, so the fill has a reference to shift on each row beside one
  // that must stay put.
  seed.input = "=B1*2+$C$1";
  book.sheets[0].setCell(0, 0, seed);
  FillRequest request;
  // Rows count from 0 and both corners belong to the area: 0 to 99,999 is 100,000 cells, the seed
  // in A1 among them.
  request.area = MergeRange{Address{0, 0}, Address{99'999, 0}};
  for (auto _ : state) {
    // The loop doesn't apply the change set to the book, so the time excludes a commit.
    Outcome<CellChangeSet> changes = computeFillSeries(book.sheets[0], request);
    if (!changes) return state.SkipWithError(changes.error().message.c_str());
    benchmark::DoNotOptimize(changes->size());
  }
}
BENCHMARK(BM_FillDownHundredThousandCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnell
