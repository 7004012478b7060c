/*
 * Runs the scenario dialogs in two stages: a first form picks a saved scenario and an action, and
 * the action then decides whether a second form, a preview or nothing more follows. The workbook
 * is only read here. What comes out is one JSON object that starts with the action and the chosen
 * scenario's name, if there is one, and gains the second stage's answers. An empty return at
 * either stage leaves the command nothing to run.
 */
#include "analysis/ui/ScenarioManagerDialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "analysis/AnalysisCommands.h"
#include "analysis/Scenarios.h"
#include "analysis/ui/AnalysisChoice.h"
#include "commands/ui/DataForm.h"
#include "commands/ui/FieldForm.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

// These titles are shown in the combo box, compared in askScenarioManager and sent as "Action", so
// a new wording has to be changed in the comparisons too. The order matters as well, because the
// preselected action is set by index.
constexpr const char* kScenarioActions[] = {"Preview and apply", "Edit values and name", "Capture current inputs",
                                            "Delete scenario"};

// "B2: 10 → 12" for each changing cell.
QString scenarioPreviewLines(const WorkbookScenario& scenario, const Sheet& sheet) {
  QStringList lines;
  for (const ScenarioInput& input : scenario.inputs) {
    const std::optional<Address> at = parseAddress(input.address);
    // An address that does not parse reads as an empty cell instead of being skipped. With a saved
    // value of 12, an empty B2 gives "B2: blank → 12".
    const std::string now = at ? sheet.cellAt(at->row, at->col).input : std::string();
    lines << QString::fromStdString(input.address + ": " + (now.empty() ? std::string("blank") : now) + " \u2192 " +
                                    input.value);
  }
  return lines.join(QStringLiteral("\n"));
}

std::optional<nlohmann::json> scenarioCapture(const CommandContext& context) {
  FieldForm form(QStringLiteral("Capture Scenario"),
                 QStringLiteral("Save the current literal numeric inputs. Separate ranges with commas. Formula cells "
                                "remain formulas and cannot be captured as assumptions."),
                 {{"Scenario name", ""}, {"Changing cells", scenarioSelectionText(context.areas)}}, {}, "Capture");
  std::optional<nlohmann::json> answers = form.run();
  if (!answers) return std::nullopt;
  // Parsing serves only to refuse bad text while the dialog is still in charge; the parsed
  // addresses are dropped and the answers carry the text as typed. The key is the field's label in
  // the form above, so both must be spelled alike.
  Outcome<std::vector<Address>> cells = parseScenarioChangingCells(
      (*answers)["Changing cells"].get<std::string>(), context.sheetID, *context.book);
  if (!cells) {
    presentAlert(cells.error().message);
    return std::nullopt;
  }
  return answers;
}

// Lays the inputs out as two parallel lists: B2 = 10 and C3 = 4 give "B2, C3" in the explanation
// and "10, 4" in the editable field. The addresses cannot be edited, so position is the one link
// between a typed number and its cell.
std::optional<nlohmann::json> scenarioEdit(const WorkbookScenario& scenario) {
  std::string addresses;
  std::string values;
  for (const ScenarioInput& input : scenario.inputs) {
    addresses += (addresses.empty() ? "" : ", ") + input.address;
    values += (values.empty() ? "" : ", ") + input.value;
  }
  FieldForm form(QStringLiteral("Edit Scenario"),
                 QStringLiteral("Values follow the changing-cell order below. Use commas between numbers and a dot "
                                "for decimals. Editing saved assumptions does not change current worksheet values.\n"
                                "Changing cells: ") +
                     QString::fromStdString(addresses),
                 {{"Name", scenario.name}, {"Saved numeric values", values}, {"Comment", scenario.comment}},
                 {{"Prevent edits when the worksheet is protected", scenario.locked},
                  {"Hide when the worksheet is protected", scenario.hidden}},
                 "Save Scenario");
  return form.run();
}

}  // namespace

