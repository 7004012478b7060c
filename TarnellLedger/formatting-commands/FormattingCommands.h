#pragma once
// Registers the formatting commands: the style toolbar's and the menus' style commands, the
// format painter, Clear Formatting, indentation, merges, the Format Cells, Custom Number
// Format, Reusable Cell Styles and Borders dialogs, and the freeze-at-selection commands.
//
// Toolbar controls pass their value as `args["value"]` (text, number text, colour text or a
// boolean); segmented controls and menu items pass their `tag`. Dialogs pass their answers
// keyed by their field labels.
namespace tarnell {

class CommandRegistry;
void registerFormattingCommands(CommandRegistry& registry);

}  // namespace tarnell
