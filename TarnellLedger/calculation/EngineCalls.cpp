#include "calculation/EngineCalls.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/InteractionMetrics.h"
#include "base/OperationCancellation.h"
#include "tarnell_engine.h"

namespace tarnell {

const CalcEngine& nativeCalcEngine() {
  static const CalcEngine engine{&tarnell_calc_bytes, &tarnell_calc_free};
  return engine;
}

std::string makeDataFromBytes(const char* begin, const char* end) {
  if (begin == nullptr || end == nullptr || end <= begin) return {};
  return std::string(begin, end);
}

std::optional<std::string> takeEngineText(char* text, const std::function<void(char*)>& release) {
  if (text == nullptr) return std::nullopt;
  std::string copy = makeDataFromBytes(text, text + std::strlen(text));
  if (release) release(text);
  return copy;
}

Outcome<std::string> callCalcEngine(const RequestBytes& request, const CalcEngine& engine) {
  const std::uint8_t* bytes = request.empty() ? nullptr : request.data();
  char* text = engine.calculate ? engine.calculate(bytes, request.size()) : nullptr;
  std::optional<std::string> copy = takeEngineText(text, engine.release);
  if (!copy) return FileError(kNoEngineResultSentence);
  return std::move(*copy);
}

namespace {

// The engine's decoded answer and the sheets it speaks of; nothing when the workbook has no
// formula the request would carry.
struct EngineAnswer {
  CalculationOutput output;
  std::vector<std::string> sheetIDs;
};

Outcome<std::optional<EngineAnswer>> askEngine(const Workbook& workbook, const CalcEngine& engine) {
  checkCancellation();
  if (!hasCalculableFormulas(workbook)) return std::optional<EngineAnswer>();

  std::vector<std::string> sheetIDs;
  for (const Sheet* sheet : calculationSheets(workbook)) sheetIDs.push_back(sheet->id);

  Outcome<RequestBytes> request = encodeCalculationRequest(workbook);
  if (!request) return request.error();

  const auto started = std::chrono::steady_clock::now();
  const std::uint8_t* bytes = request->empty() ? nullptr : request->data();
  char* text = engine.calculate ? engine.calculate(bytes, request->size()) : nullptr;
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  InteractionMetrics::shared().record(kEngineMetric, elapsed.count());
  if (text == nullptr) return FileError(kNoEngineResultSentence);

  // The answer is read where the engine wrote it, tens of megabytes on a large workbook, and
  // released after; the engine's buffer is released on every path out, a cancellation too.
  struct ReleaseText {
    char* text;
    const std::function<void(char*)>& release;
    ~ReleaseText() {
      if (release) release(text);
    }
  } owner{text, engine.release};
  checkCancellation();
  Outcome<CalculationOutput> output = decodeCalculationOutput(std::string_view(text, std::strlen(text)));
  if (!output) return output.error();
  return std::optional<EngineAnswer>(EngineAnswer{std::move(*output), std::move(sheetIDs)});
}

}  // namespace

Outcome<CalculationSnapshot> runCalculationEngine(const Workbook& workbook, const CalcEngine& engine) {
  Outcome<std::optional<EngineAnswer>> answer = askEngine(workbook, engine);
  if (!answer) return answer.error();
  if (!*answer) return CalculationSnapshot{};
  return snapshotFromOutput(std::move((*answer)->output), (*answer)->sheetIDs);
}

Outcome<CalculationRun> runCalculation(const Workbook& workbook, const CalcEngine& engine) {
  Outcome<std::optional<EngineAnswer>> answer = askEngine(workbook, engine);
  if (!answer) return answer.error();
  if (!*answer) return CalculationRun{};
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput((*answer)->output, (*answer)->sheetIDs);
  if (!snapshot) return snapshot.error();
  return CalculationRun{std::move((*answer)->output), std::move(*snapshot)};
}

}  // namespace tarnell
