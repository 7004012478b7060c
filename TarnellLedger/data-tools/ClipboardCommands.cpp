#include "data-tools/ClipboardCommands.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "calculation/FormulaReferences.h"
#include "data-tools/ClipboardCopyJob.h"
#include "data-tools/CopyPayload.h"
#include "data-tools/PasteAnnotations.h"
#include "data-tools/PasteCells.h"
#include "data-tools/PasteRanges.h"
#include "editing/ClosingParentheses.h"
#include "editing/TypedEntry.h"
#include "formatting/CellValueText.h"
#include "model/Sheet.h"
#include "model/SheetHelpers.h"
#include "platform/Pasteboard.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"

namespace tarnell {

namespace {

std::set<std::int64_t> clipboardHiddenSet(const SharedOptional<std::vector<std::int64_t>>& list) {
  std::set<std::int64_t> hidden;
  if (list) hidden.insert(list->begin(), list->end());
  return hidden;
}

// Only visible cells count while visible-cells-only is on, the row search shows some rows, or
// a filter of the sheet hides records.
bool clipboardVisibleRule(const CommandContext& context, const Sheet& sheet) {
  return context.window.visibleCellsOnly || context.filteredRows.has_value() || hasActiveFilter(sheet);
}

// Rows that the visible-cells rule leaves out: hidden ones and those a filter excludes.
std::set<std::int64_t> clipboardExcludedRows(const Sheet& sheet) {
  std::set<std::int64_t> excluded = clipboardHiddenSet(sheet.hiddenRows);
  for (std::int64_t row : filterExcludedRows(sheet)) excluded.insert(row);
  return excluded;
}

// The copy areas of the selection: every selected rectangle; under the visible-cells rule its
// rows are those the grid shows (the row search's, in their order), without hidden or
// filtered-out rows and hidden columns.
std::vector<CopyArea> clipboardCopyAreas(const CommandContext& context, const Sheet& sheet) {
  std::vector<Selection> selections = context.areas.empty() ? std::vector<Selection>{context.selection} : context.areas;
  const bool visibleOnly = clipboardVisibleRule(context, sheet);
  const std::set<std::int64_t> hiddenRows = visibleOnly ? clipboardExcludedRows(sheet) : std::set<std::int64_t>{};
  const std::set<std::int64_t> hiddenColumns =
      visibleOnly ? clipboardHiddenSet(sheet.hiddenColumns) : std::set<std::int64_t>{};
  std::vector<CopyArea> areas;
  for (const Selection& s : selections) {
    CopyArea area;
    const std::int64_t top = std::min(s.anchor.row, s.head.row), bottom = std::max(s.anchor.row, s.head.row);
    const std::int64_t left = std::min(s.anchor.col, s.head.col), right = std::max(s.anchor.col, s.head.col);
    // Checked against the cell limit by the builder from the span; no list past it is made.
    if ((bottom - top + 1) * (right - left + 1) > 100'000) {
      area.rows = {top, bottom};
      area.columns = {left, right};
      areas.push_back(std::move(area));
      continue;
    }
    if (context.filteredRows) {
      for (std::int64_t r : *context.filteredRows)
        if (r >= top && r <= bottom && !hiddenRows.count(r)) area.rows.push_back(r);
    } else {
      for (std::int64_t r = top; r <= bottom; ++r)
        if (!hiddenRows.count(r)) area.rows.push_back(r);
    }
    for (std::int64_t c = left; c <= right; ++c)
      if (!hiddenColumns.count(c)) area.columns.push_back(c);
    if (area.rows.empty()) continue;
    areas.push_back(std::move(area));
  }
  return areas;
}

// A cut moves one whole rectangle: one area holding every row and column of the first range.
bool clipboardCutIsWhole(const std::vector<CopyArea>& areas, const CommandContext& context) {
  const Selection& first = context.areas.empty() ? context.selection : context.areas.front();
  const std::int64_t height = std::abs(first.head.row - first.anchor.row) + 1;
  const std::int64_t width = std::abs(first.head.col - first.anchor.col) + 1;
  if (height * width > 100'000) return areas.size() == 1;  // the builder refuses its size
  return areas.size() == 1 && static_cast<std::int64_t>(areas.front().rows.size()) == height &&
         static_cast<std::int64_t>(areas.front().columns.size()) == width;
}

CommandEffect runClipboardCopy(const CommandContext& context, bool cut) {
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return CommandEffect::refuse(kCopyTooManyCells);
  const std::shared_ptr<const Workbook> book = context.book;
  // Values come from the document's current calculation; without one, from a private
  // calculation of the same workbook, and a failed one ends the copy with its sentence rather
  // than going on with the local evaluator's values.
  FormulaEngine engine([book] { return *book; });
  if (context.snapshot) {
    engine.adoptPrepared(*context.snapshot);
  } else if (hasCalculableFormulas(*book)) {
    engine.calculateNow();
    if (!engine.prepared())
      return CommandEffect::refuse(engine.calculationWarning().value_or(kCalculationStoppedSentence));
  }
  const std::vector<CopyArea> areas = clipboardCopyAreas(context, *sheet);
  if (cut && !clipboardCutIsWhole(areas, context)) return CommandEffect::refuse(kCutRectangleRefusal);
  Outcome<ClipboardResult> built = makeClipboardResult(engine, areas, *book, context.sheetID, context.styleNamespace, cut);
  if (!built) return CommandEffect::refuse(built.error().message);
  ClipboardResult result = std::move(*built);
  if (cut) {
    const ClipboardArea& grid = result.payload.grid;
    const Address start = grid.origin;
    const Address end{grid.sourceRows->back(), grid.sourceColumns->back()};
    result.payload.cut = ClipboardCut{context.styleNamespace, context.sheetID, MergeRange{start, end}, context.editGeneration};
    Outcome<std::string> data = encodeClipboardCells(result.payload);
    if (!data) return CommandEffect::refuse(data.error().message);
    if (data->size() > kClipboardByteLimit) return CommandEffect::refuse(kClipboardAreaTooLarge);
    result.data = std::move(*data);
  }
  generalPasteboard().write({{kClipboardCellsMimeType, result.data}, {kPlainTextMimeType, result.text}});
  std::int64_t selected = 0;
  for (const Selection& s : context.areas.empty() ? std::vector<Selection>{context.selection} : context.areas)
    selected += (std::abs(s.head.row - s.anchor.row) + 1) * (std::abs(s.head.col - s.anchor.col) + 1);
  CommandEffect effect = CommandEffect::nothing();
  effect.status = cut ? "Ready to move " + std::to_string(selected) + " cells. Paste to complete the move."
                      : "Copied " + std::to_string(selected) + " cells in " + std::to_string(areas.size()) + " area(s).";
  return effect;
}

// The pasted cells moved onto the visible rows and columns from the destination, formulas
// shifted once more by the extra distance; none when the visible cells run out, the sentence
// when an array would be split. `visible` tells where the block's rows and columns went, when
// any moved.
std::variant<PastedCells, FileError, std::monostate> clipboardOntoVisibleCells(
    PastedCells pasted, const Sheet& sheet, Address start, const std::optional<std::vector<std::int64_t>>& shownRows,
    PastedAddressMap& moves, std::optional<VisibleDestination>& visible) {
  const std::set<std::int64_t> hiddenRows = clipboardExcludedRows(sheet);
  const std::set<std::int64_t> hiddenColumns = clipboardHiddenSet(sheet.hiddenColumns);
  if (hiddenRows.empty() && hiddenColumns.empty() && !shownRows) return pasted;
  const auto visibleSteps = [](const std::set<std::int64_t>& hidden, std::int64_t from, std::int64_t count,
                               std::int64_t limit) {
    std::vector<std::int64_t> places;
    for (std::int64_t at = from; static_cast<std::int64_t>(places.size()) < count && at < limit; ++at)
      if (!hidden.count(at)) places.push_back(at);
    return places;
  };
  const std::int64_t height = pasted.lastRow - start.row + 1;
  std::vector<std::int64_t> rows;
  if (shownRows) {
    // The rows the row search shows, in their order, from the destination on.
    for (std::int64_t r : *shownRows) {
      if (static_cast<std::int64_t>(rows.size()) >= height) break;
      if (r >= start.row && !hiddenRows.count(r)) rows.push_back(r);
    }
  } else {
    rows = visibleSteps(hiddenRows, start.row, height, kMaxRows);
  }
  const std::vector<std::int64_t> columns =
      visibleSteps(hiddenColumns, start.col, pasted.lastColumn - start.col + 1, kMaxColumns);
  if (static_cast<std::int64_t>(rows.size()) < pasted.lastRow - start.row + 1 ||
      static_cast<std::int64_t>(columns.size()) < pasted.lastColumn - start.col + 1)
    return std::monostate{};
  PastedCells moved;
  for (auto& [address, cell] : pasted.cells) {
    const Address target{rows[static_cast<std::size_t>(address.row - start.row)],
                         columns[static_cast<std::size_t>(address.col - start.col)]};
    if (const std::optional<FileError> split = pastedArraySplit(cell, address, target)) return *split;
    cell.input = offsetCopiedFormulaReferences(cell.input, static_cast<int>(target.row - address.row),
                                               static_cast<int>(target.col - address.col));
    if (target != address) moves.emplace(address, target);
    moved.cells.insert_or_assign(target, std::move(cell));
  }
  moved.lastRow = rows.back();
  moved.lastColumn = columns.back();
  visible = VisibleDestination{start, std::move(rows), columns};
  return moved;
}

// How many times a block is repeated in each direction to fill the selection: the selection (its
// visible cells under the visible-cells rule) holds it a whole number of times both down and
// across, and more than once. Once for a payload of several areas, a selection of several areas
// and a selected merged area (one cell to the person who selected it).
struct ClipboardRepeat {
  std::int64_t rows = 1;
  std::int64_t columns = 1;
  std::int64_t cells = 0;  // of every repetition together
};
ClipboardRepeat clipboardRepeat(const CommandContext& context, const Sheet& sheet, const ClipboardCells& payload,
                                bool transpose) {
  if (payload.areas || context.areas.size() > 1) return {};
  std::int64_t height = static_cast<std::int64_t>(payload.grid.cells.size()), width = 0;
  for (const std::vector<Cell>& line : payload.grid.cells)
    width = std::max<std::int64_t>(width, static_cast<std::int64_t>(line.size()));
  if (transpose) std::swap(height, width);
  const MergeRange selected = context.selection.bounds();
  if (height == 0 || width == 0) return {};
  if (sheet.merges && std::find(sheet.merges->begin(), sheet.merges->end(), selected) != sheet.merges->end()) return {};
  std::int64_t rows = selected.end.row - selected.start.row + 1;
  std::int64_t columns = selected.end.col - selected.start.col + 1;
  if (clipboardVisibleRule(context, sheet)) {
    const std::set<std::int64_t> hiddenRows = clipboardExcludedRows(sheet);
    const std::set<std::int64_t> hiddenColumns = clipboardHiddenSet(sheet.hiddenColumns);
    const auto shown = [&](std::int64_t row) {
      return row >= selected.start.row && row <= selected.end.row && !hiddenRows.count(row);
    };
    if (context.filteredRows) {
      rows = std::count_if(context.filteredRows->begin(), context.filteredRows->end(), shown);
    } else {
      rows = 0;
      for (std::int64_t row = selected.start.row; row <= selected.end.row; ++row) rows += shown(row) ? 1 : 0;
    }
    for (std::int64_t column = selected.start.col; column <= selected.end.col; ++column)
      columns -= hiddenColumns.count(column) ? 1 : 0;
  }
  if (rows % height != 0 || columns % width != 0 || (rows == height && columns == width)) return {};
  return {rows / height, columns / width, rows * columns};
}

// The block placed at each of its repetitions, as one paste.
Outcome<PastedCells> clipboardRepeatedPaste(const ClipboardCells& payload, const Sheet& sheet,
                                            const std::vector<PastedAreaPlacement>& placements, PasteMode mode,
                                            bool transpose) {
  PastedCells all;
  all.lastRow = placements.front().destination.row;
  all.lastColumn = placements.front().destination.col;
  for (const PastedAreaPlacement& placement : placements) {
    Outcome<PastedCells> one =
        pasteCopiedAreas(payload, sheet, placement.destination.row, placement.destination.col, mode, transpose);
    if (!one) return one;
    all.cells.merge(one->cells);
    all.lastRow = std::max(all.lastRow, one->lastRow);
    all.lastColumn = std::max(all.lastColumn, one->lastColumn);
  }
  return all;
}

// The notes, links and sparklines of a repeated block: one area for each repetition, placed as
// the areas of a copy of several areas are.
ClipboardCells clipboardRepeatedObjects(const ClipboardCells& payload, const std::vector<PastedAreaPlacement>& placements,
                                        bool transpose) {
  ClipboardCells repeated;
  repeated.styleNamespace = payload.styleNamespace;
  repeated.grid.origin = payload.grid.origin;
  std::vector<ClipboardArea>& areas = repeated.areas.emplace();
  const Address start = placements.front().destination;
  for (const PastedAreaPlacement& placement : placements) {
    ClipboardArea area;
    area.annotations = payload.grid.annotations;
    area.annotationUnsupported = payload.grid.annotationUnsupported;
    area.sparklines = payload.grid.sparklines;
    area.sparklineForeign = payload.grid.sparklineForeign;
    std::int64_t rows = placement.destination.row - start.row, columns = placement.destination.col - start.col;
    if (transpose) std::swap(rows, columns);
    area.origin = Address{payload.grid.origin.row + rows, payload.grid.origin.col + columns};
    areas.push_back(std::move(area));
  }
  return repeated;
}

// Whether a payload brings notes, links or sparklines, or says its sheet kept some unmodelled.
bool clipboardCarriesObjects(const ClipboardCells& payload) {
  const auto carries = [](const ClipboardArea& area) {
    return area.annotations || area.sparklines || area.annotationUnsupported.value_or(false) ||
           area.sparklineForeign.value_or(false);
  };
  if (carries(payload.grid)) return true;
  if (payload.areas)
    for (const ClipboardArea& area : *payload.areas)
      if (carries(area)) return true;
  return false;
}

// The cut cells move to the selection's top-left cell with their formatting, and every reference
// to them follows. Once moved, the cut is spent: the clipboard is cleared unless something else
// was put on it meanwhile.
CommandEffect completeCutAsMove(const CommandContext& context, const ClipboardCut& cut, std::uint64_t changeCount) {
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::moveCells;
  edit.sheetID = cut.sheetID;
  edit.range = cut.range;
  edit.targetSheetID = context.sheetID;
  edit.target = context.selection.bounds().start;
  // The move runs as a record job on the workbook as it is when the job starts. Its spill check
  // reads the current calculation's spilled ranges, taken along; without a current
  // calculation the move calculates its own copy.
  std::shared_ptr<const CalculationSnapshot> spills;
  if (context.snapshot) spills = spillAnchorsShared(*context.snapshot, context.snapshotArrays);
  CommandEffect effect;
  effect.job = CommandJob{kMoveCutCellsTitle, [edit, spills](const Workbook& book, const std::string&) {
                            return applyCellGeometryEdit(edit, book, spills.get());
                          }};
  effect.undoName = kMoveCutCellsTitle;
  effect.showSheet = context.sheetID;
  const MergeRange shown = edit.destinationRange().value_or(edit.range);
  effect.select = Selection{shown.start, shown.end};
  effect.afterCommit = [changeCount] {
    Pasteboard& board = generalPasteboard();
    if (board.changeCount() == changeCount) board.clear();
  };
  return effect;
}

CommandEffect runClipboardPaste(const CommandContext& context, PasteMode mode, bool transpose) {
  const Sheet* sheet = context.sheet();
  if (sheet == nullptr) return CommandEffect::nothing();
  Pasteboard& pasteboard = generalPasteboard();
  std::optional<ClipboardCells> payload;
  if (std::optional<std::string> data = pasteboard.read(kClipboardCellsMimeType, kClipboardByteLimit))
    payload = decodeClipboardCells(*data);
  // A block lands at the selection's top-left cell, wherever the drag that made the selection
  // ended: pasted over the range it was copied from, it changes nothing.
  const Address start = context.selection.bounds().start;
  bool fromText = false;
  if (!payload) {
    if (!pasteboard.has(kPlainTextMimeType))
      return pasteboard.empty() ? CommandEffect::nothing() : CommandEffect::refuse(kPasteUnreadableClipboard);
    const std::optional<std::string> text = pasteboard.read(kPlainTextMimeType, kClipboardByteLimit);
    if (!text) return CommandEffect::refuse(kPasteOutsideLimits);  // more than the clipboard limit
    if (text->empty()) return CommandEffect::nothing();
    if (mode == PasteMode::formatting) return CommandEffect::refuse(kPasteTextFormatting);
    Outcome<ClipboardCells> split = plainTextPayload(*text, start.row, start.col, mode == PasteMode::values);
    if (!split) return CommandEffect::refuse(split.error().message);
    payload = std::move(*split);
    fromText = true;
  }
  if (payload->cut) {
    CutPasteContext cut{mode, transpose,
                        context.areas.size() > 1 || clipboardVisibleRule(context, *sheet),
                        context.styleNamespace, context.editGeneration};
    if (std::optional<FileError> refusal = checkCutCompletion(*payload, cut)) return CommandEffect::refuse(refusal->message);
    return completeCutAsMove(context, *payload->cut, pasteboard.changeCount());
  }
  // Another workbook's payload (or one of an earlier load of this one) is bound to this one's styles.
  const bool foreign = !fromText && payload->styleNamespace != context.styleNamespace;
  if (!fromText) adoptStyleNamespace(*payload, context.styleNamespace);
  // Plain text keeps the destination's formatting.
  const PasteMode computed = fromText && mode == PasteMode::cellsAndFormatting ? PasteMode::formulasAndValues : mode;
  // A block pasted onto a selection that holds it a whole number of times fills it.
  const ClipboardRepeat repeat = clipboardRepeat(context, *sheet, *payload, transpose);
  const bool repeated = repeat.rows * repeat.columns > 1;
  if (repeated && repeat.cells > 100'000) return CommandEffect::refuse(kPasteTooManyCells);
  const std::vector<PastedAreaPlacement> placements =
      pastedAreaPlacements(*payload, start.row, start.col, transpose, repeat.rows, repeat.columns);
  // Text is read once: its fields move into the pasted cells (it carries no notes or areas).
  Outcome<PastedCells> pasted =
      repeated   ? clipboardRepeatedPaste(*payload, *sheet, placements, computed, transpose)
      : fromText ? pasteCopiedAreas(std::move(*payload), *sheet, start.row, start.col, computed, transpose)
                 : pasteCopiedAreas(*payload, *sheet, start.row, start.col, computed, transpose);
  if (!pasted) return CommandEffect::refuse(pasted.error().message);
  PastedCells placed = std::move(*pasted);
  // Text from another program is read as if typed into each cell: amounts, percentages, dates
  // and times become numbers with the formats their forms imply, and a formula is stored as
  // its typing would store it.
  if (fromText && computed != PasteMode::values) {
    const bool date1904 = workbookUsesDate1904(*context.book);
    for (auto& [address, cell] : placed.cells)
      enterTypedText(cell, formulaEntryToStore(cell.input, *context.book, *sheet, address), date1904);
  }
  PastedAddressMap moves;
  std::optional<VisibleDestination> visible;
  if (clipboardVisibleRule(context, *sheet)) {
    auto shown = clipboardOntoVisibleCells(std::move(placed), *sheet, start, context.filteredRows, moves, visible);
    if (const FileError* split = std::get_if<FileError>(&shown)) return CommandEffect::refuse(split->message);
    if (!std::holds_alternative<PastedCells>(shown)) return CommandEffect::refuse(kNotEnoughVisibleCells);
    placed = std::move(std::get<PastedCells>(shown));
  }
  CommandEffect effect;
  // Notes, links and sparklines follow an ordinary paste of copied cells; text brings none.
  std::optional<Sheet> objects;
  if (computed == PasteMode::cellsAndFormatting && (sheetHasCellObjects(*sheet) || clipboardCarriesObjects(*payload))) {
    PastedAddressSet addresses;
    addresses.reserve(placed.cells.size());
    for (const auto& entry : placed.cells) addresses.insert(entry.first);
    Outcome<Sheet> annotated =
        repeated ? pasteAnnotations(clipboardRepeatedObjects(*payload, placements, transpose), *sheet, start.row,
                                    start.col, addresses, computed, transpose, moves)
                 : pasteAnnotations(*payload, *sheet, start.row, start.col, addresses, computed, transpose, moves);
    if (!annotated) return CommandEffect::refuse(annotated.error().message);
    objects = std::move(*annotated);
  }
  // Merges and rules travel with a paste that carries formatting; no paste writes where a merge hides.
  Outcome<Sheet> ranged =
      pasteCellRanges(placements, objects ? *objects : *sheet, placed.cells, computed, transpose, visible, foreign);
  if (!ranged) return CommandEffect::refuse(ranged.error().message);
  if (objects || ranged->merges != sheet->merges || ranged->conditionalFormats != sheet->conditionalFormats ||
      ranged->validations != sheet->validations)
    effect.annotations = std::move(*ranged);
  CellChangeBatch batch;
  batch.reserve(placed.cells.size());
  for (auto& [address, cell] : placed.cells) batch.emplace_back(address, std::move(cell));
  effect.change = std::move(batch);
  effect.formulaKinds = BatchFormulaKinds::asGiven;
  // A paste brings its cells as they are, as other spreadsheets paste them: the validation rules
  // govern what is typed, and a cell that already broke its rule where it was copied pastes.
  effect.validation = BatchValidation::unchecked;
  effect.undoName = pasteUndoName(mode);
  if (repeated) {
    // The filled selection stays selected.
    const MergeRange selected = context.selection.bounds();
    effect.select = Selection{selected.start, selected.end};
  } else if (payload->areas && !payload->areas->empty()) {
    // Every pasted area selected, the first as the main selection.
    bool first = true;
    for (const ClipboardArea& area : *payload->areas) {
      std::int64_t rowOffset = area.origin.row - payload->grid.origin.row;
      std::int64_t columnOffset = area.origin.col - payload->grid.origin.col;
      if (transpose) std::swap(rowOffset, columnOffset);
      std::int64_t height = static_cast<std::int64_t>(area.cells.size()), width = 0;
      for (const auto& line : area.cells) width = std::max<std::int64_t>(width, static_cast<std::int64_t>(line.size()));
      if (transpose) std::swap(height, width);
      const Address at{start.row + rowOffset, start.col + columnOffset};
      const Selection selected{at, Address{at.row + height - 1, at.col + width - 1}};
      if (first) {
        effect.select = selected;
        first = false;
      }
      effect.selectAreas.push_back(selected);
    }
  } else {
    effect.select = Selection{start, Address{placed.lastRow, placed.lastColumn}};
  }
  return effect;
}

std::optional<PasteMode> pasteModeNamed(std::string_view title) {
  for (PasteMode mode : {PasteMode::cellsAndFormatting, PasteMode::values, PasteMode::formulasAndValues,
                         PasteMode::formatting})
    if (title == pasteModeTitle(mode)) return mode;
  return std::nullopt;
}

CommandState clipboardCopyState(const CommandContext& context) {
  CommandState state;
  state.enabled = !context.window.editingCell && context.sheet() != nullptr;
  return state;
}

CommandState clipboardPasteState(const CommandContext& context) {
  CommandState state;
  const Pasteboard& pasteboard = generalPasteboard();
  state.enabled = !context.window.editingCell && context.sheet() != nullptr &&
                  (context.window.clipboardHasCells || pasteboard.has(kClipboardCellsMimeType) ||
                   pasteboard.has(kPlainTextMimeType));
  return state;
}

}  // namespace

ClipboardCopyRequest clipboardCopyRequest(const CommandContext& context, bool cut, std::size_t selectedCells,
                                          bool calculating) {
  ClipboardCopyRequest request;
  request.book = *context.book;
  request.sheetID = context.sheetID;
  request.styleNamespace = context.styleNamespace;
  if (const Sheet* sheet = context.sheet()) request.areas = clipboardCopyAreas(context, *sheet);
  request.cut = cut;
  const Selection& first = context.areas.empty() ? context.selection : context.areas.front();
  request.cutRange = first.bounds();
  request.selectedCells = selectedCells;
  request.editGeneration = context.editGeneration;
  // Without a current calculation of a workbook with formulas the copy calculates its own, in
  // the background.
  request.calculating = calculating || (!context.snapshot && hasCalculableFormulas(*context.book));
  if (context.snapshot && !request.calculating && selectedCells <= kImmediateCopyCellLimit)
    request.snapshot = *context.snapshot;
  return request;
}

void registerClipboardCommands(CommandRegistry& registry) {
  registry.add(Command{"copyCells:", "", [](const CommandContext& c) { return runClipboardCopy(c, false); },
                       clipboardCopyState, false});
  registry.add(Command{"cutCells:", "", [](const CommandContext& c) { return runClipboardCopy(c, true); },
                       clipboardCopyState, false});
  registry.add(Command{"pasteCells:", pasteUndoName(PasteMode::cellsAndFormatting),
                       [](const CommandContext& c) { return runClipboardPaste(c, PasteMode::cellsAndFormatting, false); },
                       clipboardPasteState, false});
  registry.add(Command{"showPasteSpecial:", pasteUndoName(PasteMode::cellsAndFormatting),
                       [](const CommandContext& c) {
                         // Without the dialog's answers there is nothing to paste yet: the
                         // window shows the dialog and runs the command again with them.
                         const std::optional<std::string> title = c.textArg(kPasteSpecialModeField);
                         if (!title) return CommandEffect::nothing();
                         const std::optional<PasteMode> mode = pasteModeNamed(*title);
                         if (!mode) return CommandEffect::nothing();
                         return runClipboardPaste(c, *mode, c.boolArg(kPasteSpecialTransposeField).value_or(false));
                       },
                       clipboardPasteState, false});
  std::vector<std::string> modes;
  for (PasteMode mode : {PasteMode::cellsAndFormatting, PasteMode::values, PasteMode::formulasAndValues, PasteMode::formatting})
    modes.emplace_back(pasteModeTitle(mode));
  registry.setAnswers("showPasteSpecial:", {{AnswerField::choice(kPasteSpecialModeField, std::move(modes)),
                                             AnswerField::flag(kPasteSpecialTransposeField)}});
}

}  // namespace tarnell
