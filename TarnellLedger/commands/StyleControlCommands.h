#pragma once
// The freeze controls of the ribbon and the View menu: Freeze First Row and Unfreeze Panes. (Bold
// and the number-format and fill pop-ups are formatting commands.)
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerStyleControlCommands(CommandRegistry& registry);

}  // namespace tarnell
