#pragma once
// Rounds of undo and redo of a document's last step, as the window runs them, with the
// calculation on its worker. Reported for each: the median time on the main thread (until undo
// or redo returns) and until its calculated result is installed (a whole calculation runs on
// the worker meanwhile, the window responsive).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "document/TarnellDocument.h"
#include "standard_workload.h"

namespace tarnell::bench {

inline void undoRedoRounds(benchmark::State& state, const CommitCalculation& calculation, TarnellDocument& document) {
  std::vector<double> undoMain, undoTotal, redoMain, redoTotal;
  const auto timed = [&](bool undo, std::vector<double>& main, std::vector<double>& total) {
    const auto start = std::chrono::steady_clock::now();
    if (!(undo ? document.undo() : document.redo())) return false;
    main.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    calculation.settle(document);
    total.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return document.engine().prepared().has_value();
  };
  for (auto _ : state) {
    if (!timed(true, undoMain, undoTotal) || !timed(false, redoMain, redoTotal))
      return state.SkipWithError("Undo or redo failed.");
    state.SetIterationTime((undoTotal.back() + redoTotal.back()) / 1000);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  state.counters["undo_main_ms"] = median(undoMain);
  state.counters["undo_ms"] = median(undoTotal);
  state.counters["redo_main_ms"] = median(redoMain);
  state.counters["redo_ms"] = median(redoTotal);
}

}  // namespace tarnell::bench
