// One-cell commits on a 200,000-cell workbook: the copy, the entry checks, the comparison
// that decides about recalculation and the undo registration (the recalculation itself is
// not part of it: the edits below either cannot affect it or the document starts none).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>

#include "document/TarnellDocument.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kColumns = 20;

std::shared_ptr<TarnellDocument> makeDocument() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (std::int64_t r = 0; r < kRows; ++r) {
    for (std::int64_t c = 0; c < kColumns; ++c) {
      Cell cell;
      cell.input = std::to_string(r * kColumns + c);
      sheet.setCell(r, c, std::move(cell));
    }
  }
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(book));
  document->setSavedSnapshot(document->book());
  return document;
}

// Bold on one cell: the calculation cannot see it.
void BM_CommitOneCellStyle(benchmark::State& state) {
  const auto document = makeDocument();
  const std::string id = document->book().sheets[0].id;
  std::int64_t i = 0;
  for (auto _ : state) {
    const Address at{(i * 37) % kRows, i % kColumns};
    Cell cell = document->book().sheets[0].cellAt(at.row, at.col);
    CellStyle style = cell.style();
    style.bold = !style.bold;
    cell.setStyle(style);
    benchmark::DoNotOptimize(document->applyCellChanges(id, {{at, std::move(cell)}}, "Bold"));
    if (++i % 1000 == 0) {
      state.PauseTiming();
      document->undoManager().removeAllActions();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_CommitOneCellStyle)->Unit(benchmark::kMicrosecond);

// New input in one cell of a document that starts no calculation (closed), so what is timed
// is everything up to handing the workbook to the engine.
void BM_CommitOneCellInput(benchmark::State& state) {
  const auto document = makeDocument();
  document->closed = true;
  const std::string id = document->book().sheets[0].id;
  std::int64_t i = 0;
  for (auto _ : state) {
    const Address at{(i * 37) % kRows, i % kColumns};
    Cell cell = document->book().sheets[0].cellAt(at.row, at.col);
    cell.retype("edit " + std::to_string(i));
    benchmark::DoNotOptimize(document->applyCellChanges(id, {{at, std::move(cell)}}, "Edit Cell"));
    if (++i % 1000 == 0) {
      state.PauseTiming();
      document->undoManager().removeAllActions();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_CommitOneCellInput)->Unit(benchmark::kMicrosecond);

// Undoing one such step: the whole-workbook comparison without a changed-cell set.
void BM_UndoOneCellInput(benchmark::State& state) {
  const auto document = makeDocument();
  document->closed = true;
  const std::string id = document->book().sheets[0].id;
  for (auto _ : state) {
    state.PauseTiming();
    Cell cell = document->book().sheets[0].cellAt(5, 5);
    cell.retype("edit");
    document->applyCellChanges(id, {{Address{5, 5}, std::move(cell)}}, "Edit Cell");
    state.ResumeTiming();
    benchmark::DoNotOptimize(document->undo());
  }
}
BENCHMARK(BM_UndoOneCellInput)->Unit(benchmark::kMicrosecond);

// The memory 100 undo steps hold on top of the workbook.
void BM_HundredUndoStepsMemory(benchmark::State& state) {
  for (auto _ : state) {
    const auto document = makeDocument();
    document->closed = true;
    const std::string id = document->book().sheets[0].id;
    const std::size_t before = mallinfo2().uordblks;
    for (int step = 0; step < 100; ++step) {
      const Address at{step * 97, 3};
      Cell cell = document->book().sheets[0].cellAt(at.row, at.col);
      cell.retype("edited");
      document->applyCellChanges(id, {{at, std::move(cell)}}, "Edit Cell");
    }
    state.counters["held_KiB"] = static_cast<double>(mallinfo2().uordblks - before) / 1024.0;
  }
}
BENCHMARK(BM_HundredUndoStepsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
