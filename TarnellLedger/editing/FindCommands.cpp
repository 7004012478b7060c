// Find and Replace by identifier: the panel's fields arrive as `args` under their labels
// ("Find", "Replace with", "Search scope", "Look in", "Match case", "Whole cell") and the pressed
// button under "button" ("Next", "Previous", "Replace", "Replace All"). Without a button the
// command changes nothing: the window opens the panel.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/OperationCancellation.h"
#include "commands/CommandRegistry.h"
#include "commands/PreparedWorkbooks.h"
#include "editing/FindReplace.h"

namespace tarnell {

namespace {

FindQuery findCommandQuery(const CommandContext& context) {
  FindQuery query;
  query.text = context.textArg("Find").value_or(std::string());
  query.formulas = context.textArg("Look in") == std::string("Formulas and values");
  query.matchCase = context.boolArg("Match case").value_or(false);
  query.wholeCell = context.boolArg("Whole cell").value_or(false);
  if (context.textArg("Search scope") != std::string("Workbook")) query.sheetID = context.sheetID;
  return query;
}

std::size_t findCommandSheetIndex(const Workbook& book, const std::string& sheetID) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(),
                                  [&sheetID](const Sheet& sheet) { return sheet.id == sheetID; });
  return static_cast<std::size_t>(found - book.sheets.begin());
}

CommandEffect findCommandStatus(std::string status) {
  CommandEffect effect;
  effect.status = std::move(status);
  return effect;
}

// Steps from the active cell to the next match (or the previous one), wrapping around the
// matches; the window shows its sheet and selects it.
CommandEffect findCommandStep(const CommandContext& context, const std::vector<FindMatch>& matches, int direction) {
  if (matches.empty()) return findCommandStatus(find_messages::kNoMatches);
  const Workbook& book = *context.book;
  const auto position = [&book](const std::string& sheetID, Address address) {
    return std::make_tuple(findCommandSheetIndex(book, sheetID), address.row, address.col);
  };
  const auto active = position(context.sheetID, context.selection.active());
  std::size_t index = 0;
  if (direction > 0) {
    const auto after = std::find_if(matches.begin(), matches.end(), [&](const FindMatch& match) {
      return position(match.sheetID, match.address) > active;
    });
    index = after == matches.end() ? 0 : static_cast<std::size_t>(after - matches.begin());
  } else {
    const auto before = std::find_if(matches.rbegin(), matches.rend(), [&](const FindMatch& match) {
      return position(match.sheetID, match.address) < active;
    });
    index = before == matches.rend() ? matches.size() - 1
                                     : static_cast<std::size_t>(matches.rend() - before) - 1;
  }
  const FindMatch& match = matches[index];
  const Sheet& sheet = book.sheets[findCommandSheetIndex(book, match.sheetID)];
  CommandEffect effect;
  effect.select = Selection{match.address, match.address};
  if (match.sheetID != context.sheetID) effect.showSheet = match.sheetID;
  effect.status = findMatchStatus(index, matches.size(), sheet.name, match.address);
  return effect;
}

// Replace All made in the background by the panel: its count, and its workbook (when it
// changed a cell), committed only while the workbook is as it was when the work began.
// Nothing when the answers hand no result over.
std::optional<CommandEffect> findCommandHandedReplacement(const CommandContext& context) {
  const auto count = context.args.find(kReplacedCellsKey);
  if (count == context.args.end() || !count->is_number_integer()) return std::nullopt;
  CommandEffect effect;
  if (count->get<std::int64_t>() > 0) {
    std::optional<CommandEffect> handed = preparedWorkbookEffect(context);
    if (!handed) return CommandEffect::refuse(kWorkbookChangedDuringJobMessage);
    if (handed->refused()) return handed;
    effect = std::move(*handed);
  }
  effect.undoName = "Replace All";
  effect.status = replacedStatus(count->get<std::int64_t>());
  return effect;
}

CommandEffect runFindCommand(const CommandContext& context) {
  const std::optional<std::string> button = context.textArg("button");
  if (!button) return CommandEffect::nothing();
  const FindQuery query = findCommandQuery(context);
  if (query.text.empty()) return findCommandStatus(find_messages::kEnterText);
  try {
    if (*button == "Next" || *button == "Previous") {
      return findCommandStep(context, findMatches(*context.book, query, context.snapshot), *button == "Next" ? 1 : -1);
    }
    if (*button != "Replace" && *button != "Replace All") return CommandEffect::nothing();
    if (*button == "Replace All")
      if (std::optional<CommandEffect> handed = findCommandHandedReplacement(context)) return std::move(*handed);
    const std::string replacement = context.textArg("Replace with").value_or(std::string());
    std::optional<CellKey> target;
    if (*button == "Replace") {
      // The shown match is the active cell; elsewhere the first press finds, the next replaces.
      const std::vector<FindMatch> matches = findMatches(*context.book, query, context.snapshot);
      const bool shown = std::any_of(matches.begin(), matches.end(), [&context](const FindMatch& match) {
        return match.sheetID == context.sheetID && match.address == context.selection.active();
      });
      if (!shown) return findCommandStep(context, matches, 1);
      target = CellKey{context.sheetID, context.selection.active()};
    }
    Outcome<ReplaceResult> replaced = replaceMatches(*context.book, query, replacement, target, context.snapshot);
    if (!replaced) return CommandEffect::refuse(replaced.error().message);
    CommandEffect effect;
    if (replaced->count > 0) {
      effect.change = std::move(replaced->book);
      // The calculation starts from the replaced cells; the change stays one of the workbook.
      effect.calculationCells = std::move(replaced->changed);
    }
    effect.undoName = target ? "Replace" : "Replace All";
    effect.status = replacedStatus(replaced->count);
    return effect;
  } catch (const UserCancelledError&) {
    return findCommandStatus(find_messages::kCancelled);
  }
}

}  // namespace

void registerFindCommands(CommandRegistry& registry) {
  registry.add(Command{"showFind:", "Replace All", runFindCommand, nullptr, false});
  registry.setAnswers("showFind:", {{AnswerField::button({"Replace All", "Replace", "Next", "Previous", "Cancel"}),
                                     AnswerField::text("Find"), AnswerField::text("Replace with"),
                                     AnswerField::choice("Look in", {"Values", "Formulas and values"}),
                                     AnswerField::choice("Search scope", {"Current sheet", "Workbook"}),
                                     AnswerField::flag("Match case"), AnswerField::flag("Whole cell")}});
}

}  // namespace tarnell
