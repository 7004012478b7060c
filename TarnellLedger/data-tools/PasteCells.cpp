/*
 * Turns a copied block into finished destination cells, or into one refusal sentence, without
 * writing to the sheet. Control runs from pasteCopiedAreas to pasteOneArea for each area, which
 * checks the size, lets planPastedArrays settle the legacy array formulas, then builds each target
 * from the cell already there. Payloads come from a copy or from plainTextPayload. Where styles
 * must be rebound, adoptStyleNamespace has to run before the paste, because pasted cells take over
 * the payload's style boxes. A refusal at one cell drops the whole result, so the caller gets all
 * the cells or none.
 */
#include "data-tools/PasteCells.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "calculation/KeptResults.h"
#include "calculation/LegacyFormula.h"
#include "commands/CellChanges.h"
#include "delimited/QuotedFields.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"

namespace tarnell {

namespace {

// Applies to the rectangle of one area, to the merged cells of several areas together, and to the
// fields of plain text.
constexpr std::int64_t kPasteCellLimit = 100'000;

// The source style ID belongs to the package the cell came from, so it is dropped before the style
// is interned again.
CellStyleBox pasteReboxedStyle(const CellStyle& style) {
  CellStyle copy = style;
  copy.sourceStyleID.reset();
  return internStyle(copy);
}

void pasteAdoptArea(ClipboardArea& area) {
  if (area.sparklines && area.sparklines->is_array() && !area.sparklines->empty()) area.sparklineForeign = true;
  for (std::vector<Cell>& row : area.cells) {
    for (Cell& cell : row) {
      cell.sourceCellLocation = kPastedSourceLocation;
      cell.styleBox = pasteReboxedStyle(cell.style());
      // Rich runs carry style boxes of their own, so reboxing the cell's style alone would leave
      // the runs tied to the source.
      if (cell.richRuns()) {
        std::vector<RichRun> runs = *cell.richRuns();
        for (RichRun& run : runs) run.styleBox = pasteReboxedStyle(run.styleBox.value());
        cell.setRichRuns(std::move(runs));
      }
    }
  }
}

// Where a copied block's formulas land: the source row and column of each of its positions.
struct PasteBlockPlaces {
  const ClipboardArea& area;
  // A list of source rows is present when the copied rows need not be consecutive. With sourceRows
  // {2, 5, 6}, position 1 came from row 5; without a list and with origin row 2, it came from row
  // 3.
  std::int64_t sourceRow(std::int64_t r) const {
    return area.sourceRows && r < static_cast<std::int64_t>(area.sourceRows->size())
               ? (*area.sourceRows)[static_cast<std::size_t>(r)]
               : area.origin.row + r;
  }
  std::int64_t sourceColumn(std::int64_t c) const {
    return area.sourceColumns && c < static_cast<std::int64_t>(area.sourceColumns->size())
               ? (*area.sourceColumns)[static_cast<std::size_t>(c)]
               : area.origin.col + c;
  }
  // Whether the block holds the source cell (row, column) at position (r, c).
  bool holds(std::int64_t r, std::int64_t c, std::int64_t row, std::int64_t column) const {
    // The bounds are tested first because the later terms index the rows. Comparing source places
    // as well catches gaps: with source rows {2, 5}, row 3 is looked for at position 1, which
    // holds row 5, so the answer is false.
    return r >= 0 && c >= 0 && r < static_cast<std::int64_t>(area.cells.size()) &&
           c < static_cast<std::int64_t>(area.cells[static_cast<std::size_t>(r)].size()) && sourceRow(r) == row &&
           sourceColumn(c) == column;
  }
};

// An older program's array formula: its anchor holds the formula and the range it fills.
bool pasteLegacyArrayCell(const Cell& cell) {
  // An unset dynamicArray counts as legacy too; just an explicit true excludes the cell.
  return (cell.formulaKind() == "array" || cell.formulaKind() == "spill") && cell.dynamicArray != true;
}

std::string pasteArrayPlace(std::string_view sheet, const std::pair<Address, Address>& range) {
  return (sheet.empty() ? std::string() : sheetReferencePrefix(sheet)) +
         rangeText(range.first.row, range.first.col, range.second.row, range.second.col);
}

// The legacy arrays a block holds whole, by the positions of their cells in the block: the
// anchor's position and the array's range at the destination. A block that holds part of one
// (or one that is to be transposed) is refused with a sentence naming it.
struct PasteArrayPlan {
  struct Placed {
    Address anchor;         // at the destination
    std::string range;      // at the destination
    std::optional<bool> dynamicArray;
  };
  // An index rather than a pointer, since `arrays` grows while the plan is built. The anchor's own
  // position is listed here along with the members'.
  std::map<Address, std::size_t> cells;  // block position -> entry of `arrays`
  std::vector<Placed> arrays;
};

// Walks the block once. Members whose anchor is in the block are skipped, and the anchor then
// checks the whole range and registers all its positions, so it does not matter which of them is
// met first. It needs the block's rows intact.
Outcome<PasteArrayPlan> planPastedArrays(const ClipboardArea& area, std::int64_t row, std::int64_t column,
                                         bool transpose, std::string_view sourceSheet) {
  PasteArrayPlan plan;
  const PasteBlockPlaces places{area};
  for (std::int64_t r = 0; r < static_cast<std::int64_t>(area.cells.size()); ++r) {
    const std::vector<Cell>& line = area.cells[static_cast<std::size_t>(r)];
    for (std::int64_t c = 0; c < static_cast<std::int64_t>(line.size()); ++c) {
      const Cell& copied = line[static_cast<std::size_t>(c)];
      if (!pasteLegacyArrayCell(copied)) continue;
      const Address source{places.sourceRow(r), places.sourceColumn(c)};
      // A member whose anchor the block holds is placed with that anchor.
      if (const std::optional<Address> parent = copied.spillParent() ? parseAddress(*copied.spillParent()) : std::nullopt;
          parent && places.holds(r + parent->row - source.row, c + parent->col - source.col, parent->row, parent->col))
        continue;
      const std::optional<std::pair<Address, Address>> range =
          copied.arrayRef() ? parseRange(*copied.arrayRef()) : std::nullopt;
      // Without a range the array's extent is unknown, so the cell is refused rather than pasted
      // as an ordinary formula.
      if (!range)
        return FileError("The copied cell " + cellKey(source) +
                         " holds an array formula whose range cannot be read. Paste Values instead.");
      // A member whose anchor was not copied: the copy holds part of the array.
      bool whole = !copied.spillParent() && range->first == source;
      // Each cell of the source range is turned into a block position and looked up. For an array
      // at (1, 1) to (2, 2) whose anchor is at position (0, 0), cell (2, 2) must be at position
      // (1, 1). The walk stops at the first cell not held, so a range far larger than the block
      // costs little.
      for (std::int64_t rr = range->first.row; whole && rr <= range->second.row; ++rr)
        for (std::int64_t cc = range->first.col; whole && cc <= range->second.col; ++cc)
          whole = places.holds(r + rr - source.row, c + cc - source.col, rr, cc);
      if (!whole)
        return FileError("The copied cell " + cellKey(source) + " is part of the array formula in " +
                         pasteArrayPlace(sourceSheet, *range) + ". Copy the whole array, or paste Values.");
      if (transpose)
        return FileError("The array formula in " + pasteArrayPlace(sourceSheet, *range) +
                         " cannot be transposed. Paste it without transposing, or paste Values.");
      // Plain offsets are enough here, as a transposed paste has already been refused above. The
      // range keeps its size: (1, 1) to (3, 2) landing at (10, 4) ends at (12, 5).
      const Address anchor{row + r, column + c};
      const Address end{anchor.row + range->second.row - range->first.row,
                        anchor.col + range->second.col - range->first.col};
      plan.arrays.push_back({anchor, rangeText(anchor.row, anchor.col, end.row, end.col), copied.dynamicArray});
      for (std::int64_t i = r; i <= r + end.row - anchor.row; ++i)
        for (std::int64_t j = c; j <= c + end.col - anchor.col; ++j) plan.cells[Address{i, j}] = plan.arrays.size() - 1;
    }
  }
  return plan;
}

// The input that pastes a text value: a constant that was typed after an apostrophe keeps it (and
// so its quote prefix in the file); any other text, a formula's result among them, is written
// as a constant holding it would be.
std::string pastedValueTextInput(const std::string& text, const Cell& copied) {
  // The three tests together mean the input is exactly an apostrophe plus the text: '007 with the
  // value 007 keeps its apostrophe. The size test comes first and also guarantees that front() has
  // a character to read.
  if (copied.input.size() == text.size() + 1 && copied.input.front() == '\'' && copied.input.ends_with(text))
    return copied.input;
  return constantInputForText(text);
}

// The kind a pasted formula keeps: one read from a file (ordinary, or a member of a shared
// formula, which is an ordinary formula written compactly) is calculated as its program did;
// a typed formula, or a dynamic array's anchor, is calculated as typed.
void keepPastedFormulaKind(const Cell& copied, Cell& pasted) {
  // The emptiness test has to precede front(); a blank copied cell gets here with no input.
  if (pasted.input.empty() || pasted.input.front() != '=') return;
  if (copied.formulaKind() == kOrdinaryFormulaKind || copied.formulaKind() == "shared")
    pasted.setFormulaKind(std::string(kOrdinaryFormulaKind));
}

// `spent`: the same area's cells, whose inputs and runs may be taken and each row freed once
// placed (the caller reads the area only once); null to leave the area as it is.
Outcome<PastedCells> pasteOneArea(const ClipboardArea& area, const Sheet& destination, std::int64_t row,
                                  std::int64_t column, PasteMode mode, bool transpose, std::string_view sourceSheet,
                                  std::vector<std::vector<Cell>>* spent = nullptr) {
  const std::int64_t height = static_cast<std::int64_t>(area.cells.size());
  std::int64_t width = 0;
  // Rows may differ in length, so the longest one sets the width. Positions missing from a shorter
  // row produce no pasted cell, and the destination keeps what it has there.
  for (const std::vector<Cell>& line : area.cells) width = std::max<std::int64_t>(width, static_cast<std::int64_t>(line.size()));
  const std::int64_t blockRows = transpose ? width : height;
  const std::int64_t blockColumns = transpose ? height : width;
  // An empty block gets the same sentence as one that is too large. Just the far edges are tested;
  // a negative start is the caller's to exclude. Later steps rely on this for array ranges that
  // stay within the sheet.
  if (height == 0 || width == 0 || height * width > kPasteCellLimit || row + blockRows > kMaxRows ||
      column + blockColumns > kMaxColumns)
    return FileError(kPasteOutsideLimits);

  // Values and Formatting leave the plan empty, which is why part of an array can still be pasted
  // in those modes.
  const bool formulas = mode == PasteMode::cellsAndFormatting || mode == PasteMode::formulasAndValues;
  PasteArrayPlan arrays;
  if (formulas) {
    // The plan looks across rows, so it must be finished before the loop below starts freeing them
    // through `spent`.
    Outcome<PasteArrayPlan> planned = planPastedArrays(area, row, column, transpose, sourceSheet);
    if (!planned) return std::move(planned).error();
    arrays = std::move(*planned);
  }
  const PasteBlockPlaces places{area};
  PastedCells result;
  for (std::int64_t r = 0; r < height; ++r) {
    const std::vector<Cell>& line = area.cells[static_cast<std::size_t>(r)];
    for (std::int64_t c = 0; c < static_cast<std::int64_t>(line.size()); ++c) {
      // Transposing swaps the offsets: position (0, 2) pasted at (10, 4) lands at (12, 4) instead
      // of (10, 6).
      const Address target = transpose ? Address{row + c, column + r} : Address{row + r, column + c};
      const std::int64_t sourceRow = places.sourceRow(r);
      const std::int64_t sourceColumn = places.sourceColumn(c);
      const Cell existing = destination.cellAt(target.row, target.col);
      const Cell& copied = line[static_cast<std::size_t>(c)];
      // Starting from the existing cell keeps whatever the mode does not replace, such as the
      // style in Values. In return, each branch must clear old content that no longer applies.
      Cell pasted = existing;
      if (mode == PasteMode::formatting) {
        pasted.styleBox = internStyle(copied.style());
        // The text stays, but its runs have styles of their own and would keep the old formatting
        // unless they take the new box as well.
        if (pasted.richRuns()) {
          std::vector<RichRun> runs = *pasted.richRuns();
          for (RichRun& run : runs) run.styleBox = pasted.styleBox;
          pasted.setRichRuns(std::move(runs));
        }
      } else {
        // The plan is keyed by position in the block, not by target. Its anchors are in
        // destination coordinates, so a planned cell whose target differs from its anchor is a
        // member.
        const auto array = arrays.cells.find(Address{r, c});
        const PasteArrayPlan::Placed* placed = array == arrays.cells.end() ? nullptr : &arrays.arrays[array->second];
        const bool member = placed && placed->anchor != target;
        if (mode == PasteMode::values) {
          // Gives null when the grid is absent or too short at this position. A missing value
          // refuses the paste, while a missing kind is read as text.
          const auto entry = [&](const std::optional<std::vector<std::vector<std::string>>>& grid)
              -> const std::string* {
            if (!grid || r >= static_cast<std::int64_t>(grid->size())) return nullptr;
            const std::vector<std::string>& cells = (*grid)[static_cast<std::size_t>(r)];
            return c < static_cast<std::int64_t>(cells.size()) ? &cells[static_cast<std::size_t>(c)] : nullptr;
          };
          const std::string* text = entry(area.values);
          if (text == nullptr) return FileError(kPasteNoValues);
          const std::string* kindEntry = entry(area.valueKinds);
          const std::string kind = kindEntry ? *kindEntry : "text";
          // A code of this program's own (a value not calculated here, with none saved in its
          // place) is no value a cell can keep: the cell pastes empty, as a file would open it.
          const bool keepable = kind != "error" || !isInternalErrorCode(*text);
          // Text may need an apostrophe to stay text, so it goes through its own helper. Other
          // kinds that can be kept are written just as they were saved.
          if (kind == "text") pasted.input = pastedValueTextInput(*text, copied);
          else if (kind == "blank" || !keepable) pasted.input.clear();
          else pasted.input = *text;
          // The error code is set or cleared in either case, because `pasted` still carries the
          // one of the cell it replaces.
          if (kind == "error" && keepable) pasted.setErrorCode(*text);
          else pasted.setErrorCode(std::nullopt);
          pasted.setRichRuns(std::nullopt);
        } else {
          // An array's member has no input of its own; the anchor holds the formula. When the
          // input is moved out, `copied` refers to that same emptied cell, so the code below has
          // to read pasted.input instead.
          if (member) pasted.input.clear();
          else if (spent) pasted.input = std::move((*spent)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].input);
          else pasted.input = copied.input;
          if (!pasted.input.empty() && pasted.input.front() == '=' &&
              (target.row != sourceRow || target.col != sourceColumn)) {
            // The shift is measured from the cell's own source place, not from the block's corner.
            // A formula copied from (2, 1) to (10, 4) moves by 8 rows and 3 columns, also when
            // hidden rows were skipped or the block is transposed.
            pasted.input = offsetCopiedFormulaReferences(pasted.input, static_cast<int>(target.row - sourceRow),
                                                         static_cast<int>(target.col - sourceColumn));
          }
          pasted.setErrorCode(member ? std::nullopt : copied.errorCode());
          pasted.setRichRuns(member ? std::nullopt : copied.richRuns());
          // Formulas and values stops short of this, leaving the destination's style and source
          // location. A source location of 0 is replaced by the all-ones mark.
          if (mode == PasteMode::cellsAndFormatting) {
            pasted.styleBox = copied.styleBox;
            pasted.sourceCellLocation =
                copied.sourceCellLocation == 0 ? kPastedSourceLocation : copied.sourceCellLocation;
          }
        }
        // Results calculated for the replaced cell must not outlive its content. This comes before
        // the formula kind and array fields are written, so it cannot undo them.
        pasted.clearCalculated();
        if (mode != PasteMode::values) {
          if (placed) {
            pasted.setFormulaKind(std::string("array"));
            pasted.dynamicArray = placed->dynamicArray;
            // Members point to the anchor at the destination, and the anchor alone carries the
            // range. pastedArraySplit later reads these same fields.
            if (member) pasted.setSpillParent(cellKey(placed->anchor));
            else pasted.setArrayRef(placed->range);
          } else {
            keepPastedFormulaKind(copied, pasted);
          }
        }
      }
      // Comparing inputs misses some array changes: a blank cell that becomes a member has an
      // empty input before and after, but its spill parent differs.
      const bool arrayChanged = pasteLegacyArrayCell(pasted) &&
                                (pasted.spillParent() != existing.spillParent() || pasted.arrayRef() != existing.arrayRef());
      // The destination is asked just when content changes, so pasting formatting, or an input
      // that is already there, is not refused on this ground.
      if (pasted.input != existing.input || leavesLegacyArray(existing, pasted) || arrayChanged)
        if (std::optional<std::string> refusal =
                cellInputRefusal(destination, target.row, target.col, kPasteBlockedDestination))
          return FileError(std::move(*refusal));
      result.cells.insert_or_assign(target, std::move(pasted));
    }
    // A row placed is no longer needed: the pasted cells grow as the copied ones go.
    if (spent) std::vector<Cell>().swap((*spent)[static_cast<std::size_t>(r)]);
  }
  // The last row and column are inclusive and come from the full rectangle, even where short rows
  // left places unwritten. Three rows pasted at row 10 end at row 12.
  result.lastRow = row + blockRows - 1;
  result.lastColumn = column + blockColumns - 1;
  return result;
}

// A record sink that stops the split at the first record past the bounds.
struct PasteTextBoundsExceeded {};

}  // namespace

