// The recovery commands: each shows its panel (recovery/ui), so none has a run function.
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerRecoveryCommands(CommandRegistry& registry) {
  for (const char* id : {"recoverWorkbooks:", "showVersionHistory:", "showLocalStorage:"})
    registry.add(Command{id, std::string(), nullptr, nullptr, false});
}

}  // namespace tarnell
