// Printing the workload's Data sheet (4 × 49,000 cells) at 50 %: the print plan, and the PDF
// render with the grid's cell painter (pages per second; peak memory in the process report).
#include <benchmark/benchmark.h>

#include "support/window_bench.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "package-reader/ExcelImport.h"
#include "platform/qt/FontRegistration.h"
#include "printing/PrintPlan.h"
#include "printing/ui/SheetPdfRenderer.h"

#ifndef TARNELL_BENCH_WORKLOAD
// Times the two stages of printing a sheet: planning its pages, and rendering them to a PDF. Both
// benchmarks take the same workbook, imported on first use and kept for the run, so the import is
// not part of either timing. If it can't be imported, both are skipped with an error and the
// program goes on.
#define TARNELL_BENCH_WORKLOAD ""
#endif

#include "support/workload_file.h"

namespace tarnell {
namespace {

std::filesystem::path printPdfWorkloadPath() { return bench::workloadFile(TARNELL_BENCH_WORKLOAD); }

// The workload with its Data sheet set to print at 50 %.
const Workbook* printPdfWorkbook() {
  // Runs once, and a failed import is kept as null and not tried again. The static pointer owns
  // the workbook, so callers must not delete it.
  static const std::unique_ptr<Workbook> book = []() -> std::unique_ptr<Workbook> {
    ImportOutcome opened = importExcelWorkbook(printPdfWorkloadPath().string());
    if (!opened) return nullptr;
    auto out = std::make_unique<Workbook>(std::move(opened).value());
    // Starts from the sheet's own print settings where it has them, so only the scale changes. The
    // sheet is taken by position, as the first one.
    SheetPrintSettings settings = out->sheets.front().printSettings.value_or(SheetPrintSettings{});
    settings.scale = 50;
    out->sheets.front().printSettings = settings;
    return out;
  }();
  return book.get();
}

void BM_PrintPlanData50(benchmark::State& state) {
  const Workbook* book = printPdfWorkbook();
  if (!book) {
    state.SkipWithError("the workload w196k.xlsx is missing");
    return;
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    Outcome<PrintPlan> plan = planPrintJob(*book, book->sheets.front());
    if (!plan) {
      state.SkipWithError(plan.error().message.c_str());
      return;
    }
    // Overwritten each round, so the counter shows the pages of one plan and not a sum.
    pages = plan->tiles.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_PrintPlanData50)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RenderData50(benchmark::State& state) {
  const Workbook* book = printPdfWorkbook();
  if (!book) {
    state.SkipWithError("the workload w196k.xlsx is missing");
    return;
  }
  std::size_t pages = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    Outcome<WorkbookPrintResult> result =
        renderSheetPDF(*book, book->sheets.front().id, std::nullopt, std::chrono::system_clock::now());
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    pages = result->plan.tiles.size();
    bytes = static_cast<std::size_t>(result->data.size());
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  // kIsRate divides by the measured time, so the value given is the pages of all rounds: 100 pages
  // in each of 2 rounds taking 4 seconds would show as 50.
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderData50)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tarnell

// Stands in for the library's own main, as painting text with Qt needs an application object
// first.
int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
