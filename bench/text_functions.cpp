// Text functions through tarnell_calc_bytes, as the application calls the engine: 100,000
// formulas mixing LEFT, MID, SUBSTITUTE, TRIM, UPPER, TEXT and CONCAT over short texts and
// numbers, in a 150,000-cell request. Reports formulas and cells per second.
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

// Measures the engine on a generated grid whose first columns hold values and whose remaining
// columns hold formulas reading those values in their own row. The grid is serialised into a
// request once, before timing, and the same bytes are sent in every iteration. Each answer is
// checked inside the loop, so a failed call or an unimplemented function ends the run instead of
// yielding a figure. The column counts here drive both the grid and the reported rates.
constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kValueColumns = 5;     // A..E: texts and numbers
constexpr std::int64_t kFormulaColumns = 10;  // F..O: 100,000 formulas

// The shapes suit the formulas: outer spaces for TRIM, hyphens for SUBSTITUTE, accented letters
// for UPPER. Row 2 of column C is "6.25".
std::string valueAt(std::int64_t row, std::int64_t column) {
  switch (column) {
    case 0: return "  Item " + std::to_string(row % 97) + "  ";
    case 1: return "north-east-" + std::to_string(row % 13);
    case 2: return std::to_string(row * 3) + ".25";
    case 3: return "Ñandú " + std::to_string(row % 7);
    default: return "code_" + std::to_string(row % 1000);
  }
}

// The column arrives as the sheet's own index, 5 to 14, so F takes case 5 and K takes case 0. Ten
// consecutive columns use each case once per row. Rows are zero-based here and one-based in the
// formula text.
std::string formulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column % 10) {
    case 0: return "=LEFT(B" + r + ",5)";
    case 1: return "=MID(B" + r + ",7,4)";
    case 2: return "=SUBSTITUTE(B" + r + ",\"-\",\" \")";
    case 3: return "=TRIM(A" + r + ")";
    case 4: return "=UPPER(D" + r + ")";
    case 5: return "=TEXT(C" + r + ",\"#,##0.00\")";
    case 6: return "=CONCAT(E" + r + ",\"/\",C" + r + ")";
    case 7: return "=UPPER(TRIM(A" + r + "))";
    case 8: return "=CONCAT(LEFT(E" + r + ",4),MID(B" + r + ",1,5))";
    default: return "=LEN(SUBSTITUTE(D" + r + ",\" \",\"\"))";
  }
}

RequestBytes makeRequest() {
  const auto input = [](std::int64_t r, std::int64_t c) {
    return c < kValueColumns ? valueAt(r, c) : formulaAt(r, c);
  };
  return bench::requestFor(bench::gridWorkbook(kRows, kValueColumns + kFormulaColumns, input));
}

void TextFunctions(benchmark::State& state) {
  const RequestBytes bytes = makeRequest();
  // Empty bytes mean the request was not written, so there is nothing to time.
  if (bytes.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  for (auto _ : state) {
    Outcome<std::string> answer = callCalcEngine(bytes);
    // The failure test comes first because the answer's text exists only on success. Error values
    // other than #N/IMPL inside cells do not stop the run.
    if (!answer || answer->rfind(R"({"cells":)", 0) != 0 || answer->find("#N/IMPL") != std::string::npos) {
      state.SkipWithError(answer ? answer->substr(0, 200).c_str() : answer.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  const auto formulas = kRows * kFormulaColumns;
  const auto cells = kRows * (kValueColumns + kFormulaColumns);
  state.SetItemsProcessed(state.iterations() * formulas);
  // The count is for one iteration; the flag multiplies it by the iterations and divides by the
  // time. One iteration of 0.5 s would show 200,000 formulas and 300,000 cells per second.
  state.counters["formulas_per_second"] =
      benchmark::Counter(static_cast<double>(formulas), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
}

// Wall-clock time, not CPU time, sets the iteration count and the rates.
BENCHMARK(TextFunctions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
