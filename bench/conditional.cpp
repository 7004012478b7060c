// Conditional formatting and validation at scale: a sheet of 200,000 numbers (10,000 rows by
// 20 columns) under 10,000 rules of every statistics kind. Timed: the evaluation of one
// window of cells as the grid asks it (1,000 cells through the rule index), the statistics
// job, one typed entry checked against a 10,000-item list, and a 100,000-cell paste into the
// range that list validates.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "commands/CellChanges.h"
#include "conditional/ConditionalPaint.h"
#include "conditional/ConditionalRefresh.h"
#include "conditional/ConditionalStatistics.h"
#include "conditional/ValidationRules.h"
#include "model/Workbook.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kBenchRows = 10'000;
constexpr std::int64_t kBenchCols = 20;

// Builds the same workbook on every call, with no random input, so the window and statistics
// benchmarks measure the same data.
Workbook conditionalBenchBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  for (std::int64_t row = 0; row < kBenchRows; ++row)
    for (std::int64_t col = 0; col < kBenchCols; ++col) {
      Cell cell;
      // Inputs are whole numbers from 0 to 999; row 40, column 3 gives 1,291 % 1,000 = 291. Down a
      // column a number comes back only after 1,000 rows, so the 20 cells under one rule all
      // differ.
      cell.input = std::to_string((row * 31 + col * 17) % 1000);
      sheet.setCell(row, col, cell);
    }
  const char* kinds[] = {"top10", "duplicateValues", "colorScale", "dataBar", "iconSet", "cellIs", "containsText"};
  std::vector<ConditionalStyleRule> rules;
  for (int i = 0; i < 10'000; ++i) {
    ConditionalStyleRule rule;
    rule.id = "rule-" + std::to_string(i);
    rule.kind = kinds[i % 7];
    rule.priority = i;
    // Ranges repeat every 500 rules, since 500 × 20 is the row count and 500 is a multiple of the
    // 20 columns. Rule 501 covers rows 20 to 39 of column 1, as rule 1 does. That makes 500
    // separate ranges with 20 rules stacked on each, and because 500 % 7 is 3 the stack mixes all
    // seven kinds. Each row has exactly one covered column.
    const std::int64_t top = (i * 20) % kBenchRows;
    const std::int64_t col = i % kBenchCols;
    // Both corners belong to the range. The last block starts at row 9,980 and ends at 9,999, the
    // sheet's last filled row.
    rule.ranges = {MergeRange{{top, col}, {top + 19, col}}};
    rule.style.fill = "#FFC7CE";
    rule.fields = {"fill"};
    if (rule.kind == "cellIs") {
      rule.comparison = "greaterThan";
      rule.formulas = std::vector<std::string>{"500"};
    } else if (rule.kind == "containsText") {
      rule.text = "5";
    } else if (rule.kind == "colorScale") {
      // Thresholds and colours pair up by position: the first colour belongs to the minimum, the
      // second to the maximum.
      rule.thresholds = std::vector<ConditionalThreshold>{{"min", std::nullopt, std::nullopt}, {"max", std::nullopt, std::nullopt}};
      rule.colors = std::vector<std::string>{"#F8696B", "#63BE7B"};
    } else if (rule.kind == "dataBar") {
      rule.thresholds = std::vector<ConditionalThreshold>{{"min", std::nullopt, std::nullopt}, {"max", std::nullopt, std::nullopt}};
    } else if (rule.kind == "iconSet") {
      rule.iconSet = "3Arrows";
      // Three thresholds for the three icons, in rising order.
      rule.thresholds = std::vector<ConditionalThreshold>{
          {"percent", "0", std::nullopt}, {"percent", "33", std::nullopt}, {"percent", "67", std::nullopt}};
    }
    rules.push_back(std::move(rule));
  }
  sheet.conditionalFormats = std::move(rules);
  return book;
}

// The statistics and the painting both take their values from here, so a cell is painted by the
// same reading of its input that its rule's statistics were built from.
ConditionalValueSource benchValues() {
  return [](const Sheet& sheet, std::int64_t row, std::int64_t col, const Cell& cell) {
    return conditionalJobValue(nullptr, sheet, row, col, cell);
  };
}

