/*
 * Carries out the cell choice, conditional formatting and validation commands on answers already
 * given. An effect reads the context and its args and returns nothing, a refusal with a sentence,
 * or a change: a one-cell batch for a chosen value, a whole proposed workbook for rules. The
 * effects do not write to the context's workbook themselves. `registerConditionalCommands` ties
 * them to their identifiers and describes the answers each command accepts.
 */
#include "conditional/ConditionalCommands.h"

#include <optional>
#include <utility>
#include <variant>

#include "commands/CommandRegistry.h"
#include "conditional/ConditionalRuleEditing.h"
#include "conditional/ValidationEditing.h"
#include "editing/CellCommit.h"
#include "model/ValueText.h"

namespace tarnell {

// Gives the text to enter for a chosen item, so that it is not taken for a formula or turned into
// another value. An apostrophe goes in front when the item starts with `=` or when reading it as a
// literal and writing it back changes it: "=A1" becomes "'=A1", and if "007" came back as "7" it
// would be entered as "'007".
std::string choiceInput(std::string_view value) {
  const bool formula = !value.empty() && value.front() == '=';
  std::string input;
  if (formula || valueText(literalInputValue(value)) != value) input.push_back('\'');
  input.append(value);
  return input;
}

namespace {

// chooseCellValue: the chosen item (args "value") goes into the active cell through the
// ordinary cell entry, so protection, generated cells and the rule itself are checked.
CommandEffect chooseCellValueEffect(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const std::optional<std::string> value = context.textArg("value");
  if (!sheet || !value) return CommandEffect::nothing();
  const Address address = context.selection.active();
  std::variant<CellCommitPlan, Refusal> planned =
      planCellCommit(*context.book, context.snapshot, context.sheetID, address, choiceInput(*value));
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) return CommandEffect::refuse(refusal->message);
  CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
  // A plan marked unchanged ends here, so no batch is made for it.
  if (plan.unchanged) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = CellChangeBatch{{address, std::move(plan.cell)}};
  return effect;
}

// An absent, null or non-string answer reads as empty text, so callers test one case instead of
// three.
std::string conditionalCommandText(const nlohmann::json& args, const char* key) {
  const auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

CommandEffect conditionalCommandWorkbook(const CommandContext& context, Workbook proposed, std::string undoName = {}) {
  // Whole workbooks are compared, so answers that leave everything as it was give no change.
  if (proposed == *context.book) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = std::move(proposed);
  effect.undoName = std::move(undoName);
  return effect;
}

// showConditionalFormatting: the manager's answers: "button" ("Apply" or "Delete Rule"), the
// chosen "rule" (its id; absent for a new rule), the new rule's "kind" for the rule editor's
// kinds, and the form's answers by label.
CommandEffect conditionalManagerEffect(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  // A read-only sheet refuses before the answers are read, for Delete Rule as well as for Apply.
  if (sheet->readOnlyReason) return CommandEffect::refuse(*sheet->readOnlyReason);
  const std::string button = conditionalCommandText(context.args, "button");
  // The answer `rule id` picks the rule; an empty one means a new rule.
  const std::string id = conditionalCommandText(context.args, "rule id");
  const ConditionalStyleRule* rule = nullptr;
  if (!id.empty() && sheet->conditionalFormats)
    for (const ConditionalStyleRule& candidate : *sheet->conditionalFormats)
      if (candidate.id == id) {
        rule = &candidate;
        break;
      }
  // An id that matches nothing is refused rather than taken for a new rule, which would turn an
  // edit into an addition.
  if (!id.empty() && !rule) return CommandEffect::refuse("The chosen conditional rule is no longer on this sheet.");
  // Deleting comes before the check whether the rule can be edited, so a rule refused for editing
  // can still be removed.
  if (button == "Delete Rule") {
    if (!rule) return CommandEffect::nothing();
    return conditionalCommandWorkbook(context, withoutConditionalRule(*context.book, context.sheetID, id),
                                      "Remove Conditional Rule");
  }
  // Cancel, a missing button or any other title ends here.
  if (button != "Apply") return CommandEffect::nothing();
  if (rule)
    if (const std::optional<std::string> refusal = conditionalRuleEditRefusal(*rule)) return CommandEffect::refuse(*refusal);
  // An existing rule keeps its kind; the `kind` answer counts only for a new one.
  const std::string kind = rule ? rule->kind : conditionalCommandText(context.args, "kind");
  Outcome<ConditionalStyleRule> built =
      conditionalRuleFromAnswers(conditionalFormFor(kind), context.args, *sheet, rule, kind, context.areas);
  if (!built) return CommandEffect::refuse(built.error().message);
  // The rule built from the answers is now tested against the workbook, which yields the proposed
  // workbook. The order matters: the preview check below needs both that workbook and the built
  // rule's id.
  Outcome<Workbook> stored = validateConditionalRule(*built, context.sheetID, *context.book);
  if (!stored) return CommandEffect::refuse(stored.error().message);
  // The rule editor's kinds may ask the engine for many formula results: the rule must stay
  // within what the display can evaluate.
  if (conditionalFormFor(kind) == ConditionalForm::editor)
    if (Outcome<void> preview = checkConditionalRulePreview(*stored, context.sheetID, built->id, context.snapshot); !preview)
      return CommandEffect::refuse(preview.error().message);
  return conditionalCommandWorkbook(context, std::move(*stored));
}

// Sends both buttons through `applyValidationAnswers`, which gets all the args and so can see
// which one was pressed. With another button, or none, the other answers are not looked at.
CommandEffect validationEditorEffect(const CommandContext& context) {
  if (!context.sheet()) return CommandEffect::nothing();
  const std::string button = conditionalCommandText(context.args, "button");
  if (button != "Apply" && button != "Remove Rule") return CommandEffect::nothing();
  Outcome<Workbook> result =
      applyValidationAnswers(context.args, *context.book, context.sheetID, context.selection, context.snapshot);
  if (!result) return CommandEffect::refuse(result.error().message);
  return conditionalCommandWorkbook(context, std::move(*result));
}

// showCellChoices: the menu's answer is the chosen "value", written as chooseCellValue: does;
// without one it only says why the cell offers no choices.
CommandEffect cellChoicesEffect(const CommandContext& context) {
  if (context.textArg("value")) return chooseCellValueEffect(context);
  // Only a failure matters here: the list itself is dropped.
  Outcome<std::vector<std::string>> choices =
      cellValueChoices(*context.book, context.sheetID, context.selection.active(), context.snapshot);
  if (!choices) return CommandEffect::refuse(choices.error().message);
  return CommandEffect::nothing();
}

// Shared by the four commands, it asks only whether there is a sheet. Finer obstacles, such as a
// rule that is gone, are left to the effects, which can give a reason.
CommandState conditionalSheetShown(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

void registerConditionalCommands(CommandRegistry& registry) {
  registry.add(Command{"chooseCellValue:", "Edit Cell", chooseCellValueEffect, conditionalSheetShown, false});
  registry.add(Command{"showConditionalFormatting:", "Conditional Formatting", conditionalManagerEffect,
                       conditionalSheetShown, false});
  registry.add(Command{"showValidation:", validation_text::kUndoName, validationEditorEffect, conditionalSheetShown, false});
  registry.add(Command{"showCellChoices:", "Edit Cell", cellChoicesEffect, conditionalSheetShown, false});
  for (const char* id : {"showConditionalFormatting:", "showValidation:", "showCellChoices:"}) registry.setAsksFirst(id);

  const auto titles = [](const std::vector<FormChoice>& table) {
    std::vector<std::string> out;
    for (const FormChoice& choice : table) out.emplace_back(choice.title);
    return out;
  };
  // One field serves both commands, since `showCellChoices:` hands a given value to the same
  // effect as `chooseCellValue:`.
  AnswerField value = AnswerField::formula("value");
  registry.setAnswers("chooseCellValue:", {{value}});
  registry.setAnswers("showCellChoices:", {{value}});
  // The manager's answers: both forms' fields (a kind reads its own), the rule chosen by id.
  std::vector<std::string> icons;
  for (std::string_view name : conditionalIconSetNames()) icons.emplace_back(name);
  AnswerSchema manager{{AnswerField::button({"Apply", "Delete Rule", "Cancel"}),
                        AnswerField::choice("kind", {"", "expression", "top10", "iconSet"}),
                        AnswerField::conditionalRule("rule id"), AnswerField::range("Range(s)", false),
                        AnswerField::integer("Priority", 1, 1000, false),
                        AnswerField::choice("Rule", titles(basicConditionalKinds())),
                        AnswerField::choice("Comparison", titles(basicConditionalComparisons())),
                        AnswerField::formula("Text / number"), AnswerField::formula("Upper bound"),
                        AnswerField::color("Fill / low / bar color"), AnswerField::color("Midpoint color"),
                        AnswerField::color("High color"), AnswerField::flag("Bold"), AnswerField::flag("Stop if true"),
                        AnswerField::formula("Formula"), AnswerField::integer("Ranking", 1, 1000, false),
                        AnswerField::choice("Ranking direction", {"Top", "Bottom"}),
                        AnswerField::choice("Ranking measure", {"Values", "Percent"}),
                        AnswerField::choice("Icons", std::move(icons)), AnswerField::flag("Reverse icons"),
                        AnswerField::flag("Show value"), AnswerField::color("Fill"), AnswerField::flag("Set text color"),
                        AnswerField::color("Text color")}};
  // Adds three fields for each of five rows, fifteen in all, from `Threshold 1 type` to `Threshold
  // 5 includes equality`.
  for (int row = 1; row <= 5; ++row) {
    const std::string threshold = "Threshold " + std::to_string(row);
    manager.fields.push_back(AnswerField::choice(threshold + " type", titles(conditionalIconThresholdTypes())));
    manager.fields.push_back(AnswerField::formula(threshold + " value"));
    manager.fields.push_back(AnswerField::flag(threshold + " includes equality"));
  }
  // Moved only now, after the threshold fields have been appended.
  registry.setAnswers("showConditionalFormatting:", std::move(manager));
  // The button titles have to match those `validationEditorEffect` compares with; Cancel is a
  // listed answer but changes nothing there.
  registry.setAnswers("showValidation:",
                      {{AnswerField::button({"Apply", "Remove Rule", "Cancel"}),
                        AnswerField::choice("Allow", titles(validationAllowChoices())),
                        AnswerField::choice("Condition", titles(validationConditionChoices())),
                        AnswerField::formula("List / first bound"), AnswerField::formula("Second bound"),
                        AnswerField::text("Input hint"), AnswerField::text("Error message"),
                        AnswerField::flag("Allow blank cells")}});
}

}  // namespace tarnell
