// One recalculation of a 200,000-cell workbook, stage by stage: writing the calculation
// request, the engine's calculation export, and decoding the engine's answer into the
// document's FormulaEngine.
//
// The engine stage is the real calculation through the exported call; the decoding stages read
// an answer of the size and shape the engine writes for this workbook, handed over by a
// stand-in, so that they measure the application side alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "support/workbook_request.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaEngine.h"
#include "model/Workbook.h"

namespace {

using namespace tarnell;

constexpr std::int64_t kRows = 10'000;
constexpr std::int64_t kValueColumns = 15;
constexpr std::int64_t kFormulaColumns = 5;  // 10,000 x 20 = 200,000 stored cells, 50,000 formulas

std::string formulaAt(std::int64_t row, std::int64_t column) {
  const std::string r = std::to_string(row + 1);
  switch (column % kFormulaColumns) {
    case 0: return "=SUM(A" + r + ":O" + r + ")";
    case 1: return "=A" + r + "*B" + r + "-C" + r;
    case 2: return "=IF(D" + r + ">100,E" + r + ",F" + r + "/2)";
    case 3: return "=AVERAGE(G" + r + ":K" + r + ")+1";
    default: return "=ROUND(L" + r + "/3,2)";
  }
}

Workbook makeWorkbook() {
  const auto input = [](std::int64_t r, std::int64_t c) {
    return c < kValueColumns ? std::to_string(r * 7 + c) : formulaAt(r, c);
  };
  return bench::gridWorkbook(kRows, kValueColumns + kFormulaColumns, input);
}

const Workbook& workbook() {
  static const Workbook book = makeWorkbook();
  return book;
}

const RequestBytes& request() {
  static const RequestBytes bytes = [] {
    Outcome<RequestBytes> encoded = encodeCalculationRequest(workbook());
    return encoded ? std::move(*encoded) : RequestBytes{};
  }();
  return bytes;
}

// The answer the engine writes for the workbook's formula cells: whole numbers here, which
// is what the decoder sees most.
const std::string& engineAnswer() {
  static const std::string text = [] {
    std::string out = R"({"cells":[)";
    bool first = true;
    for (std::int64_t r = 0; r < kRows; ++r) {
      for (std::int64_t c = kValueColumns; c < kValueColumns + kFormulaColumns; ++c) {
        if (!first) out += ',';
        first = false;
        out += R"({"sheet":0,"row":)" + std::to_string(r + 1) + R"(,"column":)" + std::to_string(c + 1) +
               R"(,"kind":"number","value":")" + std::to_string(r * 31 + c) +
               R"(","anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":""})";
      }
    }
    out += R"(],"warnings":[]})";
    return out;
  }();
  return text;
}

char* standInCalculate(const std::uint8_t*, std::size_t) {
  const std::string& answer = engineAnswer();
  char* text = static_cast<char*>(std::malloc(answer.size() + 1));
  if (text != nullptr) std::memcpy(text, answer.c_str(), answer.size() + 1);
  return text;
}

void RequestEncoding(benchmark::State& state) {
  const Workbook& book = workbook();
  for (auto _ : state) {
    Outcome<RequestBytes> encoded = encodeCalculationRequest(book);
    if (!encoded) {
      state.SkipWithError(encoded.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(encoded->data());
  }
  state.counters["request_bytes"] = static_cast<double>(request().size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(book.storedCellCount()));
}

void EngineCall(benchmark::State& state) {
  const RequestBytes& bytes = request();
  if (bytes.empty()) {
    state.SkipWithError("the request could not be written");
    return;
  }
  for (auto _ : state) {
    Outcome<std::string> answer = callCalcEngine(bytes);
    if (!answer) {
      state.SkipWithError(answer.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// Reads the engine's answer into a result table with `read`, as often as the benchmark asks.
template <typename Read>
void readAnswer(benchmark::State& state, Read&& read) {
  const std::string& answer = engineAnswer();
  const std::vector<std::string> sheetIDs{workbook().sheets.front().id};
  for (auto _ : state) {
    Outcome<CalculationSnapshot> snapshot = read(answer, sheetIDs);
    if (!snapshot) {
      state.SkipWithError(snapshot.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(snapshot->cells.size());
  }
  state.SetLabel("an answer of the engine's shape for 50,000 formulas");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}

// The answer decoded whole, then made into the table.
void ResultDecoding(benchmark::State& state) {
  readAnswer(state, [](const std::string& answer, const std::vector<std::string>& sheetIDs) -> Outcome<CalculationSnapshot> {
    Outcome<CalculationOutput> output = decodeCalculationOutput(answer);
    if (!output) return output.error();
    return snapshotFromOutput(std::move(*output), sheetIDs);
  });
}

// The engine's answer read as the document reads it, straight into the result table.
void AnswerIntoSnapshot(benchmark::State& state) {
  readAnswer(state, [](const std::string& answer, const std::vector<std::string>& sheetIDs) {
    return snapshotFromText(answer, sheetIDs);
  });
}

// The whole recalculation as the document runs it: request, engine call and decoding into
// the FormulaEngine's result, with the stand-in's answer in the engine's place.
void RoundTripIntoFormulaEngine(benchmark::State& state) {
  FormulaEngine::Services services;
  services.engine = CalcEngine{&standInCalculate, [](char* text) { std::free(text); }};
  FormulaEngine engine([] { return workbook(); }, std::move(services));
  for (auto _ : state) {
    engine.calculateNow();
    if (!engine.prepared() || engine.prepared()->cells.size() != 50'000u) {
      state.SkipWithError("the formula engine did not keep the calculated cells");
      break;
    }
  }
  state.SetLabel("stand-in engine answer");
}

[[maybe_unused]] const bool registered = [] {
  benchmark::RegisterBenchmark(kRequestEncodingMetric, RequestEncoding)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(kEngineMetric, EngineCall)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("calc.result_decoding", ResultDecoding)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("calc.answer_into_snapshot", AnswerIntoSnapshot)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("calc.roundtrip_into_formula_engine", RoundTripIntoFormulaEngine)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
