#include "structure/StructureCommands.h"

#include <algorithm>

#include "model/UnicodeText.h"
#include "model/SheetHelpers.h"
#include "structure/StructureEdits.h"

namespace tarnell {

namespace {

namespace msg = structure_messages;

std::string trimmedSheetName(std::string_view text) {
  const std::u32string points = unicode::codePoints(text);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && unicode::isWhitespace(points[begin])) ++begin;
  while (end > begin && unicode::isWhitespace(points[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) unicode::appendUtf8(out, points[i]);
  return out;
}

CommandEffect workbookEffect(Outcome<Workbook> outcome) {
  if (!outcome) return CommandEffect::refuse(outcome.error().message);
  CommandEffect effect;
  effect.change = std::move(*outcome);
  return effect;
}

CommandRun rowColumnCommand(bool rows, bool deleting) {
  return [rows, deleting](const CommandContext& context) {
    const Sheet* sheet = context.sheet();
    if (!sheet) return CommandEffect::refuse(msg::kRowColumnBounds);
    if (context.window.rowSearch || hasActiveFilter(*sheet)) return CommandEffect::refuse(msg::kClearFilters);
    const auto [at, count] = selectedBand(context.selection, rows);
    if (count > 1'000) return CommandEffect::refuse(msg::kSelectionRows);
    if (deleting && context.textArg("button") != std::string(rows ? "Delete Rows" : "Delete Columns"))
      return CommandEffect::nothing();
    return workbookEffect(applyRowColumnEdit(*context.book, context.sheetID, rows, at, count, deleting,
                                             context.snapshot));
  };
}

CommandState editableState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

}  // namespace

std::string rowColumnDeleteQuestion(bool rows, std::int64_t count) {
  return "Delete " + std::to_string(count) + (rows ? " rows?" : " columns?");
}

std::string rowColumnDeleteInformation(bool rows) {
  return std::string("The entire selected ") + (rows ? "rows" : "columns") +
         " will be removed, including cells outside your selection. You can undo this with Ctrl+Z.";
}

std::string sheetDeleteQuestion(const std::string& sheetName) { return "Delete " + sheetName + "?"; }

std::pair<std::int64_t, std::int64_t> selectedBand(const Selection& selection, bool rows) {
  const std::int64_t a = rows ? selection.anchor.row : selection.anchor.col;
  const std::int64_t b = rows ? selection.head.row : selection.head.col;
  return {std::min(a, b), std::max(a, b) - std::min(a, b) + 1};
}

void registerStructureCommands(CommandRegistry& registry) {
  registry.add(Command{"insertRows:", "Insert Rows", rowColumnCommand(true, false), editableState});
  registry.add(Command{"deleteRows:", "Delete Rows", rowColumnCommand(true, true), editableState});
  registry.add(Command{"insertColumns:", "Insert Columns", rowColumnCommand(false, false), editableState});
  registry.add(Command{"deleteColumns:", "Delete Columns", rowColumnCommand(false, true), editableState});

  registry.add(Command{"addSheet:", "Add Sheet",
                       [](const CommandContext& context) {
                         Outcome<Workbook> added = appendReportSheet(*context.book);
                         if (!added) return CommandEffect::refuse(added.error().message);
                         CommandEffect effect;
                         effect.showSheet = added->sheets.back().id;
                         effect.select = Selection{};
                         effect.change = std::move(*added);
                         return effect;
                       },
                       nullptr});
  registry.add(Command{"renameSheet:", "Rename Sheet",
                       [](const CommandContext& context) {
                         if (context.textArg("button") != std::string("Rename")) return CommandEffect::nothing();
                         const std::string name = trimmedSheetName(context.textArg("Name").value_or(""));
                         return workbookEffect(renameSheetInWorkbook(*context.book, context.sheetID, name));
                       },
                       editableState});
  registry.add(Command{"duplicateSheet:", "Duplicate Sheet",
                       [](const CommandContext& context) {
                         Outcome<Workbook> copied = duplicateSheetInWorkbook(*context.book, context.sheetID);
                         if (!copied) return CommandEffect::refuse(copied.error().message);
                         CommandEffect effect;
                         // The copy follows its source: it becomes the shown sheet, at A1.
                         for (std::size_t i = 0; i + 1 < copied->sheets.size(); ++i)
                           if (copied->sheets[i].id == context.sheetID) effect.showSheet = copied->sheets[i + 1].id;
                         effect.select = Selection{};
                         effect.change = std::move(*copied);
                         return effect;
                       },
                       editableState});
  registry.add(Command{"deleteSheet:", "Delete Sheet",
                       [](const CommandContext& context) {
                         if (context.textArg("button") != std::string("Delete Sheet")) return CommandEffect::nothing();
                         return workbookEffect(removeSheetFromWorkbook(*context.book, context.sheetID));
                       },
                       [](const CommandContext& context) {
                         const bool several = context.book && context.book->sheets.size() >= 2;
                         return CommandState{several && !context.window.editingCell, false, std::nullopt};
                       }});
}

}  // namespace tarnell
