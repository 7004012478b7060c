/*
 * Turns the window's selection and dialog answers into edits of the sheet structure: rows and
 * columns, shifted or moved cells, and whole sheets. Registration binds the command names to
 * functions that read the context and return an effect, which is a refusal with its message,
 * nothing when the dialog was not confirmed, or the work to run. For edits other than adding a
 * sheet, that work is a job whose closure holds copies of what it needs (sheet id, band or
 * rectangle, name), because it runs later on the workbook handed to it. The public helpers supply
 * the dialog texts and the selection checks, so that the wording shown and the edit run come from
 * the same rules.
 */
#include "structure/StructureCommands.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "model/UnicodeText.h"
#include "model/SheetHelpers.h"
#include "model/Uuid.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"

namespace tarnell {

namespace {

namespace msg = structure_messages;

// Trims by code point rather than by byte, so that whitespace taking several UTF-8 bytes is
// removed too. Whitespace inside the text stays, and text of whitespace alone gives an empty
// string. The destination cell typed for a move is trimmed here as well.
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

// The spilled arrays of the document's current results, taken along to a cell edit's job (its
// spill checks read nothing else); none when the results are stale, and the job calculates its
// own.
std::shared_ptr<const CalculationSnapshot> structureSpillAnchors(const CommandContext& context) {
  if (!context.snapshot) return nullptr;
  return spillAnchorsShared(*context.snapshot, context.snapshotArrays);
}

// The edit runs as the window's record job on a copy of the workbook as it is when the job
// starts: progress with Cancel, committed as one step named `title` only while the workbook is
// unchanged.
CommandEffect structureJobEffect(std::string title, std::function<Outcome<Workbook>(const Workbook&)> work) {
  // The title is copied into the undo name first, because the next statement moves it into the
  // job.
  CommandEffect effect;
  effect.undoName = title;
  effect.job = CommandJob{std::move(title), [work = std::move(work)](const Workbook& book, const std::string&) {
                            return work(book);
                          }};
  return effect;
}

// Builds the function for one of four commands; the two flags are fixed when it is registered. The
// refusal is tested before the button, so a selection that cannot be edited is refused whatever
// the dialog answered.
CommandRun rowColumnCommand(bool rows, bool deleting) {
  return [rows, deleting](const CommandContext& context) {
    if (std::optional<std::string> refusal = rowColumnCommandRefusal(context, rows))
      return CommandEffect::refuse(std::move(*refusal));
    const auto [at, count] = selectedBand(context.selection, rows);
    // Only a delete asks a question. A missing answer or any other button, such as Cancel, leaves
    // the workbook as it is; an insert goes straight on.
    if (deleting && context.textArg("button") != std::string(rows ? "Delete Rows" : "Delete Columns"))
      return CommandEffect::nothing();
    const std::string title = std::string(deleting ? "Delete " : "Insert ") + (rows ? "Rows" : "Columns");
    // The band is copied into the closure by name because a structured binding is not a variable
    // that a lambda can portably capture directly.
    return structureJobEffect(title, [sheetID = context.sheetID, rows, at = at, count = count, deleting,
                                      kept = context.keptModel](const Workbook& book) {
      return applyRowColumnEdit(book, sheetID, rows, at, count, deleting, nativeTransformEngine(), kept);
    });
  };
}

// Runs a cell edit as a job and shows its result: the destination sheet with the moved
// rectangle, or the edited rectangle itself, selected.
CommandEffect cellGeometryEffect(const CommandContext& context, const CellGeometryEdit& edit, std::string title) {
  // The closure shares ownership of the spill snapshot, so the raw pointer passed on stays valid
  // while the job runs, even if the document has replaced its results by then. Without current
  // results that pointer is null.
  CommandEffect effect = structureJobEffect(
      std::move(title), [edit, spills = structureSpillAnchors(context), kept = context.keptModel](const Workbook& book) {
        return applyCellGeometryEdit(edit, book, spills.get(), nativeCellTransformEngine(), kept);
      });
  // For a move, the destination rectangle is selected if there is one; otherwise the source
  // rectangle stands in.
  const MergeRange shown = edit.isMove() ? edit.destinationRange().value_or(edit.range) : edit.range;
  effect.select = Selection{shown.start, shown.end};
  // The shown sheet is named only when it changes: a shift, or a move within the sheet, leaves the
  // window where it is.
  if (edit.destinationSheetID() != context.sheetID) effect.showSheet = edit.destinationSheetID();
  return effect;
}

CommandRun shiftCellsCommand(bool deleting) {
  return [deleting](const CommandContext& context) {
    Outcome<MergeRange> rectangle = singleSelectedRectangle(context);
    if (!rectangle) return CommandEffect::refuse(rectangle.error().message);
    if (context.textArg("button") != std::string("Apply")) return CommandEffect::nothing();
    // An answer without a direction means the first item, down for an insert and up for a delete.
    const std::string direction = context.textArg("Direction").value_or(shiftDirectionItems(deleting)[0]);
    const std::vector<std::string> items = shiftDirectionItems(deleting);
    // Text that is neither item does nothing, so the choice below can treat everything but the
    // first item as the second.
    if (direction != items[0] && direction != items[1]) return CommandEffect::nothing();
    CellGeometryEdit edit;
    const bool first = direction == items[0];
    // For example, a delete answered "Shift cells left" is not the first item and becomes
    // deleteLeft, while an insert answered "Shift cells down" becomes insertDown.
    edit.kind = deleting ? (first ? CellGeometryKind::deleteUp : CellGeometryKind::deleteLeft)
                         : (first ? CellGeometryKind::insertDown : CellGeometryKind::insertRight);
    edit.sheetID = context.sheetID;
    edit.range = *rectangle;
    return cellGeometryEffect(context, edit, deleting ? "Delete Cells" : "Insert Cells");
  };
}

// The checks run in the order rectangle, button, target cell, target sheet, so a cancelled dialog
// never complains about what was typed in it.
CommandEffect runMoveSelection(const CommandContext& context) {
  Outcome<MergeRange> rectangle = singleSelectedRectangle(context);
  if (!rectangle) return CommandEffect::refuse(rectangle.error().message);
  if (context.textArg("button") != std::string("Apply")) return CommandEffect::nothing();
  const Outcome<Address> target = readDestinationCell(context.textArg("Top-left cell").value_or(""));
  if (!target) return CommandEffect::refuse(target.error().message);
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::moveCells;
  edit.sheetID = context.sheetID;
  edit.range = *rectangle;
  edit.target = *target;
  // The current sheet's name is evaluated even when the dialog gave one. The pointer is not null
  // here, because singleSelectedRectangle has already refused a context without a sheet.
  const std::string wanted = context.textArg("Destination worksheet").value_or(context.sheet()->name);
  // The name must match exactly and the sheet must be visible, as in the list from
  // destinationSheetNames. Without a match the id stays unset, and the move is refused below
  // instead of falling back to the current sheet.
  for (const Sheet& sheet : context.book->sheets)
    if (sheet.name == wanted && !sheet.hidden.value_or(false)) edit.targetSheetID = sheet.id;
  if (!edit.targetSheetID) return CommandEffect::refuse(geometry_messages::kDestination);
  return cellGeometryEffect(context, edit, "Move Selection");
}

// Filters, several areas and the size of the selection are not tested here; the commands test them
// when run, so that they can answer with a message.
CommandState editableState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

}  // namespace

Outcome<MergeRange> singleSelectedRectangle(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  // The edit takes the plain rectangle between the selection's two corners. Several areas, or a
  // view that leaves rows out, would make that rectangle differ from what the user sees selected.
  if (!sheet || context.areas.size() > 1 || context.filteredRows || context.window.rowSearch ||
      context.window.visibleCellsOnly || hasActiveFilter(*sheet))
    return FileError(geometry_messages::kSingleRectangle);
  const Selection& s = context.selection;
  // The head may lie above or left of the anchor. An anchor at row 5, column 1 with a head at row
  // 2, column 3 gives a start of row 2, column 1 and an end of row 5, column 3.
  return MergeRange{{std::min(s.anchor.row, s.head.row), std::min(s.anchor.col, s.head.col)},
                    {std::max(s.anchor.row, s.head.row), std::max(s.anchor.col, s.head.col)}};
}


// A count of 1 gives "Delete 1 row?", and 3 gives "Delete 3 rows?".
std::string rowColumnDeleteQuestion(bool rows, std::int64_t count) {
  const char* noun = rows ? (count == 1 ? " row?" : " rows?") : (count == 1 ? " column?" : " columns?");
  return "Delete " + std::to_string(count) + noun;
}

std::string rowColumnDeleteInformation(bool rows) {
  return std::string("The entire selected ") + (rows ? "rows" : "columns") +
         " will be removed, including cells outside your selection. You can undo this with Ctrl+Z.";
}

std::vector<std::string> shiftDirectionItems(bool deleting) {
  if (deleting) return {"Shift cells up", "Shift cells left"};
  return {"Shift cells down", "Shift cells right"};
}

std::string shiftCellsInformation(const MergeRange& range) {
  return cellKey(range.start) + ":" + cellKey(range.end) +
         ": affected cells shift together with their notes, links, formulas and supported worksheet objects. Undo "
         "restores the complete operation.";
}

std::string moveSelectionInformation(const MergeRange& range) {
  return "Move " + cellKey(range.start) + ":" + cellKey(range.end) +
         ", including hidden cells inside the rectangle. Existing destination cells are replaced; Undo restores "
         "them. Formula references follow the moved cells.";
}

Outcome<Address> readDestinationCell(std::string_view text) {
  const std::string trimmed = trimmedSheetName(text);
  const std::optional<Address> cell = parseAddress(trimmed);
  if (!cell) return FileError(geometry_messages::kDestinationCell);
  return *cell;
}

// Names keep the workbook's sheet order. Hidden sheets are left out, and runMoveSelection would
// refuse them too.
std::vector<std::string> destinationSheetNames(const Workbook& book) {
  std::vector<std::string> names;
  for (const Sheet& sheet : book.sheets)
    if (!sheet.hidden.value_or(false)) names.push_back(sheet.name);
  return names;
}

std::string sheetDeleteQuestion(const std::string& sheetName) { return "Delete " + sheetName + "?"; }

// Returns the first index and the count, both ends included: anchor 7 and head 3 give {3, 5}, and
// a single row gives a count of 1. The other axis of the selection is ignored.
std::pair<std::int64_t, std::int64_t> selectedBand(const Selection& selection, bool rows) {
  const std::int64_t a = rows ? selection.anchor.row : selection.anchor.col;
  const std::int64_t b = rows ? selection.head.row : selection.head.col;
  return {std::min(a, b), std::max(a, b) - std::min(a, b) + 1};
}

std::optional<std::string> rowColumnCommandRefusal(const CommandContext& context, bool rows) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::string(msg::kRowColumnBounds);
  if (context.window.rowSearch || hasActiveFilter(*sheet)) return std::string(msg::kClearFilters);
  // The limit holds for columns as well as rows: a band of 1,000 passes and one of 1,001 is
  // refused.
  if (selectedBand(context.selection, rows).second > 1'000) return std::string(msg::kSelectionRows);
  return std::nullopt;
}

void registerStructureCommands(CommandRegistry& registry) {
  registry.add(Command{"insertRows:", "Insert Rows", rowColumnCommand(true, false), editableState});
  registry.add(Command{"deleteRows:", "Delete Rows", rowColumnCommand(true, true), editableState});
  registry.add(Command{"insertColumns:", "Insert Columns", rowColumnCommand(false, false), editableState});
  registry.add(Command{"deleteColumns:", "Delete Columns", rowColumnCommand(false, true), editableState});

  registry.add(Command{"insertSelectedCells:", "Insert Cells", shiftCellsCommand(false), editableState});
  registry.add(Command{"deleteSelectedCells:", "Delete Cells", shiftCellsCommand(true), editableState});
  registry.add(Command{"moveSelectedCells:", "Move Selection", runMoveSelection, editableState});

  // Runs at once without a job: the finished workbook travels in the effect itself.
  registry.add(Command{"addSheet:", "Add Sheet",
                       [](const CommandContext& context) {
                         Outcome<Workbook> added = appendReportSheet(*context.book);
                         if (!added) return CommandEffect::refuse(added.error().message);
                         CommandEffect effect;
                         // The id is taken before the workbook is moved into the effect below. The
                         // added sheet is read as the last one.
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
                         return structureJobEffect("Rename Sheet", [sheetID = context.sheetID, name](const Workbook& book) {
                           return renameSheetInWorkbook(book, sheetID, name);
                         });
                       },
                       editableState});
  registry.add(Command{"duplicateSheet:", "Duplicate Sheet",
                       [](const CommandContext& context) {
                         // The copy's id is chosen here so that, once committed, the copy
                         // (which follows its source) becomes the shown sheet, at A1.
                         const std::string copyID = newUUIDText();
                         CommandEffect effect = structureJobEffect(
                             "Duplicate Sheet", [sheetID = context.sheetID, copyID](const Workbook& book) {
                               return duplicateSheetInWorkbook(book, sheetID, nativeTransformEngine(), copyID);
                             });
                         effect.showSheet = copyID;
                         effect.select = Selection{};
                         return effect;
                       },
                       editableState});
  registry.add(Command{"deleteSheet:", "Delete Sheet",
                       [](const CommandContext& context) {
                         if (context.textArg("button") != std::string("Delete Sheet")) return CommandEffect::nothing();
                         return structureJobEffect("Delete Sheet", [sheetID = context.sheetID](const Workbook& book) {
                           return removeSheetFromWorkbook(book, sheetID);
                         });
                       },
                       [](const CommandContext& context) {
                         // Needs two sheets, so that one remains after the delete. Hidden sheets
                         // count towards the two.
                         const bool several = context.book && context.book->sheets.size() >= 2;
                         return CommandState{several && !context.window.editingCell, false, std::nullopt};
                       }});

  // These button texts must stay the same as the strings the commands compare with; a changed
  // label would make a confirmed dialog do nothing.
  registry.setAnswers("deleteRows:", {{AnswerField::button({"Delete Rows", "Cancel"})}});
  registry.setAnswers("deleteColumns:", {{AnswerField::button({"Delete Columns", "Cancel"})}});
  for (const bool deleting : {false, true}) {
    // The choices come from the same list that shiftCellsCommand compares the answer with, so the
    // two cannot drift apart.
    std::vector<std::string> directions = shiftDirectionItems(deleting);
    registry.setAnswers(deleting ? "deleteSelectedCells:" : "insertSelectedCells:",
                        {{AnswerField::button({"Apply", "Cancel"}), AnswerField::choice("Direction", std::move(directions))}});
  }
  registry.setAnswers("moveSelectedCells:", {{AnswerField::button({"Apply", "Cancel"}), AnswerField::cell("Top-left cell"),
                                              AnswerField::sheet("Destination worksheet")}});
  registry.setAnswers("renameSheet:", {{AnswerField::button({"Rename", "Cancel"}), AnswerField::text("Name")}});
  registry.setAnswers("deleteSheet:", {{AnswerField::button({"Delete Sheet", "Cancel"})}});
}

}  // namespace tarnell
