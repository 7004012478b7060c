#pragma once
// "removeDuplicateRecords:" (Remove Duplicates) as a registered command.
//
// The dialog's answers arrive as `args`: {"button": "Apply", "Comparison columns": "A,C",
// "First record is a header": true, "Case-sensitive text": false}. Absent answers take the
// dialog's initial values (every column of the range, header on, case ignored). Any button
// but "Apply", or none, changes nothing.
#include "commands/CommandRegistry.h"

namespace tarnell {

inline constexpr const char* kRemoveDuplicatesTitle = "Remove Duplicates";

void registerDuplicateCommands(CommandRegistry& registry);

}  // namespace tarnell
