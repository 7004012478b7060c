/*
 * Builds one form for several kinds of conditional rule and returns what was entered as JSON.
 * Ranges and priority come first for every kind, and the kind then picks the rows that follow. All
 * controls are made through one ConditionalFormControls, which starts them from the initial
 * answers and gathers the new ones once the form has run.
 */
#include "conditional/ui/ConditionalRuleEditorForm.h"

#include <QCheckBox>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "commands/ui/DataForm.h"
#include "conditional/ui/ConditionalFormControls.h"
#include "conditional/ui/ConditionalIconFields.h"

namespace tarnell {

namespace {

// Any kind other than the two tested gets the threshold text, which is worded for icon sets.
QString ruleEditorExplanation(std::string_view kind) {
  if (kind == "expression")
    return QStringLiteral("Write the condition for the first cell in the range. Relative references adjust for each cell.");
  if (kind == "top10")
    return QStringLiteral("Highlight the highest or lowest numeric values. Values tied at the cutoff are included.");
  return QStringLiteral("Thresholds are ordered from low to high. Choose \u2265 to include equal values. Formula "
                        "thresholds use absolute references.");
}

}  // namespace

std::optional<nlohmann::json> ConditionalRuleEditorForm::ask(const nlohmann::json& initial, std::string_view kind,
                                                             bool existing) {
  DataForm form(existing ? QStringLiteral("Edit Conditional Rule") : QStringLiteral("New Conditional Rule"),
                ruleEditorExplanation(kind));
  form.stack()->setMinimumHeight(kind == "iconSet" ? 350 : 240);
  ConditionalFormControls controls(form);
  controls.addRow("Range(s)", controls.makeText("Range(s)", initial));
  controls.addRow("Priority", controls.makeText("Priority", initial));
  // Declared outside the branch so that it is still alive during form.run(): choosing another icon
  // set calls back into this object.
  std::unique_ptr<ConditionalIconFields> icons;
  if (kind == "expression") controls.addRow("Formula", controls.makeText("Formula", initial));
  if (kind == "top10")
    controls.addRow("Ranking", std::vector<QWidget*>{controls.makeChoice("Ranking direction", {"Top", "Bottom"}, initial),
                                                     controls.makeText("Ranking", initial),
                                                     controls.makeChoice("Ranking measure", {"Values", "Percent"}, initial)});
  if (kind == "iconSet") {
    // An icon set rule gets no fill, text color, bold or stop choice; the other kinds share those
    // rows.
    icons = std::make_unique<ConditionalIconFields>(controls, initial);
  } else {
    controls.addRow("Fill", controls.makeColor("Fill", initial));
    controls.addRow("Text color",
                    std::vector<QWidget*>{controls.makeCheck("Set text color", initial), controls.makeColor("Text color", initial)});
    // Bold alone is made with the extra flag, for the "Mixed" state that the tooltip describes.
    QCheckBox* bold = controls.makeCheck("Bold", initial, true);
    bold->setToolTip(QStringLiteral("Mixed leaves the cell\u2019s existing bold setting unchanged."));
    controls.addRow("Font / rules", std::vector<QWidget*>{bold, controls.makeCheck("Stop if true", initial)});
  }
  // Cancel leaves before the answers are gathered, so the caller gets nothing of what was typed.
  if (!form.run()) return std::nullopt;
  return controls.answers();
}

}  // namespace tarnell
