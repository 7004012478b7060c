// "manageScenarios:": capture, edit, apply and delete the scenarios of the shown sheet, each as
// one undo step named after what it did.
//
// Answers: "Action" ("Preview and apply", "Edit values and name", "Capture current inputs" or
// "Delete scenario"), "Saved scenario" (a visible scenario's name); to capture, "Scenario name"
// and "Changing cells" (the selected areas unless given); to edit, "Name", "Saved numeric
// values", "Comment" and the check boxes "Prevent edits when the worksheet is protected" and
// "Hide when the worksheet is protected" (each the scenario's own unless given).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisCommands.h"
#include "analysis/Scenarios.h"
#include "analysis/WhatIf.h"

namespace tarnell {

namespace {

CommandState scenarioCommandState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

// Looks among the visible scenarios only, so naming a hidden one gives the same empty answer as
// naming one that does not exist. The match is exact, and the first one wins.
std::optional<WorkbookScenario> scenarioChosen(const CommandContext& context) {
  const std::optional<std::string> name = context.textArg("Saved scenario");
  const Sheet* sheet = context.sheet();
  if (!name || sheet == nullptr) return std::nullopt;
  for (const WorkbookScenario& scenario : visibleScenarios(*sheet))
    if (scenario.name == *name) return scenario;
  return std::nullopt;
}

// Shared ending of the actions that change the workbook: a failure becomes a refusal, and a
// success proposes the new workbook under the given undo name.
CommandEffect scenarioEffect(Outcome<Workbook> book, const char* undoName) {
  if (!book) return CommandEffect::refuse(book.error().message);
  CommandEffect effect;
  effect.change = std::move(*book);
  effect.undoName = undoName;
  return effect;
}

// Checks the button and the sheet first, then follows one action. Each action builds a changed
// workbook through the scenario functions and hands it to scenarioEffect, so nothing is written to
// the current book here.
CommandEffect runManageScenarios(const CommandContext& context) {
  const std::optional<std::string> button = context.textArg("button");
  // A missing button counts as consent, which lets the command run from answers alone.
  if (button && (*button == "Close" || *button == "Cancel")) return CommandEffect::nothing();
  const Workbook& book = *context.book;
  const std::string& sheetID = context.sheetID;
  // Only the success of the lookup matters; the index itself is not used. It stops an unsuitable
  // sheet before any answer is read.
  if (Outcome<std::size_t> index = scenarioSheetIndex(sheetID, book); !index)
    return CommandEffect::refuse(index.error().message);
  const std::string action = context.textArg("Action").value_or("Preview and apply");

  // Handled before a saved scenario is looked up, because the first capture on a sheet has none to
  // choose.
  if (action == "Capture current inputs") {
    Outcome<std::vector<Address>> cells = parseScenarioChangingCells(
        whatIfDialogField(context.args, "Changing cells", scenarioSelectionText(context.areas)), sheetID, book);
    if (!cells) return CommandEffect::refuse(cells.error().message);
    // A missing name is passed on as empty text, leaving the verdict on it to captureScenario.
    Outcome<WorkbookScenario> captured =
        captureScenario(context.textArg("Scenario name").value_or(""), *cells, sheetID, book);
    if (!captured) return CommandEffect::refuse(captured.error().message);
    return scenarioEffect(saveScenario(*captured, sheetID, book), "Capture Scenario");
  }

  const std::optional<WorkbookScenario> chosen = scenarioChosen(context);
  if (action == "Preview and apply") {
    if (!chosen) return CommandEffect::refuse(kScenarioCaptureFirstSentence);
    CommandEffect effect = scenarioEffect(applyScenario(chosen->id, sheetID, book, context.snapshot), "Apply Scenario");
    // The status line and the changed cells are set only after the apply was accepted, so a
    // refusal keeps its own message and reports no changed cells.
    if (!effect.refused()) {
      effect.status = applyScenarioSentence(*chosen);
      effect.changedCells = scenarioChangedCells(*chosen, sheetID);
    }
    return effect;
  }
  if (action == "Edit values and name") {
    if (!chosen) return CommandEffect::refuse(kScenarioChooseSentence);
    // The saved values are joined in input order, such as "1, 2.5, 10", to serve as the default
    // when the answers give no values. Editing just the name therefore passes the same list back
    // in.
    std::string values;
    for (const ScenarioInput& input : chosen->inputs) values += (values.empty() ? "" : ", ") + input.value;
    Outcome<WorkbookScenario> edited = editedScenario(
        *chosen, whatIfDialogField(context.args, "Name", chosen->name),
        whatIfDialogField(context.args, "Saved numeric values", values),
        whatIfDialogField(context.args, "Comment", chosen->comment),
        context.boolArg("Prevent edits when the worksheet is protected").value_or(chosen->locked),
        context.boolArg("Hide when the worksheet is protected").value_or(chosen->hidden));
    if (!edited) return CommandEffect::refuse(edited.error().message);
    return scenarioEffect(saveScenario(*edited, sheetID, book), "Edit Scenario");
  }
  if (action == "Delete scenario") {
    // With no match there is nothing to delete, so this ends quietly, while applying and editing
    // refuse with a sentence.
    if (!chosen) return CommandEffect::nothing();
    return scenarioEffect(deleteScenario(chosen->id, sheetID, book), "Delete Scenario");
  }
  // An unknown action name changes nothing and shows no message.
  return CommandEffect::nothing();
}

}  // namespace

// The areas keep their order and overlaps are not merged. No areas give empty text.
std::string scenarioSelectionText(const std::vector<Selection>& areas) {
  std::string text;
  for (const Selection& area : areas) text += (text.empty() ? "" : ", ") + analysisSelectionText(area);
  return text;
}

void registerScenarioCommands(CommandRegistry& registry) {
  registry.add(Command{"manageScenarios:", "Scenarios", runManageScenarios, scenarioCommandState});
  registry.setAsksFirst("manageScenarios:");
  // These labels repeat the keys that runManageScenarios looks up, so a label has to change in
  // both places. If they drift apart, the handler finds no answer and falls back to its default,
  // which for "Action" is to apply.
  registry.setAnswers("manageScenarios:",
                      {{AnswerField::button({"Apply", "Close", "Cancel"}),
                        AnswerField::choice("Action", {"Preview and apply", "Capture current inputs", "Edit values and name",
                                                       "Delete scenario"}),
                        AnswerField::text("Saved scenario"), AnswerField::text("Scenario name"),
                        AnswerField::range("Changing cells", false), AnswerField::text("Name"),
                        AnswerField::text("Saved numeric values"), AnswerField::text("Comment"),
                        AnswerField::flag("Prevent edits when the worksheet is protected"),
                        AnswerField::flag("Hide when the worksheet is protected")}});
}

}  // namespace tarnell
