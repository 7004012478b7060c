#pragma once
// Enabled, checked and title rules that commands of several features share, as functions of
// the context. Each is registered as its command's own rule.
#include "commands/CommandRegistry.h"

namespace tarnell {

// Always enabled; checked while `on` holds.
CommandState checkedWhen(bool on);
// Enabled while `enabled` holds, never checked.
CommandState enabledWhen(bool enabled);

// Align Left … Center in Cell (the Alignment submenu, by tag): checked when the active cell's
// alignment is the item's. An absent horizontal alignment is "general"; an absent vertical
// one is "bottom" for a style read from the file and "center" for one made here.
CommandState alignmentCheckState(const CommandContext& context);

}  // namespace tarnell
