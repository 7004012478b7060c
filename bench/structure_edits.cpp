// Row and sheet edits of the standard workload (../shared/bench/w196k.xlsx, sheet "Data"):
// a row inserted above row 1 through the window command and the document's commit, the
// structural transform alone (its share), 1,000 rows deleted, Data duplicated, and the save
// after the insert. The paint is not part of these figures (no window here).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "structure/StructuralTransform.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

const Workbook* structureWorkload() {
  return bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
}

const CalculationSnapshot* structureWorkloadResults() {
  return bench::standardWorkloadResults(std::filesystem::path(__FILE__).parent_path().parent_path());
}

using bench::dataSheetID;

void BM_InsertRowCommandAndCommit(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  const bench::CommitCalculation calculation(state.range(0) == 1);
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(*book);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = dataSheetID(*book);
    context.snapshot = structureWorkloadResults();
    state.ResumeTiming();
    // The edit is the command's record job, made at once here as the window's worker makes it.
    CommandEffect effect = settleCommandJob(CommandRegistry::shared().run("insertRows:", context), *context.book, context.sheetID);
    const Workbook* proposed = std::get_if<Workbook>(&effect.change);
    if (!proposed) return state.SkipWithError("The insert was refused.");
    document->commitWorkbookEdit(*proposed, "Insert Rows");
    state.PauseTiming();
    calculation.settle(*document);
    document.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertRowCommandAndCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InsertRowTransformOnly(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = applyStructuralTransform(*book, id, StructureChange::rowColumn(true, 0, 1, false));
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_InsertRowTransformOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InsertRowGuardOnly(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<void> passed = checkStructureEditable(*book, id, "insert_rows");
    if (!passed) return state.SkipWithError(passed.error().message.c_str());
  }
}
BENCHMARK(BM_InsertRowGuardOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InsertRowEditWithoutCommit(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = applyRowColumnEdit(*book, id, true, 0, 1, false, structureWorkloadResults());
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_InsertRowEditWithoutCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Delete1000Rows(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = applyRowColumnEdit(*book, id, true, 10, 1'000, true, structureWorkloadResults());
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_Delete1000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DuplicateData(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  const std::string id = dataSheetID(*book);
  for (auto _ : state) {
    Outcome<Workbook> done = duplicateSheetInWorkbook(*book, id);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(done->sheets.size());
  }
}
BENCHMARK(BM_DuplicateData)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveAfterInsert(benchmark::State& state) {
  const Workbook* book = structureWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  Outcome<Workbook> inserted =
      applyRowColumnEdit(*book, dataSheetID(*book), true, 0, 1, false, structureWorkloadResults());
  if (!inserted) return state.SkipWithError(inserted.error().message.c_str());
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) return state.SkipWithError(folder.error().message.c_str());
  for (auto _ : state) {
    Outcome<void> saved = saveWorkbook(*inserted, folder->path() / "inserted.xlsx");
    if (!saved) return state.SkipWithError(saved.error().message.c_str());
  }
}
BENCHMARK(BM_SaveAfterInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
