#pragma once
// Protect / Unprotect: what the dialog's answers ask for, read once for the command and for the
// window's dialog, which runs the password check in the background.
#include "base/FileError.h"
#include "commands/CommandRegistry.h"
#include "protection/ProtectionChange.h"

namespace tarnell {

// The request of the answers for the target the command would change now, or the refusal of
// a new password that is too long.
Outcome<ProtectionChangeRequest> protectionChangeRequest(const CommandContext& context);

std::string editingProtectionDialogTitle(const Workbook& book, const std::string& sheetID, bool workbook);
void registerProtectionCommands(CommandRegistry& registry);

}  // namespace tarnell
