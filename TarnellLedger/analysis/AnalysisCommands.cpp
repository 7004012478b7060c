#include "analysis/AnalysisCommands.h"

#include <limits>
#include <optional>
#include <string>

#include "analysis/GoalSeek.h"
#include "analysis/Sensitivity.h"
#include "analysis/WhatIf.h"
#include "base/OperationCancellation.h"
#include "model/Address.h"

namespace tarnell {

namespace {

CommandState analysisCommandState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell && !context.window.calculating, false,
                      std::nullopt};
}

// The result the dialog ran in the background (refused when the workbook or a cell draft changed
// since), or, without one (the command-line runner), the analysis run here.
Outcome<WhatIfResult> analysisCommandResult(const CommandContext& context, const WhatIfCommand& command) {
  Outcome<std::optional<WhatIfResult>> handed =
      handedWhatIfResult(context.args, context.editGeneration, context.window.editingCell);
  if (!handed) return handed.error();
  if (*handed) return std::move(**handed);
  return runWhatIfJob(command, *context.book, context.keptModel);
}

// Runs the search on the dialog's answers; with "Apply Input Value" the found input is
// proposed as the new workbook, otherwise the outcome goes to the status line and nothing
// changes.
CommandEffect runGoalSeekCommand(const CommandContext& context) {
  const std::optional<std::string> button = context.textArg("button");
  if (button && *button != "Find Result" && *button != kGoalSeekApplyButton) return CommandEffect::nothing();
  const Workbook& book = *context.book;
  Outcome<WhatIfCommand> command =
      readGoalSeekCommand(context.args, cellKey(context.selection.active()), context.sheetID, book);
  if (!command) return CommandEffect::refuse(command.error().message);
  Outcome<WhatIfResult> result = analysisCommandResult(context, *command);
  if (!result) return CommandEffect::refuse(result.error().message);

  CommandEffect effect;
  effect.status = goalSeekResultTitle(*result) + "\n" + goalSeekResultText(*result);
  if (button != std::string(kGoalSeekApplyButton)) return effect;
  Outcome<Workbook> applied = applyGoalSeekResult(*result, *command, book);
  if (!applied) return CommandEffect::refuse(applied.error().message);
  effect.change = std::move(*applied);
  return effect;
}

// Runs the table on the dialog's answers; with "Add Report Worksheet" the workbook with the
// report sheet is proposed and the sheet shown at A1, otherwise the preview goes to the
// status line and nothing changes.
CommandEffect runSensitivityCommand(const CommandContext& context) {
  const std::optional<std::string> button = context.textArg("button");
  if (button && *button != "Preview" && *button != kSensitivityAddButton) return CommandEffect::nothing();
  const Workbook& book = *context.book;
  Outcome<WhatIfCommand> command =
      readSensitivityCommand(context.args, cellKey(context.selection.active()), context.sheetID, book);
  if (!command) return CommandEffect::refuse(command.error().message);
  Outcome<WhatIfResult> result = analysisCommandResult(context, *command);
  if (!result) return CommandEffect::refuse(result.error().message);

  CommandEffect effect;
  effect.status = "Sensitivity results\n" + sensitivityPreviewText(*result);
  if (button != std::string(kSensitivityAddButton)) return effect;
  Outcome<Workbook> report = buildSensitivityReport(*result, *command, book);
  if (!report) return CommandEffect::refuse(report.error().message);
  effect.showSheet = report->sheets.back().id;
  effect.select = Selection{{0, 0}, {0, 0}};
  effect.change = std::move(*report);
  return effect;
}

}  // namespace

void registerAnalysisCommands(CommandRegistry& registry) {
  registry.add(Command{"goalSeek:", kGoalSeekTitle, runGoalSeekCommand, analysisCommandState});
  registry.add(Command{"sensitivityReport:", kSensitivityTitle, runSensitivityCommand, analysisCommandState});
  const double unbounded = std::numeric_limits<double>::max();
  registry.setAnswers("goalSeek:", {{AnswerField::button({kGoalSeekApplyButton, "Find Result", "Cancel"}),
                                     AnswerField::number("Target value", -unbounded, unbounded),
                                     AnswerField::number("Minimum input", -unbounded, unbounded),
                                     AnswerField::number("Maximum input", -unbounded, unbounded),
                                     AnswerField::number("Absolute tolerance", 1e-9, unbounded),
                                     AnswerField::cell("Formula cell"), AnswerField::cell("Changing cell")}});
  AnswerField columnValues = AnswerField::text("Column input values"), rowValues = AnswerField::text("Row input values");
  columnValues.choices = rowValues.choices = {"1, 2, 3", "-1e6, 0, 1e6", "0.5", "1,2,x"};
  registry.setAnswers("sensitivityReport:", {{AnswerField::button({kSensitivityAddButton, "Preview", "Cancel"}),
                                              AnswerField::cell("Formula cell"), AnswerField::cell("Column input cell"),
                                              std::move(columnValues), AnswerField::cell("Row input cell (optional)", false),
                                              std::move(rowValues)}});
  registerScenarioCommands(registry);
  registerStatisticsReportCommands(registry);
}

}  // namespace tarnell
