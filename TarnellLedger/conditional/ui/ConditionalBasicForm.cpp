/*
 * Builds the basic rule form from a JSON object of starting answers, runs it modally and returns
 * the answers as the same kind of object. The form owns the layout, while the controls helper
 * remembers each control under its label, and that label is the key on the way in and out.
 */
#include "conditional/ui/ConditionalBasicForm.h"

#include <QCheckBox>
#include <QWidget>

#include <string>
#include <vector>

#include "commands/ui/DataForm.h"
#include "conditional/ConditionalRuleEditing.h"
#include "conditional/ui/ConditionalFormControls.h"

namespace tarnell {

std::optional<nlohmann::json> ConditionalBasicForm::ask(const nlohmann::json& initial, bool existing) {
  DataForm form(existing ? QStringLiteral("Edit Conditional Rule") : QStringLiteral("New Conditional Rule"),
                QStringLiteral("Numeric bounds are constants. Color scales use minimum, midpoint and maximum values. "
                               "Data bars use the range\u2019s numeric bounds."));
  form.stack()->setMinimumSize(410, 340);
  ConditionalFormControls controls(form);
  std::vector<std::string> kinds;
  // Only titles are handed on, so the answers carry the chosen title, and a starting answer must
  // equal a title to be preselected.
  for (const FormChoice& choice : basicConditionalKinds()) kinds.emplace_back(choice.title);
  std::vector<std::string> comparisons;
  for (const FormChoice& choice : basicConditionalComparisons()) comparisons.emplace_back(choice.title);
  controls.addRow("Range(s)", controls.makeText("Range(s)", initial));
  controls.addRow("Rule", controls.makeChoice("Rule", kinds, initial));
  controls.addRow("Comparison", controls.makeChoice("Comparison", comparisons, initial));
  controls.addRow("Text / number", controls.makeText("Text / number", initial));
  controls.addRow("Upper bound", controls.makeText("Upper bound", initial));
  // These labels double as answer keys, so rewording one also changes what the commands have to
  // look up.
  for (const char* color : {"Fill / low / bar color", "Midpoint color", "High color"})
    controls.addRow(color, controls.makeColor(color, initial));
  controls.addRow("Priority", controls.makeText("Priority", initial));
  controls.addRow("", std::vector<QWidget*>{controls.makeCheck("Bold", initial), controls.makeCheck("Stop if true", initial)});
  if (!form.run()) return std::nullopt;
  // Read while the form is still in scope, because the answers come from its live widgets.
  return controls.answers();
}

}  // namespace tarnell