std::string constantInputForText(std::string_view text) { return text.empty() ? std::string() : inputForText(text); }

const char* pasteModeTitle(PasteMode mode) {
  switch (mode) {
    case PasteMode::cellsAndFormatting: return "Cells and formatting";
    case PasteMode::values: return "Values";
    case PasteMode::formulasAndValues: return "Formulas and values";
    case PasteMode::formatting: return "Formatting";
  }
  // Reached just by a value outside the enumeration, since each of its modes returns above.
  return "Cells and formatting";
}

std::string pasteUndoName(PasteMode mode) {
  if (mode == PasteMode::cellsAndFormatting) return "Paste Cells";
  return std::string("Paste ") + pasteModeTitle(mode);
}

// A payload without a namespace is adopted as well; a matching one returns untouched and keeps its
// source style IDs.
void adoptStyleNamespace(ClipboardCells& payload, const std::string& destinationNamespace) {
  if (payload.styleNamespace && *payload.styleNamespace == destinationNamespace) return;
  if (payload.areas)
    for (ClipboardArea& area : *payload.areas) pasteAdoptArea(area);
  pasteAdoptArea(payload.grid);
}

Outcome<PastedCells> pasteCopiedAreas(ClipboardCells&& payload, const Sheet& destination, std::int64_t row,
                                      std::int64_t column, PasteMode mode, bool transpose) {
  // The grid is passed twice, once to read and once to spend, so pasteOneArea works on a single
  // object through both. A payload with several areas takes the copying path below instead.
  if (!payload.areas)
    return pasteOneArea(payload.grid, destination, row, column, mode, transpose, payload.sourceSheet.value_or(""),
                        &payload.grid.cells);
  return pasteCopiedAreas(static_cast<const ClipboardCells&>(payload), destination, row, column, mode, transpose);
}

