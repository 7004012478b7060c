// Working-day functions over long spans: NETWORKDAYS across the whole 1900 date system with
// 10,000 holidays in a column, WORKDAY with a count that runs past the last date, and WORKDAY
// over thirty years of working days. None of these should grow with the days spanned.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "expressions/parser/parser.h"
#include "model/model.h"

namespace {

using namespace vantrel;

constexpr int kHolidays = 10000;

std::unique_ptr<Model> build_model() {
  auto model = std::make_unique<Model>();
  model->worksheets.emplace_back("Sheet1", 1);
  Worksheet& sheet = model->worksheet_at(0);
  // Holidays spread over 2000 to 2100, some on weekends, some repeated.
  for (int row = 1; row <= kHolidays; ++row) (void)sheet.update_cell(row, 1, StoredCell::number(36526 + row * 3.7));
  return model;
}

void run_formula(benchmark::State& state, const std::string& text, double expected) {
  std::unique_ptr<Model> model = build_model();
  const CellReferenceIndex cell{0, 3, 1};
  const FormulaNode tree = model->formula_parser().parse(text, FormulaCellContext{"Sheet1", cell.column, cell.row});
  for (auto _ : state) {
    CalcValue value = model->evaluate_node(tree, cell);
    const auto* number = value.get_if<CalcValue::Number>();
    if (expected >= 0 ? (!number || number->value != expected) : !value.is<CalcValue::Error>()) {
      state.SkipWithError("wrong result");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}

void BM_NetworkdaysWholeDateSystem(benchmark::State& state) {
  // Without holidays the count is 2,113,191; the holidays take some of them away.
  std::unique_ptr<Model> model = build_model();
  const CellReferenceIndex cell{0, 3, 1};
  const FormulaNode tree =
      model->formula_parser().parse("NETWORKDAYS(1,2958465,A1:A10000)", FormulaCellContext{"Sheet1", 3, 1});
  for (auto _ : state) {
    CalcValue value = model->evaluate_node(tree, cell);
    const auto* number = value.get_if<CalcValue::Number>();
    if (!number || number->value >= 2113191 || number->value < 2113191 - kHolidays) {
      state.SkipWithError("wrong result");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_NetworkdaysWholeDateSystem)->Unit(benchmark::kMicrosecond);

void BM_WorkdayPastTheLastDate(benchmark::State& state) {
  run_formula(state, "WORKDAY(36526,1E+9,A1:A10000)", -1);
}
BENCHMARK(BM_WorkdayPastTheLastDate)->Unit(benchmark::kMicrosecond);

void BM_WorkdayThirtyYears(benchmark::State& state) {
  // 1 January 2024 plus 7,826 working days (no holidays) is 30 December 2053.
  run_formula(state, "WORKDAY(45292,7826)", 56248);
}
BENCHMARK(BM_WorkdayThirtyYears)->Unit(benchmark::kMicrosecond);

}  // namespace
