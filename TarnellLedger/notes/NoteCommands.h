#pragma once
// The note and hyperlink commands of the window: "editNote:", "removeNote:",
// "editHyperlink:", "removeHyperlink:" and "openHyperlink:", on the active cell.
//
// Their answers (`args`): Edit Note takes "Author" and "Text"; Edit Hyperlink takes "Address",
// "Location / bookmark" and "Tooltip" (an empty text leaves the field absent); Open Hyperlink
// takes "path", the local file or folder the person confirmed.
#include <string>

#include "commands/CommandRegistry.h"

namespace tarnell {

// The author of a new note: the account's full name, else its login name.
std::string accountAuthorName();

// The note dialog shows a note it may not change: a protected sheet, notes the model does not
// hold, or a read-only sheet.
bool noteIsReadOnly(const Sheet& sheet);

void registerNoteCommands(CommandRegistry& registry);

}  // namespace tarnell
