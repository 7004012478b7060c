#pragma once
// Checking and editing a sheet's conditional rules: the check every new or edited rule passes
// before it is stored, the manager's list of rules, and the rule a form's answers describe.
// The forms (conditional/ui) show the answers `conditionalFormAnswers` proposes and send back
// the answers the person gave; a style part is added to a rule only when the rule already set
// it or the person changed it from what the form proposed, so Apply never paints or unbolds
// cells through parts nobody touched. Pure functions of their arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"

namespace tarnell {

namespace conditional_text {
inline constexpr const char* kProtected = "Unprotect this worksheet before changing conditional rules.";
inline constexpr const char* kRangesAndPriority = "Choose valid ranges and an unused priority from 1 to 65,535.";
inline constexpr const char* kUnsafe =
    "The rule\u2019s settings cannot be displayed safely. Check its formula, rank or icon thresholds.";
inline constexpr const char* kFormulaCells = "Apply a formula rule to up to 100,000 cells.";
inline constexpr const char* kFormulaThreshold =
    "Icon and scale formula thresholds need a formula with absolute cell references, such as $A$1.";
inline constexpr const char* kFiniteThresholds = "Enter finite thresholds; percentages and percentiles range from 0 to 100.";
inline constexpr const char* kRuleCount = "Use up to 1,000 supported rules per worksheet.";
// The manager's basic form.
inline constexpr const char* kBasicRanges = "Enter valid ranges and a priority between 1 and 65,535.";
inline constexpr const char* kBasicBounds = "Enter numeric constant bounds.";
inline constexpr const char* kBasicPriority = "Choose a priority number not already used by another supported rule.";
inline constexpr const char* kBasicCount = "Use up to 1,000 supported conditional rules per sheet.";
inline constexpr const char* kPreserved =
    "This rule uses an unsupported formula or effect. Its source definition remains preserved.";
inline constexpr const char* kLinkedCopy =
    "This rule is kept as the file holds it: other programs draw it from a second copy in the file that "
    "cannot be rewritten here, so it can only be deleted.";
// The rule editor.
inline constexpr const char* kEditorRanges = "Enter worksheet ranges separated by spaces and a numeric priority.";
inline constexpr const char* kEditorRank = "Enter a whole-number rank.";
// Colours of every form.
inline constexpr const char* kColorText = "Enter colors as # followed by six hexadecimal digits, such as #F8696B.";
}  // namespace conditional_text

// "#" followed by exactly six hexadecimal digits.
bool isHexColorText(std::string_view text);

// The sentence that keeps a stored rule from being edited (it can still be deleted): a rule
// the application cannot show safely, or one whose linked copy it cannot rewrite; nothing for
// a rule that can be edited.
std::optional<std::string> conditionalRuleEditRefusal(const ConditionalStyleRule& rule);

// The sheet with the rule stored (replacing the rule of the same id, else appended), or the
// first check's sentence. Nothing else of the workbook changes.
Outcome<Workbook> validateConditionalRule(const ConditionalStyleRule& rule, const std::string& sheetID,
                                          const Workbook& book);

// The sheet's rules by priority, equal priorities in stored order.
std::vector<const ConditionalStyleRule*> conditionalRulesByPriority(const Sheet& sheet);
// A rule's line in the manager: "3 · cellIs · A1:A1 C2:D9".
std::string conditionalRuleEntry(const ConditionalStyleRule& rule);
// The priority a new rule is offered: one more than the largest from 1 to 65,535 in use or
// reserved; 1 when there is none.
std::int64_t proposedConditionalPriority(const Sheet& sheet);
// The manager's preselected rule: the first by priority covering the active cell.
const ConditionalStyleRule* conditionalRuleAtCell(const Sheet& sheet, const Address& cell);

// The two forms. `kind` of the editor: "expression", "top10" or "iconSet".
enum class ConditionalForm { basic, editor };
ConditionalForm conditionalFormFor(std::string_view kind);

// The answers a form starts with, keyed by its labels ("Range(s)", "Priority", "Fill"...). A new
// rule's ranges are the selected areas (further areas first, then the main one).
nlohmann::json conditionalFormAnswers(ConditionalForm form, const Sheet& sheet, const ConditionalStyleRule* rule,
                                      std::string_view kind, const std::vector<Selection>& areas);

// The rule the form's answers describe (the edited rule changed, or a new one), or the form's
// sentence. The checks that need the sheet's other rules are `validateConditionalRule`'s.
Outcome<ConditionalStyleRule> conditionalRuleFromAnswers(ConditionalForm form, const nlohmann::json& answers,
                                                         const Sheet& sheet, const ConditionalStyleRule* rule,
                                                         std::string_view kind, const std::vector<Selection>& areas);

// Whether the rule of that id, stored on the sheet of `book`, stays within the display's preview
// limits (formula evaluations, statistics size) over the values calculated in `snapshot`; the
// preview's sentence when it does not.
Outcome<void> checkConditionalRulePreview(const Workbook& book, const std::string& sheetID, const std::string& ruleID,
                                          const CalculationSnapshot* snapshot);

// The workbook without every rule of that id on the sheet.
Workbook withoutConditionalRule(const Workbook& book, const std::string& sheetID, const std::string& id);

// A pop-up entry of the forms: the title shown and the value stored.
struct FormChoice {
  std::string_view title;
  std::string_view value;
};
// The value of a title, and the title of a value; the table's first entry for one not in it.
std::string_view formChoiceValue(const std::vector<FormChoice>& table, std::string_view title);
std::string_view formChoiceTitle(const std::vector<FormChoice>& table, std::string_view value);

// Fixed tables of the forms.
const std::vector<FormChoice>& basicConditionalKinds();
const std::vector<FormChoice>& basicConditionalComparisons();
const std::vector<std::string_view>& conditionalIconSetNames();
const std::vector<FormChoice>& conditionalIconThresholdTypes();

}  // namespace tarnell
