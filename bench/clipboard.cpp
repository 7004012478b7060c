// Copy and paste of 100,000 cells, plain text pastes and their refusal, and the evaluator's
// reading of literal cells. The copy reads A1:D25000 of Data in the shared workload.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "calculation/FormulaEngine.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/CopyPayload.h"
#include "data-tools/PasteCells.h"
#include "model/Sheet.h"
#include "package-reader/ExcelImport.h"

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
      // The environment may name the workload where the tree is not beside the shared folder.
      const char* named = std::getenv("TARNELL_BENCH_WORKLOAD");
      const std::string path = named ? named : TARNELL_BENCH_WORKLOAD;
      if (!std::filesystem::exists(path)) return made;
      ImportOutcome opened = importExcelWorkbook(path);
      if (!opened) return made;
      made.book = std::move(opened).value();
      for (const Sheet& sheet : made.book.sheets)
        if (sheet.name == "Data") made.sheetID = sheet.id;
      const Workbook& book = made.book;
      made.engine = std::make_unique<FormulaEngine>([&book] { return book; });
      made.engine->calculateNow();
      made.ready = !made.sheetID.empty();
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
  }
}
BENCHMARK(BM_CopyHundredThousandCells)->Unit(benchmark::kMillisecond);

void BM_PasteHundredThousandCells(benchmark::State& state) {
  ClipboardWorkload& w = ClipboardWorkload::shared();
  if (!w.ready) return state.SkipWithError("the shared workload is absent");
  Outcome<ClipboardResult> copied = buildClipboardPayload(*w.engine, w.book, w.sheetID, benchCopyArea(), "bench:0", false);
  if (!copied) return state.SkipWithError(copied.error().message.c_str());
  const Sheet destination;
  for (auto _ : state) {
    std::optional<ClipboardCells> payload = decodeClipboardCells(copied->data);
    adoptStyleNamespace(*payload, "other:0");
    Outcome<PastedCells> pasted = pasteCopiedAreas(*payload, destination, 0, 6, PasteMode::cellsAndFormatting, false);
    benchmark::DoNotOptimize(pasted->cells.size());
  }
}
BENCHMARK(BM_PasteHundredThousandCells)->Unit(benchmark::kMillisecond);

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
  for (auto _ : state) {
    Outcome<ClipboardCells> payload = plainTextPayload(text, 0, 0);
    Outcome<PastedCells> pasted = pasteCopiedAreas(*payload, destination, 0, 0, PasteMode::formulasAndValues, false);
    benchmark::DoNotOptimize(pasted->cells.size());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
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
