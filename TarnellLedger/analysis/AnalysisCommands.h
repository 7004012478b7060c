#pragma once
// The what-if commands: "goalSeek:" and "sensitivityReport:".
#include "commands/CommandRegistry.h"

namespace tarnell {

void registerAnalysisCommands(CommandRegistry& registry);

}  // namespace tarnell