Outcome<PastedCells> pasteCopiedAreas(const ClipboardCells& payload, const Sheet& destination, std::int64_t row,
                                      std::int64_t column, PasteMode mode, bool transpose) {
  const std::string sourceSheet = payload.sourceSheet.value_or("");
  if (!payload.areas) return pasteOneArea(payload.grid, destination, row, column, mode, transpose, sourceSheet);
  PastedCells result;
  // Starting values for the maxima below; they also stand as the result when the list of areas is
  // empty.
  result.lastRow = row;
  result.lastColumn = column;
  for (const ClipboardArea& area : *payload.areas) {
    // Areas keep their distances from the grid's origin. With the grid at (2, 1) and an area at
    // (5, 1), a paste at row 10 puts the area at row 13; transposed, the 3 becomes a column
    // offset.
    std::int64_t rowOffset = area.origin.row - payload.grid.origin.row;
    std::int64_t columnOffset = area.origin.col - payload.grid.origin.col;
    if (transpose) std::swap(rowOffset, columnOffset);
    const std::int64_t areaRow = row + rowOffset;
    const std::int64_t areaColumn = column + columnOffset;
    // Checked here because pasteOneArea tests just the far edges of the sheet.
    if (areaRow < 0 || areaColumn < 0) return FileError(kPasteAreasBeforeFirst);
    // Carries the fields pasteOneArea reads and leaves out the rest, such as merges and rules.
    // Each area is planned alone, so a legacy array divided between two areas is refused.
    ClipboardArea alone;
    alone.origin = area.origin;
    alone.cells = area.cells;
    alone.values = area.values;
    alone.valueKinds = area.valueKinds;
    alone.sourceRows = area.sourceRows;
    alone.sourceColumns = area.sourceColumns;
    Outcome<PastedCells> one = pasteOneArea(alone, destination, areaRow, areaColumn, mode, transpose, sourceSheet);
    if (!one) return std::move(one).error();
    for (auto& [address, cell] : one->cells) {
      // Overlapping areas may write the same target if the finished cells are equal; otherwise the
      // result would depend on the order of the areas.
      const auto [place, inserted] = result.cells.try_emplace(address, cell);
      if (!inserted && !(place->second == cell)) return FileError(kPasteAreasOverlap);
    }
    result.lastRow = std::max(result.lastRow, one->lastRow);
    result.lastColumn = std::max(result.lastColumn, one->lastColumn);
  }
  // Overlaps count once. Two separate areas of 60,000 cells each pass on their own but are refused
  // here at 120,000.
  if (static_cast<std::int64_t>(result.cells.size()) > kPasteCellLimit) return FileError(kPasteTooManyCells);
  return result;
}

