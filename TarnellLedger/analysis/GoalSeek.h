#pragma once
// Goal Seek: find one numeric input for which a formula cell reaches a target value. The
// engine searches a copy of the workbook; nothing changes until the found input is applied,
// as one undo step named "Goal Seek".
//
// The command "goalSeek:" (analysis/AnalysisCommands.h) takes its dialog's answers as `args`, keyed by the field labels
// ("Formula cell", "Target value", "Changing cell", "Minimum input", "Maximum input",
// "Absolute tolerance"; a missing field has its initial text) and "button": "Find Result"
// (or none) runs the search and reports it on the status line without changing anything;
// "Apply Input Value" runs it and proposes the workbook with the found input written.
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/WhatIf.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kGoalSeekTitle = "Goal Seek";
inline constexpr const char* kGoalSeekNumbersSentence =
    "Use finite numbers, ordered input bounds and a positive tolerance.";
inline constexpr const char* kGoalSeekNotConvergedSentence = "The goal did not converge. No input was changed.";
inline constexpr const char* kGoalSeekApplyButton = "Apply Input Value";

// The command of the dialog's answers: the four numbers first, then the two cells against the
// shown sheet; the first failure's sentence.
Outcome<WhatIfCommand> readGoalSeekCommand(const nlohmann::json& args, const std::string& formulaCellDefault,
                                           const std::string& sheetID, const Workbook& workbook);

// "Goal reached" or "Goal not reached".
std::string goalSeekResultTitle(const WhatIfResult& result);
// The lines under it: input, result, difference, evaluations, then the engine's message.
std::string goalSeekResultText(const WhatIfResult& result);

// The workbook with the found input written into the changing cell (style kept), or the
// sentence that refuses it.
Outcome<Workbook> applyGoalSeekResult(const WhatIfResult& result, const WhatIfCommand& command,
                                      const Workbook& workbook);

}  // namespace tarnell
