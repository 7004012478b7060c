#pragma once
// The inspection commands: Go To, the watch window's additions and removals, and the three
// formula inspections (which show their panel).
#include "commands/CommandRegistry.h"

namespace tarnell {

inline constexpr const char* kGoToReferenceKey = "Cell, ranges or name";

void registerInspectionCommands(CommandRegistry& registry);

}  // namespace tarnell