std::optional<FileError> pastedArraySplit(const Cell& pasted, const Address& from, const Address& to) {
  if (from == to || !pasteLegacyArrayCell(pasted)) return std::nullopt;
  // A member names its anchor through the spill parent; an anchor has none and is named by its own
  // place.
  const std::string anchor = pasted.spillParent() ? std::string(*pasted.spillParent()) : cellKey(from);
  return FileError("The array formula pasted at " + anchor +
                   " would be split by hidden rows or columns. Show them, or paste Values.");
}

// The order of the tests decides which sentence the user sees when several apply.
std::optional<FileError> checkCutCompletion(const ClipboardCells& payload, const CutPasteContext& context) {
  if (!payload.cut) return std::nullopt;
  const ClipboardCut& cut = *payload.cut;
  if (context.mode != PasteMode::cellsAndFormatting || context.transpose) return FileError(kPasteCutSpecial);
  if (context.filteredOrSeveralRanges) return FileError(kPasteCutFiltered);
  if (cut.styleNamespace != context.destinationNamespace) return FileError(kPasteCutOtherWorkbook);
  // A different generation in either direction refuses the move, since the cut cells may no longer
  // be what was copied.
  if (cut.generation != context.editGeneration) return FileError(kPasteCutChanged);
  // Both ends of the range are inclusive: rows 3 to 5 make a height of 3.
  const std::int64_t height = cut.range.end.row - cut.range.start.row + 1;
  const std::int64_t width = cut.range.end.col - cut.range.start.col + 1;
  // The copied cells must cover the cut range exactly, from the same corner and with rows of equal
  // length; a move based on less could lose cells.
  bool complete = !payload.areas && payload.grid.origin == cut.range.start &&
                  static_cast<std::int64_t>(payload.grid.cells.size()) == height;
  for (const std::vector<Cell>& line : payload.grid.cells)
    complete = complete && static_cast<std::int64_t>(line.size()) == width;
  if (!complete) return FileError(kPasteCutIncomplete);
  return std::nullopt;
}

