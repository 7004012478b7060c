/*
 * Turns the two freeze controls into workbook changes. Each command builds a request for rows and
 * columns to freeze, and one shared helper has it checked and applied, then hands back either the
 * new workbook or the refusal as the effect's change.
 */
#include "commands/StyleControlCommands.h"

#include <functional>
#include <iterator>
#include <string>

#include "commands/WindowCommands.h"

namespace tarnell {
namespace {

// A frozen-pane request for the shown sheet, checked against the rows and columns the grid
// shows (hidden and filtered-out rows are not there to scroll).
CommandEffect runFreeze(const CommandContext& context, FreezeRequest request) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  // A displayed count of zero or less falls back to the sheet's own count, since a bound of 0
  // would make even an unfreeze request fail.
  const std::int64_t rows = context.displayedRows > 0 ? context.displayedRows : sheet->rowCount;
  const std::int64_t columns = context.displayedColumns > 0 ? context.displayedColumns : sheet->columnCount;
  std::variant<Workbook, Refusal> frozen = freezePanes(*context.book, context.sheetID, request, rows, columns);
  CommandEffect effect;
  if (Refusal* refusal = std::get_if<Refusal>(&frozen)) {
    effect.change = std::move(*refusal);
  } else {
    effect.change = std::get<Workbook>(std::move(frozen));
  }
  return effect;
}

// Either axis counts as frozen: a sheet with 0 rows and 2 columns frozen still reports true.
CommandState freezeButtonState(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const bool frozen = sheet && (effectiveFrozenRows(*sheet) > 0 || effectiveFrozenColumns(*sheet) > 0);
  return CommandState{true, frozen, std::nullopt};
}

}  // namespace

void registerStyleControlCommands(CommandRegistry& registry) {
  registry.add(Command{"toggleFreeze:", "Freeze Panes",
                       [](const CommandContext& context) {
                         const Sheet* sheet = context.sheet();
                         return sheet ? runFreeze(context, toggleFirstRowRequest(*sheet)) : CommandEffect::nothing();
                       },
                       freezeButtonState, false});
  // Clears both axes, whereas the toggle carries the columns over: from 1 row and 2 columns, the
  // toggle leaves 0 and 2, this leaves 0 and 0.
  registry.add(Command{"unfreeze:", "Freeze Panes",
                       [](const CommandContext& context) { return runFreeze(context, FreezeRequest{0, 0}); }, nullptr,
                       false});
}

}  // namespace tarnell
