// Lookups and conditional aggregates at workbook scale:
// - 50,000 exact-match VLOOKUP, MATCH or XLOOKUP formulas into a table of 50,000 rows, each a
//   full recalculation (every lookup reads the same key column, which is read once per pass);
// - COUNTIF and SUMIF over whole columns of a sheet of 200,000 cells, in cells read per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "expressions/parser/parser.h"
#include "model/model.h"

namespace {

using namespace vantrel;

constexpr int kTableRows = 50000;

void put_formula(Model& model, std::int32_t row, std::int32_t column, const std::string& text) {
  Worksheet& sheet = model.worksheet_at(0);
  FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{sheet.name, column, row});
  const std::uint32_t index = *model.register_formula(0, std::move(tree));
  (void)sheet.update_cell(row, column, StoredCell::formula(FormulaResult::pending(), index));
}

// Keys in A (shuffled, so that no search can lean on order), values in B, and in C one lookup
// per row of a key taken from further down the table.
std::unique_ptr<Model> lookup_model(const std::string& kind) {
  auto model = std::make_unique<Model>();
  model->worksheets.emplace_back("Sheet1", 1);
  Worksheet& sheet = model->worksheet_at(0);
  for (int row = 1; row <= kTableRows; ++row) {
    const auto key = static_cast<double>((std::int64_t{row} * 7919) % kTableRows);
    (void)sheet.update_cell(row, 1, StoredCell::number(key));
    (void)sheet.update_cell(row, 2, StoredCell::number(key * 2));
  }
  // The keys sought stand in D, so that every row holds the same formula (one parsed tree).
  for (int row = 1; row <= kTableRows; ++row) (void)sheet.update_cell(row, 4, StoredCell::number(static_cast<double>((std::int64_t{row} * 104729) % kTableRows)));
  for (int row = 1; row <= kTableRows; ++row) {
    std::string key = "D";  // appended, not "D" + text: GCC 12 warns falsely on that form
    key += std::to_string(row);
    std::string text;
    if (kind == "VLOOKUP") text = "VLOOKUP(" + key + ",$A$1:$B$50000,2,FALSE)";
    else if (kind == "MATCH") text = "MATCH(" + key + ",$A$1:$A$50000,0)";
    else text = "XLOOKUP(" + key + ",$A$1:$A$50000,$B$1:$B$50000)";
    put_formula(*model, row, 3, text);
  }
  return model;
}

bool lookups_found(const Model& model) {
  for (int row : {1, kTableRows / 2, kTableRows}) {
    std::optional<CellView> view = model.cell_at(0, row, 3);
    if (!view || !model.value_of_stored_cell(**view, {0, 3, row}).is<CalcValue::Number>()) return false;
  }
  return true;
}

void run_lookups(benchmark::State& state, const std::string& kind) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Model> model = lookup_model(kind);
    state.ResumeTiming();
    model->evaluate_workbook();
    state.PauseTiming();
    if (!lookups_found(*model)) state.SkipWithError("a lookup found nothing");
    model.reset();
    state.ResumeTiming();
  }
  state.counters["lookups_per_second"] =
      benchmark::Counter(static_cast<double>(kTableRows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Vlookup50000(benchmark::State& state) { run_lookups(state, "VLOOKUP"); }
void BM_Match50000(benchmark::State& state) { run_lookups(state, "MATCH"); }
void BM_Xlookup50000(benchmark::State& state) { run_lookups(state, "XLOOKUP"); }
// Building the model is not timed but takes a while: a few iterations are enough.
BENCHMARK(BM_Vlookup50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Match50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xlookup50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 200,000 cells: texts in A, numbers in B, for 100,000 rows; one conditional aggregate over the
// whole columns, evaluated directly (the sheet holds no formula).
std::unique_ptr<Model> criteria_model() {
  auto model = std::make_unique<Model>();
  model->worksheets.emplace_back("Sheet1", 1);
  Worksheet& sheet = model->worksheet_at(0);
  const char* names[] = {"north", "south", "east", "west"};
  for (int i = 0; i < 4; ++i) model->shared_strings.emplace_back(names[i]);
  for (int row = 1; row <= 100000; ++row) {
    (void)sheet.update_cell(row, 1, StoredCell::shared_text(row % 4));
    (void)sheet.update_cell(row, 2, StoredCell::number(row % 97));
  }
  return model;
}

void run_criteria(benchmark::State& state, const std::string& formula, std::int64_t cells_read) {
  std::unique_ptr<Model> model = criteria_model();
  const CellReferenceIndex at{0, 5, 1};
  FormulaNode tree = model->formula_parser().parse(formula, FormulaCellContext{"Sheet1", at.column, at.row});
  for (auto _ : state) {
    CalcValue value = model->evaluate_node(tree, at);
    if (!value.is<CalcValue::Number>()) state.SkipWithError("the aggregate failed");
    benchmark::DoNotOptimize(value);
  }
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(cells_read), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CountifWholeColumn(benchmark::State& state) { run_criteria(state, "COUNTIF(A:A,\"east\")", 100000); }
void BM_CountifNumbersWholeColumn(benchmark::State& state) { run_criteria(state, "COUNTIF(B:B,\">50\")", 100000); }
void BM_SumifWholeColumns(benchmark::State& state) { run_criteria(state, "SUMIF(A:A,\"east\",B:B)", 200000); }
void BM_CountifsTwoColumns(benchmark::State& state) {
  run_criteria(state, "COUNTIFS(A:A,\"w*\",B:B,\"<10\")", 200000);
}
BENCHMARK(BM_CountifWholeColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountifNumbersWholeColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumifWholeColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountifsTwoColumns)->Unit(benchmark::kMillisecond);

}  // namespace
