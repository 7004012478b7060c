#include "pivot/PivotCommands.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "calculation/FormulaEngine.h"
#include "model/UnicodeText.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {

// The Source field's first text: the selection, or the record range around a single cell,
// with the sheet's quoted name in front.
std::string defaultPivotSource(const CommandContext& context) {
  const Sheet& sheet = *context.sheet();
  const Selection& selection = context.selection;
  MergeRange range{{std::min(selection.anchor.row, selection.head.row), std::min(selection.anchor.col, selection.head.col)},
                   {std::max(selection.anchor.row, selection.head.row), std::max(selection.anchor.col, selection.head.col)}};
  if (range.start == range.end) {
    // A single cell: the table holding it, else the used columns from the first row down to
    // the last used row.
    bool inTable = false;
    if (sheet.tables) {
      for (const SpreadsheetTable& table : *sheet.tables) {
        if (!table.range.contains(range.start.row, range.start.col)) continue;
        range = table.range;
        if (table.totals) range.end.row -= 1;
        inTable = true;
        break;
      }
    }
    if (!inTable) {
      const auto [rows, columns] = sheet.usedBounds();
      range = MergeRange{{0, 0}, {std::max<std::int64_t>(rows - 1, 0), std::max<std::int64_t>(columns - 1, 0)}};
    }
  }
  return pivotSourceText(sheet.name, range);
}

namespace {

std::size_t pivotCommandSheetIndex(const Workbook& book, const std::string& sheetID) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (book.sheets[s].id == sheetID) return s;
  }
  return book.sheets.size();
}

// The pivot placed by a record job (shown at its start on its sheet once committed).
CommandEffect pivotCommandPlacing(const WorkbookPivot& pivot, const std::string& sheetID, std::string title,
                                  std::function<Outcome<Workbook>(const Workbook&)> work) {
  CommandEffect effect;
  effect.job = CommandJob{std::move(title), [work = std::move(work)](const Workbook& book, const std::string&) {
                            return work(book);
                          }};
  effect.showSheet = sheetID;
  effect.select = Selection{pivot.start, pivot.start};
  return effect;
}

// Create: the create dialog's answers ("Source", "Cell on current sheet", "Place on a new
// worksheet", "button" "Choose Fields"), then the editor's (see applyPivotEditorAnswers); without
// editor answers the pivot takes its first layout.
CommandEffect runCreatePivot(const CommandContext& context) {
  if (const std::optional<std::string> button = context.textArg("button"); button && *button != "Choose Fields") {
    return CommandEffect::nothing();
  }
  const Workbook& book = *context.book;
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return CommandEffect::refuse(kPivotDestinationMissingMessage);
  const std::string source = context.textArg("Source").value_or(defaultPivotSource(context));
  const std::string destination = context.textArg("Cell on current sheet").value_or(cellKey(context.selection.head));
  std::optional<Address> start = parseAddress(trimPivotText(destination));
  if (!start) return CommandEffect::refuse(kPivotDestinationCellMessage);
  const bool newSheet = context.boolArg("Place on a new worksheet").value_or(true);
  std::optional<Sheet> worksheet;
  if (newSheet) {
    worksheet = newPivotSheet(book);
    start = Address{0, 0};
  }
  WorkbookPivot pivot = newPivotDefinition(book, source, *start);
  const std::string sheetID = worksheet ? worksheet->id : context.sheetID;
  const std::string currentID = context.sheetID;
  // The source's fields are read, and the pivot placed, by a record job on a copy.
  return pivotCommandPlacing(pivot, sheetID, "Create Pivot Table",
                             [made = pivot, worksheet, sheetID, currentID, args = context.args](const Workbook& book)
                             -> Outcome<Workbook> {
    WorkbookPivot pivot = made;
    const std::size_t current = pivotCommandSheetIndex(book, currentID);
    FormulaEngine engine([&book] { return book; });
    engine.calculateNow();
    Outcome<PivotCacheSnapshot> cache = readPivotSource(pivot.source, current, book, engine);
    if (!cache) return cache.error();
    // A bare range means the current sheet; placing reads the source again from the
    // destination, which may be a new worksheet, so the range keeps its sheet's name.
    std::string_view bare = pivot.source;
    if (bare.starts_with('=')) bare.remove_prefix(1);
    if (const auto range = parseRange(bare); range && current < book.sheets.size()) {
      pivot.source = pivotSourceText(book.sheets[current].name, MergeRange{range->first, range->second});
    }
    pivot = firstPivotLayout(std::move(pivot), *cache);
    Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(pivot, *cache, args);
    if (!edited) return edited.error();
    return placeEditedPivot(book, worksheet, *edited, sheetID);
  });
}

