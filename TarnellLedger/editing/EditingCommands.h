#pragma once
// Commands that change what cells hold: Clear Contents (Delete on the grid) and AutoSum.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerEditingCommands(CommandRegistry& registry);

}  // namespace tarnell
