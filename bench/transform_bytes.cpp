// One structure edit through tarnell_transform_bytes of libtarnell_engine.so, as the
// application makes it: one row inserted at the top of a 200,000-cell workbook holding 100,000
// formulas. The request is decoded, built into a model, every formula rewritten and every
// formula cell written back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "support/workbook_request.h"
#include "model/Workbook.h"
#include "tarnell_engine.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kValueColumns = 10;
constexpr std::int64_t kFormulaColumns = 10;  // 10,000 x 20 = 200,000 stored cells, 100,000 formulas

// Relative, absolute and mixed references, ranges and a reference to the row above.
std::string formulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column % 5) {
    case 0: return "=SUM(A" + r + ":J" + r + ")";
    case 1: return "=A" + r + "*$B$1-C" + r;
    case 2: return "=IF(D" + r + ">100,E$" + r + ",$F" + r + "/2)";
    case 3: return row == 0 ? "=G1" : "=K" + std::to_string(row) + "+G" + r;
    default: return "=SUM($H$1:I" + r + ")/3";
  }
}

RequestBytes makeRequest() {
  const auto input = [](std::int64_t r, std::int64_t c) {
    return c < kValueColumns ? std::to_string(r * 7 + c) : formulaAt(r, c);
  };
  return bench::requestFor(bench::gridWorkbook(kRows, kValueColumns + kFormulaColumns, input));
}

void InsertRowAtTop(benchmark::State& state) {
  const RequestBytes bytes = makeRequest();
  if (bytes.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  const char* command = R"({"action":"insert_rows","sheet":0,"at":1,"count":1,"name":"","probes":[]})";
  std::size_t answerBytes = 0;
  for (auto _ : state) {
    char* answer = tarnell_transform_bytes(bytes.data(), bytes.size(), command);
    const std::string text = answer ? answer : "";
    tarnell_calc_free(answer);
    if (text.rfind(R"({"sheets":)", 0) != 0) {
      state.SkipWithError(text.substr(0, 200).c_str());
      break;
    }
    answerBytes = text.size();
  }
  state.counters["request_bytes"] = static_cast<double>(bytes.size());
  state.counters["answer_bytes"] = static_cast<double>(answerBytes);
}

BENCHMARK(InsertRowAtTop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
