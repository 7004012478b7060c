// Named Ranges: define a name for a single-sheet range, change a listed name's range, delete a
// listed name. The dialog's answers: "Name", "Refers to", "Scope" ("Workbook" or a sheet's
// name) and "button": "Add" (a new name), "Apply" (the range of the listed name of that name
// and scope) or "Delete".
#include <string>

#include "commands/CommandRegistry.h"
#include "names/DefinedNameEdit.h"

namespace tarnell {
namespace {

constexpr const char* kNamesSavedStatus = "Named range saved in this workbook. Undo with Ctrl+Z.";

CommandEffect namesProposal(std::variant<Workbook, FileError> validated, std::string undoName, std::string status) {
  if (const FileError* error = std::get_if<FileError>(&validated)) return CommandEffect::refuse(error->message);
  CommandEffect effect;
  effect.change = std::get<Workbook>(std::move(validated));
  effect.undoName = std::move(undoName);
  effect.status = std::move(status);
  return effect;
}

CommandEffect runShowNames(const CommandContext& context) {
  const std::string button = context.textArg("button").value_or("");
  if (button != "Add" && button != "Apply" && button != "Delete") return CommandEffect::nothing();
  const Workbook& book = *context.book;
  const std::string nameText = context.textArg("Name").value_or("");
  const std::optional<std::optional<std::string>> scope =
      definedNameScopeFromTitle(context.textArg("Scope").value_or(kNamesWorkbookScope), book);
  // A scope that names no sheet any more ends the change without a word, as the list was stale.
  if (!scope) return CommandEffect::nothing();
  if (button == "Add")
    return namesProposal(
        validateNameEdit(newDefinedNameDraft(nameText, context.textArg("Refers to").value_or(""), *scope), book),
        "Define Name", kNamesSavedStatus);
  const std::optional<DefinedName> listed = findListedDefinedName(book, nameText, *scope);
  if (!listed) return CommandEffect::refuse(kNamesChangedSentence);
  if (button == "Apply") {
    DefinedName draft = *listed;
    draft.formula = context.textArg("Refers to").value_or("");
    return namesProposal(validateNameEdit(draft, book), "Define Name", kNamesSavedStatus);
  }
  std::optional<Workbook> without = deleteDefinedName(book, listed->id);
  if (!without) return CommandEffect::refuse(kNamesChangedSentence);
  CommandEffect effect;
  effect.change = std::move(*without);
  effect.undoName = "Delete Name";
  return effect;
}

}  // namespace

void registerNamesCommands(CommandRegistry& registry) {
  registry.add(Command{"showNames:", "Define Name", runShowNames, nullptr});
  registry.setAnswers("showNames:", {{AnswerField::button({"Add", "Apply", "Delete", "Cancel"}), AnswerField::definedName("Name"),
                                      AnswerField::sheet("Scope", {kNamesWorkbookScope}), AnswerField::formula("Refers to")}});
}

}  // namespace tarnell
