// A pivot of the standard workload's sheet "Data" (../shared/bench/w196k.xlsx): its columns A
// and B under the headers "Quantity" and "Price" written into row 1, 48,999 records grouped by
// quantity into 1,000 groups with the sum of the prices. Create (the create dialog and the
// editor answered at once, placed on a new sheet) and Refresh of the placed pivot, from the
// registered command through its record job to the document's commit, as the window and
// `workbook-probe run` make them, with the document's results in the command's context as a
// window has them. The calculation after the commit runs on its worker, as in the window, and
// is waited for inside the timing: the figure is the time until the workbook's values stand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "support/standard_workload.h"
#include "support/undo_redo_rounds.h"

namespace {

using namespace tarnell;

// The workload with the two headers; null when it is absent.
const Workbook* pivotWorkload() {
  static const std::unique_ptr<Workbook> book = bench::standardWorkloadWithData(
      std::filesystem::path(__FILE__).parent_path().parent_path(), [](Sheet& sheet) {
        for (const auto& [column, header] : {std::pair{0, "Quantity"}, std::pair{1, "Price"}}) {
          Cell cell = sheet.cellAt(0, column);
          cell.retype(header);
          sheet.setCell(0, column, cell);
        }
      });
  return book.get();
}

CommandContext pivotWorkloadContext(TarnellDocument& document, const std::string& sheetID, Selection selection,
                                    nlohmann::json args) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = sheetID;
  context.selection = selection;
  context.areas = {selection};
  context.args = std::move(args);
  if (document.engine().prepared()) context.snapshot = &*document.engine().prepared();
  return context;
}

// Runs the command and commits its workbook; false (and the run marked) when either refuses.
bool pivotWorkloadRun(benchmark::State& state, TarnellDocument& document, const char* command,
                      const CommandContext& context) {
  const CommandEffect effect =
      settleCommandJob(CommandRegistry::shared().run(command, context), *context.book, context.sheetID);
  if (effect.refused()) {
    state.SkipWithError(std::get<Refusal>(effect.change).message.c_str());
    return false;
  }
  if (!std::holds_alternative<Workbook>(effect.change) || !commitCommandEffect(document, context.sheetID, effect).ok) {
    state.SkipWithError("the pivot was not placed");
    return false;
  }
  return true;
}

const nlohmann::json kPivotWorkloadAnswers = {{"button", "Apply & Refresh"},
                                              {"Row field 1", "Quantity"},
                                              {"Value field 1", "Price"},
                                              {"Aggregation 1", "Sum"}};
