#pragma once
// Copy, Cut, Paste and Paste Special of cells as registry commands on the general pasteboard.
#include <cstddef>

#include "commands/CommandRegistry.h"
#include "data-tools/ClipboardCopyJob.h"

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

// What a copy or cut of the context's selection captures when it starts: a copy of the
// workbook, the sheet, the style namespace, the copy areas (hidden and filtered cells left out
// under the visible-cells rule), the first range with its corners ordered, the count of
// selected cells the status line reports and the calculation the immediate path reads.
// `calculating`: the document's calculation is not idle, so the copy recalculates its own.
ClipboardCopyRequest clipboardCopyRequest(const CommandContext& context, bool cut, std::size_t selectedCells,
                                          bool calculating);

}  // namespace tarnell
