#include "pivot/PivotCommands.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data-tools/SortRecords.h"
#include "model/SheetHelpers.h"
#include "model/UnicodeText.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {

// The Source field's first text: the selection, or the records around a single cell (the table
// holding it, else the data around it), with the sheet's quoted name in front; empty for a
// single cell outside the data.
std::string defaultPivotSource(const CommandContext& context) {
  const Sheet& sheet = *context.sheet();
  const Selection& selection = context.selection;
  MergeRange range = selection.bounds();
  if (selection.anchor == selection.head) {
    const RecordBlock block = recordBlock(sheet, selection);
    if (block.outside) return std::string();
    range = MergeRange{{block.rows.r1, block.rows.c1}, {block.rows.r2, block.rows.c2}};
  }
  return pivotSourceText(sheet.name, range);
}

Outcome<NewPivot> newPivotFromAnswers(const CommandContext& context) {
  const Workbook& book = *context.book;
  if (context.sheet() == nullptr) return FileError(kPivotDestinationMissingMessage);
  const std::string source = context.textArg("Source").value_or(defaultPivotSource(context));
  if (trimPivotText(source).empty()) return FileError(kPivotSourceMissingMessage);
  const std::string destination = context.textArg("Cell on current sheet").value_or(cellKey(context.selection.active()));
  std::optional<Address> start = parseAddress(trimPivotText(destination));
  if (!start) return FileError(kPivotDestinationCellMessage);
  NewPivot made;
  if (context.boolArg("Place on a new worksheet").value_or(true)) {
    made.newSheet = newPivotSheet(book);
    start = Address{0, 0};
  }
  made.pivot = newPivotDefinition(book, source, *start);
  made.sheetID = made.newSheet ? made.newSheet->id : context.sheetID;
  return made;
}

namespace {

// The document's current results of the cells a pivot job reads, when the context has them: the
// job then reads the source from them instead of calculating the workbook again.
std::shared_ptr<const PivotSourceResults> pivotCommandResults(const CommandContext& context, std::string_view source,
                                                              const std::string& destinationSheetID) {
  if (context.snapshot == nullptr) return nullptr;
  const Workbook& book = *context.book;
  std::size_t current = book.sheets.size();
  for (std::size_t s = 0; s < book.sheets.size(); ++s)
    if (book.sheets[s].id == context.sheetID) current = s;
  return pivotSourceResults(*context.snapshot, source, current, destinationSheetID, book);
}

// A record job that places a pivot; its commit is told the cells it changed (the output, the
// new sheet), so that only what reads them is calculated again.
CommandJob pivotCommandJob(std::string title, std::function<Outcome<Workbook>(const Workbook&)> work) {
  CommandJob job{std::move(title), [work = std::move(work)](const Workbook& book, const std::string&) {
                   return work(book);
                 }};
  job.changedCells = storedCellChanges;
  return job;
}

// The pivot placed by a record job, shown at `start` on its sheet once committed (a row
// search would hide it, so it ends).
CommandEffect pivotCommandPlacing(Address start, const std::string& sheetID, std::string title,
                                  std::function<Outcome<Workbook>(const Workbook&)> work) {
  CommandEffect effect;
  effect.job = pivotCommandJob(std::move(title), std::move(work));
  effect.showSheet = sheetID;
  effect.select = Selection{start, start};
  effect.revealSelection = true;
  return effect;
}

// Where the editor's answers put the pivot: their "Top-left cell" when it reads as one.
Address pivotCommandStart(const CommandContext& context, Address start) {
  if (const std::optional<std::string> cell = context.textArg("Top-left cell")) {
    if (const std::optional<Address> given = parseAddress(trimPivotText(*cell))) return *given;
  }
  return start;
}

// Create: the create dialog's answers ("Source", "Cell on current sheet", "Place on a new
// worksheet", "button" "Choose Fields"), then the editor's ("button" "Apply & Refresh", see
// applyPivotEditorAnswers); without editor answers the pivot takes its first layout.
CommandEffect runCreatePivot(const CommandContext& context) {
  if (const std::optional<std::string> button = context.textArg("button");
      button && *button != "Choose Fields" && *button != "Apply & Refresh") {
    return CommandEffect::nothing();
  }
  Outcome<NewPivot> made = newPivotFromAnswers(context);
  if (!made) return CommandEffect::refuse(made.error().message);
  // The source's fields are read, and the pivot placed, by a record job on a copy.
  const Address start = pivotCommandStart(context, made->pivot.start);
  const std::string sheetID = made->sheetID;
  std::shared_ptr<const PivotSourceResults> results = pivotCommandResults(context, made->pivot.source, sheetID);
  return pivotCommandPlacing(start, sheetID, "Create Pivot Table",
                             [made = std::move(*made), currentID = context.sheetID, args = context.args,
                              results = std::move(results)](const Workbook& book) -> Outcome<Workbook> {
    Outcome<PivotFieldsRead> read = readNewPivotFields(book, currentID, made.pivot, results.get());
    if (!read) return read.error();
    Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(read->pivot, read->cache, args);
    if (!edited) return edited.error();
    // The placement reads the source from the same results: the fields' read is that read.
    std::optional<PivotCacheSnapshot> cache;
    if (read->fromResults) cache = std::move(read->cache);
    return placeEditedPivot(book, made.newSheet, *edited, made.sheetID, results.get(), std::move(cache));
  });
}

// The pivot a command acts on, or the one the list's "Pivot" answer names (in the context's
// workbook).
const WorkbookPivot* pivotCommandTarget(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return nullptr;
  if (const std::optional<std::string> name = context.textArg("Pivot"); name && sheet->pivots) {
    for (const WorkbookPivot& pivot : *sheet->pivots) {
      if (pivot.name == *name) return &pivot;
    }
    return nullptr;
  }
  return pivotForCommand(*sheet, context.selection.active());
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
  const WorkbookPivot* pivot = pivotCommandTarget(context);
  if (!pivot) return CommandEffect::refuse(kPivotSelectResultMessage);
  if (pivot->unsupported) return CommandEffect::refuse(*pivot->unsupported);
  if (!pivot->cache) return CommandEffect::refuse(kPivotNoCacheMessage);
  Outcome<WorkbookPivot> edited = applyPivotEditorAnswers(*pivot, *pivot->cache, context.args);
  if (!edited) return CommandEffect::refuse(edited.error().message);
  return pivotCommandPlacing(edited->start, context.sheetID, "Edit Pivot Table",
                             [edited = *edited, sheetID = context.sheetID,
                              results = pivotCommandResults(context, edited->source, context.sheetID)](const Workbook& book) {
                               return placeEditedPivot(book, std::nullopt, edited, sheetID, results.get());
                             });
}

CommandEffect runRefreshPivot(const CommandContext& context) {
  const WorkbookPivot* pivot = pivotCommandTarget(context);
  if (!pivot) return CommandEffect::refuse(kPivotSelectResultMessage);
  if (pivot->unsupported) return CommandEffect::refuse(*pivot->unsupported);
  // Calculated and placed again by a record job on a copy of the workbook, which holds the same
  // pivot: it is found there by its id rather than copied here with its whole cache.
  CommandEffect effect;
  effect.job = pivotCommandJob("Refresh Pivot Table", [id = pivot->id, sheetID = context.sheetID,
                                                       results = pivotCommandResults(context, pivot->source, context.sheetID)](
                                                          const Workbook& book) -> Outcome<Workbook> {
    for (const Sheet& sheet : book.sheets) {
      if (sheet.id != sheetID || !sheet.pivots) continue;
      for (const WorkbookPivot& placed : *sheet.pivots)
        if (placed.id == id) return placePivot(placed, sheetID, book, results.get());
    }
    return FileError(kPivotSelectResultMessage);
  });
  return effect;
}

CommandEffect runConvertPivot(const CommandContext& context) {
  const WorkbookPivot* pivot = pivotCommandTarget(context);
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
                          pivotForCommand(*sheet, context.selection.active()) != nullptr,
                      false, std::nullopt};
}

}  // namespace

