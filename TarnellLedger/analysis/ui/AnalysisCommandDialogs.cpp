// The analysis commands' dialogs. Goal Seek and the Sensitivity Report ask their cells, run the
// engine in the background (AnalysisJob) and show the result before anything changes; their
// answers then carry the result, which the command applies as one undo step unless the
// workbook or a cell draft changed meanwhile. The scenario manager and the statistics reports
// have dialogs of their own files.
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include "analysis/GoalSeek.h"
#include "analysis/Sensitivity.h"
#include "analysis/WhatIf.h"
#include "analysis/ui/AnalysisChoice.h"
#include "commands/ui/AnalysisJob.h"
#include "analysis/ui/ScenarioManagerDialog.h"
#include "analysis/ui/StatisticsReportDialogs.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "model/Address.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

// Runs the analysis of the answers in the background: the result, or nothing after an alert
// (a refusal, a failure) or a dropped run.
std::optional<WhatIfResult> analysisDialogRun(QWidget* parent, const char* title, const Outcome<WhatIfCommand>& command,
                                              const std::shared_ptr<const Workbook>& book,
                                              const std::optional<KeptModelRequest>& kept) {
  // The command arrives as an Outcome, so answers that could not be read as a command stop here
  // with their sentence, before any background work starts.
  if (!command) {
    presentAlert(command.error().message);
    return std::nullopt;
  }
  // Checked before the job starts, so that a refused cell is reported at once without a background
  // run; runWhatIfJob applies the cell rules again on its side.
  if (Outcome<bool> checked = checkWhatIfCells(*command, *book); !checked) {
    presentAlert(checked.error().message);
    return std::nullopt;
  }
  // The job captures the command by value and the workbook through its shared pointer, so what it
  // reads does not depend on this function's parameters while it runs.
  const WhatIfCommand sent = *command;
  std::optional<Outcome<WhatIfResult>> outcome = runAnalysisJob<WhatIfResult>(
      parent, QString::fromUtf8(title), [sent, book, kept] { return runWhatIfJob(sent, *book, kept); });
  // There are two layers to unpack: an empty optional is a dropped run and ends silently, while a
  // filled one can still hold a failed Outcome, whose sentence is shown.
  if (!outcome) return std::nullopt;
  if (!*outcome) {
    presentAlert(outcome->error().message);
    return std::nullopt;
  }
  // The first star opens the optional, the second the Outcome. Both are known to be filled after
  // the two tests above.
  return std::move(**outcome);
}

// Adds the pressed button, the result as JSON and the edit generation to the form's own answers.
// The two shared keys are the ones handedWhatIfResult works with, so a result and its generation
// must be stored together.
nlohmann::json analysisDialogAnswers(nlohmann::json answers, const char* button, const WhatIfResult& result,
                                     std::uint64_t generation) {
  answers["button"] = button;
  answers[kAnalysisResultKey] = whatIfResultJSON(result);
  answers[kAnalysisGenerationKey] = generation;
  return answers;
}

