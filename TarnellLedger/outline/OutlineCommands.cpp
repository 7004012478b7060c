// Visibility & Groups: hide and show rows, columns and sheets; group, ungroup, collapse and
// expand rows and columns. Each proposes a changed copy of the workbook as one undo step.
// Unhide Sheet… asks first; its answer "Worksheet" (or "Sheet") names the sheet to show.
#include <algorithm>
#include <array>

#include "commands/CommandRegistry.h"
#include "outline/OutlineChange.h"

namespace tarnell {
namespace {

// Every row (column) of every selected area, each once; none when the areas span more than
// `limit` indices (no valid request holds that many).
std::optional<std::set<std::int64_t>> outlineSelectedIndices(const CommandContext& context, bool rows,
                                                             std::size_t limit) {
  // Without separate areas, the single selection stands in as the only one.
  std::vector<Selection> areas = context.areas;
  if (areas.empty()) areas.push_back(context.selection);
  std::set<std::int64_t> indices;
  for (const Selection& area : areas) {
    // The anchor is where a selection began and may lie below or right of the head, so the two are
    // put in order first.
    const std::int64_t a = rows ? area.anchor.row : area.anchor.col;
    const std::int64_t b = rows ? area.head.row : area.head.col;
    const std::int64_t low = std::min(a, b), high = std::max(a, b);
    // Tested before the loop so that a huge span is never walked. With a limit of 100,000, rows 0
    // to 99,999 differ by 99,999 and pass; 0 to 100,000 is refused.
    if (high - low >= static_cast<std::int64_t>(limit)) return std::nullopt;
    for (std::int64_t i = low; i <= high; ++i) {
      indices.insert(i);
      // Counts distinct indices over the areas so far, so overlapping areas do not use up the
      // limit twice.
      if (indices.size() > limit) return std::nullopt;
    }
  }
  return indices;
}

// Turns a result into an effect: a refusal keeps its sentence, a workbook equal to the present one
// gives no undo step, and anything else becomes the proposed change under the given undo name.
CommandEffect outlineEffect(const CommandContext& context, OutlineResult result, std::string undoName) {
  if (const FileError* error = std::get_if<FileError>(&result)) return CommandEffect::refuse(error->message);
  Workbook& book = std::get<Workbook>(result);
  if (book == *context.book) return CommandEffect::nothing();  // nothing changed: nothing to write
  CommandEffect effect;
  effect.change = std::move(book);
  effect.undoName = std::move(undoName);
  return effect;
}

// The tag carries two choices: below 2 means rows, and even means hide. Tag 3 thus gives columns
// and unhide, matching "Unhide Columns" at index 3.
CommandEffect runSetDimensionVisibility(const CommandContext& context) {
  // Clamping also keeps the index into the names array in range.
  const int tag = std::clamp(context.tag, 0, 3);
  const bool rows = tag < 2;
  const bool hide = tag % 2 == 0;
  static const std::array<const char*, 4> names{"Hide Rows", "Unhide Rows", "Hide Columns", "Unhide Columns"};
  // The limit fits the direction, so selecting every row of a full sheet is accepted, as is every
  // column.
  std::optional<std::set<std::int64_t>> indices =
      outlineSelectedIndices(context, rows, static_cast<std::size_t>(rows ? kOutlineRowLimit : kOutlineColumnLimit));
  if (!indices) return CommandEffect::refuse(kOutlineInvalidDimensions);
  return outlineEffect(context, setDimensionsHidden(*context.book, rows, *indices, hide, context.sheetID),
                       names[static_cast<std::size_t>(tag)]);
}

CommandEffect runUnhideAllDimensions(const CommandContext& context) {
  return outlineEffect(context, unhideAllDimensions(*context.book, context.sheetID), "Unhide All Rows and Columns");
}

// The sheet of the context is the one hidden; setSheetHidden refuses when no other would stay
// visible.
CommandEffect runHideCurrentSheet(const CommandContext& context) {
  return outlineEffect(context, setSheetHidden(*context.book, true, context.sheetID), "Hide Sheet");
}

CommandEffect runUnhideSheet(const CommandContext& context) {
  // Looked at before the answers, so the status appears whatever was answered.
  const bool anyHidden = std::any_of(context.book->sheets.begin(), context.book->sheets.end(),
                                     [](const Sheet& sheet) { return sheet.hidden.value_or(false); });
  if (!anyHidden) {
    CommandEffect effect = CommandEffect::nothing();
    effect.status = "All worksheets are visible.";
    return effect;
  }
  // Cancel, or no answer at all, ends here without a change.
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  std::optional<std::string> name = context.textArg("Worksheet");
  if (!name) name = context.textArg("Sheet");
  // Visible sheets are skipped even when the name fits, and a missing name matches none, so both
  // end in the refusal below.
  const auto chosen = std::find_if(context.book->sheets.begin(), context.book->sheets.end(), [&](const Sheet& sheet) {
    return name && sheet.name == *name && sheet.hidden.value_or(false);
  });
  if (chosen == context.book->sheets.end()) return CommandEffect::refuse("Choose a hidden worksheet.");
  // The iterator stays valid, because setSheetHidden works on its own copy of the workbook.
  CommandEffect effect = outlineEffect(context, setSheetHidden(*context.book, false, chosen->id), "Unhide Sheet");
  // A refused change must not switch sheets, as the chosen one is still hidden.
  if (!effect.refused()) effect.showSheet = chosen->id;
  return effect;
}

// Tags 0 to 3 act on rows and 4 to 7 on columns, with the remainder by 4 choosing the operation.
// Tag 6 gives columns and operation 2: level change 0, collapse true, undo name "Collapse
// Columns".
CommandEffect runGroupDimensions(const CommandContext& context) {
  const int tag = std::clamp(context.tag, 0, 7);
  const bool rows = tag < 4;
  const int operation = tag % 4;
  static const std::array<const char*, 4> verbs{"Group ", "Ungroup ", "Collapse ", "Expand "};
  const int levelChange = operation == 0 ? 1 : operation == 1 ? -1 : 0;
  std::optional<bool> collapse;
  // Left empty for group and ungroup, so those touch neither markers nor hidden rows.
  if (operation >= 2) collapse = operation == 2;
  // The row limit serves columns as well; a column past its own limit is refused later by
  // applyOutlineChange.
  std::optional<std::set<std::int64_t>> indices =
      outlineSelectedIndices(context, rows, static_cast<std::size_t>(kOutlineRowLimit));
  if (!indices) return CommandEffect::refuse(kOutlineNothingToGroup);
  return outlineEffect(context,
                       applyOutlineChange(*context.book, rows, *indices, levelChange, collapse, context.sheetID),
                       std::string(verbs[static_cast<std::size_t>(operation)]) + (rows ? "Rows" : "Columns"));
}

// The first value follows whether the context has a sheet, as these commands act on the current
// one.
CommandState outlineSheetState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr, false, std::nullopt};
}

}  // namespace

