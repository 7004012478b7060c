#pragma once
// Editing a sheet's validation rules and choosing a cell's value from its list: the rule the
// active cell is under, the answers the form starts with, the workbook its answers make, and
// the choices the cell's menu offers. Pure functions of their arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "conditional/ConditionalRuleEditing.h"
#include "model/Address.h"
#include "model/ValidationRecord.h"
#include "model/Workbook.h"

namespace tarnell {

namespace validation_text {
inline constexpr const char* kPreserved = "This imported validation uses an unsupported rule. Its definition remains preserved.";
inline constexpr const char* kInvalid =
    "Enter valid constant bounds, a list up to 255 characters, or a range with up to 10,000 choices.";
inline constexpr const char* kOverlap = "Remove overlapping rules first.";
inline constexpr const char* kNoList = "Select a cell with list validation first.";
inline constexpr const char* kTooMany = "This list has more than 256 items. Type a permitted value directly.";
inline constexpr const char* kDefaultMessage = "Please enter a value allowed by this cell\u2019s rule.";
inline constexpr const char* kUndoName = "Data Validation";
}  // namespace validation_text

// The first rule of the sheet's list with a range holding the cell.
std::optional<ValidationFields> validationRuleAtCell(const Sheet& sheet, const Address& cell);

// The answers the form starts with, keyed by its labels ("Allow", "Condition", "List / first
// bound", "Second bound", "Input hint", "Error message", "Allow blank cells").
nlohmann::json validationFormAnswers(const std::optional<ValidationFields>& rule);

// The workbook after the form's answers ("button" "Apply" or "Remove Rule") for the rule at
// the active cell (or a new one over the main selected area); the same workbook when nothing
// changes; the form's sentence when a check fails.
Outcome<Workbook> applyValidationAnswers(const nlohmann::json& answers, const Workbook& book, const std::string& sheetID,
                                         const Selection& selection, const CalculationSnapshot* snapshot);

// The choices the active cell's menu offers (at most 256), or the sentence saying why there are
// none.
Outcome<std::vector<std::string>> cellValueChoices(const Workbook& book, const std::string& sheetID, const Address& cell,
                                                   const CalculationSnapshot* snapshot);

// The validation editor's tables: titles shown and kinds or comparisons stored.
const std::vector<FormChoice>& validationAllowChoices();
const std::vector<FormChoice>& validationConditionChoices();

}  // namespace tarnell
