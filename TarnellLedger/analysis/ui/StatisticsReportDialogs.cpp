/*
 * Asks for the ranges and options of a statistics report, checks that the ranges read, then has
 * the report prepared in the background. Both dialogs take the same path: form, range check with
 * an alert on failure, and a shared build step that returns the command's answers or nothing. The
 * selection's text is used as the initial value in the form, the check and the build alike, so the
 * three agree on what an unsent field stands for.
 */
#include "analysis/ui/StatisticsReportDialogs.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "analysis/AnalysisCommands.h"
#include "analysis/StatisticsReport.h"
#include "analysis/WhatIf.h"
#include "commands/ui/AnalysisJob.h"
#include "commands/ui/DataForm.h"
#include "commands/ui/FieldForm.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

// The report built in the background and held for the command; nothing after an alert or a
// dropped run.
std::optional<nlohmann::json> statisticsDialogBuild(QWidget* parent, const std::string& id, const char* title,
                                                    nlohmann::json answers, const CommandContext& context,
                                                    const std::string& selectionText) {
  // Copying the pointer shares the workbook instead of duplicating it and keeps it alive for the
  // job. The sheet id is copied for the same reason: the lambda then owns what it reads and holds
  // no reference to the context.
  const std::shared_ptr<const Workbook> book = context.book;
  const std::string sheetID = context.sheetID;
  // The answers are needed twice, as an argument and inside the lambda, so they are copied into
  // the capture and not moved.
  return prepareWorkbookInBackground(parent, QString::fromUtf8(title), answers, context.editGeneration,
                                     [id, answers, sheetID, selectionText, book] {
                                       return buildStatisticsReportFromAnswers(id, answers, sheetID, selectionText,
                                                                               *book);
                                     });
}

// Tests one range field before the longer build starts and shows the sentence if it does not read.
// The resolved range is dropped; the build works from the answers' text. The label is the key into
// the answers and must match the form's spelling.
bool statisticsDialogRangeReads(const nlohmann::json& answers, const char* label, const std::string& initial,
                                const CommandContext& context) {
  Outcome<StatisticalInput> input =
      resolveAnalysisRange(whatIfDialogField(answers, label, initial), context.sheetID, *context.book);
  if (input) return true;
  presentAlert(input.error().message);
  return false;
}

}  // namespace

std::optional<nlohmann::json> askDescriptiveStatistics(QWidget* parent, const CommandContext& context) {
  const std::string selection = analysisSelectionText(context.selection);
  FieldForm form(QString::fromUtf8(kDescriptiveStatisticsTitle),
                 QStringLiteral("Add a worksheet with summary measures, Student\u2019s t confidence intervals and "
                                "copied numeric observations. Formula errors require correction; nonnumeric cells are "
                                "counted and omitted."),
                 {{"Input range", selection}}, {{"First row contains labels", false}, {"Only visible rows", false}},
                 "Add Report");
  std::optional<nlohmann::json> answers = form.run();
  // The test for a cancelled form has to come first, since the second operand dereferences the
  // answers. A range that does not read has already raised its alert, so the return stays silent.
  if (!answers || !statisticsDialogRangeReads(*answers, "Input range", selection, context)) return std::nullopt;
  return statisticsDialogBuild(parent, "descriptiveStatistics:", kDescriptiveStatisticsTitle, std::move(*answers),
                               context, selection);
}

std::optional<nlohmann::json> askRegressionReport(QWidget* parent, const CommandContext& context) {
  const std::string selection = analysisSelectionText(context.selection);
  FieldForm form(QString::fromUtf8(kLinearRegressionTitle),
                 QStringLiteral("Fit one response column against 1\u201320 predictor columns. Row counts must match. "
                                "Incomplete rows are counted and omitted; formula errors require correction. Add a "
                                "report with coefficients, significance, 95% intervals, copied observations and "
                                "residuals."),
                 {{"Response (Y) range", selection}, {"Predictor (X) range", ""}},
                 {{"First row contains labels", false}, {"Only visible rows", false}, {"Fit an intercept", true}},
                 "Add Report");
  std::optional<nlohmann::json> answers = form.run();
  // The response is checked before the predictors and the chain stops at the first failure, so two
  // bad ranges raise one alert, not two. Each range is tested by itself here; their row counts are
  // not compared.
  if (!answers || !statisticsDialogRangeReads(*answers, "Response (Y) range", selection, context) ||
      !statisticsDialogRangeReads(*answers, "Predictor (X) range", "", context)) {
    return std::nullopt;
  }
  return statisticsDialogBuild(parent, "regressionReport:", kLinearRegressionTitle, std::move(*answers), context,
                               selection);
}

}  // namespace tarnell
