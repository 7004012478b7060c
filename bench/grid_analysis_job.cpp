// A 50 x 50 two-input sensitivity table over a sheet of 10,000 formulas run the way the window
// runs it: through the analysis job, on a worker thread, while the main thread serves its event
// loop. Reports the whole run, the longest gap between two ticks of a 1 ms main-thread timer
// (how long the window could not react), and, for a run cancelled after a second, how long the
// dialog took to return after Cancel and how long the engine took to notice and stop.
#include <benchmark/benchmark.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "analysis/WhatIf.h"
#include "commands/ui/AnalysisJob.h"
#include "base/OperationCancellation.h"
#include "support/window_bench.h"
#include "support/workbook_request.h"

namespace {

using namespace tarnell;
using Clock = std::chrono::steady_clock;

struct AnalysisJobSession {
  QWidget window;
};
// Null until the session exists. Both benchmarks dereference it unchecked, so it must be set
// before they run; main hands it to runOffscreen.
AnalysisJobSession* analysisJobSession = nullptr;

constexpr std::int64_t kAnalysisJobRows = 1'000;
constexpr std::int64_t kAnalysisJobColumns = 10;  // 10,000 formulas

// Takes zero-based positions and returns the cell's input, empty for a blank cell. Column A holds
// just the two inputs, A1 = 1 and A2 = 2. Each formula in B to K reads those inputs or cells to
// its left in the same row, so there is no cycle. Row 1 gives B1 = 1*1+2 = 3, C1 = 3*2-1 = 5, D1 =
// 2/2 = 1 and E1 = 3+1 = 4.
std::string analysisJobInput(std::int64_t row, std::int64_t column) {
  if (column == 0) return row == 0 ? "1" : row == 1 ? "2" : "";
  const std::string r = std::to_string(row + 1);
  if (row < kAnalysisJobRows && column <= kAnalysisJobColumns) {
    switch ((column - 1) % 4) {
      case 0: return "=$A$1*" + r + "+$A$2";
      case 1: return "=B" + r + "*2-$A$1";
      case 2: return "=IF(C" + r + ">100,C" + r + ",$A$2/2)";
      default: return "=B" + r + "+D" + r;
    }
  }
  // The single result cell, L1001, depends on every row through column K. With the starting inputs
  // K1000 is 2003 and the sum is 1,004,000, so it shows 1,006,003.
  if (row == kAnalysisJobRows && column == kAnalysisJobColumns + 1)
    return "=K" + std::to_string(kAnalysisJobRows) + "+SUM(K1:K" + std::to_string(kAnalysisJobRows) + ")";
  return "";
}

// Coordinates here are one-based, unlike those of analysisJobInput: the target 1001, 12 is the
// cell filled at row 1000, column 11. A1 and A2 each take the values 0, 3, 6 up to 147, which
// makes 2,500 combinations.
WhatIfCommand analysisJobCommand() {
  std::vector<double> values;
  for (int i = 0; i < 50; ++i) values.push_back(i * 3);
  WhatIfCommand command;
  command.kind = "sensitivity";
  command.target = WhatIfCoordinate{0, kAnalysisJobRows + 1, kAnalysisJobColumns + 2};
  command.changing = WhatIfCoordinate{0, 1, 1};
  command.values = values;
  command.second = WhatIfCoordinate{0, 2, 1};
  command.secondValues = values;
  return command;
}

// The longest gap between ticks of a main-thread timer while it lives.
class AnalysisJobGapMeter {
 public:
  AnalysisJobGapMeter() {
    timer_.setInterval(1);
    // A tick needs the main thread's event loop to turn, so a blocked thread shows up as a late
    // tick. Ticks at 1, 2 and 40 ms give a longest gap of 38 ms.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
      last_ = now;
    });
    last_ = Clock::now();
    timer_.start();
  }
  double longestMilliseconds() const { return longest_; }

 private:
  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};

