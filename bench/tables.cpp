// Table work over a 200,000-cell workbook: one table of two columns and 99,998 records (text
// keys with 500 distinct values, numbers). Reading a column's distinct values (its private
// calculation included), filtering a column, filling a calculated column, and the style a
// banded table gives a cell against the same lookup on a sheet without tables.
#include <benchmark/benchmark.h>

#include <string>

#include "model/Sheet.h"
#include "model/Workbook.h"
#include "tables/RecordFilterRules.h"
#include "tables/TablePainting.h"
#include "tables/TableRecords.h"

namespace {

// Times table operations on one workbook that is built at first use and then shared as const. The
// distinct-value, filter and fill benchmarks hand it straight to the library call and drop the
// result, so each round starts from the same data. The paint benchmark reshapes the table, so it
// works on its own copy of the sheet. Records occupy rows 1 up to this count, below a header in
// row 0.
constexpr std::int64_t kBenchRecords = 99'998;

tarnell::Workbook tablesBenchBook() {
  tarnell::Workbook book = tarnell::newWorkbook();
  tarnell::Sheet& sheet = book.sheets[0];
  sheet.rowCount = kBenchRecords + 10;
  tarnell::Cell header;
  header.input = "Item";
  sheet.setCell(0, 0, header);
  header.input = "Amount";
  sheet.setCell(0, 1, header);
  // Keys repeat every 500 rows and amounts every 1,000: row 1,500 gets "Item 0" and 500.
  for (std::int64_t row = 1; row <= kBenchRecords; ++row) {
    tarnell::Cell key;
    key.input = "Item " + std::to_string(row % 500);
    sheet.setCell(row, 0, key);
    tarnell::Cell amount;
    amount.input = std::to_string(row % 1000);
    sheet.setCell(row, 1, amount);
  }
  tarnell::SpreadsheetTable table;
  // The filter and fill benchmarks name the table by this id, so their literals must change with
  // it.
  table.id = "bench-table";
  table.name = "Bench";
  // Both ends are inclusive and the header counts: rows 0 to 99,998, columns 0 and 1.
  table.range = tarnell::MergeRange{{0, 0}, {kBenchRecords, 1}};
  tarnell::TableColumn item;
  item.name = "Item";
  tarnell::TableColumn amount;
  amount.name = "Amount";
  table.columns = {item, amount};
  sheet.tables = std::vector<tarnell::SpreadsheetTable>{table};
  return book;
}

// Callers fetch the book before their timed loop, which keeps its construction out of the figures.
const tarnell::Workbook& tablesBenchShared() {
  static const tarnell::Workbook book = tablesBenchBook();
  return book;
}

void BM_DistinctFilterValues(benchmark::State& state) {
  const tarnell::Workbook& book = tablesBenchShared();
  const tarnell::SpreadsheetTable& table = book.sheets[0].tables->front();
  for (auto _ : state) {
    auto values = tarnell::distinctFilterValues(0, table, book.sheets[0].id, book);
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_DistinctFilterValues)->Unit(benchmark::kMillisecond);

void BM_ApplyTableColumnFilter(benchmark::State& state) {
  const tarnell::Workbook& book = tablesBenchShared();
  tarnell::ColumnFilter over;
  // Amounts run from 0 to 999, so 501 to 999 pass: 49,899 of the 99,998 records.
  over.operation = "greaterThan";
  over.operand = "500";
  for (auto _ : state) {
    auto filtered = tarnell::applyTableColumnFilter(book.sheets[0].id, "bench-table", 1, over, book);
    if (!filtered) state.SkipWithError(filtered.error().message.c_str());
    benchmark::DoNotOptimize(filtered);
  }
}
BENCHMARK(BM_ApplyTableColumnFilter)->Unit(benchmark::kMillisecond);

void BM_FillCalculatedColumn(benchmark::State& state) {
  const tarnell::Workbook& book = tablesBenchShared();
  for (auto _ : state) {
    // A2 is the first record's key: "Item 1" has 6 characters, which makes 12.
    auto filled = tarnell::fillCalculatedColumn("=LEN(A2)*2", 1, "bench-table", book.sheets[0].id, book);
    if (!filled) state.SkipWithError(filled.error().message.c_str());
    benchmark::DoNotOptimize(filled);
  }
}
BENCHMARK(BM_FillCalculatedColumn)->Unit(benchmark::kMillisecond);

// The style of every cell of a 60 × 20 window, with the table and without.
void BM_TableCellPaintWindow(benchmark::State& state) {
  tarnell::Sheet sheet = tablesBenchShared().sheets[0];
  if (state.range(0) == 0) sheet.tables.reset();
  // From here the list is present in both runs, empty for argument 0, and edit() below has a table
  // to reach for argument 1.
  sheet.tables = sheet.tables ? *sheet.tables : std::vector<tarnell::SpreadsheetTable>{};
  if (state.range(0) != 0) {
    auto& table = sheet.tables.edit().front();
    // Widened from 2 to 20 columns so that the whole window lies inside the table; the column list
    // must grow to match the range.
    table.range.end.col = 19;
    table.columns.resize(20);
  }
  for (auto _ : state) {
    // One iteration is 1,200 lookups, so the reported time is per window, not per cell.
    for (std::int64_t row = 1000; row < 1060; ++row)
      for (std::int64_t col = 0; col < 20; ++col) {
        tarnell::CellStyle style = tarnell::sheetTablesPaint(sheet, sheet.cellAt(row, col).style(), row, col);
        benchmark::DoNotOptimize(style);
      }
  }
}
BENCHMARK(BM_TableCellPaintWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
