// The record tools on 100,000 rows: Sort Ascending from the command to the commit, the
// comparator sort of the keys alone, and Remove Duplicates from its Apply to the commit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "data-tools/SortRecords.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"

namespace tarnell {
namespace {

constexpr std::int64_t kSortRows = 100'000;

// A window whose overrides do nothing, so the document has a window attached while no drawing
// enters the measured time.
struct SortBenchWindow final : DocumentWindow {
  void showWindow() override {}
  void refreshWindowChrome() override {}
  void refreshContent() override {}
  void closeWindow() override {}
};

// 100,000 records of one column (numbers from a fixed shuffle, a tenth of them repeating) on
// the first sheet, and 100,000 texts on a second: a 200,000-cell workbook.
Workbook sortBenchBook() {
  Workbook book = newWorkbook();
  std::vector<std::int64_t> order(kSortRows);
  std::iota(order.begin(), order.end(), 0);
  // The generator has a fixed seed, so every document built in a run gets the same order and all
  // rounds sort the same data.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  Sheet& sheet = book.sheets[0];
  // Makes room for all records plus one more row, and never shrinks the sheet.
  sheet.rowCount = std::max<std::int64_t>(sheet.rowCount, kSortRows + 1);
  for (std::int64_t row = 0; row < kSortRows; ++row) {
    Cell number;
    // The shuffled numbers are 0 to 99,999, and the remainder folds 90,000 to 99,999 back onto 0
    // to 9,999. So 95,000 becomes a second 5,000: 10,000 values occur twice and 80,000 once.
    number.input = std::to_string(order[static_cast<std::size_t>(row)] % 90'000);
    sheet.setCell(row, 0, number);
  }
  Sheet other = defaultSheet();
  other.id = "other";
  other.name = "Other";
  other.rowCount = sheet.rowCount;
  for (std::int64_t row = 0; row < kSortRows; ++row) {
    Cell text;
    text.input = "item " + std::to_string(row % 1'000);
    other.setCell(row, 0, text);
  }
  book.sheets.push_back(std::move(other));
  return book;
}

std::shared_ptr<TarnellDocument> sortBenchDocument() {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(sortBenchBook());
  document->addWindowController(std::make_unique<SortBenchWindow>());
  return document;
}

CommandContext sortBenchContext(TarnellDocument& document, nlohmann::json args = nlohmann::json::object()) {
  CommandContext context;
  // The context holds its own copy of the workbook, taken from the document at this moment. The
  // benchmarks build it after timing has resumed, so the copy is part of what they measure.
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = document.book().sheets.front().id;
  // Only A1 is selected, so the extent of the 100,000 records is not given to the command through
  // the selection.
  context.selection = Selection{Address{0, 0}, Address{0, 0}};
  context.areas = {context.selection};
  context.args = std::move(args);
  return context;
}

void BM_SortAscendingHundredThousandRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The commit changes the document, so each round needs a new unsorted one. It is built with
    // the timing paused, but destroyed at the end of the round with the timing running.
    std::shared_ptr<TarnellDocument> document = sortBenchDocument();
    state.ResumeTiming();
    const CommandContext context = sortBenchContext(*document);
    const CommandEffect effect = CommandRegistry::shared().run("sortAscending:", context);
    // The refusal is read only after refused() is true, because std::get throws when the variant
    // holds another alternative.
    if (effect.refused()) return state.SkipWithError(std::get<Refusal>(effect.change).message.c_str());
    if (!commitCommandEffect(*document, context.sheetID, effect).ok) return state.SkipWithError("the sort was refused");
  }
}
BENCHMARK(BM_SortAscendingHundredThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortComparatorHundredThousandKeys(benchmark::State& state) {
  const Workbook book = sortBenchBook();
  SortKeyTable keys;
  keys.reserve(kSortRows);
  // The keys are parsed before the loop, one row of the table per record with a single key in it.
  // Every input here is a plain whole number, so std::stod can read it.
  for (std::int64_t row = 0; row < kSortRows; ++row)
    keys.push_back({sortKeyValue(Value::number(std::stod(book.sheets[0].cellAt(row, 0).input)))});
  const std::vector<SortLevel> levels{SortLevel{0, true}};
  for (auto _ : state) {
    // The order starts again from 0, 1, 2 and so on in each round. Reusing the sorted one would
    // make later rounds sort data already in order.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Only indices are moved; the comparator looks their keys up in the table. Records it ranks as
    // equal, such as the two that hold 5,000, keep their original order because the sort is
    // stable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compareSortRecords(a, b, levels, keys); });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_SortComparatorHundredThousandKeys)->Unit(benchmark::kMillisecond);

void BM_RemoveDuplicatesHundredThousandRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<TarnellDocument> document = sortBenchDocument();
    state.ResumeTiming();
    // Column A is the only filled column of the sheet, and with the header option false its first
    // row counts as a record. The 10,000 repeated numbers are the duplicates to be found.
    const CommandContext context = sortBenchContext(
        *document, {{"button", "Apply"}, {"Comparison columns", "A"}, {"First record is a header", false}});
    const CommandEffect effect = CommandRegistry::shared().run("removeDuplicateRecords:", context);
    if (effect.refused()) return state.SkipWithError(std::get<Refusal>(effect.change).message.c_str());
    if (!commitCommandEffect(*document, context.sheetID, effect).ok) return state.SkipWithError("the removal was refused");
  }
}
BENCHMARK(BM_RemoveDuplicatesHundredThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarnell
