// Pivot tables at the size the limits allow: 38,000 rows × 5 columns (190,000 source cells; with
// 39,000 rows the output's 5,000 cells would pass the workbook's 200,000 stored cells), three
// row fields making 1,000 groups and two sums. Create (source read, calculation,
// placement), refresh of the placed pivot, the calculation alone, saving the new pivot's parts,
// and opening a workbook with pivots.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/PivotCalculation.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "pivot/PivotPlacement.h"

namespace {

using namespace tarnell;

Workbook pivotBenchBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const char* headers[] = {"Region", "Team", "Product", "Units", "Amount"};
  for (int c = 0; c < 5; ++c) {
    Cell cell;
    cell.input = headers[c];
    sheet.setCell(0, c, cell);
  }
  for (int r = 1; r <= 38'000; ++r) {
    const std::string texts[] = {"Region " + std::to_string(r % 10), "Team " + std::to_string((r / 10) % 10),
                                 "Product " + std::to_string((r / 100) % 10)};
    for (int c = 0; c < 3; ++c) {
      Cell cell;
      cell.input = texts[c];
      sheet.setCell(r, c, cell);
    }
    Cell units, amount;
    units.input = std::to_string(r % 17);
    amount.input = std::to_string((r * 37) % 1000) + ".25";
    sheet.setCell(r, 3, units);
    sheet.setCell(r, 4, amount);
  }
  return book;
}

WorkbookPivot pivotBenchDefinition() {
  WorkbookPivot pivot;
  pivot.id = "BENCH";
  pivot.name = "Bench";
  pivot.source = "A1:E38001";
  pivot.start = {0, 7};
  pivot.rows = {0, 1, 2};
  pivot.measures = {{3, PivotAggregation::sum, "Sum of Units", std::nullopt},
                    {4, PivotAggregation::sum, "Sum of Amount", std::nullopt}};
  return pivot;
}

