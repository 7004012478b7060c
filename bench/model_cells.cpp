// The application's cell store (tarnell::CellStore): heap bytes per stored cell and the time to
// fill a sheet, for number cells and formula cells with a short cached number, stored a row at a
// time as the package reader does (setEach) and one by one as edits do (set). Rows of 4 cells
// are the shape of the standard workload; rows of 64 show the cost with the tile overhead spread.
// The bytes are glibc's count of allocated heap bytes (mallinfo2), so they include each block's
// header and rounding.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/Cell.h"
#include "model/CellStore.h"

namespace {

using tarnell::Address;
using tarnell::Cell;
using tarnell::CellStore;

constexpr std::int64_t kCells = 196'000;

std::size_t heapInUse() { return mallinfo2().uordblks; }

Cell numberCell(std::int64_t row, std::int64_t col) {
  Cell cell;
  cell.input = std::to_string(row % 1000) + ".25";
  cell.sourceCellLocation = tarnell::SourceCellLocation::pack({row, col, 0, false});
  return cell;
}

Cell formulaCell(std::int64_t row, std::int64_t col) {
  Cell cell;
  cell.input = "=A" + std::to_string(row + 1) + "*B" + std::to_string(row + 1);
  cell.cachedValue = std::to_string(row % 997) + ".5";
  cell.setCachedType(std::string("n"));
  cell.setFormulaKind(std::string("normal"));
  cell.sourceCellLocation = tarnell::SourceCellLocation::pack({row, col, 0, false});
  return cell;
}

// Half numbers, half formulas (alternating columns), `columns` cells a row.
CellStore fill(std::int64_t columns, bool rowAtATime) {
  CellStore store;
  std::vector<CellStore::Entry> row;
  for (std::int64_t r = 0; r < kCells / columns; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      Cell cell = c % 2 == 0 ? numberCell(r, c) : formulaCell(r, c);
      if (rowAtATime) {
        row.emplace_back(Address{r, c}, std::move(cell));
      } else {
        store.set(Address{r, c}, std::move(cell));
      }
    }
    if (rowAtATime) {
      store.setEach(row);
      row.clear();
    }
  }
  return store;
}

void BM_ModelCells_Fill(benchmark::State& state) {
  const std::int64_t columns = state.range(0);
  const bool rowAtATime = state.range(1) != 0;
  double bytesPerCell = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    CellStore store = fill(columns, rowAtATime);
    bytesPerCell = static_cast<double>(heapInUse() - before) / static_cast<double>(store.size());
    benchmark::DoNotOptimize(store);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
  state.counters["heap_bytes_per_cell"] = bytesPerCell;
  state.counters["sizeof_Cell"] = sizeof(Cell);
}
BENCHMARK(BM_ModelCells_Fill)
    ->ArgNames({"columns", "rowAtATime"})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

// The heap bytes of one kind of cell alone (64 a row, a row at a time).
void BM_ModelCells_OneKind(benchmark::State& state) {
  const bool formulas = state.range(0) != 0;
  double bytesPerCell = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    CellStore store;
    std::vector<CellStore::Entry> row;
    for (std::int64_t r = 0; r < kCells / 64; ++r) {
      for (std::int64_t c = 0; c < 64; ++c) row.emplace_back(Address{r, c}, formulas ? formulaCell(r, c) : numberCell(r, c));
      store.setEach(row);
      row.clear();
    }
    bytesPerCell = static_cast<double>(heapInUse() - before) / static_cast<double>(store.size());
    benchmark::DoNotOptimize(store);
  }
  state.counters["heap_bytes_per_cell"] = bytesPerCell;
}
BENCHMARK(BM_ModelCells_OneKind)->ArgNames({"formulas"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
