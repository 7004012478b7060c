// Financial functions at the size of real workbooks, through tarnell_calc_bytes as the
// application calls it: a 10,000-period loan schedule (PMT, IPMT, PPMT and CUMIPMT on every
// row), 1,000 XIRR calls over 100 dated flows each, and 1,000 solver calls whose data has no
// root. Each should calculate in well under a second on one core: the cumulative sums are in
// closed form and every solver is capped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "model/Workbook.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kPeriods = 10'000;
constexpr std::int64_t kFlows = 100;
constexpr std::int64_t kXirrCalls = 1'000;
constexpr std::int64_t kFlowColumns = 10;

void put(Sheet& sheet, std::int64_t row, std::int64_t column, std::string input) {
  Cell cell;
  cell.input = std::move(input);
  sheet.setCell(row, column, std::move(cell));
}

// Column A the period, B the payment, C its interest, D its principal, E the interest paid so
// far; the rate, the term and the loan in H1:H3.
RequestBytes loanScheduleRequest() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = kPeriods;
  sheet.columnCount = 8;
  put(sheet, 0, 7, "0.004");
  put(sheet, 1, 7, std::to_string(kPeriods));
  put(sheet, 2, 7, "250000");
  for (std::int64_t r = 0; r < kPeriods; ++r) {
    const std::string row = std::to_string(r + 1);
    put(sheet, r, 0, row);
    put(sheet, r, 1, "=PMT($H$1,$H$2,$H$3)");
    put(sheet, r, 2, "=IPMT($H$1,A" + row + ",$H$2,$H$3)");
    put(sheet, r, 3, "=PPMT($H$1,A" + row + ",$H$2,$H$3)");
    put(sheet, r, 4, "=CUMIPMT($H$1,$H$2,$H$3,1,A" + row + ",0)");
  }
  Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
  return encoded ? std::move(*encoded) : RequestBytes{};
}

// Column A the dates (monthly from 1 January 2020), B..K ten series of an outlay and 99
// returns; column M holds the 1,000 XIRR calls, each over one series with its own guess.
RequestBytes xirrRequest() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = kXirrCalls;
  sheet.columnCount = 13;
  for (std::int64_t r = 0; r < kFlows; ++r) {
    put(sheet, r, 0, std::to_string(43831 + r * 30));
    for (std::int64_t c = 0; c < kFlowColumns; ++c) {
      const std::int64_t amount = r == 0 ? -10'000 - 500 * c : 120 + (r * 7 + c * 13) % 90;
      put(sheet, r, 1 + c, std::to_string(amount));
    }
  }
  for (std::int64_t r = 0; r < kXirrCalls; ++r) {
    const char column = static_cast<char>('B' + r % kFlowColumns);
    const std::string series = std::string(1, column) + "$1:" + column + "$" + std::to_string(kFlows);
    const std::string guess = "0." + std::to_string(r % 9);
    put(sheet, r, 12, "=XIRR(" + series + ",$A$1:$A$" + std::to_string(kFlows) + "," + guess + ")");
  }
  Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
  return encoded ? std::move(*encoded) : RequestBytes{};
}

// Column A flows 1, -3, 3, 1, -3, 3, ... (no rate makes their present value 0) with monthly
// dates in B; column D holds IRR, XIRR, RATE and YIELD calls that cannot be solved.
RequestBytes noRootRequest() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = kXirrCalls;
  sheet.columnCount = 4;
  for (std::int64_t r = 0; r < kFlows; ++r) {
    put(sheet, r, 0, r % 3 == 1 ? "-3" : (r % 3 == 0 ? "1" : "3"));
    put(sheet, r, 1, std::to_string(43831 + r * 30));
  }
  const std::string flows = "$A$1:$A$" + std::to_string(kFlows);
  const std::string dates = "$B$1:$B$" + std::to_string(kFlows);
  for (std::int64_t r = 0; r < kXirrCalls; ++r) {
    switch (r % 4) {
      case 0: put(sheet, r, 3, "=IRR(" + flows + ")"); break;
      case 1: put(sheet, r, 3, "=XIRR(" + flows + "," + dates + ")"); break;
      case 2: put(sheet, r, 3, "=RATE(360,100,1000)"); break;
      default: put(sheet, r, 3, "=YIELD(45000,55000,0.05,1E+30,100,2)"); break;
    }
  }
  Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
  return encoded ? std::move(*encoded) : RequestBytes{};
}

void run(benchmark::State& state, const RequestBytes& bytes, std::int64_t formulas, bool all_fail = false) {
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
    // Every formula must have calculated to a number, or, without a root, to #NUM!.
    std::int64_t refused = 0;
    for (std::size_t at = answer->find("#NUM!"); at != std::string::npos; at = answer->find("#NUM!", at + 1)) ++refused;
    const bool other_errors = answer->find("#VALUE!") != std::string::npos ||
                              answer->find("#N/IMPL!") != std::string::npos ||
                              answer->find("#DIV/0!") != std::string::npos;
    if (other_errors || refused != (all_fail ? formulas : 0)) {
      state.SkipWithError(all_fail ? "a formula without a root did not fail" : "a formula gave an error");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["formulas"] = static_cast<double>(formulas);
  state.counters["formulas_per_second"] =
      benchmark::Counter(static_cast<double>(formulas), benchmark::Counter::kIsIterationInvariantRate);
}

void LoanSchedule(benchmark::State& state) { run(state, loanScheduleRequest(), kPeriods * 4); }
BENCHMARK(LoanSchedule)->Unit(benchmark::kMillisecond)->UseRealTime();

void XirrOverHundredFlows(benchmark::State& state) { run(state, xirrRequest(), kXirrCalls); }
BENCHMARK(XirrOverHundredFlows)->Unit(benchmark::kMillisecond)->UseRealTime();

void SolversWithoutARoot(benchmark::State& state) { run(state, noRootRequest(), kXirrCalls, true); }
BENCHMARK(SolversWithoutARoot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
