// One whole calculation through tarnell_calc_bytes of libtarnell_engine.so, as the application
// makes it: a 200,000-cell request (100,000 formulas) is decoded, built into a model, evaluated
// and written back as JSON. Reports cells per second and the process's peak resident memory.
// CalcBytesW196k does the same for the standard workload (w196k.xlsx) with Data!A2 typed as 7,
// the request a save of that edit sends: the engine's whole share of that save.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "support/standard_workload.h"
#include "support/workbook_request.h"
#include "calculation/EngineCalls.h"
#include "editing/CellEntry.h"
#include "formatting/CellValueText.h"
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

// Times the engine call on `bytes`, with the answer's size and the process's peak beside it.
void timeCalcBytes(benchmark::State& state, const RequestBytes& bytes, std::int64_t cells) {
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
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["request_bytes"] = static_cast<double>(bytes.size());
  state.counters["answer_bytes"] = static_cast<double>(answerBytes);
  state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}

void CalcBytes(benchmark::State& state) {
  timeCalcBytes(state, makeRequest(), kRows * (kValueColumns + kFormulaColumns));
}

// The workload's request after typing 7 into Data!A2; empty when the workload is absent.
RequestBytes workloadRequest(std::int64_t& cells) {
  const std::unique_ptr<Workbook> book =
      bench::standardWorkloadWithData(std::filesystem::path(__FILE__).parent_path().parent_path(), [](Sheet& data) {
        // A number: the workbook around the sheet decides nothing about it.
        (void)typeInto(Workbook{}, data, Address{1, 0}, "7");
      });
  if (!book) return {};
  cells = static_cast<std::int64_t>(book->storedCellCount());
  return bench::requestFor(*book);
}

void CalcBytesW196k(benchmark::State& state) {
  std::int64_t cells = 0;
  const RequestBytes bytes = workloadRequest(cells);
  if (bytes.empty()) {
    state.SkipWithError("The workload w196k.xlsx is absent or its request could not be written.");
    return;
  }
  timeCalcBytes(state, bytes, cells);
}

BENCHMARK(CalcBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CalcBytesW196k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
