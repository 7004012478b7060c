/*
 * Checks a what-if command against a workbook, runs it in the calculation engine and decodes the
 * answer, with JSON text as the form on both ways. parseWhatIfCell turns typed text into a
 * one-based coordinate whose sheet is a position among calculationSheets, and
 * resolveWhatIfCoordinate turns it back into a sheet id with zero-based row and column.
 * runWhatIfJob ties the steps together: cell checks, an attempt on a kept model if there is one,
 * otherwise a run on the encoded workbook. A stopped run throws UserCancelledError, while refused
 * cells and engine errors come back as Outcome errors. handedWhatIfResult instead takes in a
 * result that was computed earlier.
 */
#include "analysis/WhatIf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/FormulaReferences.h"
#include "common/utf8.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Orderings.h"
#include "model/Queries.h"
#include "tarnell_engine.h"

namespace tarnell {

namespace {

// The highest one-based row and column that a coordinate may have.
constexpr std::int64_t kWhatIfMaxRow = 100'000;
constexpr std::int64_t kWhatIfMaxColumn = 16'384;

nlohmann::json whatIfCoordinateJSON(const WhatIfCoordinate& at) {
  return nlohmann::json{{"sheet", at.sheet}, {"row", at.row}, {"column", at.column}};
}

bool whatIfNamesEqual(std::string_view a, std::string_view b) {
  // The sizes must be compared first, since std::equal with three iterators would read past the
  // end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads an optional key of the answer; a key of the wrong type fails the decoding.
template <typename T>
bool readWhatIfKey(const nlohmann::json& object, const char* key, std::optional<T>& into) {
  auto found = object.find(key);
  // A missing or null key is a success that leaves the optional empty; only a present value of the
  // wrong type fails.
  if (found == object.end() || found->is_null()) return true;
  try {
    into = found->get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

// Returns a view into the caller's text, so that text must outlive the result. For "  B2 " the
// first kept index is 2 and the last is 3, which gives length 2 and "B2"; text of blanks only
// gives an empty view.
std::string_view trimWhatIfText(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A field the user emptied is still a string and is returned empty; the initial text replaces only
// a missing or non-string field.
std::string whatIfDialogField(const nlohmann::json& args, const char* label, const std::string& initial) {
  if (!args.is_object()) return initial;
  auto found = args.find(label);
  if (found != args.end() && found->is_string()) return found->get<std::string>();
  return initial;
}

nlohmann::json whatIfCommandJSON(const WhatIfCommand& command) {
  nlohmann::json json = nlohmann::json::object();
  json["kind"] = command.kind;
  json["target"] = whatIfCoordinateJSON(command.target);
  json["changing"] = whatIfCoordinateJSON(command.changing);
  // Optional parts are left out when unset instead of being written as null, so zero stays
  // distinct from "not given".
  if (command.goal) json["goal"] = *command.goal;
  if (command.tolerance) json["tolerance"] = *command.tolerance;
  if (command.lower) json["lower"] = *command.lower;
  if (command.upper) json["upper"] = *command.upper;
  if (command.values) json["values"] = *command.values;
  if (command.second) json["second"] = whatIfCoordinateJSON(*command.second);
  if (command.secondValues) json["second_values"] = *command.secondValues;
  return json;
}

// Writes the keys that decodeWhatIfResult reads, so a result survives the trip through JSON. A key
// renamed here must be renamed there too, or the decoder takes it for an absent value.
nlohmann::json whatIfResultJSON(const WhatIfResult& result) {
  nlohmann::json json = nlohmann::json::object();
  if (result.error) json["error"] = *result.error;
  if (result.converged) json["converged"] = *result.converged;
  if (result.input) json["input"] = *result.input;
  if (result.result) json["result"] = *result.result;
  if (result.residual) json["residual"] = *result.residual;
  if (result.evaluations) json["evaluations"] = *result.evaluations;
  if (result.message) json["message"] = *result.message;
  if (result.results) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : *result.results) {
      nlohmann::json values = nlohmann::json::array();
      for (const WhatIfValue& value : row) values.push_back({{"kind", value.kind}, {"value", value.value}});
      rows.push_back(std::move(values));
    }
    json["results"] = std::move(rows);
  }
  return json;
}

// There are three endings: an empty optional when no result was handed over, an error when the
// result is stale or unreadable, and otherwise the decoded result.
Outcome<std::optional<WhatIfResult>> handedWhatIfResult(const nlohmann::json& args, std::uint64_t generation,
                                                        bool editing) {
  if (!args.is_object() || !args.contains(kAnalysisResultKey)) return std::optional<WhatIfResult>();
  const auto started = args.find(kAnalysisGenerationKey);
  // A result counts only for the generation it was started on, and not during cell editing. The
  // sign is tested before the unsigned read, because -1 would otherwise turn into a huge
  // generation number.
  if (editing || started == args.end() || !started->is_number_integer() || started->get<std::int64_t>() < 0 ||
      started->get<std::uint64_t>() != generation) {
    return FileError(kWhatIfStaleSentence);
  }
  // Turning the value back into text sends a handed result through the same shape checks as an
  // answer straight from the engine.
  Outcome<WhatIfResult> result = decodeWhatIfResult(args[kAnalysisResultKey].dump());
  if (!result) return result.error();
  return std::optional<WhatIfResult>(std::move(*result));
}

// Checks the shape only. An "error" key is decoded like the others and is not a failure here;
// runWhatIfJob turns it into one.
Outcome<WhatIfResult> decodeWhatIfResult(std::string_view text) {
  const FileError unreadable("The analysis engine returned an unreadable result.");
  // With exceptions switched off, malformed text yields a discarded value, which the next line
  // refuses.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return unreadable;
  WhatIfResult result;
  bool read = readWhatIfKey(json, "error", result.error) && readWhatIfKey(json, "converged", result.converged) &&
              readWhatIfKey(json, "input", result.input) && readWhatIfKey(json, "result", result.result) &&
              readWhatIfKey(json, "residual", result.residual) &&
              readWhatIfKey(json, "evaluations", result.evaluations) && readWhatIfKey(json, "message", result.message);
  if (!read) return unreadable;
  auto rows = json.find("results");
  // Absent results leave the optional empty, while an empty array gives an empty table. Each entry
  // needs both "kind" and "value" as strings; one bad entry refuses the whole answer. Rows may
  // differ in length.
  if (rows != json.end() && !rows->is_null()) {
    if (!rows->is_array()) return unreadable;
    std::vector<std::vector<WhatIfValue>> table;
    for (const nlohmann::json& row : *rows) {
      if (!row.is_array()) return unreadable;
      std::vector<WhatIfValue> values;
      for (const nlohmann::json& value : row) {
        if (!value.is_object()) return unreadable;
        auto kind = value.find("kind");
        auto shown = value.find("value");
        if (kind == value.end() || shown == value.end() || !kind->is_string() || !shown->is_string()) return unreadable;
        values.push_back(WhatIfValue{kind->get<std::string>(), shown->get<std::string>()});
      }
      table.push_back(std::move(values));
    }
    result.results = std::move(table);
  }
  return result;
}

// Tries a defined name first, then a reference resolved against the workbook, then a plain range
// on the current sheet. Blank text resolves to nothing, which callers report as their own refusal.
std::optional<ResolvedSheetRange> resolveAnalysisText(std::string_view text, const std::string& currentSheetID,
                                                     const Workbook& workbook) {
  const std::string_view typed = trimWhatIfText(text);
  if (typed.empty()) return std::nullopt;
  std::optional<ResolvedSheetRange> range;
  if (workbook.names) {
    std::vector<DefinedName> matching;
    for (const DefinedName& name : *workbook.names) {
      if (!whatIfNamesEqual(name.name, typed)) continue;
      // A name that belongs to one sheet counts only when that sheet is the current one; a name
      // without a sheet counts everywhere.
      if (name.sheetID && *name.sheetID != currentSheetID) continue;
      matching.push_back(name);
    }
    // Several names can match, for instance one of the workbook and one of the current sheet. The
    // sort decides which comes first, and only that one is tried.
    sortDefinedNames(matching);
    if (!matching.empty()) range = resolveSheetRange(matching.front().formula, workbook);
  }
  // Also reached when a name matched but its formula is not a range; the typed text then gets a
  // second chance as a reference.
  if (!range) range = resolveSheetRange(typed, workbook);
  if (!range) {
    auto local = parseTypedRange(typed);
    // The parsed range carries no sheet of its own, so it is placed on the current one.
    if (local) range = ResolvedSheetRange{currentSheetID, local->first, local->second};
  }
  return range;
}

Outcome<WhatIfCoordinate> parseWhatIfCell(std::string_view text, const std::string& currentSheetID,
                                          const Workbook& workbook) {
  const FileError refused(kWhatIfCellSentence);
  const std::optional<ResolvedSheetRange> range = resolveAnalysisText(text, currentSheetID, workbook);
  // A larger range is refused, not cut down to its first cell. A defined name is fine if it stands
  // for a single cell.
  if (!range || !(range->first == range->last)) return refused;

  const std::vector<const Sheet*> editable = calculationSheets(workbook);
  // The position counts within calculationSheets, not within workbook.sheets, so a sheet missing
  // from that list cannot be used. Row 4 and column 1 of the range become row 5 and column 2 of
  // the coordinate.
  for (std::size_t position = 0; position < editable.size(); ++position) {
    if (editable[position]->id != range->sheetID) continue;
    return WhatIfCoordinate{static_cast<std::int64_t>(position), range->first.row + 1, range->first.col + 1};
  }
  return refused;
}

// The inverse of parseWhatIfCell: row 5, column 2 gives 4 and 1. The bounds are tested before the
// sheet position is used as an index. Only the fixed limits apply, not the sheet's own row and
// column counts.
Outcome<ResolvedWhatIfCell> resolveWhatIfCoordinate(const WhatIfCoordinate& coordinate, const Workbook& workbook) {
  const std::vector<const Sheet*> editable = calculationSheets(workbook);
  if (coordinate.sheet < 0 || coordinate.sheet >= static_cast<std::int64_t>(editable.size()) || coordinate.row < 1 ||
      coordinate.row > kWhatIfMaxRow || coordinate.column < 1 || coordinate.column > kWhatIfMaxColumn) {
    return FileError(kWhatIfBoundsSentence);
  }
  return ResolvedWhatIfCell{editable[static_cast<std::size_t>(coordinate.sheet)]->id, coordinate.row - 1,
                            coordinate.column - 1};
}

Outcome<std::string> whatIfCellReferenceText(const WhatIfCoordinate& coordinate, const Workbook& workbook) {
  Outcome<ResolvedWhatIfCell> cell = resolveWhatIfCoordinate(coordinate, workbook);
  if (!cell) return cell.error();
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.id == cell->sheetID) return absoluteReferenceText(sheet.name, cell->row, cell->col, cell->row, cell->col);
  }
  return FileError(kWhatIfBoundsSentence);
}

namespace {

// The pointer refers into the workbook and is null for an unknown id.
const Sheet* whatIfSheetByID(const Workbook& workbook, const std::string& id) {
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.id == id) return &sheet;
  }
  return nullptr;
}

// An input cell's own rules: a blank or a constant whose value is a finite number, open to
// typing.
Outcome<bool> checkWhatIfInputCell(const ResolvedWhatIfCell& input, const ResolvedWhatIfCell& target,
                                   const Workbook& workbook) {
  if (input == target) return FileError(kWhatIfLiteralSentence);
  const Sheet* sheet = whatIfSheetByID(workbook, input.sheetID);
  if (sheet == nullptr) return FileError(kWhatIfBoundsSentence);
  const Cell cell = sheet->cellAt(input.row, input.col);
  if (!cell.input.empty()) {
    // The formula test comes first, so a formula is refused even if its current result is a
    // number. An empty cell skips both tests and is accepted.
    if (cell.input.front() == '=') return FileError(kWhatIfLiteralSentence);
    // Any constant whose value is a finite number: the stored input of 5% or 1,200 is the
    // number itself, and blanks around a number still read as that number.
    const Value value = literalInputValue(cell.input);
    const auto* number = std::get_if<Value::Number>(&value.kind);
    if (number == nullptr || !std::isfinite(number->value)) return FileError(kWhatIfLiteralSentence);
  }
  // Protection blocks only locked cells, and a cell whose style says nothing about locking counts
  // as locked.
  if (sheet->protection && boolAttribute(sheet->protection->attributes, "sheet", false) &&
      cell.style().locked.value_or(true)) {
    return FileError(kWhatIfBlockedSentence);
  }
  if (isCellInputBlocked(*sheet, input.row, input.col) || cell.spillParent() ||
      pivotAtCell(*sheet, input.row, input.col)) {
    return FileError(kWhatIfBlockedSentence);
  }
  return true;
}

}  // namespace

