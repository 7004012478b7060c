// Trace Precedents and Trace Dependents of one cell of the standard workload's sheet "Data"
// (../shared/bench/w196k.xlsx), as the window's inspection panel asks them: from the engine's
// kept model of the calculated document (the window's path), and from the workbook's
// calculation request (the path of a workbook the engine does not keep), the reply read back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "document/TarnellDocument.h"
#include "inspection/FormulaAudit.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

const Workbook* formulaAuditWorkload() {
  return bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
}

// D100 reads C100; A100 is read by C100 and by two totals on "Summary".
void formulaAuditBench(benchmark::State& state, Address cell, const char* kind, bool kept) {
  const Workbook* book = formulaAuditWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string sheetID = bench::dataSheetID(*book);
  std::optional<KeptModelRequest> model;
  auto document = std::make_shared<TarnellDocument>();
  if (kept) {
    document->replaceBook(*book);
    document->createWindowController();  // the first calculation, kept by the engine
    model = document->engine().keptModelInUse();
    if (!model) return state.SkipWithError("The engine kept no model of the workload.");
  }
  for (auto _ : state) {
    Outcome<FormulaAuditResult> result = makeAuditRequest(*book, sheetID, cell, kind, nativeAuditEngine(), model);
    if (!result) return state.SkipWithError(result.error().message.c_str());
    if (!result->references || result->references->empty()) return state.SkipWithError("no references were found");
    benchmark::DoNotOptimize(result->references->data());
  }
}

void BM_TracePrecedentsOneCell(benchmark::State& state) { formulaAuditBench(state, Address{99, 3}, "precedents", true); }
BENCHMARK(BM_TracePrecedentsOneCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TraceDependentsOneCell(benchmark::State& state) { formulaAuditBench(state, Address{99, 0}, "dependents", true); }
BENCHMARK(BM_TraceDependentsOneCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TracePrecedentsOneCellSentWhole(benchmark::State& state) {
  formulaAuditBench(state, Address{99, 3}, "precedents", false);
}
BENCHMARK(BM_TracePrecedentsOneCellSentWhole)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TraceDependentsOneCellSentWhole(benchmark::State& state) {
  formulaAuditBench(state, Address{99, 0}, "dependents", false);
}
BENCHMARK(BM_TraceDependentsOneCellSentWhole)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