// Asks the fields, solves on a copy of the workbook and offers to apply the answer. The command
// gets answers only after a converged run and a press of the apply button; a cancelled form, a
// refused or dropped run and a closed alert all return nothing.
std::optional<nlohmann::json> askGoalSeek(QWidget* parent, const CommandContext& context) {
  // The active cell's key fills the formula field and is also passed to readGoalSeekCommand, so
  // the form and the reader start from the same initial text.
  const std::string head = cellKey(context.selection.active());
  FieldForm form(QString::fromUtf8(kGoalSeekTitle),
                 QStringLiteral("Find one numeric input for a formula result. Preview the answer before changing the "
                                "workbook. Bounds and tolerance are absolute; the search evaluates at most 256 times."),
                 {{"Formula cell", head},
                  {"Target value", "0"},
                  {"Changing cell", ""},
                  {"Minimum input", "-1e12"},
                  {"Maximum input", "1e12"},
                  {"Absolute tolerance", "0.000001"}},
                 {}, "Find Result");
  std::optional<nlohmann::json> answers = form.run();
  if (!answers) return std::nullopt;
  // The analysis works on the workbook as it is now; the command compares the generation.
  const auto book = std::make_shared<const Workbook>(*context.book);
  // The number must describe the same state as the copy above. Paired with a later state, it would
  // let a result computed on old cells pass the comparison.
  const std::uint64_t generation = context.editGeneration;
  const std::optional<WhatIfResult> result =
      analysisDialogRun(parent, kGoalSeekTitle, readGoalSeekCommand(*answers, head, context.sheetID, *book), book,
                        context.keptModel);
  if (!result) return std::nullopt;
  // A result without a converged flag counts as not converged. Its title and text are still shown,
  // but with "Close" as the one button, so there is nothing to apply.
  const bool converged = result->converged.value_or(false);
  const QString chosen =
      askAnalysisChoice(parent, QString::fromStdString(goalSeekResultTitle(*result)),
                        QString::fromStdString(goalSeekResultText(*result)),
                        converged ? QStringList{QString::fromUtf8(kGoalSeekApplyButton), QStringLiteral("Cancel")}
                                  : QStringList{QStringLiteral("Close")});
  if (!converged || chosen != QString::fromUtf8(kGoalSeekApplyButton)) return std::nullopt;
  return analysisDialogAnswers(std::move(*answers), kGoalSeekApplyButton, *result, generation);
}

// Follows the same course as askGoalSeek: form, copy, background run, preview. There is no
// convergence to test here, so each result that comes back can be added as a worksheet.
std::optional<nlohmann::json> askSensitivity(QWidget* parent, const CommandContext& context) {
  const std::string head = cellKey(context.selection.active());
  FieldForm form(QString::fromUtf8(kSensitivityTitle),
                 QStringLiteral("Preview one or two numeric inputs without changing them. Add the results as a new "
                                "worksheet snapshot. Use comma-separated numbers with a dot for decimals; up to 2,500 "
                                "combinations."),
                 {{"Formula cell", head},
                  {"Column input cell", ""},
                  {"Column input values", "1, 2, 3"},
                  {"Row input cell (optional)", ""},
                  {"Row input values", ""}},
                 {}, "Preview");
  std::optional<nlohmann::json> answers = form.run();
  if (!answers) return std::nullopt;
  const auto book = std::make_shared<const Workbook>(*context.book);
  const std::uint64_t generation = context.editGeneration;
  const std::optional<WhatIfResult> result = analysisDialogRun(
      parent, kSensitivityTitle, readSensitivityCommand(*answers, head, context.sheetID, *book), book,
      context.keptModel);
  if (!result) return std::nullopt;
  const QString chosen = askAnalysisChoice(parent, QStringLiteral("Sensitivity results"),
                                           QString::fromStdString(sensitivityPreviewText(*result)),
                                           {QString::fromUtf8(kSensitivityAddButton), QStringLiteral("Cancel")});
  // "Cancel" and the empty text of an alert dismissed without a button both differ from the add
  // title, so either way the computed table is dropped.
  if (chosen != QString::fromUtf8(kSensitivityAddButton)) return std::nullopt;
  return analysisDialogAnswers(std::move(*answers), kSensitivityAddButton, *result, generation);
}

}  // namespace

// Ties each command name to the function that asks for its answers. The two statistics names
// appear again as the ids those dialogs pass to the report builder, so a renamed command has to
// change in both places.
void registerAnalysisCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("goalSeek:", askGoalSeek);
  dialogs.add("sensitivityReport:", askSensitivity);
  dialogs.add("manageScenarios:", askScenarioManager);
  dialogs.add("descriptiveStatistics:", askDescriptiveStatistics);
  dialogs.add("regressionReport:", askRegressionReport);
}

}  // namespace tarnell
