#include "commands/StyleControlCommands.h"

#include <functional>
#include <iterator>
#include <string>

#include "commands/WindowCommands.h"

namespace tarnell {
namespace {

// The selected cells restyled as one batch, or the selection's refusal.
CommandEffect restyleSelection(const CommandContext& context, const std::function<void(CellStyle&)>& change,
                               const std::string& actionName) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  CommandEffect effect;
  effect.change = restyledCells(*sheet, *addresses, change, actionName);
  return effect;
}

CommandEffect runToggleBold(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const bool bold = !sheet->cellAt(context.selection.head.row, context.selection.head.col).style().bold;
  return restyleSelection(context, [bold](CellStyle& style) { style.bold = bold; }, "Bold");
}

CommandEffect runFormatPreset(const CommandContext& context) {
  if (context.tag < 0 || context.tag >= static_cast<int>(std::size(kFormatPresets))) return CommandEffect::nothing();
  const std::string format(kFormatPresets[context.tag]);
  return restyleSelection(context, [format](CellStyle& style) { style.format = format; }, "Number Format");
}

CommandEffect runFillPreset(const CommandContext& context) {
  if (context.tag < 0 || context.tag >= static_cast<int>(std::size(kFillPresets))) return CommandEffect::nothing();
  const std::string fill(kFillPresets[context.tag]);
  return restyleSelection(context, [fill](CellStyle& style) { style.fill = fill; }, "Cell Fill");
}

// A frozen-pane request for the shown sheet, checked against the rows and columns the grid
// shows (hidden and filtered-out rows are not there to scroll).
CommandEffect runFreeze(const CommandContext& context, FreezeRequest request) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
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

CommandState freezeButtonState(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const bool frozen = sheet && (effectiveFrozenRows(*sheet) > 0 || effectiveFrozenColumns(*sheet) > 0);
  return CommandState{true, frozen, std::nullopt};
}

}  // namespace

void registerStyleControlCommands(CommandRegistry& registry) {
  registry.add(Command{"toggleBold:", "Bold", runToggleBold,
                       [](const CommandContext& context) {
                         const Sheet* sheet = context.sheet();
                         const bool bold =
                             sheet && sheet->cellAt(context.selection.head.row, context.selection.head.col).style().bold;
                         return CommandState{true, bold, std::nullopt};
                       },
                       true});
  registry.add(Command{"formatChanged:", "Number Format", runFormatPreset, nullptr, true});
  registry.add(Command{"fillChanged:", "Cell Fill", runFillPreset, nullptr, true});
  registry.add(Command{"toggleFreeze:", "Freeze Panes",
                       [](const CommandContext& context) {
                         const Sheet* sheet = context.sheet();
                         return sheet ? runFreeze(context, toggleFirstRowRequest(*sheet)) : CommandEffect::nothing();
                       },
                       freezeButtonState, false});
  registry.add(Command{"unfreeze:", "Freeze Panes",
                       [](const CommandContext& context) { return runFreeze(context, FreezeRequest{0, 0}); }, nullptr,
                       false});
}

}  // namespace tarnell
