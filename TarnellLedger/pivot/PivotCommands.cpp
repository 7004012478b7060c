#include "pivot/PivotCommands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "calculation/FormulaEngine.h"
#include "model/UnicodeText.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {
namespace {

std::size_t pivotCommandSheetIndex(const Workbook& book, const std::string& sheetID) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (book.sheets[s].id == sheetID) return s;
  }
  return book.sheets.size();
}

// The Source field's first text: the selection, or the record range around a single cell,
// with the sheet's quoted name in front.
std::string pivotCommandDefaultSource(const CommandContext& context) {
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

CommandEffect pivotCommandPlaced(Outcome<Workbook> placed, const WorkbookPivot& pivot, const std::string& sheetID) {
  if (!placed) return CommandEffect::refuse(placed.error().message);
  CommandEffect effect;
  effect.change = std::move(*placed);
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
  const std::string source = context.textArg("Source").value_or(pivotCommandDefaultSource(context));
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

  // The fields, as the background read gives them to the editor.
  const std::size_t current = pivotCommandSheetIndex(book, context.sheetID);
  FormulaEngine engine([&book] { return book; });
  engine.calculateNow();
  Outcome<PivotCacheSnapshot> cache = readPivotSource(pivot.source, current, book, engine);
  if (!cache) return CommandEffect::refuse(cache.error().message);
  // A bare range means the current sheet; placing reads the source again from the destination,
  // which may be a new worksheet, so the range keeps its sheet's name.
  std::string_view bare = pivot.source;
  if (bare.starts_with('=')) bare.remove_prefix(1);
  if (const auto range = parseRange(bare); range && current < book.sheets.size()) {
    pivot.source = pivotSourceText(book.sheets[current].name, MergeRange{range->first, range->second});
  }
  pivot = firstPivotLayout(std::move(pivot), *cache);
  Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(pivot, *cache, context.args);
  if (!edited) return CommandEffect::refuse(edited.error().message);
  const std::string sheetID = worksheet ? worksheet->id : context.sheetID;
  return pivotCommandPlaced(placeEditedPivot(book, worksheet, *edited, sheetID), *edited, sheetID);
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
  return pivotCommandPlaced(placeEditedPivot(*context.book, std::nullopt, *edited, context.sheetID), *edited,
                            context.sheetID);
}

CommandEffect runRefreshPivot(const CommandContext& context) {
  const std::optional<WorkbookPivot> pivot = pivotCommandTarget(context);
  if (!pivot) return CommandEffect::refuse(kPivotSelectResultMessage);
  if (pivot->unsupported) return CommandEffect::refuse(*pivot->unsupported);
  Outcome<Workbook> placed = placePivot(*pivot, context.sheetID, *context.book);
  if (!placed) return CommandEffect::refuse(placed.error().message);
  CommandEffect effect;
  effect.change = std::move(*placed);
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