void SensitivityJob50x50(benchmark::State& state) {
  // One row and two columns beyond the formula block, so that L1001 lies inside the grid. The
  // shared pointer lets the job's closure hold the book without copying it.
  const auto book = std::make_shared<const Workbook>(
      bench::gridWorkbook(kAnalysisJobRows + 1, kAnalysisJobColumns + 2, analysisJobInput));
  const WhatIfCommand command = analysisJobCommand();
  for (auto _ : state) {
    AnalysisJobGapMeter meter;
    std::optional<Outcome<WhatIfResult>> result = runAnalysisJob<WhatIfResult>(
        &analysisJobSession->window, QStringLiteral("Sensitivity Report"),
        [command, book] { return runWhatIfJob(command, *book); });
    // The order matters: the optional, then the outcome, then the results are tested before the
    // size is read. An error outcome reports its own message.
    if (!result || !*result || !(*result)->results || (*result)->results->size() != 50) {
      state.SkipWithError(result && !*result ? result->error().message.c_str() : "The table did not come back whole.");
      return;
    }
    state.counters["main_thread_longest_gap_ms"] = meter.longestMilliseconds();
  }
}

void SensitivityJobCancel(benchmark::State& state) {
  const auto book = std::make_shared<const Workbook>(
      bench::gridWorkbook(kAnalysisJobRows + 1, kAnalysisJobColumns + 2, analysisJobInput));
  const WhatIfCommand command = analysisJobCommand();
  for (auto _ : state) {
    // Shared with the job because the dialog can return while the worker still runs. Zero means
    // the engine has not ended yet.
    auto engineEnded = std::make_shared<std::atomic<std::int64_t>>(0);
    Clock::time_point pressed;
    // Armed before run, which occupies this function until the dialog returns; the callback fires
    // from the event loop served meanwhile. If it finds no panel or button, pressed keeps its
    // default value and the check below rejects the round.
    QTimer::singleShot(1000, [&pressed] {
      QProgressDialog* panel = AnalysisJob::progressPanel(&analysisJobSession->window);
      if (panel == nullptr) return;
      for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        if (button->text() != QStringLiteral("Cancel")) continue;
        // Stamped before the click, so the time spent handling the click counts as well.
        pressed = Clock::now();
        button->click();
      }
    });
    const bool finished = AnalysisJob::run(&analysisJobSession->window, QStringLiteral("Sensitivity Report"),
                                           [command, book, engineEnded] {
                                             try {
                                               (void)runWhatIfJob(command, *book);
                                             } catch (...) {
                                               // An exception also ends the engine's work, so the
                                               // time is stored on this path too, then rethrown for
                                               // the job to handle.
                                               engineEnded->store(Clock::now().time_since_epoch().count());
                                               throw;
                                             }
                                             engineEnded->store(Clock::now().time_since_epoch().count());
                                           });
    const Clock::time_point returned = Clock::now();
    if (finished || pressed == Clock::time_point{}) {
      state.SkipWithError("The run was not cancelled.");
      return;
    }
    // Keeps serving events until the worker has stored its end time, which may come after the
    // dialog has returned.
    windowbench::runUntil([&] { return engineEnded->load() != 0; });
    // Rebuilds the time point from the raw tick count, in the clock's own unit, so it can be
    // compared with pressed.
    const Clock::time_point ended{Clock::duration(engineEnded->load())};
    state.counters["dialog_returned_after_cancel_ms"] =
        std::chrono::duration<double, std::milli>(returned - pressed).count();
    state.counters["engine_stopped_after_cancel_ms"] =
        std::chrono::duration<double, std::milli>(ended - pressed).count();
  }
}

// Wall-clock time is used since the calculation runs on a worker, whose work the main thread's CPU
// time would miss.
BENCHMARK(SensitivityJob50x50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SensitivityJobCancel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return windowbench::runOffscreen(argc, argv, analysisJobSession); }