// The splitter hands over one record at a time, and the callback turns it into a row of cells, so
// limits can stop the work before the whole text is split.
Outcome<ClipboardCells> plainTextPayload(std::string_view text, std::int64_t row, std::int64_t column,
                                         bool keepValues) {
  // Never more than the clipboard limit is read.
  if (text.size() > kClipboardByteLimit) text = text.substr(0, kClipboardByteLimit);
  // The block may not pass 100,000 cells nor the sheet's edges from the destination; the split
  // stops at the first record that passes them.
  const std::size_t rowsLeft = static_cast<std::size_t>(std::max<std::int64_t>(0, kMaxRows - row));
  // Clamping at zero matters because the difference is signed: a destination past the edge would
  // otherwise wrap to a huge limit.
  const std::size_t columnsLeft = static_cast<std::size_t>(std::max<std::int64_t>(0, kMaxColumns - column));
  SplitLimits limits;
  limits.maxRecords = rowsLeft;
  limits.maxFieldsPerRecord = columnsLeft;
  limits.maxFields = static_cast<std::size_t>(kPasteCellLimit);
  limits.tooManyMessage = kPasteOutsideLimits;
  limits.tooLongMessage = kPasteOutsideLimits;

  ClipboardCells payload;
  // The origin is the destination itself, so an untransposed paste there finds source and target
  // equal and leaves formulas in the text unshifted.
  payload.grid.origin = Address{row, column};
  std::vector<std::vector<std::string>> values;
  std::vector<std::vector<std::string>> kinds;
  // Records may differ in length, so the field limit alone does not bound the rectangle: 999
  // records of one field and one of 200 are 1,199 fields but span 200,000 cells.
  std::size_t widest = 0;
  const CellStyleBox plain = internStyle(CellStyle{});
  QuotedFieldSplitter splitter("\t", limits, [&](std::vector<std::string>& fields) {
    std::vector<Cell> cells;
    cells.reserve(fields.size());
    for (std::string& field : fields) {
      Cell cell;
      // With values kept, the field is needed a second time below, so it is copied rather than
      // moved.
      cell.input = keepValues ? field : std::move(field);
      cell.styleBox = plain;
      cells.push_back(std::move(cell));
    }
    // The size has to be read before the fields are moved into `values`.
    widest = std::max(widest, fields.size());
    if (keepValues) {
      // Marking each field as text makes a Values paste write it as a text constant, where the
      // other modes take the input as typed.
      kinds.emplace_back(fields.size(), "text");
      values.push_back(std::move(fields));
    }
    payload.grid.cells.push_back(std::move(cells));
  });
  if (Outcome<void> fed = splitter.feed(text); !fed) return std::move(fed).error();
  if (Outcome<void> done = splitter.finish(); !done) return std::move(done).error();
  // The rectangle the block spans counts, as for a copied block.
  if (payload.grid.cells.size() * widest > static_cast<std::size_t>(kPasteCellLimit))
    return FileError(kPasteOutsideLimits);
  // Left unset otherwise, in which case pasteOneArea refuses a Values paste of this payload.
  if (keepValues) {
    payload.grid.values = std::move(values);
    payload.grid.valueKinds = std::move(kinds);
  }
  return payload;
}

}  // namespace tarnell
