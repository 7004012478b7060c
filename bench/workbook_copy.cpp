// Copies of a 200,000-cell workbook, as every command and undo step makes them.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>
#include <vector>

#include "model/Workbook.h"

namespace {

using tarnell::Cell;
using tarnell::CellStyle;
using tarnell::Workbook;

constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kColumns = 20;  // 200,000 cells on the first sheet

std::size_t heapInUse() { return mallinfo2().uordblks; }

Workbook makeWorkbook() {
  Workbook book = tarnell::newWorkbook();
  for (int i = 0; i < 3; ++i) {
    tarnell::Sheet extra = tarnell::defaultSheet();
    extra.name = "Extra " + std::to_string(i + 1);
    book.sheets.push_back(extra);
  }
  CellStyle bold;
  bold.bold = true;
  tarnell::Sheet& sheet = book.sheets[0];
  sheet.rowCount = kRows;
  sheet.columnCount = kColumns;
  for (std::int64_t r = 0; r < kRows; ++r) {
    for (std::int64_t c = 0; c < kColumns; ++c) {
      Cell cell;
      cell.input = c == 0 ? "Row label number " + std::to_string(r) : std::to_string(r * kColumns + c);
      if (r == 0) cell.setStyle(bold);
      sheet.setCell(r, c, std::move(cell));
    }
  }
  return book;
}

const Workbook& sharedWorkbook() {
  static const Workbook book = makeWorkbook();
  return book;
}

void editOneCell(Workbook& book, std::int64_t row, std::int64_t col, int value) {
  Cell cell;
  cell.input = std::to_string(value);
  book.sheets[0].setCell(row, col, std::move(cell));
}

void BM_CopyWorkbook(benchmark::State& state) {
  const Workbook& book = sharedWorkbook();
  for (auto _ : state) {
    Workbook copy = book;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyWorkbook);

// One undo step: copy the current workbook and change one cell of the copy.
void BM_EditOneCellOfACopy(benchmark::State& state) {
  const Workbook& book = sharedWorkbook();
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> row(0, kRows - 1), col(0, kColumns - 1);
  int value = 0;
  for (auto _ : state) {
    Workbook copy = book;
    editOneCell(copy, row(random), col(random), ++value);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_EditOneCellOfACopy)->Unit(benchmark::kMicrosecond);

// 100 undo steps: each step copies the previous one and changes one cell; all are kept.
std::vector<Workbook> hundredSteps(const Workbook& base) {
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int64_t> row(0, kRows - 1), col(0, kColumns - 1);
  std::vector<Workbook> steps;
  steps.reserve(100);
  steps.push_back(base);
  for (int i = 1; i < 100; ++i) {
    Workbook next = steps.back();
    editOneCell(next, row(random), col(random), i);
    steps.push_back(std::move(next));
  }
  return steps;
}

void BM_HundredUndoSteps(benchmark::State& state) {
  const std::size_t before = heapInUse();
  const Workbook base = makeWorkbook();
  const std::size_t workbookBytes = heapInUse() - before;
  for (auto _ : state) {
    std::vector<Workbook> steps = hundredSteps(base);
    benchmark::DoNotOptimize(steps);
  }
  // Memory held by the steps, measured once outside the timed loop.
  const std::size_t start = heapInUse();
  const std::vector<Workbook> kept = hundredSteps(base);
  const std::size_t stepBytes = heapInUse() - start;
  // Seconds per edit (copy plus change), the steps' release included.
  state.counters["time_per_edit"] = benchmark::Counter(99 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["workbook_MB"] = static_cast<double>(workbookBytes) / 1e6;
  state.counters["100_steps_MB"] = static_cast<double>(stepBytes) / 1e6;
  state.counters["steps_per_workbook"] = static_cast<double>(stepBytes) / static_cast<double>(workbookBytes);
}
BENCHMARK(BM_HundredUndoSteps)->Unit(benchmark::kMillisecond);

}  // namespace
