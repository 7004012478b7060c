// One typed cell on the 196,005-cell workload through the document, without a window: from the
// commit to the calculated values installed (the document calculates on the calling thread
// when no event loop is there to come back to). Three cells: 'Data'!A1 (read by its row's
// formulas and by the summary's whole-column formulas), a cell in the middle of column A, and
// 'Data'!F100, which no formula reads. Each reports the median and 95th percentile of its rounds,
// how many edits went to the engine as a full calculation ("engine_calls"), how many
// recalculated the formulas they touch alone ("alone") and how many needed no engine
// ("skipped"); "kept" counts those the engine recalculated in the model it kept from the last
// full calculation, and "engine_median_ms" is the median engine call among them. A last benchmark times the full calculation of the same workbook, which is what
// every edit of a read cell cost before edits were recalculated alone.
//
// The workload is ../shared/bench/w196k.xlsx, or w196k.xlsx in TARNELL_BENCH_WORKLOAD (a folder).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/InteractionMetrics.h"
#include "calculation/EngineCalls.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"

#ifndef TARNELL_BENCH_WORKLOAD
#define TARNELL_BENCH_WORKLOAD ""
#endif

namespace {

using namespace tarnell;

std::string documentEditWorkload() {
  if (const char* folder = std::getenv("TARNELL_BENCH_WORKLOAD"))
    return (std::filesystem::path(folder) / "w196k.xlsx").string();
  return TARNELL_BENCH_WORKLOAD;
}

// The opened and calculated workload, shared by the rounds of every benchmark.
std::shared_ptr<TarnellDocument> documentEditShared() {
  static const std::shared_ptr<TarnellDocument> document = []() -> std::shared_ptr<TarnellDocument> {
    Outcome<Workbook> book = openWorkbook(documentEditWorkload());
    if (!book) return nullptr;
    auto made = std::make_shared<TarnellDocument>();
    made->replaceBook(*book);
    made->setSavedSnapshot(made->book());
    made->createWindowController();  // no window factory here: the first calculation only
    return made;
  }();
  return document;
}

void documentEditSpread(benchmark::State& state, std::vector<double> milliseconds) {
  if (milliseconds.empty()) return;
  std::sort(milliseconds.begin(), milliseconds.end());
  const auto at = [&](double fraction) {
    return milliseconds[std::min(milliseconds.size() - 1,
                                 static_cast<std::size_t>(fraction * static_cast<double>(milliseconds.size())))];
  };
  state.counters["median_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
}

void documentEditRounds(benchmark::State& state, Address at) {
  const std::shared_ptr<TarnellDocument> document = documentEditShared();
  if (!document || !document->engine().prepared()) {
    state.SkipWithError("The workload w196k.xlsx could not be opened and calculated.");
    return;
  }
  const std::string sheetID = document->book().sheets[0].id;
  const std::uint64_t calculations = document->calculationsScheduled;
  const std::uint64_t skipped = document->calculationsSkipped;
  const std::uint64_t alone = document->calculationsIncremental;
  const std::uint64_t kept = document->calculationsInKeptModel;
  const std::size_t engineBefore = InteractionMetrics::shared().samples(kEngineMetric).size();
  std::vector<double> samples;
  int round = 0;
  for (auto _ : state) {
    Cell cell = document->book().sheets[0].cellAt(at.row, at.col);
    cell.retype(std::to_string(100 + (++round % 700)));
    const auto start = std::chrono::steady_clock::now();
    const bool committed = document->applyCellChanges(sheetID, {{at, std::move(cell)}}, "Edit Cell");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!committed || !document->engine().prepared()) {
      state.SkipWithError("The edit was not committed and calculated.");
      return;
    }
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
    if (round % 50 == 0) document->undoManager().removeAllActions();
  }
  state.counters["engine_calls"] = static_cast<double>(document->calculationsScheduled - calculations);
  state.counters["skipped"] = static_cast<double>(document->calculationsSkipped - skipped);
  state.counters["alone"] = static_cast<double>(document->calculationsIncremental - alone);
  state.counters["kept"] = static_cast<double>(document->calculationsInKeptModel - kept);
  // The engine calls' own share of the edits, at the median.
  std::vector<double> engine = InteractionMetrics::shared().samples(kEngineMetric);
  if (engine.size() > engineBefore) {
    engine.erase(engine.begin(), engine.begin() + static_cast<std::ptrdiff_t>(engineBefore));
    std::sort(engine.begin(), engine.end());
    state.counters["engine_median_ms"] = engine[engine.size() / 2];
  }
  documentEditSpread(state, samples);
}

void BM_DocumentFullRecalculation(benchmark::State& state) {
  const std::shared_ptr<TarnellDocument> document = documentEditShared();
  if (!document || !document->engine().prepared()) {
    state.SkipWithError("The workload w196k.xlsx could not be opened and calculated.");
    return;
  }
  const Workbook book = document->book();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Outcome<CalculationSnapshot> full = runCalculationEngine(book);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!full) {
      state.SkipWithError("The full calculation failed.");
      return;
    }
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
  }
  documentEditSpread(state, samples);
}

void BM_DocumentEditReadFirstCell(benchmark::State& state) { documentEditRounds(state, Address{0, 0}); }
void BM_DocumentEditReadMiddleCell(benchmark::State& state) { documentEditRounds(state, Address{24'499, 0}); }
void BM_DocumentEditUnreadCell(benchmark::State& state) { documentEditRounds(state, Address{99, 5}); }

BENCHMARK(BM_DocumentEditReadFirstCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_DocumentEditReadMiddleCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_DocumentEditUnreadCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_DocumentFullRecalculation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
