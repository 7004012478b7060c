// Every feature's command registration, listed once. A feature adds one line here and keeps
// its commands in its own folder.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerAllCommands(CommandRegistry& registry) {
  (void)registry;
}

}  // namespace tarnell
