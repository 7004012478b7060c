// Typing as a user does, in the real window offscreen, on a sheet of 200,000 cells of which
// 100,000 are formulas: one keystroke in the in-cell editor until the editor has painted it,
// and Return on a cell until the recalculated value of a formula that reads it is painted on
// the grid. Each reports the median and the 95th percentile of its rounds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/InteractionMetrics.h"
#include "document/TarnellDocument.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "shell/ui/ApplicationSession.h"
#include "shell/ui/SheetWindowController.h"
#include "support/document_window_session.h"
#include "support/window_bench.h"

namespace tarnell {

namespace {

// 20,000 rows of ten columns: numbers in A to E, formulas over them in F to J; B1 doubles A1.
Workbook editingBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (std::int64_t row = 0; row < 20'000; ++row) {
    const std::string r = std::to_string(row + 1);
    for (std::int64_t col = 0; col < 10; ++col) {
      Cell cell;
      if (row == 0 && col == 1) {
        cell.retype("=A1*2");
      } else if (col < 5) {
        cell.retype(std::to_string(row * 10 + col));
      } else {
        cell.retype("=A" + r + "+" + std::string(1, static_cast<char>('A' + col - 5)) + r + "*2");
      }
      sheet.setCell(row, col, std::move(cell));
    }
  }
  sheet.rowCount = std::max<std::int64_t>(sheet.rowCount, 20'000);
  return book;
}

struct EditingSession : windowbench::DocumentWindowSession {
  EditingSession() : DocumentWindowSession(editingBook()) {}
};

EditingSession* shared = nullptr;

void sendKey(QWidget* target, int key, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &up);
}

}  // namespace

void BM_KeystrokeToPaintedEditor(benchmark::State& state) {
  SheetWindowController& window = *shared->window;
  GridView& grid = *window.grid;
  window.setSelection(Selection{{3, 2}, {3, 2}});
  grid.beginCellEditing(std::string("=SUM(A1:B2)+"));
  CellTextEditor* editor = grid.editor();
  if (!editor) {
    state.SkipWithError("The editor did not open.");
    return;
  }
  std::vector<double> samples, keyOnly;
  const std::uint64_t gridPaints = grid.paintCount();
  InteractionMetrics::shared().clear();
  int round = 0;
  for (auto _ : state) {
    const QString digit = QString::number(++round % 10);
    const auto start = std::chrono::steady_clock::now();
    sendKey(editor, Qt::Key_0 + round % 10, digit);
    const auto typed = std::chrono::steady_clock::now();
    editor->viewport()->repaint();
    keyOnly.push_back(std::chrono::duration<double>(typed - start).count() * 1000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
    if (round % 50 == 0) {  // the text stays short; typing goes on at its end
      editor->setPlainText(QStringLiteral("=SUM(A1:B2)+"));
      editor->moveCursor(QTextCursor::End);
    }
  }
  grid.finishCellEditing(false);
  windowbench::reportSpread(state, samples);
  std::sort(keyOnly.begin(), keyOnly.end());
  {
    const std::vector<double> draws = InteractionMetrics::shared().samples("grid.draw");
    double sum = 0;
    for (const double d : draws) sum += d;
    state.counters["grid_draw_mean_ms"] = draws.empty() ? 0.0 : sum / static_cast<double>(draws.size());
  }
  state.counters["grid_paints"] = static_cast<double>(grid.paintCount() - gridPaints);
  state.counters["key_handling_median_ms"] = keyOnly.empty() ? 0.0 : keyOnly[keyOnly.size() / 2];
}
BENCHMARK(BM_KeystrokeToPaintedEditor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(500);

void BM_ReturnToPaintedResult(benchmark::State& state) {
  SheetWindowController& window = *shared->window;
  GridView& grid = *window.grid;
  TarnellDocument& document = *shared->document;
  std::vector<double> samples, committed;
  int round = 0;
  for (auto _ : state) {
    ++round;
    window.setSelection(Selection{{0, 0}, {0, 0}});
    grid.beginCellEditing(std::to_string(round));
    if (!grid.editor()) {
      state.SkipWithError("The editor did not open.");
      return;
    }
    const double expected = round * 2.0;
    const auto start = std::chrono::steady_clock::now();
    sendKey(grid.editor(), Qt::Key_Return, QStringLiteral("\r"));
    committed.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000);
    // Done when the grid reads B1's new value and has painted the calculation that gave it.
    const bool shown = windowbench::runUntil([&] {
      const Sheet& sheet = document.book().sheets[0];
      const Value value = window.displayedValue(0, 1, sheet.cellAt(0, 1));
      const auto* number = std::get_if<Value::Number>(&value.kind);
      return number && number->value == expected && window.hasShownCalculation();
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!shown) {
      state.SkipWithError("The recalculated value was not painted.");
      return;
    }
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
  }
  state.counters["cells"] = static_cast<double>(document.book().storedCellCount());
  // The part spent before Return's handler returns: the entry checks and the workbook commit.
  std::sort(committed.begin(), committed.end());
  state.counters["commit_median_ms"] = committed.empty() ? 0.0 : committed[committed.size() / 2];
  windowbench::reportSpread(state, samples);
}
BENCHMARK(BM_ReturnToPaintedResult)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runOffscreen(argc, argv, tarnell::shared); }
