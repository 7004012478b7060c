#pragma once
// What-if analyses (goal seek, sensitivity tables) are described as a command and run by the
// engine against a copy of the workbook through `tarnell_what_if_bytes`. This holds the
// command and answer values and their JSON form, the reading of an analysis cell as the user
// typed it, the cell rules every analysis must pass before anything is sent, and the run.
//
// Analysis cells are addressed as the engine sees the workbook: by position among the
// editable sheets (those the calculation request carries), 1-based rows and columns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaReferences.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kWhatIfCellSentence = "Choose one editable worksheet cell, such as B2 or 'Inputs'!B2.";
inline constexpr const char* kWhatIfBoundsSentence = "The analysis cell is outside the supported worksheet bounds.";
inline constexpr const char* kWhatIfTargetSentence = "Choose a formula result cell and a different changing cell.";
inline constexpr const char* kWhatIfLiteralSentence = "Changing cells must contain a literal number or be blank.";
inline constexpr const char* kWhatIfBlockedSentence = "Choose an unlocked input outside pivot, array and spill results.";
inline constexpr const char* kWhatIfSameInputsSentence = "Choose different cells for the two inputs.";
inline constexpr const char* kWhatIfNoAnswerSentence = "The analysis engine did not return a result.";
// A range typed into an analysis dialog (statistics sources, scenario changing cells) that does
// not read as one on an editable sheet within the limits.
inline constexpr const char* kAnalysisRangeSentence =
    "Choose a range of up to 50,000 cells and 20 columns on an editable worksheet.";
inline constexpr const char* kWhatIfStaleSentence =
    "The workbook or a cell draft changed during analysis. Your edits are kept; run the analysis again.";
// The answers' keys under which a dialog hands a result it ran in the background to its
// command: the result itself and the document's edit generation when the run started.
inline constexpr const char* kAnalysisResultKey = "analysis result";
inline constexpr const char* kAnalysisGenerationKey = "analysis generation";

struct WhatIfCoordinate {
  std::int64_t sheet = 0;   // position among the editable sheets, from 0
  std::int64_t row = 1;     // 1 to 100,000
  std::int64_t column = 1;  // 1 to 16,384
  friend bool operator==(const WhatIfCoordinate&, const WhatIfCoordinate&) = default;
};

struct WhatIfCommand {
  std::string kind;  // "goal_seek" or "sensitivity"
  WhatIfCoordinate target;
  WhatIfCoordinate changing;
  std::optional<double> goal;
  std::optional<double> tolerance;
  std::optional<double> lower;
  std::optional<double> upper;
  std::optional<std::vector<double>> values;
  std::optional<WhatIfCoordinate> second;
  std::optional<std::vector<double>> secondValues;
  friend bool operator==(const WhatIfCommand&, const WhatIfCommand&) = default;
};

struct WhatIfValue {
  std::string kind;   // the engine's kind; "text" and "error" are read specially
  std::string value;  // the value as text
  friend bool operator==(const WhatIfValue&, const WhatIfValue&) = default;
};

struct WhatIfResult {
  std::optional<std::string> error;
  std::optional<bool> converged;
  std::optional<double> input;
  std::optional<double> result;
  std::optional<double> residual;
  std::optional<std::int64_t> evaluations;
  std::optional<std::string> message;
  std::optional<std::vector<std::vector<WhatIfValue>>> results;
  friend bool operator==(const WhatIfResult&, const WhatIfResult&) = default;
};

// The text without white space and line breaks at either end.
std::string_view trimWhatIfText(std::string_view text);
// A dialog's answer for one field label, or the field's initial text when none was sent.
std::string whatIfDialogField(const nlohmann::json& args, const char* label, const std::string& initial);

// The command as the engine reads it: absent fields left out, never null.
nlohmann::json whatIfCommandJSON(const WhatIfCommand& command);
// A result as the engine writes it, so that it reads back equal through decodeWhatIfResult:
// how a dialog that ran the analysis in the background hands it to its command.
nlohmann::json whatIfResultJSON(const WhatIfResult& result);
// The engine's answer; unknown keys are ignored. Fails with one sentence on text that is not
// a JSON object or on a key of the wrong type.
Outcome<WhatIfResult> decodeWhatIfResult(std::string_view text);

// A cell or range as typed into an analysis dialog: a defined name (equal without regard to
// case, scoped to the shown sheet first, then to the workbook) whose formula names a sheet
// range, else a sheet-qualified reference, else a reference on the shown sheet; nothing when
// none reads.
std::optional<ResolvedSheetRange> resolveAnalysisText(std::string_view text, const std::string& currentSheetID,
                                                     const Workbook& workbook);

// One analysis cell as typed ("b2", "$B$2", "'Inputs'!B2", a name scoped to the shown sheet
// or to the workbook) against the shown sheet.
Outcome<WhatIfCoordinate> parseWhatIfCell(std::string_view text, const std::string& currentSheetID,
                                          const Workbook& workbook);

struct ResolvedWhatIfCell {
  std::string sheetID;
  std::int64_t row = 0;  // 0-based
  std::int64_t col = 0;
  friend bool operator==(const ResolvedWhatIfCell&, const ResolvedWhatIfCell&) = default;
};
Outcome<ResolvedWhatIfCell> resolveWhatIfCoordinate(const WhatIfCoordinate& coordinate, const Workbook& workbook);
// "'Inputs'!$B$2".
Outcome<std::string> whatIfCellReferenceText(const WhatIfCoordinate& coordinate, const Workbook& workbook);

// The rules the target and the input cells must satisfy; the first failure's sentence.
Outcome<bool> checkWhatIfCells(const WhatIfCommand& command, const Workbook& workbook);

// The result a dialog handed over in `args`, refused with the stale sentence when the document
// changed since the run started (`generation` differs) or a cell edit is open; nothing when the
// answers carry no result (the command then runs the analysis itself).
Outcome<std::optional<WhatIfResult>> handedWhatIfResult(const nlohmann::json& args, std::uint64_t generation,
                                                        bool editing);

// The engine's cancellation callback: `context` is the run's OperationCancellation.
int whatIfShouldStop(void* context);

// One engine call: the answer's bytes, or "The analysis engine did not return a result.".
Outcome<std::string> runWhatIfEngine(const RequestBytes& request, const std::string& commandText, void* token);

// The whole run, for a background thread: cell rules, request, engine call, decoding. Throws
// UserCancelledError when the thread's installed token is stopped before or during the run;
// an answer carrying "error" fails with that sentence. With the engine's kept model of the
// workbook named, the engine works on that model (and puts it back as it was) while it is
// still kept; otherwise the workbook is sent.
Outcome<WhatIfResult> runWhatIfJob(const WhatIfCommand& command, const Workbook& workbook,
                                   const std::optional<KeptModelRequest>& kept = std::nullopt);

}  // namespace tarnell
