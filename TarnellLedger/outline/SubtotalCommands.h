#pragma once
// What the Subtotals form's answers ask for, read once for the command and for the window's
// dialog, which does the work in the background.
#include "base/FileError.h"
#include "commands/CommandRegistry.h"
#include "outline/Subtotals.h"

namespace tarnell {

// The options of the answers for the selected rectangle, or the refusal sentence.
Outcome<SubtotalOptions> subtotalOptionsFromAnswers(const CommandContext& context, const MergeRange& range);

void registerSubtotalCommands(CommandRegistry& registry);

}  // namespace tarnell
