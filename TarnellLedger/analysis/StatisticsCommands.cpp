// "descriptiveStatistics:" and "regressionReport:": each adds a report worksheet built from the
// dialog's ranges and shows it at A1. The dialog builds the report in the background and hands
// the result over (PreparedWorkbooks); without one (the command-line runner) it is built here.
//
// Answers: "Input range" (descriptive), "Response (Y) range" and "Predictor (X) range"
// (regression), the check boxes "First row contains labels", "Only visible rows" and "Fit an
// intercept" (regression, on unless given), "button": "Add Report".
#include <optional>
#include <string>
#include <utility>

#include "analysis/AnalysisCommands.h"
#include "commands/PreparedWorkbooks.h"
#include "analysis/StatisticsReport.h"
#include "analysis/WhatIf.h"
#include "model/Address.h"

namespace tarnell {

namespace {

// Holds only while the context has a sheet and no cell is being edited in the window; both reports
// share this rule.
CommandState statisticsCommandState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

// Takes the outcome by value so that the finished workbook can be moved into the effect instead of
// copied. A failed build becomes a refusal with the same message.
CommandEffect statisticsShowReport(Outcome<Workbook> report) {
  if (!report) return CommandEffect::refuse(report.error().message);
  CommandEffect effect;
  // addReportWorksheet appends the report last, so back() is the new sheet. Its id must be read
  // before the workbook is moved out of the outcome below.
  effect.showSheet = report->sheets.back().id;
  effect.select = Selection{{0, 0}, {0, 0}};
  effect.change = std::move(*report);
  return effect;
}

}  // namespace

// Range problems come back as errors before any report is built. The selection stands in only for
// a field missing from the answers; a field left as an empty string stays empty and is refused.
Outcome<Workbook> buildStatisticsReportFromAnswers(const std::string& id, const nlohmann::json& args,
                                                   const std::string& sheetID, const std::string& selectionText,
                                                   const Workbook& book) {
  // Answers that are not an object, a missing label and a value that is not a boolean all give the
  // initial setting. The first two both end up as args.end(), so nothing is dereferenced.
  const auto flag = [&args](const char* label, bool initial) {
    const auto found = args.is_object() ? args.find(label) : args.end();
    return found != args.end() && found->is_boolean() ? found->get<bool>() : initial;
  };
  const bool labels = flag("First row contains labels", false);
  const bool visible = flag("Only visible rows", false);
  if (id == "descriptiveStatistics:") {
    Outcome<StatisticalInput> input =
        resolveAnalysisRange(whatIfDialogField(args, "Input range", selectionText), sheetID, book);
    if (!input) return input.error();
    return buildDescriptiveStatisticsReport(*input, labels, visible, book);
  }
  Outcome<StatisticalInput> response =
      resolveAnalysisRange(whatIfDialogField(args, "Response (Y) range", selectionText), sheetID, book);
  if (!response) return response.error();
  // The fallback is empty here, not the selection: otherwise a missing predictor field would
  // silently regress the response on itself. Empty text fails to resolve, so the report is
  // refused.
  Outcome<StatisticalInput> predictors =
      resolveAnalysisRange(whatIfDialogField(args, "Predictor (X) range", ""), sheetID, book);
  if (!predictors) return predictors.error();
  return buildRegressionReport(*response, *predictors, labels, visible, flag("Fit an intercept", true), book);
}

// The anchor may lie below or to the right of the head, so the corners are sorted on each axis.
// Anchor (4, 0) and head (1, 2) give first (1, 0) and last (4, 2); a single cell gives one key
// without a colon.
std::string analysisSelectionText(const Selection& selection) {
  const Address first{std::min(selection.anchor.row, selection.head.row), std::min(selection.anchor.col, selection.head.col)};
  const Address last{std::max(selection.anchor.row, selection.head.row), std::max(selection.anchor.col, selection.head.col)};
  return first == last ? cellKey(first) : cellKey(first) + ":" + cellKey(last);
}

void registerStatisticsReportCommands(CommandRegistry& registry) {
  for (const char* id : {"descriptiveStatistics:", "regressionReport:"}) {
    const std::string command = id;
    registry.add(Command{command,
                         command == "descriptiveStatistics:" ? kDescriptiveStatisticsTitle : kLinearRegressionTitle,
                         [command](const CommandContext& context) {
                           const std::optional<std::string> button = context.textArg("button");
                           // An absent button counts as consent, which lets a caller without a
                           // dialog run the command; "Cancel" ends here with no change.
                           if (button && *button != "Add Report") return CommandEffect::nothing();
                           if (std::optional<CommandEffect> handed = preparedWorkbookEffect(context)) {
                             // A refusal is passed on untouched, because it carries no workbook.
                             // std::get throws if a handed effect that was not refused holds some
                             // other kind of change.
                             if (handed->refused()) return *handed;
                             return statisticsShowReport(std::get<Workbook>(std::move(handed->change)));
                           }
                           return statisticsShowReport(buildStatisticsReportFromAnswers(
                               command, context.args, context.sheetID, analysisSelectionText(context.selection),
                               *context.book));
                         },
                         statisticsCommandState});
    registry.setAsksFirst(id);
  }
  AnswerSchema report{{AnswerField::button({"Add Report", "Cancel"}), AnswerField::flag("First row contains labels"),
                       AnswerField::flag("Only visible rows")}};
  // The copy must be taken before "Input range" is added, so that the regression inherits only the
  // button and the two shared flags.
  AnswerSchema regression = report;
  report.fields.push_back(AnswerField::range("Input range"));
  registry.setAnswers("descriptiveStatistics:", std::move(report));
  regression.fields.push_back(AnswerField::range("Response (Y) range"));
  regression.fields.push_back(AnswerField::range("Predictor (X) range"));
  regression.fields.push_back(AnswerField::flag("Fit an intercept"));
  registry.setAnswers("regressionReport:", std::move(regression));
}

}  // namespace tarnell
