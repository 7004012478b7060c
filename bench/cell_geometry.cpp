// Cell edits of the standard workload (../shared/bench/w196k.xlsx, or TARNELL_BENCH_WORKLOAD's
// folder): Insert Cells shifting down and Delete Cells shifting up on Data!A1:D1 through the
// command and the document's commit, Data!A1:D10000 moved to a new sheet, the save after that
// move, and the refusal of Insert Cells shifting right on a sheet whose every column is styled.
// The paint is not part of these figures (no window here).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

const Workbook* geometryWorkload() {
  return bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
}

std::string geometryDataSheet(const Workbook& book) { return bench::dataSheetID(book); }

const CalculationSnapshot* geometryWorkloadResults() {
  return bench::standardWorkloadResults(std::filesystem::path(__FILE__).parent_path().parent_path());
}

void runShiftCommand(benchmark::State& state, const char* command, const char* direction) {
  const Workbook* book = geometryWorkload();
  const bench::CommitCalculation calculation(state.range(0) == 1);
  if (!book) return state.SkipWithError("The workload w196k.xlsx is absent.");
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(*book);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = geometryDataSheet(*book);
    context.snapshot = geometryWorkloadResults();
    context.selection = Selection{Address{0, 0}, Address{0, 3}};
    context.areas = {context.selection};
    context.args = nlohmann::json{{"button", "Apply"}, {"Direction", direction}};
    state.ResumeTiming();
    // The edit is the command's record job, made at once here as the window's worker makes it.
    if (const std::optional<std::string> refused = bench::commitCommandAtOnce(*document, context, command, "Cells"))
      return state.SkipWithError(refused->c_str());
    state.PauseTiming();
    calculation.settle(*document);
    document.reset();
    state.ResumeTiming();
  }
}

void BM_InsertCellsDownCommandAndCommit(benchmark::State& state) {
  runShiftCommand(state, "insertSelectedCells:", "Shift cells down");
}
BENCHMARK(BM_InsertCellsDownCommandAndCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteCellsUpCommandAndCommit(benchmark::State& state) {
  runShiftCommand(state, "deleteSelectedCells:", "Shift cells up");
}
BENCHMARK(BM_DeleteCellsUpCommandAndCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The workload with a new empty sheet, and the move of Data!A1:D10000 onto its A1.
std::pair<Workbook, CellGeometryEdit> geometryMoveSetup() {
  Workbook book = *geometryWorkload();
  Outcome<Workbook> added = appendReportSheet(book);
  if (added) book = std::move(*added);
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::moveCells;
  edit.sheetID = geometryDataSheet(book);
  edit.range = MergeRange{{0, 0}, {9'999, 3}};
  edit.targetSheetID = book.sheets.back().id;
  edit.target = Address{0, 0};
  return {std::move(book), edit};
}

void BM_MoveBlockToNewSheet(benchmark::State& state) {
  if (!geometryWorkload()) return state.SkipWithError("The workload w196k.xlsx is absent.");
  const auto [book, edit] = geometryMoveSetup();
  for (auto _ : state) {
    Outcome<Workbook> moved = applyCellGeometryEdit(edit, book, geometryWorkloadResults());
    if (!moved) return state.SkipWithError(moved.error().message.c_str());
    benchmark::DoNotOptimize(moved->sheets.size());
  }
}
BENCHMARK(BM_MoveBlockToNewSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveAfterMove(benchmark::State& state) {
  if (!geometryWorkload()) return state.SkipWithError("The workload w196k.xlsx is absent.");
  const auto [book, edit] = geometryMoveSetup();
  Outcome<Workbook> moved = applyCellGeometryEdit(edit, book);
  if (!moved) return state.SkipWithError(moved.error().message.c_str());
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) return state.SkipWithError(folder.error().message.c_str());
  for (auto _ : state) {
    Outcome<void> saved = saveWorkbook(*moved, folder->path() / "moved.xlsx");
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
  }
}
BENCHMARK(BM_SaveAfterMove)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every one of the 16,384 columns carries its own style: shifting 13 rows right would need more
// than 200,000 blank cells to keep what they showed, and is refused before any is written.
void BM_ColumnStyleCapRefusal(benchmark::State& state) {
  Workbook book = newWorkbook();
  IndexMap<CellStyle>& styles = book.sheets[0].columnStyles.editOrCreate();
  for (std::int64_t col = 0; col < kMaxColumns; ++col) {
    CellStyle style;
    style.fontSize = 8.0 + static_cast<double>(col % 7);
    style.format = std::to_string(col);
    styles[std::to_string(col)] = style;
  }
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::insertRight;
  edit.sheetID = book.sheets[0].id;
  edit.range = MergeRange{{0, 0}, {12, 0}};
  for (auto _ : state) {
    Outcome<Workbook> refused = applyCellGeometryEdit(edit, book);
    if (refused) return state.SkipWithError("The insert was not refused.");
    benchmark::DoNotOptimize(refused.error().message.size());
  }
}
BENCHMARK(BM_ColumnStyleCapRefusal)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

using namespace tarnell;

CellGeometryEdit geometryInsertDownEdit(const Workbook& book) {
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::insertDown;
  edit.sheetID = geometryDataSheet(book);
  edit.range = MergeRange{{0, 0}, {0, 3}};
  return edit;
}

// The shares of the insert: the stored cells alone, and the whole edit without the commit.
void BM_InsertCellsDownStoredCellsOnly(benchmark::State& state) {
  const Workbook* book = geometryWorkload();
  if (!book) return state.SkipWithError("The workload w196k.xlsx is absent.");
  const CellGeometryEdit edit = geometryInsertDownEdit(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = shiftStoredCells(edit, *book);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_InsertCellsDownStoredCellsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertCellsDownEditOnly(benchmark::State& state) {
  const Workbook* book = geometryWorkload();
  if (!book) return state.SkipWithError("The workload w196k.xlsx is absent.");
  const CellGeometryEdit edit = geometryInsertDownEdit(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = applyCellGeometryEdit(edit, *book, geometryWorkloadResults());
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_InsertCellsDownEditOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
