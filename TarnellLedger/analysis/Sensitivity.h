#pragma once
// The sensitivity report: one formula evaluated by the engine over a list of values of one
// input cell, or over every pair of values of two input cells (at most 2,500), the inputs
// themselves never changed. The whole table is added as a new worksheet, a snapshot of values
// with its source references above it, as one undo step named "Sensitivity Report".
//
// The command "sensitivityReport:" takes its dialog's answers as `args` ("Formula cell",
// "Column input cell", "Column input values", "Row input cell (optional)", "Row input
// values"; a missing field has its initial text): "Preview" (or none) reports the table's size
// and first values on the status line; "Add Report Worksheet" proposes the workbook with the
// report sheet added and shows it.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/WhatIf.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kSensitivityTitle = "Sensitivity Report";
inline constexpr const char* kNumberListSentence =
    "Enter 1\u20131,000 finite numbers separated by commas; use a dot for decimals.";
inline constexpr const char* kSensitivityIncompleteSentence =
    "The sensitivity results are incomplete. No report was added.";
inline constexpr const char* kSensitivityCellLimitSentence =
    "This report would exceed the current stored-cell limit. Use fewer sensitivity values or a smaller workbook.";
inline constexpr const char* kSensitivityAddButton = "Add Report Worksheet";

// 1 to 1,000 finite numbers of magnitude up to 1e100, split at commas, semicolons, line feeds
// and tabs; repeats kept.
Outcome<std::vector<double>> parseNumberList(std::string_view text);

// The command of the dialog's answers, read in the dialog's order; the first failure's sentence.
Outcome<WhatIfCommand> readSensitivityCommand(const nlohmann::json& args, const std::string& formulaCellDefault,
                                              const std::string& sheetID, const Workbook& workbook);

// "1 result rows × 3 columns\nPreview: 1, 4, 9\n\nThe source inputs are unchanged. …".
std::string sensitivityPreviewText(const WhatIfResult& result);

// The workbook with the report sheet added last ("Sensitivity N"), or the refusal.
Outcome<Workbook> buildSensitivityReport(const WhatIfResult& result, const WhatIfCommand& command,
                                         const Workbook& workbook);

}  // namespace tarnell
