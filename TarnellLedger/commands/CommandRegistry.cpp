#include "commands/CommandRegistry.h"

#include <cstdlib>
#include <stdexcept>

#include "commands/WindowCommands.h"

namespace tarnell {

const Sheet* CommandContext::sheet() const {
  if (!book) return nullptr;
  for (const Sheet& candidate : book->sheets) {
    if (candidate.id == sheetID) return &candidate;
  }
  return nullptr;
}

std::optional<std::string> CommandContext::textArg(std::string_view key) const {
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(std::string(key));
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> CommandContext::boolArg(std::string_view key) const {
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(std::string(key));
  if (found == args.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

CommandEffect CommandEffect::refuse(std::string message) {
  CommandEffect effect;
  effect.change = Refusal{std::move(message)};
  return effect;
}

CommandEffect CommandEffect::nothing() { return CommandEffect{}; }

const CommandRegistry& CommandRegistry::shared() {
  static const CommandRegistry registry = [] {
    CommandRegistry made;
    registerAllCommands(made);
    return made;
  }();
  return registry;
}

void CommandRegistry::add(Command command) {
  if (command.id.empty()) throw std::logic_error("A command needs an identifier.");
  const std::string id = command.id;
  if (commands_.contains(id)) throw std::logic_error("The command " + id + " is registered twice.");
  commands_.emplace(id, std::move(command));
}

const Command* CommandRegistry::find(std::string_view id) const {
  const auto found = commands_.find(id);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandRegistry::identifiers() const {
  std::vector<std::string> ids;
  ids.reserve(commands_.size());
  for (const auto& [id, command] : commands_) ids.push_back(id);
  return ids;
}

CommandState CommandRegistry::state(std::string_view id, const CommandContext& context) const {
  const Command* command = find(id);
  if (!command) return CommandState{false, false, std::nullopt};
  return command->rule ? command->rule(context) : CommandState{};
}

CommandEffect CommandRegistry::run(std::string_view id, const CommandContext& context) const {
  const Command* command = find(id);
  if (!command || !command->run) return CommandEffect::refuse("This command is not available here.");
  if (!context.book) return CommandEffect::refuse("There is no workbook to run this command on.");
  if (command->readsSelection) {
    std::int64_t cells = 0;
    const std::vector<Selection>& areas = context.areas.empty() ? std::vector<Selection>{context.selection} : context.areas;
    for (const Selection& area : areas) {
      const std::int64_t rows = std::abs(area.head.row - area.anchor.row) + 1;
      const std::int64_t cols = std::abs(area.head.col - area.anchor.col) + 1;
      cells += rows * cols;
      if (cells > kMaxSelectedCells) return CommandEffect::refuse(kSelectionLimitMessage);
    }
  }
  CommandEffect effect = command->run(context);
  if (effect.undoName.empty()) effect.undoName = command->undoName;
  return effect;
}

}  // namespace tarnell
