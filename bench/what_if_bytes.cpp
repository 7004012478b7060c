// A 50 x 50 two-input sensitivity table through tarnell_what_if_bytes of libtarnell_engine.so:
// 2,501 whole-workbook recalculations (the budget's cap) of a sheet holding 10,000 formulas
// that all depend on the two input cells.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "model/Workbook.h"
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

RequestBytes makeRequest() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  sheet.rowCount = kRows + 1;
  sheet.columnCount = kFormulaColumns + 2;
  auto put = [&](std::int64_t row, std::int64_t column, std::string input) {
    Cell cell;
    cell.input = std::move(input);
    sheet.setCell(row, column, std::move(cell));
  };
  put(0, 0, "1");
  put(1, 0, "2");
  for (std::int64_t r = 0; r < kRows; ++r)
    for (std::int64_t c = 0; c < kFormulaColumns; ++c) put(r, c + 1, formulaAt(r, c));
  put(kRows, kFormulaColumns + 1, "=K" + std::to_string(kRows) + "+SUM(K1:K" + std::to_string(kRows) + ")");
  Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
  return encoded ? std::move(*encoded) : RequestBytes{};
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
  const RequestBytes bytes = makeRequest();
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
