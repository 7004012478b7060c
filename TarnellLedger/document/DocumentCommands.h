#pragma once
// The document's commands as the window reaches them: Save, Save As, Export Excel, Close,
// Refresh from File and Duplicate. The window performs them (they ask where to write or
// whether to save); their rules keep them away from a refresh that is running.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerDocumentCommands(CommandRegistry& registry);

}  // namespace tarnell
