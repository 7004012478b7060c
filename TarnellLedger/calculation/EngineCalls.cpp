#include "calculation/EngineCalls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/InteractionMetrics.h"
#include "base/OperationCancellation.h"
#include "calculation/CalculationRequestFormat.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/KeptResults.h"
#include "common/number_text.h"
#include "common/thread_shares.h"
#include "tarnell_engine.h"

namespace tarnell {

const CalcEngine& nativeCalcEngine() {
  static const CalcEngine engine{&tarnell_calc_bytes, &tarnell_calc_free, true};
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

namespace {

// Calls the calculation export with the request (timed as "calc.engine") and hands its text to
// `read` where the engine wrote it, tens of megabytes on a large workbook; the text goes back
// to the engine on every path out, a cancellation or a failed read too. A request handed over
// as `spent` is released once the engine has answered, before the answer is read: megabytes
// that would otherwise stand beside the answer and what is read from it.
template <typename Answer, typename Read>
Outcome<Answer> readEngineText(const RequestBytes& request, const CalcEngine& engine, Read&& read,
                               RequestBytes* spent = nullptr, const std::function<void()>* answered = nullptr) {
  const auto started = std::chrono::steady_clock::now();
  const std::uint8_t* bytes = request.empty() ? nullptr : request.data();
  char* text = engine.calculate ? engine.calculate(bytes, request.size()) : nullptr;
  if (spent) RequestBytes().swap(*spent);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  InteractionMetrics::shared().record(kEngineMetric, elapsed.count());
  if (text == nullptr) return FileError(kNoEngineResultSentence);
  struct ReleaseText {
    char* text;
    const std::function<void(char*)>& release;
    ~ReleaseText() {
      if (release) release(text);
    }
  } owner{text, engine.release};
  if (answered && *answered) (*answered)();
  return read(std::string_view(text, std::strlen(text)));
}

}  // namespace

Outcome<std::string> callCalcEngine(const RequestBytes& request, const CalcEngine& engine) {
  return readEngineText<std::string>(request, engine, [](std::string_view text) { return Outcome<std::string>(std::string(text)); });
}

bool readCalcEngine(const RequestBytes& request, const CalcEngine& engine,
                    const std::function<void(std::string_view)>& read) {
  return readEngineText<bool>(request, engine, [&](std::string_view text) {
           read(text);
           return Outcome<bool>(true);
         }).ok();
}

bool answerMayHoldUncalculatedInShares(std::string_view text, unsigned shares) {
  const auto holds = [](std::string_view piece) {
    return piece.find("IMPL!") != std::string_view::npos || piece.find("ERROR!") != std::string_view::npos ||
           piece.find("CIRC!") != std::string_view::npos || piece.find("\\u") != std::string_view::npos ||
           piece.find(kUnknownFunctionCause) != std::string_view::npos;
  };
  if (shares < 2 || text.size() < shares) return holds(text);
  // Each share looks at its own bytes and at as many after them as a text that starts in them
  // may reach into (the unknown function's cause is the longest).
  constexpr std::size_t kReach = kUnknownFunctionCause.size() - 1;
  const std::size_t size = (text.size() + shares - 1) / shares;
  std::vector<char> found(shares, 0);
  runInThreadShares(shares, [&](unsigned index, bool) noexcept {
    const std::size_t begin = std::min(text.size(), size * index);
    found[index] = holds(text.substr(begin, size + kReach)) ? 1 : 0;
  });
  return std::any_of(found.begin(), found.end(), [](char one) { return one != 0; });
}

namespace {

// Sends the workbook's request and reads the engine's answer with `read` (its text and the
// request's sheet ids, in order); nothing when the workbook has no formula the request would
// carry.
template <typename Answer, typename Read>
Outcome<std::optional<Answer>> askEngine(const Workbook& workbook, const CalcEngine& engine, Read&& read,
                                         const RequestBytes* envelope = nullptr,
                                         const std::function<void()>* answered = nullptr) {
  checkCancellation();
  if (!hasCalculableFormulas(workbook)) return std::optional<Answer>();

  std::vector<std::string> sheetIDs;
  for (const Sheet* sheet : calculationSheets(workbook)) sheetIDs.push_back(sheet->id);

  Outcome<RequestBytes> request = encodeCalculationRequest(workbook);
  if (!request) return request.error();
  // The envelope goes only where the whole stays within the engine's limit: a request at the
  // limit is calculated as usual and its model is not kept (the answer then says so).
  if (envelope != nullptr && request->size() + envelope->size() <= calc_request::kMaxRequestBytes)
    request->insert(request->begin(), envelope->begin(), envelope->end());

  return readEngineText<std::optional<Answer>>(
      *request, engine,
      [&](std::string_view text) -> Outcome<std::optional<Answer>> {
        checkCancellation();
        auto answer = read(text, sheetIDs);
        if (!answer) return answer.error();
        return std::optional<Answer>(std::move(*answer));
      },
      &*request, answered);
}

}  // namespace

namespace {

// An answer this large is looked through for the codes below in shares, side by side.
constexpr std::size_t kAnswerScanSharedBytes = std::size_t(4) << 20;
constexpr unsigned kAnswerScanMostThreads = 4;

// Whether an answer's text may hold a result the engine could not calculate, or a circular one: false only when
// neither error's code is written in it (nor anything escaped that could spell one), so that the
// walk over every answered cell is left out for the answers that cannot need it.
bool answerMayHoldUncalculated(std::string_view text) {
  return answerMayHoldUncalculatedInShares(
      text, threadShareCount(text.size(), kAnswerScanSharedBytes, kAnswerScanMostThreads));
}

// Formulas the engine does not implement yet keep the results their file cached, and the cells
// reading them are calculated once more from those results. True when that took more calls.
bool settleUnimplementedResults(const Workbook& workbook, const CalcEngine& engine,
                                Outcome<std::optional<CalculationSnapshot>>& snapshot, bool mayHoldUncalculated) {
  if (!mayHoldUncalculated) return false;
  std::optional<UnimplementedResults> kept;
  for (int round = 0; round < kUnimplementedResultRounds && keepUnimplementedResults(workbook, **snapshot, kept); ++round) {
    Outcome<std::optional<CalculationSnapshot>> again = askEngine<CalculationSnapshot>(kept->book, engine, snapshotFromText);
    if (!again) break;
    if (!*again) again->emplace();  // every formula left was kept: nothing more to calculate
    restoreUnimplementedResults(*kept, **again);
    snapshot = std::move(again);
  }
  return kept.has_value();
}

}  // namespace

namespace {

// The answered snapshot (or an empty one, where nothing was asked) with the results the engine
// could not calculate settled and those kept from the file added.
CalculationSnapshot settledSnapshot(const Workbook& workbook, const CalcEngine& engine,
                                    Outcome<std::optional<CalculationSnapshot>>& snapshot, bool mayHoldUncalculated) {
  if (!*snapshot) snapshot->emplace();
  else settleUnimplementedResults(workbook, engine, snapshot, mayHoldUncalculated);
  addKeptFormulaResults(workbook, **snapshot);
  return std::move(**snapshot);
}

}  // namespace

Outcome<CalculationSnapshot> runCalculationEngine(const Workbook& workbook, const CalcEngine& engine) {
  bool mayHoldUncalculated = true;
  Outcome<std::optional<CalculationSnapshot>> snapshot = askEngine<CalculationSnapshot>(
      workbook, engine, [&](std::string_view text, const std::vector<std::string>& sheetIDs) {
        mayHoldUncalculated = answerMayHoldUncalculated(text);
        return snapshotFromText(text, sheetIDs);
      });
  if (!snapshot) return snapshot.error();
  return settledSnapshot(workbook, engine, snapshot, mayHoldUncalculated);
}

Outcome<OrderedResults> runOrderedCalculation(const Workbook& workbook, const CalcEngine& engine,
                                              const std::function<void()>& answered) {
  const bool direct = !hasKeptFormulaResults(workbook);
  bool mayHoldUncalculated = true;
  std::optional<OrderedResults> ordered;
  Outcome<std::optional<CalculationSnapshot>> snapshot = askEngine<CalculationSnapshot>(
      workbook, engine, [&](std::string_view text, const std::vector<std::string>& sheetIDs) -> Outcome<CalculationSnapshot> {
        mayHoldUncalculated = answerMayHoldUncalculated(text);
        if (direct && !mayHoldUncalculated) {
          ordered = orderedResultsFromText(text, sheetIDs);
          if (ordered) return CalculationSnapshot();
        }
        return snapshotFromText(text, sheetIDs);
      },
      nullptr, &answered);
  if (!snapshot) return snapshot.error();
  if (ordered) return std::move(*ordered);
  return OrderedResults::movedFrom(settledSnapshot(workbook, engine, snapshot, mayHoldUncalculated));
}

Outcome<CalculationSnapshot> runCalculationEngineKeeping(const Workbook& workbook, const CalcEngine& engine,
                                                         const KeptModelRequest& keep, bool& kept) {
  kept = false;
  RequestBytes envelope;
  appendRequestU32(calc_request::kKeptModelProtocol, envelope);
  const nlohmann::json command = {{"keep", keep.id}, {"version", keep.version}};
  if (!appendRequestText(command.dump(), envelope)) return FileError(kNoEngineResultSentence);
  bool keptNow = false;
  bool mayHoldUncalculated = true;
  Outcome<std::optional<CalculationSnapshot>> snapshot = askEngine<CalculationSnapshot>(
      workbook, engine,
      [&](std::string_view text, const std::vector<std::string>& sheetIDs) {
        keptNow = keptModelAnswer(text);
        mayHoldUncalculated = answerMayHoldUncalculated(text);
        return snapshotFromText(text, sheetIDs);
      },
      &envelope);
  if (!snapshot) return snapshot.error();
  if (!*snapshot) {
    CalculationSnapshot none;
    addKeptFormulaResults(workbook, none);
    return none;
  }
  // A model kept stands for the first request only: when formulas kept their file's results
  // and the workbook was calculated again, it goes.
  const bool settled = settleUnimplementedResults(workbook, engine, snapshot, mayHoldUncalculated);
  addKeptFormulaResults(workbook, **snapshot);
  if (settled) {
    if (keptNow) dropKeptModel(keep.id, keep.version, engine);
    return std::move(**snapshot);
  }
  kept = keptNow;
  return std::move(**snapshot);
}

namespace {

Outcome<CalculationRun> runCalculationOnce(const Workbook& workbook, const CalcEngine& engine) {
  // The snapshot is made once the engine's buffer is released: both at once would add the
  // whole answer text to the peak.
  std::vector<std::string> sheetIDs;
  Outcome<std::optional<CalculationOutput>> output = askEngine<CalculationOutput>(
      workbook, engine, [&](std::string_view text, const std::vector<std::string>& ids) {
        sheetIDs = ids;
        return decodeCalculationOutput(text);
      });
  if (!output) return output.error();
  if (!*output) return CalculationRun{};
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(**output, sheetIDs);
  if (!snapshot) return snapshot.error();
  return CalculationRun{std::move(**output), std::move(*snapshot)};
}

}  // namespace

Outcome<CalculationRun> runCalculation(const Workbook& workbook, const CalcEngine& engine) {
  Outcome<CalculationRun> run = runCalculationOnce(workbook, engine);
  if (!run) return run;
  std::optional<UnimplementedResults> kept;
  for (int round = 0; round < kUnimplementedResultRounds && keepUnimplementedResults(workbook, run->snapshot, kept); ++round) {
    Outcome<CalculationRun> again = runCalculationOnce(kept->book, engine);
    if (!again) break;
    restoreUnimplementedResults(*kept, again->snapshot);
    run = std::move(again);
  }
  if (!kept) return run;
  // The answer lists the kept results as the engine lists results, at their sheet's place.
  const std::vector<const Sheet*> sheets = calculationSheets(workbook);
  if (!run->output.cells) run->output.cells.emplace();
  for (const auto& entry : kept->kept) {
    const CellKey& key = entry.first;
    const auto& value = entry.second;
    const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const Sheet* s) { return s->id == key.sheet; });
    if (sheet == sheets.end()) continue;
    CalculationOutput::ResultCell cell;
    cell.sheet = sheet - sheets.begin();
    cell.row = key.address.row + 1;
    cell.column = key.address.col + 1;
    if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
      cell.kind = "number";
      cell.value = number_text::shortest(number->value);
    } else if (const auto* text = std::get_if<Value::Text>(&value.kind)) {
      cell.kind = "text";
      cell.value = text->value;
    } else if (const auto* truth = std::get_if<Value::Bool>(&value.kind)) {
      cell.kind = "bool";
      cell.value = truth->value ? "TRUE" : "FALSE";
    } else if (const auto* error = std::get_if<Value::Error>(&value.kind)) {
      cell.kind = "error";
      cell.value = error->code;
    }
    run->output.cells->push_back(std::move(cell));
  }
  return run;
}

}  // namespace tarnell
