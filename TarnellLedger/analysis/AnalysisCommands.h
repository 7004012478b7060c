#pragma once
// The what-if commands: "goalSeek:".
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerAnalysisCommands(CommandRegistry& registry);

}  // namespace tarnell
