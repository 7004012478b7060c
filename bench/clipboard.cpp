// Copy and paste of 100,000 cells, plain text pastes and their refusal, and the evaluator's
// reading of literal cells. The copy reads A1:D25000 of Data in the shared workload.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "calculation/FormulaEngine.h"
#include "commands/CommandRegistry.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/CopyPayload.h"
#include "data-tools/PasteCells.h"
#include "model/Sheet.h"
#include "platform/Pasteboard.h"
#include "support/heap_peak.h"
#include "support/standard_workload.h"

namespace tarnell {
namespace {

struct ClipboardWorkload {
  Workbook book;
  std::string sheetID;
  std::unique_ptr<FormulaEngine> engine;
  bool ready = false;

  static ClipboardWorkload& shared() {
    static ClipboardWorkload workload = [] {
      ClipboardWorkload made;
      const Workbook* opened = bench::standardWorkload(std::filesystem::path(__FILE__).parent_path().parent_path());
      if (!opened) return made;
      made.book = *opened;
      made.sheetID = bench::dataSheetID(made.book);
      const Workbook& book = made.book;
      made.engine = std::make_unique<FormulaEngine>([&book] { return book; });
      made.engine->calculateNow();
      made.ready = made.engine->prepared().has_value();
      return made;
    }();
    return workload;
  }
};

CopyArea benchCopyArea() {
  CopyArea area;
  for (std::int64_t r = 0; r < 25'000; ++r) area.rows.push_back(r);
  area.columns = {0, 1, 2, 3};
  return area;
}

void BM_CopyHundredThousandCells(benchmark::State& state) {
  ClipboardWorkload& w = ClipboardWorkload::shared();
  if (!w.ready) return state.SkipWithError("the shared workload is absent");
  const CopyArea area = benchCopyArea();
  for (auto _ : state) {
    Outcome<ClipboardResult> result = buildClipboardPayload(*w.engine, w.book, w.sheetID, area, "bench:0", false);
    if (!result) return state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result->data.size() + result->text.size());
    state.counters["json_MB"] = static_cast<double>(result->data.size()) / 1e6;
  }
}
BENCHMARK(BM_CopyHundredThousandCells)->Unit(benchmark::kMillisecond);

void BM_PasteHundredThousandCells(benchmark::State& state) {
  ClipboardWorkload& w = ClipboardWorkload::shared();
  if (!w.ready) return state.SkipWithError("the shared workload is absent");
  Outcome<ClipboardResult> copied = buildClipboardPayload(*w.engine, w.book, w.sheetID, benchCopyArea(), "bench:0", false);
  if (!copied) return state.SkipWithError(copied.error().message.c_str());
  const Sheet destination;
  std::int64_t decodePeak = 0, peak = 0;
  for (auto _ : state) {
    const std::int64_t base = heapNow.load();
    heapPeak.store(base);
    std::optional<ClipboardCells> payload = decodeClipboardCells(copied->data);
    decodePeak = std::max(decodePeak, heapPeak.load() - base);
    adoptStyleNamespace(*payload, "other:0");
    Outcome<PastedCells> pasted = pasteCopiedAreas(*payload, destination, 0, 6, PasteMode::cellsAndFormatting, false);
    benchmark::DoNotOptimize(pasted->cells.size());
    peak = std::max(peak, heapPeak.load() - base);
  }
  // The heap that reading the payload, and the whole paste, need at their peak, as multiples of
  // the payload's JSON.
  state.counters["json_MB"] = static_cast<double>(copied->data.size()) / 1e6;
  state.counters["decode_peak_per_json"] = static_cast<double>(decodePeak) / static_cast<double>(copied->data.size());
  state.counters["peak_per_json"] = static_cast<double>(peak) / static_cast<double>(copied->data.size());
}
BENCHMARK(BM_PasteHundredThousandCells)->Unit(benchmark::kMillisecond);

// The whole ordinary paste of those cells as the window runs it: the command reads the
// clipboard, builds the cells and the notes, links and sparklines, and the commit's gate
// writes them into a copy of the workbook (the calculation afterwards is not included).
void BM_PasteCommandHundredThousandCells(benchmark::State& state) {
  ClipboardWorkload& w = ClipboardWorkload::shared();
  if (!w.ready) return state.SkipWithError("the shared workload is absent");
  Outcome<ClipboardResult> copied = buildClipboardPayload(*w.engine, w.book, w.sheetID, benchCopyArea(), "bench:0", false);
  if (!copied) return state.SkipWithError(copied.error().message.c_str());
  generalPasteboard().write({{kClipboardCellsMimeType, copied->data}, {kPlainTextMimeType, copied->text}});
  CommandContext context;
  context.book = std::make_shared<const Workbook>(w.book);
  context.sheetID = w.sheetID;
  context.selection = Selection{Address{0, 20}, Address{0, 20}};
  context.styleNamespace = "bench:0";
  context.snapshot = &*w.engine->prepared();
  for (auto _ : state) {
    const CommandEffect effect = CommandRegistry::shared().run("pasteCells:", context);
    const auto* batch = std::get_if<CellChangeBatch>(&effect.change);
    if (!batch) return state.SkipWithError("the paste was refused");
    auto prepared = prepareCellChanges(w.book, context.snapshot, w.sheetID, *batch, effect.annotations);
    if (!std::holds_alternative<PreparedChange>(prepared)) return state.SkipWithError("the commit refused the paste");
    benchmark::DoNotOptimize(std::get<PreparedChange>(prepared).changedCells.size());
  }
}
BENCHMARK(BM_PasteCommandHundredThousandCells)->Unit(benchmark::kMillisecond);

// 10 MB of plain text in 100,000 fields (25,000 rows of 4).
void BM_PastePlainTextTenMegabytes(benchmark::State& state) {
  std::string text;
  const std::string field(99, 'x');
  for (int r = 0; r < 25'000; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (c) text += '\t';
      text += field;
    }
    text += "\r\n";
  }
  const Sheet destination;
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t base = heapNow.load();
    heapPeak.store(base);
    // As an ordinary paste of text reads it: the fields as inputs, kept in the destination's
    // formatting.
    Outcome<ClipboardCells> payload = plainTextPayload(text, 0, 0, false);
    Outcome<PastedCells> pasted =
        pasteCopiedAreas(std::move(*payload), destination, 0, 0, PasteMode::formulasAndValues, false);
    benchmark::DoNotOptimize(pasted->cells.size());
    peak = std::max(peak, heapPeak.load() - base);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  // The heap the paste needs at its peak, as a multiple of the text's size (target: under 4).
  state.counters["peak_per_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}
BENCHMARK(BM_PastePlainTextTenMegabytes)->Unit(benchmark::kMillisecond);

// 10 MB of 2,000,000 short fields is refused as soon as the block passes 100,000 cells.
void BM_RefuseTwoMillionFields(benchmark::State& state) {
  std::string text;
  for (int r = 0; r < 2'000; ++r) {
    for (int c = 0; c < 1'000; ++c) text += c ? "\txxx" : "xxxx";
    text += "\n";
  }
  for (auto _ : state) {
    Outcome<ClipboardCells> payload = plainTextPayload(text, 0, 0);
    benchmark::DoNotOptimize(static_cast<bool>(payload));
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_RefuseTwoMillionFields)->Unit(benchmark::kMillisecond);

void BM_CellValueOfLiteralCells(benchmark::State& state) {
  Workbook book;
  Sheet sheet;
  sheet.id = "s1";
  for (int i = 0; i < 100'000; ++i) {
    Cell cell;
    cell.input = std::to_string(i);
    sheet.cells.set({i / 10, i % 10}, cell);
  }
  book.sheets.push_back(sheet);
  FormulaEngine engine([&book] { return book; });
  for (auto _ : state) {
    double total = 0;
    for (int i = 0; i < 100'000; ++i) {
      const Value value = engine.cellValue("s1", Address{i / 10, i % 10});
      if (const auto* number = std::get_if<Value::Number>(&value.kind)) total += number->value;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_CellValueOfLiteralCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnell
