// A 50 x 50 two-input sensitivity table through tarnell_what_if_bytes of libtarnell_engine.so:
// 2,501 whole-workbook recalculations (the budget's cap) of a sheet holding 10,000 formulas
// that all depend on the two input cells.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "support/workbook_request.h"
#include "tarnell_engine.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kRows = 1'000;
constexpr std::int64_t kFormulaColumns = 10;  // 10,000 formulas

// Column B onwards; A1 and A2 are the two inputs, the last formula sums the rest.
std::string formulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column % 4) {
    case 0: return "=$A$1*" + r + "+$A$2";
    case 1: return "=B" + r + "*2-$A$1";
    case 2: return "=IF(C" + r + ">100,C" + r + ",$A$2/2)";
    default: return "=B" + r + "+D" + r;
  }
}

// A1 and A2 hold the inputs; the cell right of the last row of formulas sums them.
std::string inputAt(std::int64_t row, std::int64_t column) {
  if (column == 0) return row == 0 ? "1" : row == 1 ? "2" : "";
  if (row < kRows && column <= kFormulaColumns) return formulaAt(row, column - 1);
  if (row == kRows && column == kFormulaColumns + 1)
    return "=K" + std::to_string(kRows) + "+SUM(K1:K" + std::to_string(kRows) + ")";
  return "";
}

std::string values() {
  std::string list;
  for (int i = 0; i < 50; ++i) {
    if (i) list += ',';
    list += std::to_string(i * 3);
  }
  return list;
}

void SensitivityTable50x50(benchmark::State& state) {
  const RequestBytes bytes = bench::requestFor(bench::gridWorkbook(kRows + 1, kFormulaColumns + 2, inputAt));
  if (bytes.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  const std::string command = R"({"kind":"sensitivity","target":{"sheet":0,"row":)" + std::to_string(kRows + 1) +
                              R"(,"column":12},"changing":[0,1,1],"values":[)" + values() +
                              R"(],"second":[0,2,1],"second_values":[)" + values() + "]}";
  for (auto _ : state) {
    char* answer = tarnell_what_if_bytes(bytes.data(), bytes.size(), command.c_str(), nullptr, nullptr);
    const std::string text = answer ? answer : "";
    tarnell_calc_free(answer);
    if (text.find(R"("evaluations":2501)") == std::string::npos) {
      state.SkipWithError(text.substr(0, 200).c_str());
      break;
    }
  }
  state.counters["recalculations"] = 2'501;
}

BENCHMARK(SensitivityTable50x50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
