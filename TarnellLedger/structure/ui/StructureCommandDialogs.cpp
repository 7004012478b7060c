// The questions of the row, column and sheet commands, asked before they run: a cancel (or a
// closed question) changes nothing.
#include <memory>
#include <optional>
#include <string>

#include "commands/ui/CommandDialogs.h"
#include "structure/StructureCommands.h"
#include "structure/ui/StructureQuestion.h"

namespace tarnell {

namespace {

// Runs the question; its answer unless it was cancelled.
std::optional<nlohmann::json> askStructureQuestion(StructureQuestion* made) {
  const std::unique_ptr<StructureQuestion> question(made);
  question->exec();
  nlohmann::json answer = question->answer();
  const std::string button = answer.value("button", std::string());
  if (button.empty() || button == "Cancel") return std::nullopt;
  return answer;
}

std::string structureDialogSheetName(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return sheet ? sheet->name : std::string();
}

}  // namespace

void registerStructureCommandDialogs(CommandDialogs& dialogs) {
  for (const bool rows : {true, false}) {
    dialogs.add(rows ? "deleteRows:" : "deleteColumns:", [rows](QWidget* parent, const CommandContext& context) {
      const std::int64_t count = selectedBand(context.selection, rows).second;
      return askStructureQuestion(StructureQuestion::rowColumnDelete(parent, rows, count));
    });
  }
  dialogs.add("renameSheet:", [](QWidget* parent, const CommandContext& context) {
    StructureQuestion* question = StructureQuestion::sheetRename(parent, structureDialogSheetName(context));
    question->nameField()->selectAll();
    question->nameField()->setFocus();
    return askStructureQuestion(question);
  });
  dialogs.add("deleteSheet:", [](QWidget* parent, const CommandContext& context) {
    return askStructureQuestion(StructureQuestion::sheetDelete(parent, structureDialogSheetName(context)));
  });
}

}  // namespace tarnell
