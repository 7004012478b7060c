// Protect / Unprotect the worksheet or the workbook structure.
// The protect dialog's answers: "Password", the two check boxes "Allow cell formatting" and
// "Allow row / column formatting and grouping", and "button". The window's dialog checks the
// password in the background (a long spin count can be cancelled) and hands the changed
// workbook over (PreparedWorkbooks); without one the check runs here.
#include "protection/ProtectionCommands.h"

#include "commands/PreparedWorkbooks.h"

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
  const bool unprotecting = targetIsProtected(*context.book, workbook, context.sheetID);
  std::optional<CommandEffect> handed = preparedWorkbookEffect(context);
  if (!handed) {
    Outcome<ProtectionChangeRequest> request = protectionChangeRequest(context);
    if (!request) return CommandEffect::refuse(request.error().message);
    std::variant<Workbook, FileError> prepared = prepareProtectionChange(*context.book, *request);
    if (const FileError* error = std::get_if<FileError>(&prepared)) return CommandEffect::refuse(error->message);
    handed = CommandEffect{};
    handed->change = std::get<Workbook>(std::move(prepared));
  }
  if (handed->refused()) return std::move(*handed);
  handed->undoName = protectionTitle(unprotecting, workbook, true);
  handed->changesProtection = true;
  return std::move(*handed);
}

CommandState protectionState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

Outcome<ProtectionChangeRequest> protectionChangeRequest(const CommandContext& context) {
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
    if (std::optional<std::string> refusal = newPasswordRefusal(request.password)) return FileError(*refusal);
    if (!workbook) {
      request.allowCellFormatting = context.boolArg("Allow cell formatting").value_or(false);
      request.allowRowColumnFormatting = context.boolArg("Allow row / column formatting and grouping").value_or(false);
    }
  }
  return request;
}

// The dialog's title for the target the command would change now ("Protect Worksheet",
// "Unprotect Workbook Structure").
std::string editingProtectionDialogTitle(const Workbook& book, const std::string& sheetID, bool workbook) {
  return protectionTitle(targetIsProtected(book, workbook, sheetID), workbook, false);
}

void registerProtectionCommands(CommandRegistry& registry) {
  registry.add(Command{"changeEditingProtection:", "Protect Worksheet", runChangeEditingProtection, protectionState});
  // Tag 1 protects the workbook's structure, else the shown sheet.
  registry.setAnswers("changeEditingProtection:",
                      {{AnswerField::button({"Apply", "Cancel"}), AnswerField::tag(0, 1), AnswerField::text("Password"),
                        AnswerField::flag("Allow cell formatting"),
                        AnswerField::flag("Allow row / column formatting and grouping")}});
}

}  // namespace tarnell