void registerPivotCommands(CommandRegistry& registry) {
  registry.add(Command{"createPivot:", "Create Pivot Table", runCreatePivot, pivotCommandOpenState});
  registry.add(Command{"showPivots:", "Edit Pivot Table", runShowPivots, pivotCommandOpenState});
  registry.add(Command{"refreshPivot:", "Refresh Pivot Table", runRefreshPivot, pivotCommandTargetState});
  registry.add(Command{"convertPivot:", "Convert Pivot to Values", runConvertPivot, pivotCommandTargetState});
  // Run without answers in the window, create and edit show their panels (the create form,
  // the field read and the editor, pivot/ui), which run them on the editor's answers; the
  // conversion asks its question first.
  registry.setAsksFirst("convertPivot:");

  // The editor's answers (applyPivotEditorAnswers): fields by their names, "None" for none.
  std::vector<std::string> aggregations;
  for (PivotAggregation aggregation : {PivotAggregation::sum, PivotAggregation::count, PivotAggregation::average,
                                       PivotAggregation::min, PivotAggregation::max, PivotAggregation::countNums})
    aggregations.push_back(pivotAggregationCaption(aggregation));
  AnswerSchema editor{{AnswerField::text("Pivot name"), AnswerField::cell("Top-left cell"),
                       AnswerField::flag("Grand total row"), AnswerField::flag("Grand total column")}};
  for (int i = 1; i <= 4; ++i) editor.fields.push_back(AnswerField::cellText("Row field " + std::to_string(i), {"None"}));
  for (int i = 1; i <= 3; ++i) editor.fields.push_back(AnswerField::cellText("Column field " + std::to_string(i), {"None"}));
  for (int i = 1; i <= 4; ++i) {
    editor.fields.push_back(AnswerField::cellText("Value field " + std::to_string(i), {"None"}));
    editor.fields.push_back(AnswerField::choice("Aggregation " + std::to_string(i), aggregations));
    editor.fields.push_back(AnswerField::text("Value caption " + std::to_string(i)));
  }
  const std::vector<AnswerField> placement{AnswerField::range("Source"), AnswerField::cell("Cell on current sheet"),
                                           AnswerField::flag("Place on a new worksheet")};
  editor.fields.insert(editor.fields.begin(), placement.begin(), placement.end());
  AnswerSchema create = editor;
  create.fields.insert(create.fields.begin(), AnswerField::button({"Apply & Refresh", "Choose Fields", "Cancel"}));
  registry.setAnswers("createPivot:", std::move(create));
  // On a sheet without pivots, Edit creates one: the create form's answers too.
  editor.fields.insert(editor.fields.begin(),
                       {AnswerField::button({"Apply & Refresh", "Edit", "Choose Fields", "Cancel"}), AnswerField::cellText("Pivot")});
  registry.setAnswers("showPivots:", std::move(editor));
  registry.setAnswers("refreshPivot:", {{AnswerField::cellText("Pivot")}});
  registry.setAnswers("convertPivot:", {{AnswerField::button({"Convert", "Cancel"}), AnswerField::cellText("Pivot")}});
}

}  // namespace tarnell