// The pivot a command acts on, or the one the list's "Pivot" answer names.
std::optional<WorkbookPivot> pivotCommandTarget(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return std::nullopt;
  if (const std::optional<std::string> name = context.textArg("Pivot"); name && sheet->pivots) {
    for (const WorkbookPivot& pivot : *sheet->pivots) {
      if (pivot.name == *name) return pivot;
    }
    return std::nullopt;
  }
  return pivotForCommand(*sheet, context.selection.head);
}

// Edit: the editor's answers on the pivot at the active cell (or named by "Pivot").
CommandEffect runShowPivots(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return CommandEffect::refuse(kPivotDestinationMissingMessage);
  if (!sheet->pivots || sheet->pivots->empty()) return runCreatePivot(context);
  if (const std::optional<std::string> button = context.textArg("button"); button && *button != "Edit" &&
                                                                           *button != "Apply & Refresh") {
    return CommandEffect::nothing();
  }
  const std::optional<WorkbookPivot> pivot = pivotCommandTarget(context);
  if (!pivot) return CommandEffect::refuse(kPivotSelectResultMessage);
  if (pivot->unsupported) return CommandEffect::refuse(*pivot->unsupported);
  if (!pivot->cache) return CommandEffect::refuse(kPivotNoCacheMessage);
  Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(*pivot, *pivot->cache, context.args);
  if (!edited) return CommandEffect::refuse(edited.error().message);
  return pivotCommandPlacing(*edited, context.sheetID, "Edit Pivot Table",
                             [edited = *edited, sheetID = context.sheetID](const Workbook& book) {
                               return placeEditedPivot(book, std::nullopt, edited, sheetID);
                             });
}

CommandEffect runRefreshPivot(const CommandContext& context) {
  const std::optional<WorkbookPivot> pivot = pivotCommandTarget(context);
  if (!pivot) return CommandEffect::refuse(kPivotSelectResultMessage);
  if (pivot->unsupported) return CommandEffect::refuse(*pivot->unsupported);
  // Calculated and placed again by a record job on a copy.
  CommandEffect effect;
  effect.job = CommandJob{"Refresh Pivot Table", [pivot = *pivot, sheetID = context.sheetID](const Workbook& book,
                                                                                              const std::string&) {
                            return placePivot(pivot, sheetID, book);
                          }};
  return effect;
}

CommandEffect runConvertPivot(const CommandContext& context) {
  const std::optional<WorkbookPivot> pivot = pivotCommandTarget(context);
  if (!pivot) return CommandEffect::refuse(kPivotSelectResultMessage);
  if (const std::optional<std::string> button = context.textArg("button"); button && *button != "Convert") {
    return CommandEffect::nothing();
  }
  Workbook converted = convertPivotToValues(*context.book, context.sheetID, pivot->id);
  if (converted == *context.book) return CommandEffect::nothing();
  if (const Sheet* sheet = context.sheet(); sheet && sheet->readOnlyReason) {
    return CommandEffect::refuse(*sheet->readOnlyReason);
  }
  CommandEffect effect;
  effect.change = std::move(converted);
  return effect;
}

CommandState pivotCommandOpenState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

CommandState pivotCommandTargetState(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return CommandState{sheet != nullptr && !context.window.editingCell &&
                          pivotForCommand(*sheet, context.selection.head).has_value(),
                      false, std::nullopt};
}

}  // namespace

void registerPivotCommands(CommandRegistry& registry) {
  registry.add(Command{"createPivot:", "Create Pivot Table", runCreatePivot, pivotCommandOpenState});
  registry.add(Command{"showPivots:", "Edit Pivot Table", runShowPivots, pivotCommandOpenState});
  registry.add(Command{"refreshPivot:", "Refresh Pivot Table", runRefreshPivot, pivotCommandTargetState});
  registry.add(Command{"convertPivot:", "Convert Pivot to Values", runConvertPivot, pivotCommandTargetState});
  // Create, the field editor and the conversion's question are dialogs the window shows once
  // the pivot dialogs are wired; until then they run on their answers from the runner.
  for (const char* id : {"createPivot:", "showPivots:", "convertPivot:"}) registry.setAsksFirst(id);
}

}  // namespace tarnell