void BM_ConditionalWindowOfCells(benchmark::State& state) {
  const Workbook book = conditionalBenchBook();
  const Sheet& sheet = book.sheets.front();
  // The statistics and the rule index are prepared once, outside the loop. The rounds time only
  // the lookup of rules and the painting.
  const Outcome<ConditionalStatisticsMap> statistics = previewConditionalFormatting(book, benchValues());
  const ConditionalRuleIndex index(sheet.conditionalFormats);
  // Declared outside the loops so its storage can serve every cell. It holds pointers to rules, so
  // the workbook must stay alive and unchanged while it is in use; book is const here.
  std::vector<const ConditionalStyleRule*> covering;
  std::int64_t top = 0;
  for (auto _ : state) {
    std::size_t painted = 0;
    // A window is 50 rows by 20 columns. With the ranges laid out as above, 50 of its 1,000 cells
    // lie under 20 rules each and the other 950 under none.
    for (std::int64_t row = top; row < top + 50; ++row)
      for (std::int64_t col = 0; col < kBenchCols; ++col) {
        index.rulesAt(row, col, covering);
        const Cell cell = sheet.cellAt(row, col);
        const ConditionalPaint paint =
            conditionalPaint(cell.style(), benchValues()(sheet, row, col, cell), row, col, covering, *statistics);
        painted += paint.fields.size();
      }
    benchmark::DoNotOptimize(painted);
    // Moves the window so that rounds do not repeat the same cells. The remainder keeps top at
    // 9,949 or less, so the window ends inside the filled rows. After 8,973 comes 9,970 % 9,950 =
    // 20, and since 997 and 9,950 share no factor, every start is visited before one repeats.
    top = (top + 997) % (kBenchRows - 50);
  }
}
BENCHMARK(BM_ConditionalWindowOfCells)->Unit(benchmark::kMillisecond);

void BM_ConditionalStatisticsJob(benchmark::State& state) {
  const Workbook book = conditionalBenchBook();
  for (auto _ : state) {
    Outcome<ConditionalStatisticsMap> statistics = previewConditionalFormatting(book, benchValues());
    benchmark::DoNotOptimize(statistics);
  }
}
BENCHMARK(BM_ConditionalStatisticsJob)->Unit(benchmark::kMillisecond);

Workbook validatedBenchBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  for (std::int64_t row = 0; row < 10'000; ++row) {
    Cell cell;
    cell.input = "Item " + std::to_string(row);
    sheet.setCell(row, 0, cell);
  }
  ValidationFields rule;
  rule.id = "list";
  rule.kind = "list";
  // The reference counts rows from 1 and the loop above from 0: "Item 9999" is in A10000. The list
  // must span exactly the filled cells.
  rule.first = "$A$1:$A$10000";
  rule.enforce = true;
  // Column C, rows 1 to 100,000. It lies apart from the list in column A, so entries checked
  // against the list never alter it.
  rule.ranges = {MergeRange{{0, 2}, {99'999, 2}}};
  sheet.validations = std::vector<ValidationRule>{validationRecord(rule)};
  return book;
}

void BM_ValidationTypedEntry(benchmark::State& state) {
  const Workbook book = validatedBenchBook();
  // The judge is shared state outside this function. The previous one is kept and put back after
  // the loop, so that later benchmarks do not run with this one; an early return added here would
  // have to restore it too.
  const ValidationJudge previous = setValidationJudge(validationRuleJudge());
  std::int64_t row = 0;
  for (auto _ : state) {
    // The text names the last item of the list, in another letter case, so a search from the top
    // has all 10,000 items to pass.
    auto refusal = validateCellEntry(book.sheets.front(), "item 9999", row, 2, book, nullptr);
    benchmark::DoNotOptimize(refusal);
    // Wraps at 100,000 so that the row stays inside the validated range.
    row = (row + 1) % 100'000;
  }
  setValidationJudge(previous);
}
BENCHMARK(BM_ValidationTypedEntry)->Unit(benchmark::kMicrosecond);

void BM_ValidationPaste100k(benchmark::State& state) {
  const Workbook book = validatedBenchBook();
  const ValidationJudge previous = setValidationJudge(validationRuleJudge());
  CellChangeBatch batch;
  for (std::int64_t row = 0; row < 100'000; ++row) {
    Cell cell;
    // Each item is pasted ten times and is spelled as in the list: row 23,456 gets "Item 3456".
    cell.input = "Item " + std::to_string(row % 10'000);
    batch.emplace_back(Address{row, 2}, cell);
  }
  for (auto _ : state) {
    // The batch is built once and the workbook is const, so every round prepares the same paste
    // against the same starting sheet.
    auto outcome = prepareCellChanges(book, nullptr, book.sheets.front().id, batch);
    benchmark::DoNotOptimize(outcome);
  }
  setValidationJudge(previous);
}
BENCHMARK(BM_ValidationPaste100k)->Unit(benchmark::kMillisecond);

}  // namespace