// The workbook with the benchmark's pivot placed; none (and the run marked) when placing fails.
std::optional<Workbook> pivotBenchPlaced(benchmark::State& state) {
  const Workbook book = pivotBenchBook();
  Outcome<Workbook> placed = placePivot(pivotBenchDefinition(), book.sheets[0].id, book);
  if (!placed) {
    state.SkipWithError(placed.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*placed);
}

void BM_PivotCreate(benchmark::State& state) {
  const Workbook book = pivotBenchBook();
  const WorkbookPivot pivot = pivotBenchDefinition();
  for (auto _ : state) {
    Outcome<Workbook> placed = placePivot(pivot, book.sheets[0].id, book);
    if (!placed) state.SkipWithError(placed.error().message.c_str());
    benchmark::DoNotOptimize(placed);
  }
}
BENCHMARK(BM_PivotCreate)->Unit(benchmark::kMillisecond);

void BM_PivotRefresh(benchmark::State& state) {
  const std::optional<Workbook> placed = pivotBenchPlaced(state);
  if (!placed) return;
  const WorkbookPivot stored = placed->sheets[0].pivots->front();
  for (auto _ : state) {
    Outcome<Workbook> refreshed = placePivot(stored, placed->sheets[0].id, *placed);
    benchmark::DoNotOptimize(refreshed);
  }
}
BENCHMARK(BM_PivotRefresh)->Unit(benchmark::kMillisecond);

void BM_PivotCalculate(benchmark::State& state) {
  const std::optional<Workbook> placed = pivotBenchPlaced(state);
  if (!placed) return;
  const WorkbookPivot stored = placed->sheets[0].pivots->front();
  for (auto _ : state) {
    Outcome<PivotCalculation> calculation = calculatePivot(stored, stored.cache->fields, stored.cache->records);
    benchmark::DoNotOptimize(calculation);
  }
}
BENCHMARK(BM_PivotCalculate)->Unit(benchmark::kMillisecond);

// Saving the workbook with its new pivot, against saving the same workbook without it: the
// difference is the pivot's cache and table parts.
void BM_PivotSave(benchmark::State& state) {
  const std::optional<Workbook> placed = pivotBenchPlaced(state);
  if (!placed) return;
  Workbook withoutPivot = *placed;
  withoutPivot.sheets[0].pivots = std::nullopt;
  const Workbook& saved = state.range(0) == 1 ? *placed : withoutPivot;
  SaveOptions options;
  options.importer = importSavedPackage;
  for (auto _ : state) {
    Outcome<SharedBytes> bytes = encodeWorkbookPackage(saved, options);
    if (!bytes) state.SkipWithError(bytes.error().message.c_str());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PivotSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The workbook of a package file; none (and the run marked) when it does not open.
std::optional<Workbook> pivotBenchImport(benchmark::State& state, const std::filesystem::path& file) {
  ImportOutcome read = importExcelWorkbook(file.string());
  if (read) return std::move(*read);
  state.SkipWithError((file.filename().string() + " did not open.").c_str());
  return std::nullopt;
}

// Times saving `book` to a file of a new temporary folder, once per round.
void pivotBenchSaveRounds(benchmark::State& state, const Workbook& book) {
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) {
    state.SkipWithError(folder.error().message.c_str());
    return;
  }
  const std::filesystem::path destination = folder->path() / "saved.xlsx";
  for (auto _ : state) {
    const Outcome<void> written = writeWorkbookPackage(book, destination);
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      return;
    }
  }
}

// Saving the benchmark's pivot into a package read from a file, as the window saves after
// Create: arg 1 with its definition (the sheet patched, and its cache definition, records and
// table parts written and wired in), arg 0 the same output cells without the definition (the
// sheet patched alone). The difference is what the pivot's own parts cost.
void BM_PivotSaveIntoPackage(benchmark::State& state) {
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) {
    state.SkipWithError(folder.error().message.c_str());
    return;
  }
  const std::filesystem::path source = folder->path() / "source.xlsx";
  if (!writeWorkbookPackage(pivotBenchBook(), source)) {
    state.SkipWithError("The source package could not be written.");
    return;
  }
  const std::optional<Workbook> read = pivotBenchImport(state, source);
  if (!read) return;
  Outcome<Workbook> placed = placePivot(pivotBenchDefinition(), read->sheets[0].id, *read);
  if (!placed) {
    state.SkipWithError(placed.error().message.c_str());
    return;
  }
  Workbook saved = std::move(*placed);
  if (state.range(0) == 0) saved.sheets[0].pivots = std::nullopt;
  pivotBenchSaveRounds(state, saved);
}
BENCHMARK(BM_PivotSaveIntoPackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// WithChartSheet.xlsx of the corpus (five pivots, three on one cache), beside the workload
// folder (TARNELL_BENCH_WORKLOAD).
std::filesystem::path pivotBenchChartSheetFile() {
  const char* folder = std::getenv("TARNELL_BENCH_WORKLOAD");
  const std::filesystem::path workload =
      folder != nullptr ? std::filesystem::path(folder) : std::filesystem::path(TARNELL_BENCH_WORKLOAD).parent_path();
  return workload.parent_path() / "corpus/xlsx/WithChartSheet.xlsx";
}

// Saving a workbook read with its five pivots (kept as read: they are beyond the editor) to a
// file, as the window's save does, after an edit of one cell: the pivots' parts are kept.
void BM_PivotSaveWithChartSheet(benchmark::State& state) {
  const std::filesystem::path file = pivotBenchChartSheetFile();
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("WithChartSheet.xlsx is absent.");
    return;
  }
  std::optional<Workbook> read = pivotBenchImport(state, file);
  if (!read) return;
  Workbook book = std::move(*read);
  // The first stored constant of the first sheet that has one, edited.
  bool edited = false;
  for (Sheet& sheet : book.sheets) {
    if (edited) break;
    std::optional<Address> number;
    for (const auto& entry : sheet.cells) {
      const std::string& input = entry.second.input;
      if (!input.empty() && input[0] != '=' && input[0] != '\'') {
        number = entry.first;
        break;
      }
    }
    if (!number) continue;
    Cell changed = sheet.cellAt(number->row, number->col);
    changed.input = "12345";
    sheet.setCell(number->row, number->col, changed);
    edited = true;
  }
  pivotBenchSaveRounds(state, book);
}
BENCHMARK(BM_PivotSaveWithChartSheet)->Unit(benchmark::kMillisecond);

void BM_PivotOpenWithChartSheet(benchmark::State& state) {
  const std::filesystem::path file = pivotBenchChartSheetFile();
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("WithChartSheet.xlsx is absent.");
    return;
  }
  for (auto _ : state) {
    ImportOutcome book = importExcelWorkbook(file.string());
    benchmark::DoNotOptimize(book);
  }
}
BENCHMARK(BM_PivotOpenWithChartSheet)->Unit(benchmark::kMillisecond);

}  // namespace
