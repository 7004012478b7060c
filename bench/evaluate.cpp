// Recalculating a workbook of 100,000 numbers and 100,000 formulas: chains of cells, sums
// over ranges and IFs, with one spill read before its anchor. Reports formulas per second and
// the repeated passes of a first and of a later recalculation of the same model.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "model/model.h"

namespace {

using namespace vantrel;

constexpr int kNumbers = 100000;
constexpr int kMixed = 75000;   // column B
constexpr int kChain = 25000;   // column C: one chain C1 = C2+1, ..., C25000 = 1
constexpr int kFormulas = kMixed + kChain + 2;

std::string cell(char column, int row) {
  std::string out(1, column);
  out += std::to_string(row);
  return out;
}

void put_formula(Model& model, std::int32_t row, std::int32_t column, const std::string& text, bool dynamic = false) {
  Worksheet& sheet = model.worksheet_at(0);
  FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{sheet.name, column, row});
  const std::uint32_t index = *model.register_formula(0, std::move(tree));
  const StoredCell stored = dynamic ? StoredCell::array_formula(FormulaResult::pending(), 1, 1, index, 0, true)
                                    : StoredCell::formula(FormulaResult::pending(), index);
  (void)sheet.update_cell(row, column, stored);
}

std::unique_ptr<Model> build_model() {
  auto model = std::make_unique<Model>();
  model->worksheets.emplace_back("Sheet1", 1);
  Worksheet& sheet = model->worksheet_at(0);
  for (int row = 1; row <= kNumbers; ++row) (void)sheet.update_cell(row, 1, StoredCell::number(row % 1000));
  for (int row = 1; row <= kMixed; ++row) {
    std::string text;
    switch (row % 4) {
      case 0: text = cell('B', row + 1) + "+" + cell('A', row); break;
      case 1: text = "SUM(" + cell('A', row) + ":" + cell('A', row + 9) + ")"; break;
      case 2: text = "IF(" + cell('A', row) + ">500," + cell('A', row) + "*2," + cell('B', row + 1) + ")"; break;
      default: text = cell('A', row) + "*3"; break;
    }
    put_formula(*model, row, 2, text);
  }
  for (int row = 1; row < kChain; ++row) put_formula(*model, row, 3, cell('C', row + 1) + "+1");
  put_formula(*model, kChain, 3, "1");
  // D1 reads the spill of E1 before E1 is evaluated in the first pass.
  put_formula(*model, 1, 4, "E2+1");
  put_formula(*model, 1, 5, "MAKEARRAY(3,1,LAMBDA(r,c,r))", true);
  return model;
}

// The chain's head and the spill reader must hold their values, or the run measured nothing.
bool results_hold(const Model& model) {
  std::optional<CellView> head = model.cell_at(0, 1, 3);
  std::optional<CellView> reader = model.cell_at(0, 1, 4);
  return head && reader && model.value_of_stored_cell(**head, {0, 3, 1}) == CalcValue::number(kChain) &&
         model.value_of_stored_cell(**reader, {0, 4, 1}) == CalcValue::number(3);
}

void BM_FirstRecalculation(benchmark::State& state) {
  std::uint32_t repeated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Model> model = build_model();
    state.ResumeTiming();
    model->evaluate_workbook();
    repeated = model->recalculation_passes;
    state.PauseTiming();
    if (!results_hold(*model)) state.SkipWithError("wrong results");
    model.reset();
    state.ResumeTiming();
  }
  state.counters["formulas_per_second"] = benchmark::Counter(kFormulas, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["repeated_passes"] = repeated;
}
BENCHMARK(BM_FirstRecalculation)->Unit(benchmark::kMillisecond);

void BM_LaterRecalculation(benchmark::State& state) {
  std::unique_ptr<Model> model = build_model();
  model->evaluate_workbook();  // learns the order
  for (auto _ : state) model->evaluate_workbook();
  if (!results_hold(*model)) state.SkipWithError("wrong results");
  state.counters["formulas_per_second"] = benchmark::Counter(kFormulas, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["repeated_passes"] = model->recalculation_passes;
}
BENCHMARK(BM_LaterRecalculation)->Unit(benchmark::kMillisecond);

}  // namespace
