#pragma once
// The table commands of the window: Table…, Calculated Table Column…, Filter Active Table
// Column… and Reapply Filters.
#include "tables/TableLayout.h"

namespace tarnell {

class CommandRegistry;
struct CommandContext;
void registerTableCommands(CommandRegistry& registry);

// The header texts Table… reads for a new table's column names: each cell's value as the
// window shows it, as general text.
TableHeaderText tableHeaderTexts(const CommandContext& context);

}  // namespace tarnell
