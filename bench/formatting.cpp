// Formatting commands on the yardstick workload: Bold and Clear Formatting on 100,000 cells of
// Data!A1:B50000 from the command to the committed workbook (the repaint is the grid
// benchmarks' matter), their undo, the save afterwards, and carrying text runs over two
// entirely different texts of 6,000 characters each. Heap growth is reported per run.
#include <benchmark/benchmark.h>

#include "support/heap_peak.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "formatting/TextRuns.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "support/workload_file.h"

namespace {

using namespace tarnell;

// The workload beside the project, or where TARNELL_BENCH_WORKLOAD points (a work tree sits
// one folder deeper than the project).
std::filesystem::path formattingWorkloadPath() { return bench::workloadFile(TARNELL_BENCH_WORKLOAD); }

struct FormattingBenchDocument {
  std::shared_ptr<TarnellDocument> document;
  std::string sheetID;
};

const Workbook* formattingWorkbook() {
  static const std::unique_ptr<Workbook> book = [] {
    ImportOutcome opened = importExcelWorkbook(formattingWorkloadPath().string());
    return opened ? std::make_unique<Workbook>(std::move(opened).value()) : nullptr;
  }();
  return book.get();
}

FormattingBenchDocument formattingDocument(benchmark::State& state) {
  const Workbook* book = formattingWorkbook();
  if (!book) {
    state.SkipWithError("The workload ../shared/bench/w196k.xlsx could not be opened.");
    return {};
  }
  FormattingBenchDocument made;
  made.document = std::make_shared<TarnellDocument>();
  made.document->replaceBook(*book);
  made.document->setSavedSnapshot(*book);
  for (const Sheet& sheet : book->sheets) {
    if (sheet.name == "Data") made.sheetID = sheet.id;
  }
  if (made.sheetID.empty()) made.sheetID = book->sheets.front().id;
  return made;
}

// The document's workbook with A1:B50000 (100,000 cells) selected.
CommandContext boldBenchContext(const FormattingBenchDocument& made) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(made.document->book());
  context.sheetID = made.sheetID;
  context.selection = Selection{{0, 0}, {49'999, 1}};
  context.areas = {context.selection};
  return context;
}

// Runs a command on Data!A1:B50000 and commits its batch, as the window does.
bool formattingRun(FormattingBenchDocument& made, const char* id) {
  CommandContext context = boldBenchContext(made);
  context.args = {{"value", true}};
  CommandEffect effect = CommandRegistry::shared().run(id, context);
  const CellChangeBatch* batch = std::get_if<CellChangeBatch>(&effect.change);
  return batch && made.document->applyCellChanges(made.sheetID, *batch, effect.undoName);
}

// Puts the workload back and clears the undo history.
void formattingReset(FormattingBenchDocument& made) {
  made.document->replaceBook(*formattingWorkbook());
  made.document->undoManager().removeAllActions();
}

// Starts counting the heap's peak from now; the level now.
std::int64_t formattingHeapMark() {
  const std::int64_t now = heapNow.load();
  heapPeak.store(now);
  return now;
}

void reportHeap(benchmark::State& state, std::int64_t before) {
  state.counters["heap_peak_MB"] = static_cast<double>(heapPeak.load() - before) / (1024.0 * 1024.0);
  state.counters["heap_kept_MB"] = static_cast<double>(heapNow.load() - before) / (1024.0 * 1024.0);
}

// Runs Bold on the workload once and drops it, untimed. The first edit of this size in a
// process grows the heap: it maps and faults in some 50 MB afresh and carves it out of what
// the import left freed, which costs more than the edit itself (about 100-150 ms more on a
// loaded machine). Without this, whichever benchmark ran first paid for it, so the figures
// depended on their order and on the filter; the steady cost of each step is what is compared.
void warmFormattingHeap(benchmark::State& state) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  formattingRun(made, "toggleBold:");
  formattingReset(made);
}

// Times one command on Data!A1:B50000 of a fresh copy of the workload (after Bold, when
// asked), with the heap it keeps and its peak.
void timeFormattingCommand(benchmark::State& state, const char* id, bool afterBold) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  warmFormattingHeap(state);
  for (auto _ : state) {
    state.PauseTiming();
    formattingReset(made);
    if (afterBold) formattingRun(made, "toggleBold:");
    const std::int64_t before = formattingHeapMark();
    state.ResumeTiming();
    benchmark::DoNotOptimize(formattingRun(made, id));
    state.PauseTiming();
    reportHeap(state, before);
    state.ResumeTiming();
  }
}

