// One whole calculation through tarnell_calc_bytes of libtarnell_engine.so, as the application
// makes it: a 200,000-cell request (100,000 formulas) is decoded, built into a model, evaluated
// and written back as JSON. Reports cells per second and the process's peak resident memory.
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

std::string formulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column % 5) {
    case 0: return "=SUM(A" + r + ":J" + r + ")";
    case 1: return "=A" + r + "*B" + r + "-C" + r;
    case 2: return "=IF(D" + r + ">100,E" + r + ",F" + r + "/2)";
    case 3: {  // reads the formula to its left
      std::string text = "=";
      text += static_cast<char>('A' + column - 1);
      text += r;
      text += "+G";
      text += r;
      return text;
    }
    default: return "=(H" + r + "+I" + r + ")/3";
  }
}

RequestBytes makeRequest() {
  const auto input = [](std::int64_t r, std::int64_t c) {
    return c < kValueColumns ? std::to_string(r * 7 + c) : formulaAt(r, c);
  };
  return bench::requestFor(bench::gridWorkbook(kRows, kValueColumns + kFormulaColumns, input));
}

void CalcBytes(benchmark::State& state) {
  const RequestBytes bytes = makeRequest();
  if (bytes.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  std::size_t answerBytes = 0;
  for (auto _ : state) {
    Outcome<std::string> answer = callCalcEngine(bytes);
    if (!answer || answer->rfind(R"({"cells":)", 0) != 0) {
      state.SkipWithError(answer ? answer->substr(0, 200).c_str() : answer.error().message.c_str());
      break;
    }
    answerBytes = answer->size();
    benchmark::DoNotOptimize(answer);
  }
  const auto cells = kRows * (kValueColumns + kFormulaColumns);
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["request_bytes"] = static_cast<double>(bytes.size());
  state.counters["answer_bytes"] = static_cast<double>(answerBytes);
  state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}

BENCHMARK(CalcBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
