// One whole calculation through tarnell_calc_bytes of libtarnell_engine.so, as the application
// makes it: a 200,000-cell request (100,000 formulas) is decoded, built into a model, evaluated
// and written back as JSON. Reports cells per second and the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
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
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = kRows;
  sheet.columnCount = kValueColumns + kFormulaColumns;
  for (std::int64_t r = 0; r < kRows; ++r) {
    for (std::int64_t c = 0; c < kValueColumns + kFormulaColumns; ++c) {
      Cell cell;
      cell.input = c < kValueColumns ? std::to_string(r * 7 + c) : formulaAt(r, c);
      sheet.setCell(r, c, std::move(cell));
    }
  }
  Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
  return encoded ? std::move(*encoded) : RequestBytes{};
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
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
  state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

BENCHMARK(CalcBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
