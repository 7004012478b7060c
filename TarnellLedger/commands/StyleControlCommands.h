#pragma once
// The style controls of the ribbon and the Format menu that the window answers itself: Bold,
// the number-format and fill pop-ups (the pop-up's index is the command's tag), Freeze First
// Row and Unfreeze Panes.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerStyleControlCommands(CommandRegistry& registry);

}  // namespace tarnell
