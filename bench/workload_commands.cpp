// The window's commands on the standard workload (../shared/bench/w196k.xlsx, sheet "Data",
// 49,000 records of four columns, a summary sheet over them), each through the path the window
// takes: the registry runs the command on the document's workbook and its calculated values,
// its record job is made at once (as the window's worker makes it), the document commits it as
// one undo step and the calculation of the result is installed (on the calling thread: no event
// loop here). Each round starts from the same workbook: the step is undone outside the timing.
// Reported: the median and the 95th percentile of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "support/standard_workload.h"
#include "support/undo_redo_rounds.h"

namespace {

using namespace tarnell;

const Workbook* workloadCommandsBook() {
  return bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
}

// A calculated document of the workload (or of `shape`), fresh for each benchmark.
std::shared_ptr<TarnellDocument> workloadCommandsDocument(const Workbook* shape = nullptr) {
  const Workbook* book = shape ? shape : workloadCommandsBook();
  if (!book) return nullptr;
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(*book);
  document->createWindowController();  // no window factory here: the first calculation only
  if (!document->engine().prepared()) return nullptr;
  return document;
}

// The context the window gives a command with this selection on the sheet `sheetID` (empty:
// Data).
CommandContext workloadCommandsContext(TarnellDocument& document, const Selection& selection, nlohmann::json args,
                                       const std::string& sheetID = std::string()) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = sheetID.empty() ? bench::dataSheetID(document.book()) : sheetID;
  context.selection = selection;
  context.areas = {selection};
  context.args = std::move(args);
  context.window.hasFile = true;
  FormulaEngine* engine = &document.engine();
  if (!engine->prepared()) engine->calculateNow();
  context.snapshot = engine->prepared() ? &*engine->prepared() : nullptr;
  context.snapshotArrays = engine->knownPreparedArrays();
  context.keptModel = engine->keptModelInUse();
  context.value = [engine, sheetID = context.sheetID](std::int64_t row, std::int64_t col) {
    return engine->cellValue(sheetID, Address{row, col});
  };
  return context;
}

