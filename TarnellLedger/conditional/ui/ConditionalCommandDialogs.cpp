// The dialogs of the conditional formatting manager, the validation editor and the cell
// choices menu. Each gives its command the answers; the command (conditional/) checks them and
// makes the one undo step.
#include <QPoint>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "commands/ui/CommandDialogs.h"
#include "conditional/ConditionalRuleEditing.h"
#include "conditional/ValidationEditing.h"
#include "conditional/ValidationRules.h"
#include "conditional/ui/CellChoicesMenu.h"
#include "conditional/ui/ConditionalBasicForm.h"
#include "conditional/ui/ConditionalRuleChooser.h"
#include "conditional/ui/ConditionalRuleEditorForm.h"
#include "conditional/ui/ValidationEditorForm.h"
#include "grid/GridGeometry.h"
#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

using nlohmann::json;

// Runs the manager in two steps, first the rule chooser and then the form for the chosen kind.
// Cancelling either one returns nothing, so the command gets no answers.
std::optional<json> askConditionalManager(QWidget*, const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::nullopt;
  const std::vector<const ConditionalStyleRule*> rules = conditionalRulesByPriority(*sheet);
  std::vector<std::string> entries;
  int selected = 0;
  const ConditionalStyleRule* atCell = conditionalRuleAtCell(*sheet, context.selection.active());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    entries.push_back(conditionalRuleEntry(*rules[i]));
    // The chooser lists its fixed entries first, so the rule at index 2 is entry kFixedEntries +
    // 2; the lookup after the dialog subtracts the same offset. With no rule at the active cell,
    // entry 0 stays selected.
    if (rules[i] == atCell) selected = ConditionalRuleChooser::kFixedEntries + static_cast<int>(i);
  }
  const std::optional<ConditionalRuleChooser::Answer> choice = ConditionalRuleChooser::ask(entries, selected);
  if (!choice) return std::nullopt;
  const ConditionalStyleRule* rule = nullptr;
  if (choice->entry >= ConditionalRuleChooser::kFixedEntries)
    rule = rules[static_cast<std::size_t>(choice->entry - ConditionalRuleChooser::kFixedEntries)];
  if (choice->button == ConditionalRuleChooser::Button::remove) {
    // The fixed entries stand for new rules, so there is nothing to delete when one of them is
    // selected.
    if (!rule) return std::nullopt;
    return json{{"button", "Delete Rule"}, {"rule id", rule->id}};
  }
  // This comes after the delete branch, so a rule that the forms refuse to edit can still be
  // deleted.
  if (rule)
    if (const std::optional<std::string> refusal = conditionalRuleEditRefusal(*rule)) {
      presentAlert(*refusal);
      return std::nullopt;
    }
  // Indexed by the chooser's fixed entry, so the order here must match the order of those entries,
  // and there must be a kind for each. Entry 1, for example, starts an "expression" rule.
  static constexpr std::array<const char*, 4> kNewKinds = {"", "expression", "top10", "iconSet"};
  const std::string kind = rule ? rule->kind : kNewKinds[static_cast<std::size_t>(choice->entry)];
  const ConditionalForm form = conditionalFormFor(kind);
  const json initial = conditionalFormAnswers(form, *sheet, rule, kind, context.areas);
  std::optional<json> answers = form == ConditionalForm::basic ? ConditionalBasicForm::ask(initial, rule != nullptr)
                                                               : ConditionalRuleEditorForm::ask(initial, kind, rule != nullptr);
  if (!answers) return std::nullopt;
  (*answers)["button"] = "Apply";
  // An existing rule is named by its id. A new one has none, so its kind is passed instead.
  if (rule) (*answers)["rule id"] = rule->id;
  else (*answers)["kind"] = kind;
  return answers;
}

// A rule the application cannot evaluate is not opened in the form; the user gets an alert and the
// rule stays as it is. Without a rule at the active cell, the form opens with the answers made for
// no rule.
std::optional<json> askValidationEditor(QWidget*, const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::nullopt;
  const std::optional<ValidationFields> rule = validationRuleAtCell(*sheet, context.selection.active());
  if (rule && !validationIsSupported(*rule)) {
    presentAlert(validation_text::kPreserved);
    return std::nullopt;
  }
  return ValidationEditorForm::ask(validationFormAnswers(rule));
}

// Under the active cell: the bottom-left corner of its rectangle in the grid.
QPoint cellChoicesPosition(QWidget* parent, const Address& cell) {
  // The grid view has no meta-object of its own, so it is told from other widgets by its type.
  GridView* grid = nullptr;
  // Searches all descendants of the parent and stops at the first grid.
  if (parent)
    for (QWidget* child : parent->findChildren<QWidget*>())
      if ((grid = dynamic_cast<GridView*>(child)) != nullptr) break;
  // Without a grid the menu opens at the parent's top-left corner, or at the origin when there is
  // no parent either.
  if (!grid) return parent ? parent->mapToGlobal(QPoint(0, 0)) : QPoint();
  const GridRect viewport = grid->viewportRect();
  const GridRect rect = grid->geometry().cellRect(cell.row, cell.col, viewport);
  const double m = grid->scrollView() ? grid->scrollView()->magnification() : 1.0;
  // Cell rectangles are in unscaled sheet coordinates, so the scroll offset is subtracted before
  // magnifying. With a cell at x 300, a viewport starting at 100 and a magnification of 1.5, the
  // menu opens 300 pixels into the grid.
  const QPoint local(static_cast<int>((rect.x - viewport.x) * m), static_cast<int>((rect.bottom() - viewport.y) * m));
  return grid->mapToGlobal(local);
}

// A failure to get the choices is shown as an alert and ends the command before any menu opens. A
// picked blank is still an answer, with an empty "value"; only dismissing the menu gives none.
std::optional<json> askCellChoices(QWidget* parent, const CommandContext& context) {
  Outcome<std::vector<std::string>> choices =
      cellValueChoices(*context.book, context.sheetID, context.selection.active(), context.snapshot);
  if (!choices) {
    presentAlert(choices.error().message);
    return std::nullopt;
  }
  const std::optional<std::string> chosen =
      CellChoicesMenu::ask(*choices, cellChoicesPosition(parent, context.selection.active()), parent);
  if (!chosen) return std::nullopt;
  return json{{"value", *chosen}};
}

}  // namespace

// Ties each dialog to the command identifier it answers for; the trailing colon is part of the
// identifier.
void registerConditionalCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showConditionalFormatting:", askConditionalManager);
  dialogs.add("showValidation:", askValidationEditor);
  dialogs.add("showCellChoices:", askCellChoices);
}

}  // namespace tarnell
