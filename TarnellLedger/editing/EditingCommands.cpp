#include "editing/EditingCommands.h"

#include <string>
#include <utility>
#include <variant>

#include "commands/CommandRules.h"
#include "commands/WindowCommands.h"
#include "editing/CellCommit.h"

namespace tarnell {
namespace {

// Every selected cell that holds something loses its input (its style stays).
CommandEffect runClearContents(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  Outcome<std::vector<Address>> addresses = context.selectedCells();
  if (!addresses) return CommandEffect::refuse(addresses.error().message);
  CellChangeBatch cleared;
  for (const Address& address : *addresses) {
    Cell cell = sheet->cellAt(address.row, address.col);
    if (cell.input.empty() && !cell.richRuns()) continue;
    cell.retype(std::string());
    cleared.emplace_back(address, std::move(cell));
  }
  if (cleared.empty()) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = std::move(cleared);
  return effect;
}

// A SUM of the numbers shown directly above the active cell, else directly to its left,
// typed into the active cell as an entry is.
CommandEffect runAutoSum(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::nothing();
  const Address active = context.selection.active();
  const auto isNumber = [&context](std::int64_t row, std::int64_t col) {
    return std::holds_alternative<Value::Number>(context.shownValue(row, col).kind);
  };
  std::variant<std::string, Refusal> formula = autoSumFormula(*sheet, active, isNumber);
  if (Refusal* refusal = std::get_if<Refusal>(&formula)) return CommandEffect::refuse(refusal->message);
  std::variant<CellCommitPlan, Refusal> planned =
      planCellCommit(*context.book, context.snapshot, sheet->id, active, std::get<std::string>(formula));
  if (Refusal* refusal = std::get_if<Refusal>(&planned)) return CommandEffect::refuse(refusal->message);
  CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
  if (plan.unchanged) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = CellChangeBatch{{active, std::move(plan.cell)}};
  return effect;
}

}  // namespace

void registerEditingCommands(CommandRegistry& registry) {
  registry.add(Command{"clearCells:", "Clear Contents", runClearContents, nullptr, true});
  registry.add(Command{"autoSum:", "Edit Cell", runAutoSum, nullptr, false});
  // While a formula is typed (in the cell or in the formula bar): the window works in its editor.
  const CommandRule typingFormula = [](const CommandContext& context) {
    return enabledWhen(context.window.editingFormula);
  };
  registry.add(Command{"switchAbsoluteReference:", std::string(), nullptr, typingFormula, false});
  registry.add(Command{"complete:", std::string(), nullptr, typingFormula, false});
}

}  // namespace tarnell
