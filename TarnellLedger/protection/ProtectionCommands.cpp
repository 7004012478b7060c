// Protect / Unprotect the worksheet or the workbook structure.
// The protect dialog's answers: "Password", the two check boxes "Allow cell formatting" and
// "Allow row / column formatting and grouping", and "button".
#include "commands/CommandRegistry.h"
#include "protection/ProtectionChange.h"

namespace tarnell {
namespace {

std::string protectionTitle(bool unprotecting, bool workbook, bool forUndo) {
  std::string title = unprotecting ? "Unprotect " : "Protect ";
  if (workbook) return title + (forUndo ? "Workbook" : "Workbook Structure");
  return title + "Worksheet";
}

CommandEffect runChangeEditingProtection(const CommandContext& context) {
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  const bool workbook = context.tag == 1;
  const Workbook& book = *context.book;
  ProtectionChangeRequest request;
  request.workbook = workbook;
  request.sheetID = context.sheetID;
  request.unprotecting = targetIsProtected(book, workbook, context.sheetID);
  request.password = context.textArg("Password").value_or("");
  if (workbook) {
    if (book.protection) request.currentAttributes = book.protection->attributes;
  } else if (const Sheet* sheet = context.sheet(); sheet && sheet->protection) {
    request.currentAttributes = sheet->protection->attributes;
  }
  if (!request.unprotecting) {
    if (std::optional<std::string> refusal = newPasswordRefusal(request.password)) return CommandEffect::refuse(*refusal);
    if (!workbook) {
      request.allowCellFormatting = context.boolArg("Allow cell formatting").value_or(false);
      request.allowRowColumnFormatting = context.boolArg("Allow row / column formatting and grouping").value_or(false);
    }
  }
  std::variant<Workbook, FileError> prepared = prepareProtectionChange(book, request);
  if (const FileError* error = std::get_if<FileError>(&prepared)) return CommandEffect::refuse(error->message);
  CommandEffect effect;
  effect.change = std::get<Workbook>(std::move(prepared));
  effect.undoName = protectionTitle(request.unprotecting, workbook, true);
  effect.changesProtection = true;
  return effect;
}

CommandState protectionState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

// The dialog's title for the target the command would change now ("Protect Worksheet",
// "Unprotect Workbook Structure").
std::string editingProtectionDialogTitle(const Workbook& book, const std::string& sheetID, bool workbook) {
  return protectionTitle(targetIsProtected(book, workbook, sheetID), workbook, false);
}

void registerProtectionCommands(CommandRegistry& registry) {
  registry.add(Command{"changeEditingProtection:", "Protect Worksheet", runChangeEditingProtection, protectionState});
}

}  // namespace tarnell