void BM_Bold100kCells(benchmark::State& state) { timeFormattingCommand(state, "toggleBold:", false); }
BENCHMARK(BM_Bold100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

// The command alone: the selection's addresses and the restyled cells, without the commit.
void BM_BoldCommandOnly100kCells(benchmark::State& state) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  warmFormattingHeap(state);
  const CommandContext context = boldBenchContext(made);
  for (auto _ : state) benchmark::DoNotOptimize(CommandRegistry::shared().run("toggleBold:", context));
}
BENCHMARK(BM_BoldCommandOnly100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

// The batch through the commit's checks and into a copy of the workbook, without the commit.
void BM_PrepareBold100kCells(benchmark::State& state) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  warmFormattingHeap(state);
  const CommandContext context = boldBenchContext(made);
  const CommandEffect effect = CommandRegistry::shared().run("toggleBold:", context);
  const CellChangeBatch& batch = std::get<CellChangeBatch>(effect.change);
  for (auto _ : state) benchmark::DoNotOptimize(prepareCellChanges(*context.book, nullptr, made.sheetID, batch));
}
BENCHMARK(BM_PrepareBold100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

// The prepared workbook through the document's commit alone.
void BM_CommitPreparedBold100kCells(benchmark::State& state) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  warmFormattingHeap(state);
  const CommandContext context = boldBenchContext(made);
  const CommandEffect effect = CommandRegistry::shared().run("toggleBold:", context);
  auto prepared = prepareCellChanges(*context.book, nullptr, made.sheetID, std::get<CellChangeBatch>(effect.change));
  const PreparedChange& change = std::get<PreparedChange>(prepared);
  for (auto _ : state) {
    state.PauseTiming();
    formattingReset(made);
    Workbook proposed = change.book;
    std::vector<CellKey> cells = change.changedCells;
    state.ResumeTiming();
    benchmark::DoNotOptimize(made.document->commitWorkbookEdit(std::move(proposed), "Bold", std::move(cells)));
  }
}
BENCHMARK(BM_CommitPreparedBold100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UndoBold100kCells(benchmark::State& state) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  warmFormattingHeap(state);
  for (auto _ : state) {
    state.PauseTiming();
    formattingReset(made);
    formattingRun(made, "toggleBold:");
    state.ResumeTiming();
    benchmark::DoNotOptimize(made.document->undo());
  }
}
BENCHMARK(BM_UndoBold100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ClearFormatting100kCells(benchmark::State& state) { timeFormattingCommand(state, "clearFormatting:", true); }
BENCHMARK(BM_ClearFormatting100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveAfterBold100kCells(benchmark::State& state) {
  FormattingBenchDocument made = formattingDocument(state);
  if (!made.document) return;
  warmFormattingHeap(state);
  formattingRun(made, "toggleBold:");
  const std::filesystem::path target = std::filesystem::temp_directory_path() / "tarnell-bench-formatting.xlsx";
  for (auto _ : state) {
    const Outcome<void> saved = saveWorkbook(made.document->book(), target);
    if (!saved) state.SkipWithError(saved.error().message.c_str());
  }
  std::filesystem::remove(target);
}
BENCHMARK(BM_SaveAfterBold100kCells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemapTextRunsDifferentTexts(benchmark::State& state) {
  CellStyle bold;
  bold.bold = true;
  const std::vector<RichRun> runs = {RichRun{std::string(3'000, 'a'), internStyle(CellStyle{})},
                                     RichRun{std::string(3'000, 'b'), internStyle(bold)}};
  const std::string text(6'000, 'z');
  for (auto _ : state) {
    const std::int64_t before = formattingHeapMark();
    benchmark::DoNotOptimize(remapTextRuns(runs, text));
    state.PauseTiming();
    reportHeap(state, before);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemapTextRunsDifferentTexts)->Unit(benchmark::kMillisecond);

// The worst case of the edit script: two texts over the same few letters, shuffled.
void BM_RemapTextRunsShuffledTexts(benchmark::State& state) {
  std::string oldText;
  std::string newText;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 6'000; ++i) {
    seed = seed * 1'103'515'245u + 12'345u;
    oldText.push_back(static_cast<char>('a' + (seed >> 16) % 4));
    seed = seed * 1'103'515'245u + 12'345u;
    newText.push_back(static_cast<char>('a' + (seed >> 16) % 4));
  }
  const std::vector<RichRun> runs = {RichRun{oldText, internStyle(CellStyle{})}};
  for (auto _ : state) {
    const std::int64_t before = formattingHeapMark();
    benchmark::DoNotOptimize(remapTextRuns(runs, newText));
    state.PauseTiming();
    reportHeap(state, before);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemapTextRunsShuffledTexts)->Unit(benchmark::kMillisecond);

}  // namespace
