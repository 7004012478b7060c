#pragma once
// What the benchmarks of the window share: running the event loop until something is done,
// reporting the median and 95th percentile of timed rounds, and a main that runs them offscreen
// inside one application object, with the session they share alive for the whole run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/ProcessHeap.h"
#include "platform/qt/FontRegistration.h"

namespace windowbench {

// Runs the event loop until `done` answers true; false when the limit passed first.
template <typename Done>
bool runUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

inline void reportSpread(benchmark::State& state, std::vector<double> milliseconds) {
  if (milliseconds.empty()) return;
  std::sort(milliseconds.begin(), milliseconds.end());
  const auto at = [&](double fraction) {
    const std::size_t index =
        std::min(milliseconds.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(milliseconds.size())));
    return milliseconds[index];
  };
  state.counters["median_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
}

// Times each round of `body` in milliseconds and reports their spread.
template <typename Body>
void timeRounds(benchmark::State& state, Body body) {
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  reportSpread(state, samples);
}

// The program's main: `Session` is made after the application object and gone before it.
template <typename Session>
int runOffscreen(int argc, char** argv, Session*& slot) {
  tarnell::restartWithApplicationHeap(argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    Session session;
    slot = &session;
    benchmark::RunSpecifiedBenchmarks();
    slot = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}

// The program's main for benchmarks that paint without a session: offscreen, with the fonts
// the program ships.
inline int runPainting(int argc, char** argv) {
  tarnell::restartWithApplicationHeap(argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  tarnell::registerBundledFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace windowbench
