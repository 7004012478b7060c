#pragma once
// The pivot commands of the window: Create Pivot Table, Pivot Table Fields (edit), Refresh
// Selected Pivot and Convert Pivot to Values.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerPivotCommands(CommandRegistry& registry);

}  // namespace tarnell
