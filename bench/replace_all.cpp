// Replace All over 49,000 cells of the standard workload's sheet "Data"
// (../shared/bench/w196k.xlsx), its column A written as labels first: "item" becomes "entry"
// in every label, from the Find panel's command through the document's commit, as the window
// and `workbook-probe run` make it. The calculation after the commit runs on its worker and is
// waited for outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "editing/FindReplace.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kReplaceAllRows = 49'000;

// The workload with "item N" (N cycling through 1,000) in A1:A49000; null when it is absent.
const Workbook* replaceAllWorkload() {
  static const std::unique_ptr<Workbook> book = bench::standardWorkloadWithData(
      std::filesystem::path(__FILE__).parent_path().parent_path(), [](Sheet& sheet) {
        for (std::int64_t row = 0; row < kReplaceAllRows; ++row) {
          Cell cell = sheet.cellAt(row, 0);
          cell.retype("item " + std::to_string(row % 1'000));
          sheet.setCell(row, 0, cell);
        }
      });
  return book.get();
}

// Its results, as the window holds them once its workbook was calculated.
const CalculationSnapshot* replaceAllResults() {
  static const std::unique_ptr<CalculationSnapshot> results = [] {
    const Workbook* book = replaceAllWorkload();
    if (!book) return std::unique_ptr<CalculationSnapshot>();
    Outcome<CalculationSnapshot> run = runCalculationEngine(*book);
    return run ? std::make_unique<CalculationSnapshot>(std::move(*run)) : std::unique_ptr<CalculationSnapshot>();
  }();
  return results.get();
}

void BM_ReplaceAll49000Cells(benchmark::State& state) {
  const bench::CommitCalculation calculation(true);
  const Workbook* book = replaceAllWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const CalculationSnapshot* results = replaceAllResults();
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(*book);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = bench::dataSheetID(*book);
    context.selection = Selection{Address{0, 0}, Address{0, 0}};
    context.areas = {context.selection};
    context.snapshot = results;
    context.args = {{"button", "Replace All"}, {"Find", "item"}, {"Replace with", "entry"}, {"Look in", "Values"}};
    state.ResumeTiming();
    const CommandEffect effect = CommandRegistry::shared().run("showFind:", context);
    if (effect.refused()) return state.SkipWithError(std::get<Refusal>(effect.change).message.c_str());
    if (effect.status != replacedStatus(kReplaceAllRows)) return state.SkipWithError(effect.status.c_str());
    if (!commitCommandEffect(*document, context.sheetID, effect).ok) return state.SkipWithError("the replace was refused");
    state.PauseTiming();
    calculation.settle(*document);
    document.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplaceAll49000Cells)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
