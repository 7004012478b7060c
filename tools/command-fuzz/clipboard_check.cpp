/*
 * Judges one paste of a fuzz run: it compares the workbook before and after with the block that
 * was copied, and returns a sentence about the first difference. pasteDifference reads the kind of
 * paste, gives up on cases it does not model, works out the rectangles the paste should fill,
 * checks that nothing else changed, and then compares each filled cell and each merge with its
 * source. The helpers only read the workbooks. An empty result means that no difference was found
 * or that the case was not judged.
 */
#include "clipboard_check.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "data-tools/ClipboardCommands.h"
#include "model/Cell.h"
#include "model/SheetHelpers.h"
#include "model/ValidationRecord.h"

namespace commandfuzz {

using namespace tarnell;

namespace {

// The result points into `book`, so it must not outlive it; null when no sheet has the id.
const Sheet* clipboardCheckSheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// Both ends are inclusive, and start must be the top-left corner: A1:B2 holds B2 but not B3.
bool clipboardCheckInside(const MergeRange& range, const Address& at) {
  return at.row >= range.start.row && at.row <= range.end.row && at.col >= range.start.col && at.col <= range.end.col;
}

// A list that is present but empty hides nothing. pasteDifference leaves such sheets unjudged,
// because it pairs cells by their plain offset in the block, which counts every row and column.
bool clipboardCheckHidesCells(const Sheet& sheet) {
  return (sheet.hiddenRows && !sheet.hiddenRows->empty()) || (sheet.hiddenColumns && !sheet.hiddenColumns->empty()) ||
         hasActiveFilter(sheet);
}

std::string clipboardCheckRangeText(const MergeRange& range) {
  return cellKey(range.start) + ":" + cellKey(range.end);
}

// Whether some rule of the list covers the cell.
template <typename Ranges>
bool clipboardCheckCovered(const Ranges& rangesOfRules, const Address& at) {
  // Only coverage is answered, not which rule gives it.
  for (const std::vector<MergeRange>& ranges : rangesOfRules)
    for (const MergeRange& range : ranges)
      if (clipboardCheckInside(range, at)) return true;
  return false;
}

// One entry per rule, and none when the sheet has no conditional formats. The validation list
// below has the same shape, so clipboardCheckCovered serves both.
std::vector<std::vector<MergeRange>> clipboardCheckConditionalRanges(const Sheet& sheet) {
  std::vector<std::vector<MergeRange>> list;
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) list.push_back(rule.ranges);
  return list;
}

std::vector<std::vector<MergeRange>> clipboardCheckValidationRanges(const Sheet& sheet) {
  std::vector<std::vector<MergeRange>> list;
  if (sheet.validations)
    for (const ValidationRule& rule : *sheet.validations) list.push_back(validationFields(rule).ranges);
  return list;
}

// Cells of `sheet` in `before` and `after` that differ outside the ranges: the first one.
std::optional<std::string> clipboardCheckOutside(const Sheet& before, const Sheet& after,
                                                 const std::vector<MergeRange>& changed, bool formulasMayChange) {
  // With an empty `changed` every cell is outside, so a sheet the paste should not touch is
  // compared whole.
  const auto outside = [&](const Address& at) {
    return std::none_of(changed.begin(), changed.end(), [&](const MergeRange& range) { return clipboardCheckInside(range, at); });
  };
  const auto differs = [&](const Address& at) -> std::optional<std::string> {
    if (!outside(at)) return std::nullopt;
    const Cell was = before.cellAt(at.row, at.col);
    const Cell is = after.cellAt(at.row, at.col);
    // A cut may rewrite formulas that read the moved cells, so a cell that held a formula is
    // passed over, its style included. Constants are still compared.
    if (formulasMayChange && !was.input.empty() && was.input.front() == '=') return std::nullopt;
    if (was.input != is.input)
      return "the paste changed " + before.name + "!" + cellKey(at) + " outside its destination, from " +
             json(was.input).dump() + " to " + json(is.input).dump();
    if (!(was.style() == is.style()))
      return "the paste changed the style of " + before.name + "!" + cellKey(at) + " outside its destination";
    return std::nullopt;
  };
  // The first pass finds cells that were altered or removed; the second takes those stored only in
  // `after`, which the first cannot meet.
  for (const auto& entry : before.cells)
    if (std::optional<std::string> found = differs(entry.first)) return found;
  for (const auto& entry : after.cells)
    if (!before.cells.find(entry.first))
      if (std::optional<std::string> found = differs(entry.first)) return found;
  return std::nullopt;
}

// A constant as a values paste may write it: the same value, a number in other digits or a text
// without an apostrophe it does not need.
bool clipboardCheckSameConstant(const std::string& copied, const std::string& pasted) {
  return copied == pasted || literalInputValue(copied) == literalInputValue(pasted);
}

// The defaults describe the plain paste command, which carries no arguments that are read here.
struct ClipboardCheckPaste {
  std::string mode = "Cells and formatting";
  bool transpose = false;
};

ClipboardCheckPaste clipboardCheckPasteOf(const FuzzStep& step) {
  ClipboardCheckPaste paste;
  if (step.command == "showPasteSpecial:") {
    // A missing mode reads as JSON null, so at() runs only when the key is there. A mode that is
    // not text matches none of the four names pasteDifference knows, and the paste goes unjudged.
    paste.mode = step.args.value(kPasteSpecialModeField, json()).is_string()
                     ? step.args.at(kPasteSpecialModeField).get<std::string>()
                     : std::string();
    const json transpose = step.args.value(kPasteSpecialTransposeField, json());
    paste.transpose = transpose.is_boolean() && transpose.get<bool>();
  }
  return paste;
}

}  // namespace

