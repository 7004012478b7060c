#pragma once
// The commands of the window itself and of the application: undo and redo, the workspace
// (bars, ribbon, focus mode, full screen, layout), the window's size, quitting, and the items
// the application answers (new, open, example, guide, about, themes, recent files). The
// window performs all of them; their rules follow the window's state.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerShellCommands(CommandRegistry& registry);

}  // namespace tarnell
