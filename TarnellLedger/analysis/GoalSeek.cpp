/*
 * Turns the dialog's answers into a goal seek command, words the search's result, and writes a
 * found input into a copy of the workbook. The search itself runs between these steps: the command
 * that was read goes into it, and its result comes back here for display or applying. Applying
 * takes the same command again, because it names the changing cell and holds the tolerance the
 * result is tested against. Failures come back as a sentence, and the caller's workbook is left as
 * it was.
 */
#include "analysis/GoalSeek.h"

#include <cmath>
#include <optional>
#include <utility>

#include "commands/CellChanges.h"
#include "common/number_text.h"
#include "document/WorkbookCommit.h"
#include "model/Cell.h"
#include "model/ValueText.h"

namespace tarnell {

namespace {

// A number the search did not supply is shown as a dash.
std::string goalSeekNumberText(const std::optional<double>& number) {
  return number ? number_text::shortest(*number) : std::string("\u2014");
}

}  // namespace

Outcome<WhatIfCommand> readGoalSeekCommand(const nlohmann::json& args, const std::string& formulaCellDefault,
                                           const std::string& sheetID, const Workbook& workbook) {
  double numbers[4] = {0, 0, 0, 0};
  const char* labels[4] = {"Target value", "Minimum input", "Maximum input", "Absolute tolerance"};
  const char* initial[4] = {"0", "-1e12", "1e12", "0.000001"};
  for (int index = 0; index < 4; ++index) {
    std::optional<double> read = doubleFromString(whatIfDialogField(args, labels[index], initial[index]));
    if (!read || !std::isfinite(*read)) return FileError(kGoalSeekNumbersSentence);
    numbers[index] = *read;
  }
  // The bounds must differ as well as be in order, so 5 and 5 is refused. A tolerance of 0 is
  // refused too.
  if (!(numbers[1] < numbers[2]) || !(numbers[3] > 0)) return FileError(kGoalSeekNumbersSentence);

  Outcome<WhatIfCoordinate> target =
      parseWhatIfCell(whatIfDialogField(args, "Formula cell", formulaCellDefault), sheetID, workbook);
  if (!target) return target.error();
  Outcome<WhatIfCoordinate> changing = parseWhatIfCell(whatIfDialogField(args, "Changing cell", ""), sheetID, workbook);
  if (!changing) return changing.error();

  WhatIfCommand command;
  command.kind = "goal_seek";
  command.target = *target;
  command.changing = *changing;
  command.goal = numbers[0];
  command.lower = numbers[1];
  command.upper = numbers[2];
  command.tolerance = numbers[3];
  return command;
}

std::string goalSeekResultTitle(const WhatIfResult& result) {
  return result.converged.value_or(false) ? "Goal reached" : "Goal not reached";
}

std::string goalSeekResultText(const WhatIfResult& result) {
  return "Input: " + goalSeekNumberText(result.input) + "\nResult: " + goalSeekNumberText(result.result) +
         "\nDifference from target: " + goalSeekNumberText(result.residual) +
         "\nEvaluations: " + std::to_string(result.evaluations.value_or(0)) + "\n\n" + result.message.value_or("");
}

Outcome<Workbook> applyGoalSeekResult(const WhatIfResult& result, const WhatIfCommand& command,
                                      const Workbook& workbook) {
  Outcome<bool> checked = checkWhatIfCells(command, workbook);
  if (!checked) return checked.error();
  // The converged flag alone is not enough: the residual is measured again against the command's
  // tolerance, so with 0.01 a residual of -0.02 is refused. A command without a tolerance accepts
  // an exact 0 only.
  const bool qualifies = command.kind == "goal_seek" && result.converged.value_or(false) && result.input &&
                         std::isfinite(*result.input) && result.residual &&
                         std::fabs(*result.residual) <= command.tolerance.value_or(0.0);
  if (!qualifies) return FileError(kGoalSeekNotConvergedSentence);

  Outcome<ResolvedWhatIfCell> changing = resolveWhatIfCoordinate(command.changing, workbook);
  if (!changing) return changing.error();
  Workbook proposed = workbook;
  Sheet* sheet = nullptr;
  // The pointer leads into the proposed copy, so the writes below do not reach the caller's
  // workbook.
  for (Sheet& candidate : proposed.sheets) {
    if (candidate.id == changing->sheetID) sheet = &candidate;
  }
  if (sheet == nullptr) return FileError(kWhatIfBoundsSentence);

  // Shortest round-trip digits, a whole number keeping its ".0".
  const std::string text = number_text::package_text(*result.input);
  // The number passes the same entry check as text for that cell, before anything is written.
  if (std::optional<std::string> refusal =
          validateCellEntry(*sheet, text, changing->row, changing->col, workbook, nullptr)) {
    return FileError(*refusal);
  }
  // Starting from the existing cell keeps what is not reset here. The error code, cached value,
  // cached type and rich text runs described the former content and would contradict the new input
  // if they stayed.
  Cell cell = sheet->cellAt(changing->row, changing->col);
  cell.input = text;
  cell.setErrorCode(std::nullopt);
  cell.cachedValue = std::nullopt;
  cell.setCachedType(std::nullopt);
  cell.setRichRuns(std::nullopt);
  sheet->setCell(changing->row, changing->col, std::move(cell));
  // Protection is judged by comparing the workbook before and after, so this has to follow the
  // write.
  if (std::optional<std::string> refusal = checkProtection(workbook, proposed, false)) return FileError(*refusal);
  return proposed;
}

}  // namespace tarnell