// Runs the command and commits it; the time from the run to the calculated result, in ms, or
// a negative number when the command was refused.
double workloadCommandsRun(TarnellDocument& document, const std::string& id, const Selection& selection,
                           const nlohmann::json& args, const std::string& sheetID = std::string()) {
  const auto start = std::chrono::steady_clock::now();
  const CommandContext context = workloadCommandsContext(document, selection, args, sheetID);
  const CommandEffect effect = CommandRegistry::shared().run(id, context);
  const CommandCommitResult result = commitCommandEffect(document, context.sheetID, effect);
  if (!result.ok) return -1;
  if (!document.engine().prepared()) document.engine().calculateNow();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of every thread of the process so far, in ms: on a loaded machine it moves far less
// than the wall clock between runs, so two builds compare by it.
double workloadCommandsProcessCPU() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void workloadCommandsSpread(benchmark::State& state, std::vector<double> milliseconds) {
  if (milliseconds.empty()) return;
  std::sort(milliseconds.begin(), milliseconds.end());
  state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
  state.counters["p95_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 95 / 100)];
}

// With TARNELL_PERF_CONTROL naming the control fifo of `perf record --control fifo:...` (and
// TARNELL_PERF_ACK its acknowledgement fifo), perf samples only the timed command, not the
// opening, the undo or the recalculation between rounds.
void workloadCommandsPerf(const char* command) {
  static std::FILE* control = [] {
    const char* path = std::getenv("TARNELL_PERF_CONTROL");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  static std::FILE* ack = [] {
    const char* path = std::getenv("TARNELL_PERF_ACK");
    return path ? std::fopen(path, "r") : nullptr;
  }();
  if (!control) return;
  std::fprintf(control, "%s\n", command);
  std::fflush(control);
  if (ack) {
    char reply[8] = {};
    if (!std::fgets(reply, sizeof reply, ack)) return;
  }
}

// Rounds of one command, each undone afterwards; `prepare` runs once on the fresh document
// (a filter to reapply, a table to filter) and is not timed.
void workloadCommandsRounds(benchmark::State& state, const std::string& id, const Selection& selection,
                            const nlohmann::json& args,
                            const std::function<bool(TarnellDocument&)>& prepare = nullptr,
                            const Workbook* shape = nullptr) {
  const std::shared_ptr<TarnellDocument> document = workloadCommandsDocument(shape);
  if (!document) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent or does not calculate.");
  if (prepare && !prepare(*document)) return state.SkipWithError("The workload could not be prepared.");
  std::vector<double> samples;
  std::vector<double> cpu;
  for (auto _ : state) {
    const double cpuStart = workloadCommandsProcessCPU();
    workloadCommandsPerf("enable");
    const double ms = workloadCommandsRun(*document, id, selection, args);
    workloadCommandsPerf("disable");
    if (ms < 0) return state.SkipWithError(("The command " + id + " was refused.").c_str());
    cpu.push_back(workloadCommandsProcessCPU() - cpuStart);
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    if (document->undoManager().canUndo()) document->undo();
    if (!document->engine().prepared()) document->engine().calculateNow();
  }
  workloadCommandsSpread(state, samples);
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
}

const Selection kWorkloadCommandsFirstCell{Address{0, 0}, Address{0, 0}};

// Column B greater than 50 hides 24,493 of the 49,000 rows.
const nlohmann::json kWorkloadCommandsFilter{{"button", "Apply"},
                                             {"Condition 1", "B"},
                                             {"Condition 1 operation", "Greater than"},
                                             {"Condition 1 value", "50"}};

bool workloadCommandsFiltered(TarnellDocument& document) {
  if (workloadCommandsRun(document, "showRecordFilter:", kWorkloadCommandsFirstCell, kWorkloadCommandsFilter) < 0)
    return false;
  document.undoManager().removeAllActions();
  return true;
}

// A table over every record of Data (its first row the header row).
bool workloadCommandsTable(TarnellDocument& document) {
  const nlohmann::json args{{"button", "Apply"}, {"Range", "$A$1:$D$49000"}, {"Table name", "Records"}};
  if (workloadCommandsRun(document, "showTable:", kWorkloadCommandsFirstCell, args) < 0) return false;
  document.undoManager().removeAllActions();
  return true;
}

void BM_FilterRecordsOneCondition(benchmark::State& state) {
  workloadCommandsRounds(state, "showRecordFilter:", kWorkloadCommandsFirstCell, kWorkloadCommandsFilter);
}
BENCHMARK(BM_FilterRecordsOneCondition)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ReapplyFilters(benchmark::State& state) {
  workloadCommandsRounds(state, "reapplyRecordFilters:", kWorkloadCommandsFirstCell, nlohmann::json::object(),
                         workloadCommandsFiltered);
}
BENCHMARK(BM_ReapplyFilters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ClearFilters(benchmark::State& state) {
  workloadCommandsRounds(state, "showRecordFilter:", kWorkloadCommandsFirstCell, {{"button", "Clear Filters"}},
                         workloadCommandsFiltered);
}
BENCHMARK(BM_ClearFilters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_TableColumnFilter(benchmark::State& state) {
  const Selection column{Address{0, 1}, Address{0, 1}};
  workloadCommandsRounds(state, "filterActiveTableColumn:", column,
                         {{"button", "Apply"},
                          {"Operation", "Filter records"},
                          {"Filter mode", "Conditions"},
                          {"First condition", "Greater than"},
                          {"First condition value", "50"}},
                         workloadCommandsTable);
}
BENCHMARK(BM_TableColumnFilter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);


// Rows, columns and cells inserted and deleted in the middle of Data: every formula below or
// right of the edit moves, and the summary's ranges over the records grow or shrink.
const Selection kWorkloadCommandsMiddleRow{Address{24'499, 0}, Address{24'499, 0}};
const Selection kWorkloadCommandsMiddleColumn{Address{0, 1}, Address{0, 1}};
const Selection kWorkloadCommandsMiddleCells{Address{24'499, 1}, Address{24'509, 1}};

void BM_InsertRow(benchmark::State& state) {
  workloadCommandsRounds(state, "insertRows:", kWorkloadCommandsMiddleRow, nlohmann::json::object());
}
BENCHMARK(BM_InsertRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_DeleteRow(benchmark::State& state) {
  workloadCommandsRounds(state, "deleteRows:", kWorkloadCommandsMiddleRow, {{"button", "Delete Rows"}});
}
BENCHMARK(BM_DeleteRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_InsertColumn(benchmark::State& state) {
  workloadCommandsRounds(state, "insertColumns:", kWorkloadCommandsMiddleColumn, nlohmann::json::object());
}
BENCHMARK(BM_InsertColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_DeleteColumn(benchmark::State& state) {
  workloadCommandsRounds(state, "deleteColumns:", kWorkloadCommandsMiddleColumn, {{"button", "Delete Columns"}});
}
BENCHMARK(BM_DeleteColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The other columns of Data deleted: A (the other factor of every product), C (the products,
// which the last column and two aggregates read) and D (the last column, one aggregate reads).
// Each turns tens of thousands of formulas, or their readers, to reference errors.
void BM_DeleteEachOtherColumn(benchmark::State& state) {
  const std::int64_t column = state.range(0);
  workloadCommandsRounds(state, "deleteColumns:", Selection{Address{0, column}, Address{0, column}},
                         {{"button", "Delete Columns"}});
}
BENCHMARK(BM_DeleteEachOtherColumn)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_InsertCellsShiftDown(benchmark::State& state) {
  workloadCommandsRounds(state, "insertSelectedCells:", kWorkloadCommandsMiddleCells,
                         {{"button", "Apply"}, {"Direction", "Shift cells down"}});
}
BENCHMARK(BM_InsertCellsShiftDown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_DeleteCellsShiftUp(benchmark::State& state) {
  workloadCommandsRounds(state, "deleteSelectedCells:", kWorkloadCommandsMiddleCells,
                         {{"button", "Apply"}, {"Direction", "Shift cells up"}});
}
BENCHMARK(BM_DeleteCellsShiftUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Advanced Sort of the first 20,000 records of Data by column B (80,000 cells: the command's
// limit is 100,000, so all 49,000 records of four columns are refused).
void BM_SortTwentyThousandRows(benchmark::State& state) {
  workloadCommandsRounds(state, "showAdvancedSort:", Selection{Address{0, 0}, Address{19'999, 0}},
                         {{"button", "Apply"}, {"Sort by", nlohmann::json::array({"B", "Ascending"})}});
}
BENCHMARK(BM_SortTwentyThousandRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Advanced Sort of all 49,000 records by column B. The command sorts whole records, at most
// 100,000 cells: the workload's four columns (196,000 cells) are refused, so this sorts the
// workload's records of two columns, A and B (98,000 cells), the summary reading them as ever.
const Workbook* workloadCommandsTwoColumns() {
  static const std::unique_ptr<Workbook> book =
      bench::standardWorkloadWithData(std::filesystem::path(__FILE__).parent_path().parent_path(), [](Sheet& sheet) {
        for (std::int64_t row = 0; row < 49'000; ++row)
          for (std::int64_t column : {2, 3}) sheet.cells.erase(Address{row, column});
      });
  return book.get();
}

void BM_SortFortyNineThousandRows(benchmark::State& state) {
  workloadCommandsRounds(state, "showAdvancedSort:", Selection{Address{0, 0}, Address{48'999, 0}},
                         {{"button", "Apply"}, {"Sort by", nlohmann::json::array({"B", "Ascending"})}}, nullptr,
                         workloadCommandsTwoColumns());
}
BENCHMARK(BM_SortFortyNineThousandRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Replace All over the formulas of column D (49,000 cells): every one is rewritten.
void BM_ReplaceAllFormulas(benchmark::State& state) {
  workloadCommandsRounds(state, "showFind:", kWorkloadCommandsFirstCell,
                         {{"button", "Replace All"},
                          {"Find", "ROUND("},
                          {"Replace with", "ROUNDDOWN("},
                          {"Look in", "Formulas and values"}});
}
BENCHMARK(BM_ReplaceAllFormulas)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Goal Seek on a linear target: the summary's sum of C (A times B) reaching a value through A1.
void BM_GoalSeekLinear(benchmark::State& state) {
  workloadCommandsRounds(state, "goalSeek:", kWorkloadCommandsFirstCell,
                         {{"button", "Find Result"},
                          {"Formula cell", "Summary!A1"},
                          {"Target value", "100000000"},
                          {"Changing cell", "Data!A1"}});
}
BENCHMARK(BM_GoalSeekLinear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A pivot of the 49,000 records on a new sheet, its first layout grouping by column A (1,000
// distinct values).
const nlohmann::json kWorkloadCommandsPivot{
    {"button", "Choose Fields"}, {"Source", "Data!$A$1:$D$49000"}, {"Place on a new worksheet", true}};

void BM_CreatePivot(benchmark::State& state) {
  workloadCommandsRounds(state, "createPivot:", kWorkloadCommandsFirstCell, kWorkloadCommandsPivot);
}
BENCHMARK(BM_CreatePivot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Refresh of that pivot, each round after a price of the source was typed (outside the timing,
// as is the calculation it starts): its group's sum and the grand total change. The refresh
// and the typing are undone after each round.
void BM_RefreshPivot(benchmark::State& state) {
  const std::shared_ptr<TarnellDocument> document = workloadCommandsDocument();
  if (!document) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent or does not calculate.");
  if (workloadCommandsRun(*document, "createPivot:", kWorkloadCommandsFirstCell, kWorkloadCommandsPivot) < 0)
    return state.SkipWithError("The pivot was not created.");
  document->undoManager().removeAllActions();
  std::string pivotSheetID;
  for (const Sheet& sheet : document->book().sheets)
    if (sheet.pivots && !sheet.pivots->empty()) pivotSheetID = sheet.id;
  if (pivotSheetID.empty()) return state.SkipWithError("No sheet holds the pivot.");
  const std::string dataID = bench::dataSheetID(document->book());
  std::vector<double> samples;
  int typed = 0;
  for (auto _ : state) {
    Cell price;
    for (const Sheet& sheet : document->book().sheets)
      if (sheet.id == dataID) price = sheet.cellAt(1, 1);
    price.retype(std::to_string(1000 + ++typed));
    if (!document->applyCellChanges(dataID, {{Address{1, 1}, std::move(price)}}, "Typing"))
      return state.SkipWithError("The price was not typed.");
    if (!document->engine().prepared()) document->engine().calculateNow();
    const double ms = workloadCommandsRun(*document, "refreshPivot:", kWorkloadCommandsFirstCell,
                                          nlohmann::json::object(), pivotSheetID);
    if (ms < 0) return state.SkipWithError("The refresh was refused.");
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    while (document->undoManager().canUndo()) document->undo();
    if (!document->engine().prepared()) document->engine().calculateNow();
  }
  workloadCommandsSpread(state, samples);
}
BENCHMARK(BM_RefreshPivot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Undo and redo of one command's step on the workload (see bench::undoRedoRounds); the command
// runs once, untimed.
void workloadCommandsUndoRedoRounds(benchmark::State& state, const std::string& id, const Selection& selection,
                                    const nlohmann::json& args) {
  const bench::CommitCalculation calculation(true);
  const Workbook* book = workloadCommandsBook();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(*book);
  document->createWindowController();
  calculation.settle(*document);
  if (!document->engine().prepared()) return state.SkipWithError("The workload does not calculate.");
  const CommandContext context = workloadCommandsContext(*document, selection, args);
  if (!commitCommandEffect(*document, context.sheetID, CommandRegistry::shared().run(id, context)).ok ||
      !document->undoManager().canUndo())
    return state.SkipWithError(("The command " + id + " was refused.").c_str());
  calculation.settle(*document);
  bench::undoRedoRounds(state, calculation, *document);
}

void BM_UndoRedoSortTwentyThousandRows(benchmark::State& state) {
  workloadCommandsUndoRedoRounds(state, "showAdvancedSort:", Selection{Address{0, 0}, Address{19'999, 0}},
                                 {{"button", "Apply"}, {"Sort by", nlohmann::json::array({"B", "Ascending"})}});
}
BENCHMARK(BM_UndoRedoSortTwentyThousandRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_UndoRedoInsertRow(benchmark::State& state) {
  workloadCommandsUndoRedoRounds(state, "insertRows:", kWorkloadCommandsMiddleRow, nlohmann::json::object());
}
BENCHMARK(BM_UndoRedoInsertRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_UndoRedoDeleteColumn(benchmark::State& state) {
  workloadCommandsUndoRedoRounds(state, "deleteColumns:", kWorkloadCommandsMiddleColumn, {{"button", "Delete Columns"}});
}
BENCHMARK(BM_UndoRedoDeleteColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_UndoRedoReplaceAllFormulas(benchmark::State& state) {
  workloadCommandsUndoRedoRounds(state, "showFind:", kWorkloadCommandsFirstCell,
                                 {{"button", "Replace All"},
                                  {"Find", "ROUND("},
                                  {"Replace with", "ROUNDDOWN("},
                                  {"Look in", "Formulas and values"}});
}
BENCHMARK(BM_UndoRedoReplaceAllFormulas)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
