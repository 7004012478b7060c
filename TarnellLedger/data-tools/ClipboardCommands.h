#pragma once
// Copy, Cut, Paste and Paste Special of cells as registry commands on the general pasteboard.
#include "commands/CommandRegistry.h"

namespace tarnell {

// Shown when a cut's checks pass but its cells cannot be moved here.
inline constexpr const char* kNotEnoughVisibleCells =
    "There are not enough visible destination cells. No hidden records were changed.";
// The record job, and undo step, of a completed cut.
inline constexpr const char* kMoveCutCellsTitle = "Move Cut Cells";
// The check box and field of the Paste Special dialog, as its answers arrive in `args`.
inline constexpr const char* kPasteSpecialModeField = "Paste";
inline constexpr const char* kPasteSpecialTransposeField = "Transpose rows and columns";

void registerClipboardCommands(CommandRegistry& registry);

}  // namespace tarnell
