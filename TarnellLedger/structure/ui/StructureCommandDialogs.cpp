// The questions of the row, column and sheet commands, asked before they run: a cancel (or a
// closed question) changes nothing.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "commands/ui/CommandDialogs.h"
#include "structure/StructureCommands.h"
#include "structure/ui/MoveSelectionForm.h"
#include "structure/ui/ShiftCellsForm.h"
#include "structure/ui/StructureQuestion.h"

namespace tarnell {

namespace {

// Runs the question; its answer unless it was cancelled.
std::optional<nlohmann::json> askStructureQuestion(StructureQuestion* made) {
  // The question arrives as a bare new object, and this pointer deletes it on every return. Having
  // a Qt parent as well does no harm, since a deleted child takes itself off its parent's list.
  const std::unique_ptr<StructureQuestion> question(made);
  question->exec();
  nlohmann::json answer = question->answer();
  const std::string button = answer.value("button", std::string());
  // A missing button key reads as an empty string and counts as a cancel. The accept title differs
  // from question to question, so the test names what declines instead of what accepts.
  if (button.empty() || button == "Cancel") return std::nullopt;
  return answer;
}

// The selection's rectangle, corners in order.
MergeRange structureDialogRange(const CommandContext& context) {
  const Selection& s = context.selection;
  // The head can lie above or left of the anchor, so each axis takes its own minimum and maximum:
  // anchor row 7, column 2 with head row 3, column 5 gives rows 3 to 7 and columns 2 to 5.
  return MergeRange{Address{std::min(s.anchor.row, s.head.row), std::min(s.anchor.col, s.head.col)},
                    Address{std::max(s.anchor.row, s.head.row), std::max(s.anchor.col, s.head.col)}};
}

std::optional<nlohmann::json> structureFormAnswer(const nlohmann::json& answer) {
  // Both forms share the accept title "Apply", so any other title, or none, gives nullopt.
  if (answer.value("button", std::string()) != "Apply") return std::nullopt;
  return answer;
}

std::string structureDialogSheetName(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return sheet ? sheet->name : std::string();
}

}  // namespace

// Pairs command names with functions that return the command's arguments, or nullopt for a cancel.
// The loop flags are captured by value because the functions run long after the loops have ended.
void registerStructureCommandDialogs(CommandDialogs& dialogs) {
  for (const bool rows : {true, false}) {
    dialogs.add(rows ? "deleteRows:" : "deleteColumns:",
                [rows](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
      // A delete the command refuses (too many rows, filters shown) is not asked about: run
      // without an answer, the command shows its sentence.
      if (rowColumnCommandRefusal(context, rows)) return nlohmann::json::object();
      const std::int64_t count = selectedBand(context.selection, rows).second;
      return askStructureQuestion(StructureQuestion::rowColumnDelete(parent, rows, count));
    });
  }
  dialogs.add("renameSheet:", [](QWidget* parent, const CommandContext& context) {
    StructureQuestion* question = StructureQuestion::sheetRename(parent, structureDialogSheetName(context));
    // The field exists only on a question made by sheetRename, so nameField() can be used here
    // without a null check. Selecting its text before the question runs lets typing replace the
    // old name at once.
    question->nameField()->selectAll();
    question->nameField()->setFocus();
    return askStructureQuestion(question);
  });
  for (const bool deleting : {false, true}) {
    dialogs.add(deleting ? "deleteSelectedCells:" : "insertSelectedCells:",
                [deleting](QWidget* parent, const CommandContext& context) {
                  ShiftCellsForm form(parent, deleting, structureDialogRange(context));
                  form.exec();
                  return structureFormAnswer(form.answer());
                });
  }
  dialogs.add("moveSelectedCells:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    // The form fills its sheet menu from the book, so without one nothing is asked and the result
    // is the same as a cancel.
    if (!context.book) return std::nullopt;
    MoveSelectionForm form(parent, *context.book, context.sheetID, structureDialogRange(context));
    form.exec();
    return structureFormAnswer(form.answer());
  });
  dialogs.add("deleteSheet:", [](QWidget* parent, const CommandContext& context) {
    return askStructureQuestion(StructureQuestion::sheetDelete(parent, structureDialogSheetName(context)));
  });
}

}  // namespace tarnell