// A cut counts as a copy here; what sets it apart later is the block's `cut` flag.
bool isCopyCommand(const std::string& command) { return command == "copyCells:" || command == "cutCells:"; }
bool isPasteCommand(const std::string& command) { return command == "pasteCells:" || command == "showPasteSpecial:"; }

// The source is read from the copied block's own workbook, not from `before`, so the expected
// content does not depend on edits made between the copy and the paste.
std::optional<std::string> pasteDifference(const CopiedBlock& copied, const FuzzStep& paste, const std::string& sheetID,
                                           const Workbook& before, const Workbook& after) {
  const ClipboardCheckPaste kind = clipboardCheckPasteOf(paste);
  const bool cells = kind.mode == "Cells and formatting";
  const bool values = kind.mode == "Values";
  const bool formulas = kind.mode == "Formulas and values";
  const bool formatting = kind.mode == "Formatting";
  if (!cells && !values && !formulas && !formatting) return std::nullopt;  // nothing was pasted
  // The checks below assume one unbroken rectangle, which several areas or a paste into visible
  // cells only would not give.
  if (paste.areas.size() > 1 || paste.visibleOnly) return std::nullopt;
  const Sheet* source = clipboardCheckSheet(copied.book, copied.sheetID);
  const Sheet* destinationBefore = clipboardCheckSheet(before, sheetID);
  const Sheet* destinationAfter = clipboardCheckSheet(after, sheetID);
  if (!source || !destinationBefore || !destinationAfter) return std::nullopt;
  if (clipboardCheckHidesCells(*source) || clipboardCheckHidesCells(*destinationBefore)) return std::nullopt;
  // A paste with formatting brings the block's merges and rules; a protected sheet, which keeps
  // its own, takes only a block whose merges and rules it holds already.
  const bool ranges = cells || formatting;

  // Range ends are inclusive, hence the 1: rows 2 to 4 make a height of 3. Transposed, a block of
  // 3 rows by 2 columns fills 2 rows by 3 columns.
  const std::int64_t height = copied.range.end.row - copied.range.start.row + 1;
  const std::int64_t width = copied.range.end.col - copied.range.start.col + 1;
  const std::int64_t blockRows = kind.transpose ? width : height;
  const std::int64_t blockColumns = kind.transpose ? height : width;
  // Without a selected area the paste is taken to start at A1.
  const MergeRange selected = paste.areas.empty() ? MergeRange{{0, 0}, {0, 0}} : paste.areas.front().bounds();
  const std::int64_t selectedRows = selected.end.row - selected.start.row + 1;
  const std::int64_t selectedColumns = selected.end.col - selected.start.col + 1;
  // A selection that is a whole multiple of the block in both directions takes the block
  // repeated; any other takes it once at its top-left cell. A cut moves it once.
  std::vector<Address> tiles;
  // A block of 2 rows by 1 column on a selection of 4 rows by 3 columns gives 6 tiles, at row
  // offsets 0 and 2 in each column. On 3 rows the remainder is 1, so it lands once.
  if (!copied.cut && selectedRows % blockRows == 0 && selectedColumns % blockColumns == 0) {
    for (std::int64_t r = selected.start.row; r <= selected.end.row; r += blockRows)
      for (std::int64_t c = selected.start.col; c <= selected.end.col; c += blockColumns) tiles.push_back({r, c});
  } else {
    tiles.push_back(selected.start);
  }
  // Sized by the block, not the selection: a block of 3 by 2 pasted on a single cell may change 3
  // by 2 cells.
  std::vector<MergeRange> destinations;
  for (const Address& tile : tiles)
    destinations.push_back(MergeRange{tile, {tile.row + blockRows - 1, tile.col + blockColumns - 1}});

  // Nothing outside the destination changed; a cut also empties its source, and the formulas
  // that read the moved cells follow them.
  for (const Sheet& sheet : before.sheets) {
    const Sheet* now = clipboardCheckSheet(after, sheet.id);
    if (!now) return "the paste removed the sheet " + sheet.name;
    // Stays empty for a sheet that is neither the destination nor the source of a cut. When one
    // sheet is both, it gets the tiles and the source range.
    std::vector<MergeRange> changed;
    if (sheet.id == sheetID) changed = destinations;
    if (copied.cut && sheet.id == copied.sheetID) changed.push_back(copied.range);
    if (std::optional<std::string> found = clipboardCheckOutside(sheet, *now, changed, copied.cut)) return found;
  }

  // The destination holds what the block held.
  const std::vector<std::vector<MergeRange>> sourceRules = clipboardCheckConditionalRanges(*source);
  const std::vector<std::vector<MergeRange>> destinationRules = clipboardCheckConditionalRanges(*destinationAfter);
  const std::vector<std::vector<MergeRange>> sourceChecks = clipboardCheckValidationRanges(*source);
  const std::vector<std::vector<MergeRange>> destinationChecks = clipboardCheckValidationRanges(*destinationAfter);
  for (const Address& tile : tiles) {
    for (std::int64_t r = 0; r < height; ++r) {
      for (std::int64_t c = 0; c < width; ++c) {
        const Address from{copied.range.start.row + r, copied.range.start.col + c};
        // Transposing swaps the offsets: the cell 2 rows down and 0 columns across lands 0 rows
        // down and 2 columns across.
        const Address to = kind.transpose ? Address{tile.row + c, tile.col + r} : Address{tile.row + r, tile.col + c};
        const Cell was = source->cellAt(from.row, from.col);
        const Cell is = destinationAfter->cellAt(to.row, to.col);
        const Cell prior = destinationBefore->cellAt(to.row, to.col);
        const std::string where = destinationAfter->name + "!" + cellKey(to) + " (from " + source->name + "!" +
                                  cellKey(from) + ")";
        // A member of an array holds no input of its own: it pastes the value the array gives it.
        const bool formula = (!was.input.empty() && was.input.front() == '=') || was.spillParent();
        if (formatting) {
          if (is.input != prior.input) return "a formatting paste changed the input of " + where;
        } else if (values) {
          // For a copied formula only the absence of a formula is checked, not the value that
          // replaced it; constants are compared as values.
          if (!is.input.empty() && is.input.front() == '=') return "a values paste left a formula in " + where;
          if (!formula && !clipboardCheckSameConstant(was.input, is.input))
            return "a values paste wrote " + json(is.input).dump() + " for the constant " + json(was.input).dump() +
                   " in " + where;
        } else if (!formula) {
          // In the two modes that keep formulas, a constant must arrive character for character.
          if (is.input != was.input)
            return where + " holds " + json(is.input).dump() + " where the copied cell held " + json(was.input).dump();
        } else if (!copied.cut && !kind.transpose) {
          // Formulas are compared only for an untransposed copy, where each relative reference
          // shifts by the same distance as its cell.
          if (is.input.empty() || is.input.front() != '=') return where + " lost its formula " + json(was.input).dump();
          // Moved back by the distance it was pasted, the formula is the copied one, unless a
          // reference left the grid on the way.
          const int rows = static_cast<int>(to.row - from.row), columns = static_cast<int>(to.col - from.col);
          // For example, =A1 copied from B1 to B3 becomes =A3, and moving that back by 2 rows
          // gives =A1 again. A reference that left the grid cannot be moved back, so a changed
          // error count skips the comparison.
          if (referenceErrorCount(is.input) == referenceErrorCount(was.input) &&
              offsetSharedFormulaReferences(is.input, -rows, -columns) != was.input)
            return where + " holds " + json(is.input).dump() + " for the copied " + json(was.input).dump() +
                   " moved by " + std::to_string(rows) + " rows and " + std::to_string(columns) + " columns";
        }
        if ((cells || formatting) && !(is.style() == was.style()))
          return where + " did not take the copied cell's formatting";
        // The check runs one way: a covered source cell needs a covered destination cell, while
        // extra coverage at the destination is not reported.
        if (ranges && !kind.transpose && !copied.cut) {
          if (clipboardCheckCovered(sourceRules, from) && !clipboardCheckCovered(destinationRules, to))
            return where + " did not take the copied cell's conditional format";
          if (clipboardCheckCovered(sourceChecks, from) && !clipboardCheckCovered(destinationChecks, to))
            return where + " did not take the copied cell's validation rule";
        }
      }
    }
    // Merges wholly inside the block land with it.
    if (ranges && source->merges) {
      for (const MergeRange& merge : *source->merges) {
        // A merge with either corner outside the block is not expected to land.
        if (!clipboardCheckInside(copied.range, merge.start) || !clipboardCheckInside(copied.range, merge.end)) continue;
        // Uses the same offsets as the cell loop. In a transposed block starting at B2, the merge
        // B2:C2 pasted at E5 is expected as E5:E6.
        const auto place = [&](const Address& at) {
          const std::int64_t r = at.row - copied.range.start.row, c = at.col - copied.range.start.col;
          return kind.transpose ? Address{tile.row + c, tile.col + r} : Address{tile.row + r, tile.col + c};
        };
        const MergeRange expected{place(merge.start), place(merge.end)};
        // The range must match exactly; a destination sheet without any merges counts as not
        // landed.
        const bool landed = destinationAfter->merges &&
                            std::find(destinationAfter->merges->begin(), destinationAfter->merges->end(), expected) !=
                                destinationAfter->merges->end();
        if (!landed)
          return "the merge " + source->name + "!" + clipboardCheckRangeText(merge) + " did not land as " +
                 destinationAfter->name + "!" + clipboardCheckRangeText(expected);
      }
    }
  }
  return std::nullopt;
}

}  // namespace commandfuzz
