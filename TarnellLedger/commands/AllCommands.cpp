// Every feature's command registration, listed once. A feature adds one line here and keeps
// its commands in its own folder.
#include "commands/CommandRegistry.h"

namespace tarnell {

// Declared here rather than included: the features sit above this folder.
void registerClipboardCommands(CommandRegistry& registry);

void registerAllCommands(CommandRegistry& registry) {
  registerClipboardCommands(registry);
}

}  // namespace tarnell
