// Every feature's command registration, listed once. A feature adds one line here and keeps
// its commands in its own folder.
#include "commands/CommandRegistry.h"

namespace tarnell {

// Each feature's registration, defined in its own folder (which builds on this one).
void registerStructureCommands(CommandRegistry& registry);

void registerAllCommands(CommandRegistry& registry) {
  registerStructureCommands(registry);
}

}  // namespace tarnell
