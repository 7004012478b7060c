/*
 * Shows the data validation form and returns its answers together with the button that ended it.
 * The kinds and conditions on offer come from the validation editing lists, so the answers carry
 * those lists' titles. Every field is shown whatever kind is chosen, and the form does not judge
 * which of them matter.
 */
#include "conditional/ui/ValidationEditorForm.h"

#include <QWidget>

#include <string>
#include <vector>

#include "commands/ui/DataForm.h"
#include "conditional/ValidationEditing.h"
#include "conditional/ui/ConditionalFormControls.h"

namespace tarnell {

std::optional<nlohmann::json> ValidationEditorForm::ask(const nlohmann::json& initial) {
  DataForm form(QStringLiteral("Data Validation"),
                QStringLiteral("Apply a dropdown list, whole number, decimal, or text length rule. Lists use "
                               "comma-separated items or an absolute cell range. Numeric bounds are constants."));
  form.stack()->setMinimumHeight(290);
  ConditionalFormControls controls(form);
  std::vector<std::string> kinds;
  for (const FormChoice& choice : validationAllowChoices()) kinds.emplace_back(choice.title);
  std::vector<std::string> conditions;
  for (const FormChoice& choice : validationConditionChoices()) conditions.emplace_back(choice.title);
  controls.addRow("Allow", controls.makeChoice("Allow", kinds, initial));
  controls.addRow("Condition", controls.makeChoice("Condition", conditions, initial));
  for (const char* label : {"List / first bound", "Second bound", "Input hint", "Error message"})
    controls.addRow(label, controls.makeText(label, initial));
  controls.addRow("", std::vector<QWidget*>{controls.makeCheck("Allow blank cells", initial)});
  // The button sets this flag while the form runs, so it is read only after form.run().
  bool removing = false;
  controls.addClosingButton("Remove Rule", removing);
  if (!form.run()) return std::nullopt;
  nlohmann::json answers = controls.answers();
  // Removing a rule still returns all the field answers; the caller has to look at "button" first.
  answers["button"] = removing ? "Remove Rule" : "Apply";
  return answers;
}

}  // namespace tarnell