const Selection kPivotWorkloadSource{Address{0, 0}, Address{48'999, 1}};

std::shared_ptr<TarnellDocument> pivotWorkloadDocument(const Workbook& book) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  return document;
}

// The document a moment after its last change: calculated, with the index of what its formulas
// read built beside.
void pivotWorkloadSettle(const bench::CommitCalculation& calculation, TarnellDocument& document) {
  calculation.settle(document);
  if (calculation.loop)
    calculation.loop->runUntil([&document] { return !document.engine().readIndexBuild || document.engine().readIndexBuild->finished(); },
                               std::chrono::minutes(5));
}

// The document as a window shows it a moment after opening.
void pivotWorkloadOpen(const bench::CommitCalculation& calculation, TarnellDocument& document) {
  document.createWindowController();
  pivotWorkloadSettle(calculation, document);
}

// The pivot created in the document; the id of its new sheet, empty (and the run marked) when
// it was not made.
std::string pivotWorkloadCreate(benchmark::State& state, TarnellDocument& document) {
  const CommandContext context = pivotWorkloadContext(document, bench::dataSheetID(document.book()),
                                                      kPivotWorkloadSource, kPivotWorkloadAnswers);
  if (!pivotWorkloadRun(state, document, "createPivot:", context)) return std::string();
  for (const Sheet& sheet : document.book().sheets)
    if (sheet.pivots && !sheet.pivots->empty()) return sheet.id;
  state.SkipWithError("no sheet holds the pivot");
  return std::string();
}

void BM_PivotCreate49000Rows1000Groups(benchmark::State& state) {
  const bench::CommitCalculation calculation(true);
  const Workbook* book = pivotWorkload();
  if (!book) return state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<TarnellDocument> document = pivotWorkloadDocument(*book);
    pivotWorkloadOpen(calculation, *document);
    state.ResumeTiming();
    if (pivotWorkloadCreate(state, *document).empty()) return;
    calculation.settle(*document);
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PivotCreate49000Rows1000Groups)->Unit(benchmark::kMillisecond)->Iterations(5);

// A document of the workload with the pivot placed and calculated; the id of the pivot's sheet,
// empty (and the run marked) when it was not made.
std::string pivotWorkloadPlaced(benchmark::State& state, const bench::CommitCalculation& calculation,
                                std::shared_ptr<TarnellDocument>& document) {
  const Workbook* book = pivotWorkload();
  if (!book) {
    state.SkipWithError("The workload ../shared/bench/w196k.xlsx is absent.");
    return std::string();
  }
  document = pivotWorkloadDocument(*book);
  pivotWorkloadOpen(calculation, *document);
  std::string sheetID = pivotWorkloadCreate(state, *document);
  if (!sheetID.empty()) pivotWorkloadSettle(calculation, *document);
  return sheetID;
}

// Types a price of the source (the first record's), so that its group's sum and the grand
// total change; false (and the run marked) when it was refused.
bool pivotWorkloadTypePrice(benchmark::State& state, const bench::CommitCalculation& calculation,
                            TarnellDocument& document, int price) {
  const std::string dataID = bench::dataSheetID(document.book());
  Cell cell;
  for (const Sheet& sheet : document.book().sheets)
    if (sheet.id == dataID) cell = sheet.cellAt(1, 1);
  cell.retype(std::to_string(price));
  if (!document.applyCellChanges(dataID, {{Address{1, 1}, std::move(cell)}}, "Typing")) {
    state.SkipWithError("the price was not typed");
    return false;
  }
  pivotWorkloadSettle(calculation, document);
  return true;
}

// Refresh of the placed pivot; with `typePrice`, after a price of the source was typed (outside
// the timing).
void pivotWorkloadRefreshes(benchmark::State& state, bool typePrice) {
  const bench::CommitCalculation calculation(true);
  std::shared_ptr<TarnellDocument> document;
  const std::string sheetID = pivotWorkloadPlaced(state, calculation, document);
  if (sheetID.empty()) return;
  int typed = 0;
  for (auto _ : state) {
    if (typePrice) {
      state.PauseTiming();
      if (!pivotWorkloadTypePrice(state, calculation, *document, 1000 + ++typed)) return;
      state.ResumeTiming();
    }
    const CommandContext context = pivotWorkloadContext(*document, sheetID, Selection{{0, 0}, {0, 0}}, {});
    if (!pivotWorkloadRun(state, *document, "refreshPivot:", context)) return;
    calculation.settle(*document);
  }
}

void BM_PivotRefresh49000Rows1000Groups(benchmark::State& state) { pivotWorkloadRefreshes(state, false); }
BENCHMARK(BM_PivotRefresh49000Rows1000Groups)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PivotRefreshAfterSourceEdit49000Rows(benchmark::State& state) { pivotWorkloadRefreshes(state, true); }
BENCHMARK(BM_PivotRefreshAfterSourceEdit49000Rows)->Unit(benchmark::kMillisecond)->Iterations(5);

// Undo and redo of a refresh that changed the pivot (a price typed before it).
void BM_UndoRedoPivotRefresh(benchmark::State& state) {
  const bench::CommitCalculation calculation(true);
  std::shared_ptr<TarnellDocument> document;
  const std::string sheetID = pivotWorkloadPlaced(state, calculation, document);
  if (sheetID.empty() || !pivotWorkloadTypePrice(state, calculation, *document, 1001)) return;
  const std::size_t steps = document->undoManager().undoCount();
  if (!pivotWorkloadRun(state, *document, "refreshPivot:",
                        pivotWorkloadContext(*document, sheetID, Selection{{0, 0}, {0, 0}}, {})))
    return;
  if (document->undoManager().undoCount() == steps) return state.SkipWithError("the refresh changed nothing");
  pivotWorkloadSettle(calculation, *document);
  bench::undoRedoRounds(state, calculation, *document);
}
BENCHMARK(BM_UndoRedoPivotRefresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
