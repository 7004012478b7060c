// The mathematics functions in a whole calculation through tarnell_calc_bytes, as the
// application makes it: a 200,000-cell request (10,000 rows of 10 numbers and 10 formulas).
// Two mixes: "rounding" holds only rounded products, MOD/INT/ABS chains and, once every 100
// rows, a SUMPRODUCT over 1,000-row ranges; "broad" adds roots, powers, products and the
// extremes of row ranges. Reports cells per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "support/workbook_request.h"
#include "calculation/EngineCalls.h"
#include "model/Workbook.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kValueColumns = 10;
constexpr std::int64_t kFormulaColumns = 10;  // 10,000 x 20 = 200,000 stored cells, 100,000 formulas

std::string sumproductAt(std::int64_t row) {
  const std::int64_t first = (row / 1000) * 1000 + 1;
  const std::string a = std::to_string(first);
  const std::string b = std::to_string(first + 999);
  return "=SUMPRODUCT(A" + a + ":A" + b + ",B" + a + ":B" + b + ")";
}

std::string roundingFormulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column - kValueColumns) {
    case 0: return "=ROUND(A" + r + "*B" + r + ",2)";
    case 1: return "=MOD(INT(ABS(C" + r + "-D" + r + ")),7)";
    case 2: return "=ABS(E" + r + ")+INT(F" + r + "/3)";
    case 3: return "=ROUND(K" + r + "/3,1)";  // reads the formula of column K
    case 4: return "=MOD(A" + r + ",5)+INT(B" + r + ")";
    case 5: return "=ROUND(G" + r + "*H" + r + ",2)";
    case 6: return "=ABS(MOD(I" + r + ",3)-1)";
    case 7: return "=INT(J" + r + "/7)";
    case 8: return "=ROUND(C" + r + "*D" + r + ",1)";
    default: return row % 100 == 0 ? sumproductAt(row) : "=MOD(INT(L" + r + "),4)";
  }
}

std::string broadFormulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column - kValueColumns) {
    case 0: return "=ROUND(A" + r + "*B" + r + ",2)";
    case 1: return "=MOD(INT(ABS(C" + r + "-D" + r + ")),7)";
    case 2: return "=ABS(E" + r + ")+INT(F" + r + "/3)";
    case 3: return "=ROUND(K" + r + "/3,1)";  // reads the formula of column K
    case 4: return "=MOD(A" + r + ",5)*SIGN(B" + r + "-100)";
    case 5: return "=TRUNC(SQRT(ABS(G" + r + ")),2)";
    case 6: return "=MAX(A" + r + ":J" + r + ")-MIN(A" + r + ":J" + r + ")";
    case 7: return "=POWER(H" + r + ",2)-PRODUCT(I" + r + ",0.5)";
    case 8: return "=ROUNDUP(J" + r + "/7,0)+CEILING(A" + r + ",5)";
    default: return row % 100 == 0 ? sumproductAt(row) : "=ROUNDDOWN(L" + r + "*1.5,1)";
  }
}

RequestBytes makeRequest(bool broad) {
  const auto input = [broad](std::int64_t r, std::int64_t c) {
    if (c < kValueColumns) return std::to_string((r * 7 + c * 13) % 997) + "." + std::to_string(c);
    return broad ? broadFormulaAt(r, c) : roundingFormulaAt(r, c);
  };
  return bench::requestFor(bench::gridWorkbook(kRows, kValueColumns + kFormulaColumns, input));
}

void MathFunctions(benchmark::State& state) {
  const RequestBytes bytes = makeRequest(state.range(0) != 0);
  state.SetLabel(state.range(0) != 0 ? "broad" : "rounding");
  if (bytes.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  for (auto _ : state) {
    Outcome<std::string> answer = callCalcEngine(bytes);
    if (!answer || answer->rfind(R"({"cells":)", 0) != 0) {
      state.SkipWithError(answer ? answer->substr(0, 200).c_str() : answer.error().message.c_str());
      break;
    }
    // Every formula must have a number: an error or #N/IMPL! would measure nothing.
    if (answer->find("\"error\"") != std::string::npos) {
      state.SkipWithError("a formula of the request answered an error");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  const auto cells = kRows * (kValueColumns + kFormulaColumns);
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(MathFunctions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