// The target must hold a formula and each input a constant or nothing. The first broken rule
// decides the message, so the order of the checks is what the user notices.
Outcome<bool> checkWhatIfCells(const WhatIfCommand& command, const Workbook& workbook) {
  Outcome<ResolvedWhatIfCell> target = resolveWhatIfCoordinate(command.target, workbook);
  if (!target) return target.error();
  Outcome<ResolvedWhatIfCell> changing = resolveWhatIfCoordinate(command.changing, workbook);
  if (!changing) return changing.error();
  // Tested ahead of the input rules so that this clash gets the target message. A second input
  // equal to the target is caught later, by checkWhatIfInputCell, with the literal message.
  if (*target == *changing) return FileError(kWhatIfTargetSentence);
  const Sheet* targetSheet = whatIfSheetByID(workbook, target->sheetID);
  if (targetSheet == nullptr) return FileError(kWhatIfBoundsSentence);
  const Cell formula = targetSheet->cellAt(target->row, target->col);
  if (formula.input.empty() || formula.input.front() != '=') return FileError(kWhatIfTargetSentence);

  std::vector<WhatIfCoordinate> inputs{command.changing};
  if (command.second) inputs.push_back(*command.second);
  for (const WhatIfCoordinate& coordinate : inputs) {
    Outcome<ResolvedWhatIfCell> input = resolveWhatIfCoordinate(coordinate, workbook);
    if (!input) return input.error();
    Outcome<bool> checked = checkWhatIfInputCell(*input, *target, workbook);
    if (!checked) return checked.error();
  }
  // Comes last, so a problem with the cell itself is reported before the complaint that both
  // inputs are the same.
  if (command.second && *command.second == command.changing) return FileError(kWhatIfSameInputsSentence);
  return true;
}

