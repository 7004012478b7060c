// Add Subtotals and Remove Subtotals on 10,000 records of the standard workload's sheet "Data"
// (../shared/bench/w196k.xlsx): column A holds 250 runs of 40 equal labels, column B is
// totalled over A1:J10001; then the 250 subtotal rows and the grand total are removed. And
// Group Rows on 100,000 rows of the same sheet, from the registered command to the commit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "outline/Subtotals.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

// The workload with the group labels written into A2:A10001; null when it is absent.
const Workbook* subtotalWorkload() {
  static const std::unique_ptr<Workbook> book = bench::standardWorkloadWithData(
      std::filesystem::path(__FILE__).parent_path().parent_path(), [](Sheet& sheet) {
        for (std::int64_t row = 1; row <= 10'000; ++row) {
          char label[16];
          std::snprintf(label, sizeof label, "G%03lld", static_cast<long long>((row - 1) / 40));
          Cell cell = sheet.cellAt(row, 0);
          cell.retype(label);
          sheet.setCell(row, 0, cell);
        }
      });
  return book.get();
}

SubtotalOptions subtotalBenchOptions() {
  SubtotalOptions options;
  options.range = MergeRange{{0, 0}, {10'000, 9}};
  options.groupColumn = 0;
  options.valueColumns = {1};
  options.sortGroups = false;
  return options;
}

void BM_AddSubtotals250Groups(benchmark::State& state) {
  const Workbook* book = subtotalWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  for (auto _ : state) {
    Outcome<Workbook> added = insertSubtotals(subtotalBenchOptions(), bench::dataSheetID(*book), *book);
    if (!added) return state.SkipWithError(added.error().message.c_str());
    benchmark::DoNotOptimize(added->sheets.size());
  }
}
BENCHMARK(BM_AddSubtotals250Groups)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RemoveSubtotals251Rows(benchmark::State& state) {
  const Workbook* book = subtotalWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = bench::dataSheetID(*book);
  Outcome<Workbook> added = insertSubtotals(subtotalBenchOptions(), id, *book);
  if (!added) return state.SkipWithError(added.error().message.c_str());
  for (auto _ : state) {
    Outcome<Workbook> removed = removeSubtotalRows(MergeRange{{0, 0}, {10'251, 9}}, id, *added);
    if (!removed) return state.SkipWithError(removed.error().message.c_str());
    benchmark::DoNotOptimize(removed->sheets.size());
  }
}
BENCHMARK(BM_RemoveSubtotals251Rows)->Unit(benchmark::kMillisecond)->Iterations(1);

// Rows 1 to 100,000 (the most one command groups) selected on Data, grouped one level through
// the registry and committed as the window commits it; the document is fresh each run.
void BM_GroupRows100000(benchmark::State& state) {
  const Workbook* book = subtotalWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = bench::dataSheetID(*book);
  for (auto _ : state) {
    state.PauseTiming();
    TarnellDocument document;
    document.replaceBook(*book);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document.book());
    context.sheetID = id;
    context.selection = Selection{{0, 0}, {99'999, 0}};
    context.areas = {context.selection};
    context.tag = 0;  // Group Rows
    state.ResumeTiming();
    const CommandEffect effect = CommandRegistry::shared().run("groupDimensions:", context);
    const CommandCommitResult committed = commitCommandEffect(document, id, effect);
    if (!committed.ok || !committed.changed) return state.SkipWithError("Group Rows did not commit.");
  }
}
BENCHMARK(BM_GroupRows100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
