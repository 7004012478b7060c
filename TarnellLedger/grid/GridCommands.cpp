/*
 * Adds the grid's entries to the registry passed in, in a fixed order; nothing is kept here
 * between calls.
 */
#include "grid/GridCommands.h"

#include "commands/CommandRules.h"

namespace tarnell {

void registerGridCommands(CommandRegistry& registry) {
  registry.add(Command{"recalculateWorkbook:", std::string(), nullptr, nullptr, false});
  registry.add(Command{"cancelCalculation:", std::string(), nullptr, nullptr, false});
  registry.add(Command{"fitSelectedColumn:", "Fit Column Width", nullptr, nullptr, false});
  registry.add(Command{"fitSelectedRows:", "Fit Row Height", nullptr, nullptr, false});
  registry.add(Command{"selectAll:", std::string(), nullptr, nullptr, false});
  // The lambda captures nothing and reads showFormulas from its context on each call, so there is
  // no copy to update.
  registry.add(Command{"toggleShowFormulas:", std::string(), nullptr,
                       [](const CommandContext& context) { return checkedWhen(context.window.showFormulas); }, false});
}

}  // namespace tarnell