// The engine calls this with the token that runWhatIfEngine passed as context, so that pointer
// must be an operation's cancellation token.
int whatIfShouldStop(void* context) { return operationCancellationIsStopped(context); }

// The call blocks until the engine answers, so the request, the command text and the token need to
// live only until it returns. An empty request is passed as a null pointer with size 0.
Outcome<std::string> runWhatIfEngine(const RequestBytes& request, const std::string& commandText, void* token) {
  const std::uint8_t* bytes = request.empty() ? nullptr : request.data();
  char* answer = tarnell_what_if_bytes(bytes, request.size(), commandText.c_str(), token, &whatIfShouldStop);
  // The engine's text is handed over together with the engine's own release function; use the copy
  // from here on, not the raw pointer.
  std::optional<std::string> copy = takeEngineText(answer, &tarnell_calc_free);
  if (!copy) return FileError(kWhatIfNoAnswerSentence);
  return std::move(*copy);
}

// The workbook is encoded only if no kept model gives the answer, which spares that work on the
// quick path. The result returned has no error set, because an engine error becomes the Outcome's
// error.
Outcome<WhatIfResult> runWhatIfJob(const WhatIfCommand& command, const Workbook& workbook,
                                   const std::optional<KeptModelRequest>& kept) {
  Outcome<bool> checked = checkWhatIfCells(command, workbook);
  if (!checked) return checked.error();
  checkCancellation();
  const std::string commandText = whatIfCommandJSON(command).dump();

  // The engine polls the thread's token; without one it gets a token nobody stops. The
  // shared pointer keeps it alive for the whole call.
  CancellationToken token = currentCancellation();
  if (!token) token = std::make_shared<OperationCancellation>();
  std::optional<Outcome<std::string>> answer;
  if (kept) {
    Outcome<std::string> onKept = runWhatIfEngine(keptModelUseRequest(*kept), commandText, token.get());
    // Looked at before the answer, so whatever a stopped run returned is neither used nor taken as
    // a reason to start the full run.
    if (token->isStopped()) throw UserCancelledError();
    // Only an answer that asks for the fallback leads to the full run. A missing answer is stored
    // as the final error and is not tried again.
    if (!onKept || !keptModelFallback(*onKept)) answer = std::move(onKept);
  }
  if (!answer) {
    Outcome<RequestBytes> request = encodeCalculationRequest(workbook);
    if (!request) return request.error();
    answer = runWhatIfEngine(*request, commandText, token.get());
    if (token->isStopped()) throw UserCancelledError();
  }
  // The optional is certainly filled by now. One dereference reaches the Outcome and a second,
  // below, its text.
  if (!*answer) return answer->error();

  Outcome<WhatIfResult> result = decodeWhatIfResult(**answer);
  if (!result) return result.error();
  if (result->error) return FileError(*result->error);
  return result;
}

}  // namespace tarnell
