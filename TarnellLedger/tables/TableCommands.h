#pragma once
// The table commands of the window: Table…, Calculated Table Column…, Filter Active Table
// Column… and Reapply Filters.
namespace tarnell {

class CommandRegistry;
void registerTableCommands(CommandRegistry& registry);

}  // namespace tarnell
