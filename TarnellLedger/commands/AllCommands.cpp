// Every feature's command registration, listed once. A feature adds one line here and keeps
// its commands in its own folder.
#include "commands/CommandRegistry.h"

namespace tarnell {

// Features sit above this folder: their registration functions are named here, not included.
void registerFormattingCommands(CommandRegistry& registry);
void registerConditionalCommands(CommandRegistry& registry);

void registerAllCommands(CommandRegistry& registry) {
  registerFormattingCommands(registry);
  registerConditionalCommands(registry);
}

}  // namespace tarnell
