#pragma once
// The grid's own commands, which the window performs on its grid: Recalculate, Cancel
// Calculation, AutoFit of the selected columns and rows, Select All and Show Formulas.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerGridCommands(CommandRegistry& registry);

}  // namespace tarnell
