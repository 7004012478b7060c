#include "conditional/ConditionalCommands.h"

#include <optional>
#include <utility>
#include <variant>

#include "commands/CommandRegistry.h"
#include "editing/CellCommit.h"
#include "model/ValueText.h"

namespace tarnell {

std::string choiceInput(std::string_view value) {
  const bool formula = !value.empty() && value.front() == '=';
  std::string input;
  if (formula || valueText(literalInputValue(value)) != value) input.push_back('\'');
  input.append(value);
  return input;
}

namespace {

// chooseCellValue: the chosen item (args "value") goes into the active cell through the
// ordinary cell entry, so protection, generated cells and the rule itself are checked.
CommandEffect chooseCellValueEffect(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const std::optional<std::string> value = context.textArg("value");
  if (!sheet || !value) return CommandEffect::nothing();
  const Address address = context.selection.head;
  std::variant<CellCommitPlan, Refusal> planned =
      planCellCommit(*context.book, context.snapshot, context.sheetID, address, choiceInput(*value));
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) return CommandEffect::refuse(refusal->message);
  CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
  if (plan.unchanged) return CommandEffect::nothing();
  CommandEffect effect;
  effect.change = CellChangeBatch{{address, std::move(plan.cell)}};
  return effect;
}

}  // namespace

void registerConditionalCommands(CommandRegistry& registry) {
  registry.add(Command{"chooseCellValue:", "Edit Cell", chooseCellValueEffect,
                       [](const CommandContext& context) { return CommandState{context.sheet() != nullptr, false, std::nullopt}; },
                       false});
}

}  // namespace tarnell
