// Storing and reading back 200,000 cells of one sheet: half of them numbers in consecutive
// columns (packed runs), half a mix of kinds. Reports cells per second, and how many heap
// allocations the packed numbers cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/values.h"
#include "model/model.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation of the program so that a benchmark can report its own. None of
// these is inlined: the compiler would otherwise see malloc() paired with operator delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vantrel::CachedValue;
using vantrel::ErrorKind;
using vantrel::FormulaResult;
using vantrel::Model;
using vantrel::StoredCell;
using vantrel::Worksheet;

constexpr std::int32_t kRunRows = 200;
constexpr std::int32_t kRunColumns = 500;  // 100,000 numbers in runs
constexpr std::int32_t kMixedFirstRow = kRunRows + 1;
constexpr std::int32_t kMixedRows = 2000;
constexpr std::int32_t kMixedColumns = 50;  // 100,000 mixed cells
constexpr std::int64_t kCells = std::int64_t{kRunRows} * kRunColumns + std::int64_t{kMixedRows} * kMixedColumns;

void store_runs(Worksheet& sheet) {
  for (std::int32_t r = 1; r <= kRunRows; ++r)
    for (std::int32_t c = 1; c <= kRunColumns; ++c) (void)sheet.update_cell(r, c, StoredCell::number(r * 0.5 + c));
}

// Every fifth cell of a kind: text, number, boolean, error, formula; numbers therefore never
// sit side by side and the rows stay entry lists.
StoredCell mixed_cell(std::int32_t r, std::int32_t c) {
  switch ((r + c) % 5) {
    case 0: return StoredCell::shared_text(c % 7, 1);
    case 1: return StoredCell::number(r - c);
    case 2: return StoredCell::boolean((r & 1) != 0);
    case 3: return StoredCell::error(ErrorKind::NA);
    default: return StoredCell::formula(FormulaResult::number(r + c), static_cast<std::uint32_t>(c), 2);
  }
}

void store_mixed(Worksheet& sheet) {
  for (std::int32_t r = kMixedFirstRow; r < kMixedFirstRow + kMixedRows; ++r)
    for (std::int32_t c = 1; c <= kMixedColumns; ++c) (void)sheet.update_cell(r, c, mixed_cell(r, c));
}

std::uint64_t read_back(const Worksheet& sheet) {
  std::uint64_t found = 0;
  for (std::int32_t r = 1; r <= kRunRows; ++r)
    for (std::int32_t c = 1; c <= kRunColumns; ++c) found += Model::cell_at(sheet.cells, r, c).has_value();
  for (std::int32_t r = kMixedFirstRow; r < kMixedFirstRow + kMixedRows; ++r)
    for (std::int32_t c = 1; c <= kMixedColumns; ++c) {
      std::optional<vantrel::CellView> cell = Model::cell_at(sheet.cells, r, c);
      found += cell.has_value();
      benchmark::DoNotOptimize(cell);
    }
  return found;
}

void BM_CellStore_StoreAndReadBack(benchmark::State& state) {
  for (auto _ : state) {
    Worksheet sheet("Sheet1", 1);
    store_runs(sheet);
    store_mixed(sheet);
    const std::uint64_t found = read_back(sheet);
    if (found != static_cast<std::uint64_t>(kCells)) state.SkipWithError("cells lost");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_CellStore_StoreAndReadBack)->Unit(benchmark::kMillisecond);

// Packed numbers only: the run grows its value vector geometrically, so the allocations per
// stored number stay far below one.
void BM_CellStore_NumberRuns(benchmark::State& state) {
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    Worksheet sheet("Sheet1", 1);
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    store_runs(sheet);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(sheet.cells.row_count());
  }
  const double numbers = static_cast<double>(state.iterations()) * kRunRows * kRunColumns;
  state.SetItemsProcessed(state.iterations() * kRunRows * kRunColumns);
  state.counters["allocations_per_number"] = static_cast<double>(allocations) / numbers;
}
BENCHMARK(BM_CellStore_NumberRuns)->Unit(benchmark::kMillisecond);

// The mixed half alone, read back by walking each row in column order.
void BM_CellStore_MixedRowWalk(benchmark::State& state) {
  Worksheet sheet("Sheet1", 1);
  store_mixed(sheet);
  for (auto _ : state) {
    std::uint64_t seen = 0;
    for (std::int32_t r = kMixedFirstRow; r < kMixedFirstRow + kMixedRows; ++r) {
      vantrel::CellsInColumnRange cells = sheet.cells.cells_in_column_range(r, 1, kMixedColumns);
      while (std::optional<vantrel::RowCell> cell = cells.next()) seen += cell->view->style_index() + 1;
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kMixedRows * kMixedColumns);
}
BENCHMARK(BM_CellStore_MixedRowWalk)->Unit(benchmark::kMillisecond);

}  // namespace