std::optional<nlohmann::json> askScenarioManager(QWidget* parent, const CommandContext& context) {
  const Workbook& book = *context.book;
  Outcome<std::size_t> index = scenarioSheetIndex(context.sheetID, book);
  if (!index) {
    presentAlert(index.error().message);
    return std::nullopt;
  }
  const Sheet& sheet = book.sheets[*index];
  // The order of this list is the order of the combo box, and the chosen scenario is later a
  // pointer into it, so it must stay unchanged until the function returns.
  const std::vector<WorkbookScenario> visible = visibleScenarios(sheet);

  DataForm form(QString::fromUtf8(kScenarioManagerTitle),
                QStringLiteral("Save named sets of 1\u201332 numeric assumptions on this worksheet. Preview before "
                               "applying; each change has one Undo step. Scenarios are stored as standard Excel "
                               "records."));
  auto* saved = new QComboBox;
  for (const WorkbookScenario& scenario : visible) {
    saved->addItem(QString::fromStdString(scenario.name));
    // The sheet's current scenario is preselected. The item was just appended, so its index is
    // count() - 1: for the third scenario, 3 - 1 = 2.
    if (sheet.scenarios && sheet.scenarios->currentID == scenario.id) saved->setCurrentIndex(saved->count() - 1);
  }
  // The placeholder takes index 0 without a scenario behind it, which is why the code below tests
  // visible.empty() before it uses the combo's index.
  if (visible.empty()) {
    saved->addItem(QStringLiteral("No saved scenarios"));
    saved->setEnabled(false);
  }
  auto* action = new QComboBox;
  for (const char* title : kScenarioActions) action->addItem(QString::fromUtf8(title));
  // Index 2 is "Capture current inputs", the one action that works without a saved scenario.
  action->setCurrentIndex(visible.empty() ? 2 : 0);
  form.makeLabeledRow(QStringLiteral("Saved scenario"), saved);
  form.makeLabeledRow(QStringLiteral("Action"), action);
  form.applyButton()->setText(QStringLiteral("Continue"));
  form.cancelButton()->setText(QStringLiteral("Close"));
  const bool accepted = form.run();
  if (parent) parent->activateWindow();
  if (!accepted) return std::nullopt;

  const std::string chosenAction = action->currentText().toStdString();
  const WorkbookScenario* chosen = visible.empty() ? nullptr : &visible[static_cast<std::size_t>(saved->currentIndex())];
  nlohmann::json answers{{"Action", chosenAction}};
  // The command receives the scenario's name, not its id; with no saved scenario the key is left
  // out altogether.
  if (chosen) answers["Saved scenario"] = chosen->name;

  if (chosenAction == "Capture current inputs") {
    std::optional<nlohmann::json> capture = scenarioCapture(context);
    if (!capture) return std::nullopt;
    // update() overwrites keys that are already present. The second form's labels differ from
    // "Action" and "Saved scenario", so both survive the merge; a new field must not reuse either
    // name.
    answers.update(*capture);
    return answers;
  }
  if (chosenAction == "Preview and apply") {
    if (!chosen) {
      presentAlert(kScenarioCaptureFirstSentence);
      return std::nullopt;
    }
    // A trial run: the changed workbook is dropped and just its success counts, so a scenario that
    // cannot be applied is refused before a preview is shown.
    Outcome<Workbook> applied = applyScenario(chosen->id, context.sheetID, book);
    if (!applied) {
      presentAlert(applied.error().message);
      return std::nullopt;
    }
    const QString choice = askAnalysisChoice(parent, QStringLiteral("Apply Scenario"),
                                             QString::fromStdString(applyScenarioSentence(*chosen)) +
                                                 QStringLiteral("\n\n") + scenarioPreviewLines(*chosen, sheet),
                                             {QStringLiteral("Apply"), QStringLiteral("Cancel")});
    if (choice != QStringLiteral("Apply")) return std::nullopt;
    answers["button"] = "Apply";
    return answers;
  }
  if (chosenAction == "Edit values and name") {
    if (!chosen) {
      presentAlert(kScenarioChooseSentence);
      return std::nullopt;
    }
    std::optional<nlohmann::json> edit = scenarioEdit(*chosen);
    if (!edit) return std::nullopt;
    answers.update(*edit);
    return answers;
  }
  if (!chosen) return std::nullopt;  // nothing to delete
  // What remains is "Delete scenario". The first form's "Continue" already serves as the go-ahead,
  // so no second dialog opens.
  answers["button"] = "Continue";
  return answers;
}

}  // namespace tarnell
