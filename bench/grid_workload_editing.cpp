// Return after typing a number, in the real window offscreen, on the 196,005-cell workload
// (../shared/bench/w196k.xlsx, or w196k.xlsx in the folder TARNELL_BENCH_WORKLOAD names): until
// the grid has painted the new values. Three cells: 'Data'!A1 (its row's formulas and the
// summary's whole-column formulas read it: done when C1's new product is painted), a cell in
// the middle of column A (likewise), and 'Data'!F100, which no formula reads (done when the
// grid has painted after the commit and no calculation is left running). The first and the
// unread cell again with a typed date ("3/14/2024"), which the commit reads as its serial with
// a date format. Each reports the median and the 95th percentile of its rounds and the engine
// calls made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "shell/ui/ApplicationSession.h"
#include "shell/ui/SheetWindowController.h"
#include "support/document_window_session.h"
#include "support/window_bench.h"

#ifndef TARNELL_BENCH_WORKLOAD
#define TARNELL_BENCH_WORKLOAD ""
#endif

namespace tarnell {

namespace {

std::string workloadEditingFile() {
  if (const char* folder = std::getenv("TARNELL_BENCH_WORKLOAD"))
    return (std::filesystem::path(folder) / "w196k.xlsx").string();
  return TARNELL_BENCH_WORKLOAD;
}

std::optional<Workbook> workloadEditingBook() {
  Outcome<Workbook> book = openWorkbook(workloadEditingFile());
  if (!book) return std::nullopt;
  return std::move(*book);
}

struct WorkloadSession : windowbench::DocumentWindowSession {
  WorkloadSession() : DocumentWindowSession(workloadEditingBook()) {}
};

WorkloadSession* workload = nullptr;

// Typing a number, or with `date` a date ("3/14/2024"), which the commit reads as its serial.
void workloadReturnRounds(benchmark::State& state, Address at, bool read, bool date = false) {
  if (workload == nullptr || workload->window == nullptr) {
    state.SkipWithError("The workload w196k.xlsx could not be opened.");
    return;
  }
  SheetWindowController& window = *workload->window;
  GridView& grid = *window.grid;
  TarnellDocument& document = *workload->document;
  const std::uint64_t calculations = document.calculationsScheduled;
  std::vector<double> samples;
  int round = 0;
  for (auto _ : state) {
    const int day = 1 + (++round % 28);
    const int typed = date ? 45'351 + day : 100 + round % 700;  // 1 March 2024 is 45,352
    window.setSelection(Selection{at, at});
    grid.beginCellEditing(date ? "3/" + std::to_string(day) + "/2024" : std::to_string(typed));
    if (!grid.editor()) {
      state.SkipWithError("The editor did not open.");
      return;
    }
    const std::uint64_t paints = grid.paintCount();
    const Sheet& sheet = document.book().sheets[0];
    const double factor = number_text::parse_decimal(sheet.cellAt(at.row, 1).input).value_or(0);
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(grid.editor(), &down);
    const bool shown = windowbench::runUntil([&] {
      if (grid.paintCount() == paints) return false;
      if (!read)
        return document.book().sheets[0].cellAt(at.row, at.col).input == std::to_string(typed) &&
               window.hasShownCalculation();
      const Sheet& now = document.book().sheets[0];
      const Value value = window.displayedValue(at.row, 2, now.cellAt(at.row, 2));
      const auto* number = std::get_if<Value::Number>(&value.kind);
      return number && number->value == typed * factor && window.hasShownCalculation();
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!shown) {
      state.SkipWithError("The new value was not painted.");
      return;
    }
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
    if (round % 50 == 0) document.undoManager().removeAllActions();
  }
  state.counters["engine_calls"] = static_cast<double>(document.calculationsScheduled - calculations);
  windowbench::reportSpread(state, samples);
}

}  // namespace

void BM_WorkloadReturnFirstCell(benchmark::State& state) { workloadReturnRounds(state, Address{0, 0}, true); }
void BM_WorkloadReturnMiddleCell(benchmark::State& state) { workloadReturnRounds(state, Address{24'499, 0}, true); }
void BM_WorkloadReturnUnreadCell(benchmark::State& state) { workloadReturnRounds(state, Address{99, 5}, false); }
void BM_WorkloadReturnTypedDateFirstCell(benchmark::State& state) { workloadReturnRounds(state, Address{0, 0}, true, true); }
void BM_WorkloadReturnTypedDateUnreadCell(benchmark::State& state) {
  workloadReturnRounds(state, Address{99, 5}, false, true);
}

BENCHMARK(BM_WorkloadReturnFirstCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_WorkloadReturnMiddleCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_WorkloadReturnUnreadCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_WorkloadReturnTypedDateFirstCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_WorkloadReturnTypedDateUnreadCell)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runOffscreen(argc, argv, tarnell::workload); }