void registerSubtotalCommands(CommandRegistry& registry);

void registerOutlineCommands(CommandRegistry& registry) {
  registerSubtotalCommands(registry);
  registry.add(Command{"setDimensionVisibility:", "Hide Rows", runSetDimensionVisibility, outlineSheetState});
  registry.add(Command{"unhideAllDimensions:", "Unhide All Rows and Columns", runUnhideAllDimensions,
                       outlineSheetState});
  registry.add(Command{"hideCurrentSheet:", "Hide Sheet", runHideCurrentSheet, outlineSheetState});
  // Takes no state function: runUnhideSheet answers with a status by itself when no sheet is
  // hidden.
  registry.add(Command{"unhideSheet:", "Unhide Sheet", runUnhideSheet, nullptr});
  registry.add(Command{"groupDimensions:", "Group Rows", runGroupDimensions, outlineSheetState});
  // The menu items' tags: hide and unhide rows, then columns; group, ungroup, collapse and
  // expand rows, then columns.
  registry.setAnswers("setDimensionVisibility:", {{AnswerField::tag(0, 3)}});
  // The tag ranges here and for setDimensionVisibility equal the clamps in the run functions and
  // must change with them.
  registry.setAnswers("groupDimensions:", {{AnswerField::tag(0, 7)}});
  // "Apply" and "Worksheet" must stay the same texts that runUnhideSheet looks for, or its answer
  // would be ignored.
  registry.setAnswers("unhideSheet:", {{AnswerField::button({"Apply", "Cancel"}), AnswerField::sheet("Worksheet")}});
}

}  // namespace tarnell
