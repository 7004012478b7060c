#include "calculation/EngineCalls.h"

#include <chrono>
#include <cstring>

#include "calculation/OperationCancellation.h"
#include "platform/InteractionMetrics.h"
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

Outcome<CalculationSnapshot> runCalculationEngine(const Workbook& workbook, const CalcEngine& engine) {
  checkCancellation();
  if (!hasCalculableFormulas(workbook)) return CalculationSnapshot{};

  std::vector<std::string> sheetIDs;
  for (const Sheet* sheet : calculationSheets(workbook)) sheetIDs.push_back(sheet->id);

  Outcome<RequestBytes> request = encodeCalculationRequest(workbook);
  if (!request) return request.error();

  const auto started = std::chrono::steady_clock::now();
  Outcome<std::string> text = callCalcEngine(*request, engine);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  InteractionMetrics::shared().record(kEngineMetric, elapsed.count());
  if (!text) return text.error();

  checkCancellation();
  Outcome<CalculationOutput> output = decodeCalculationOutput(*text);
  if (!output) return output.error();
  return snapshotFromOutput(std::move(*output), sheetIDs);
}

}  // namespace tarnell
