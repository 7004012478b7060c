#pragma once
// The pivot commands of the window: Create Pivot Table, Pivot Table Fields (edit), Refresh
// Selected Pivot and Convert Pivot to Values.
#include <string>

#include "commands/CommandRegistry.h"

namespace tarnell {

void registerPivotCommands(CommandRegistry& registry);

// The create dialog's first Source: the selection, or the record range (or table) around a
// single cell, after the sheet's quoted name: 'Bob''s Data'!A1:D20.
std::string defaultPivotSource(const CommandContext& context);

}  // namespace tarnell
