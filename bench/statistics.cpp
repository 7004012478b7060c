// Statistical functions over a column of 100,000 numbers: STDEV.S, MEDIAN, PERCENTILE.INC and
// LINEST as single formulas over the column, and RANK.EQ of every cell of the column against
// the column itself (100,000 formulas that share one sorted copy of the range per pass).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "expressions/parser/parser.h"
#include "model/model.h"

namespace {

using namespace vantrel;

constexpr int kRows = 100000;

void put_formula(Model& model, std::int32_t row, std::int32_t column, const std::string& text) {
  Worksheet& sheet = model.worksheet_at(0);
  FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{sheet.name, column, row});
  const std::uint32_t index = *model.register_formula(0, std::move(tree));
  (void)sheet.update_cell(row, column, StoredCell::formula(FormulaResult::pending(), index));
}

// Column A: 100,000 numbers in a scrambled order (x 7919 mod 100,003), column B: their index.
std::unique_ptr<Model> column_model() {
  auto model = std::make_unique<Model>();
  model->worksheets.emplace_back("Sheet1", 1);
  Worksheet& sheet = model->worksheet_at(0);
  for (int row = 1; row <= kRows; ++row) {
    (void)sheet.update_cell(row, 1, StoredCell::number(static_cast<double>((row * 7919LL) % 100003) / 7.0));
    (void)sheet.update_cell(row, 2, StoredCell::number(row));
  }
  return model;
}

CalcValue result_at(const Model& model, std::int32_t row, std::int32_t column) {
  std::optional<CellView> view = model.cell_at(0, row, column);
  return view ? model.value_of_stored_cell(**view, {0, column, row}) : CalcValue::empty_cell();
}

void one_formula(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Model> model = column_model();
    put_formula(*model, 1, 4, text);
    state.ResumeTiming();
    model->evaluate_workbook();
    state.PauseTiming();
    const CalcValue value = result_at(*model, 1, 4);
    if (!value.is<CalcValue::Number>()) {
      const auto* error = value.get_if<CalcValue::Error>();
      state.SkipWithError(error ? error->message.c_str() : "no numeric result");
      break;
    }
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StdevS(benchmark::State& state) { one_formula(state, "STDEV.S(A1:A100000)"); }
void BM_Median(benchmark::State& state) { one_formula(state, "MEDIAN(A1:A100000)"); }
void BM_PercentileInc(benchmark::State& state) { one_formula(state, "PERCENTILE.INC(A1:A100000,0.9)"); }
void BM_Linest(benchmark::State& state) { one_formula(state, "SUM(LINEST(A1:A100000,B1:B100000))"); }

// Every cell ranked against its own column: 100,000 formulas over a 100,000-cell range.
void BM_RankEqOfEveryCell(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Model> model = column_model();
    for (int row = 1; row <= kRows; ++row)
      put_formula(*model, row, 3, "RANK.EQ(A" + std::to_string(row) + ",$A$1:$A$100000)");
    state.ResumeTiming();
    model->evaluate_workbook();
    state.PauseTiming();
    // The values are a permutation of distinct numbers: the ranks must be 1..100,000.
    const CalcValue first = result_at(*model, 1, 3);
    if (!first.is<CalcValue::Number>() || first.as<CalcValue::Number>().value < 1) {
      state.SkipWithError("no rank");
      break;
    }
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_StdevS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PercentileInc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankEqOfEveryCell)->Unit(benchmark::kMillisecond)->Iterations(3);
