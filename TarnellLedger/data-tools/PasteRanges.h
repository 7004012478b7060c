#pragma once
// What a copied block carries besides its cells and their notes: its merged ranges and the
// conditional-format and validation rules over its cells. A copy records them by their positions
// in the copied grid (a merge whose top-left cell was copied, cut to the block; a rule's ranges
// cut to the block, its formulas read from the first cell it keeps). A paste that carries
// formatting (an ordinary paste, Paste Formatting) gives the pasted cells those merges and rules
// in place of the destination's: a destination merge lying wholly under the pasted cells goes,
// the destination's rules lose the pasted cells, and each copied rule lands over its cells with
// its relative references moved as the cells' formulas move (joining an equal rule already
// there). No paste writes into the hidden cells of a merge it does not replace: it is refused
// with the merge's range. Every operation works on copies and gives a new sheet, or one sentence
// and nothing changed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/PasteCells.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kPasteRuleLimits = "The paste would exceed this worksheet\u2019s conditional rule limits.";

// "The paste would change part of the merged cells Sheet1!B2:D2. Unmerge them or select the
// whole merged area first."
std::string pastePartialMergeRefusal(const Sheet& sheet, const MergeRange& merge);
// A paste that keeps the destination's merges (values, formulas) would put a value into a cell
// a merge hides.
std::string pasteHiddenValueRefusal(const Sheet& sheet, const MergeRange& merge);
// A copied merge that the visible-cells rule would stretch over hidden rows or columns.
std::string pasteMergeOverHiddenRefusal(const Sheet& sheet, const MergeRange& merge);

// The clipboard's merged cells or rules lie outside the cells it holds (a damaged or hand-made
// payload).
inline constexpr const char* kPasteRangesMismatch =
    "The clipboard\u2019s merged cells or rules do not fit its cells. Copy the cells again, or use Paste Special "
    "with Values or Formulas and values to paste them without their merged cells and rules.";
// A paste with formatting into a protected sheet whose block would bring merges or rules other
// than the sheet's own, which its protection holds.
inline constexpr const char* kPasteProtectedRanges =
    "This sheet is protected, so the merged cells and rules of the copied cells cannot be pasted with them. Use "
    "Paste Special with Values or Formulas and values to paste the cells alone, or unprotect the sheet first.";

// The merges and rules of the copied rows and columns of a sheet (0-based, ascending), in
// positions of the copied grid; each absent when there is none. A rule keeps its id, so that
// the copies of one rule in several areas land as one rule; its place in the imported package
// goes, its definition there taken along where it can be read (`book`'s source).
struct CopiedCellRanges {
  std::optional<std::vector<MergeRange>> merges;
  std::optional<std::vector<ConditionalStyleRule>> conditionalFormats;
  std::optional<std::vector<ValidationRule>> validations;
};
CopiedCellRanges copiedCellRanges(const Workbook& book, const Sheet& sheet, const std::vector<std::int64_t>& rows,
                                  const std::vector<std::int64_t>& columns);

// Where a copied area lands: the destination of its grid's first row and column. A block
// repeated over a larger selection lands once per repetition.
struct PastedAreaPlacement {
  const ClipboardArea* area = nullptr;
  Address destination;
};
// The areas of a payload (its own grid, or each of `areas`) with the payload's origin landing at
// (row, column), each repeated `tileRows` by `tileColumns` times at the block's own height and
// width (its width and height when transposing).
std::vector<PastedAreaPlacement> pastedAreaPlacements(const ClipboardCells& payload, std::int64_t row,
                                                      std::int64_t column, bool transpose, std::int64_t tileRows = 1,
                                                      std::int64_t tileColumns = 1);

// Where the visible-cells rule put a pasted block: row `start.row + i` of the contiguous block
// went to `rows[i]`, column `start.col + j` to `columns[j]`.
struct VisibleDestination {
  Address start;
  std::vector<std::int64_t> rows;
  std::vector<std::int64_t> columns;
};

// The sheet with the merges and rules a paste leaves: `pasted` holds the cells the paste
// writes (where they land, after the visible-cells rule). Modes that carry formatting replace
// the merges and rules under the pasted cells by the copied ones (on a protected sheet, which
// keeps its own, they refuse a block that would change them); every mode refuses to write into
// the hidden cells of a merge it keeps. `foreign`: the payload comes from another workbook
// (or another load of this one), whose imported rule definitions do not belong here.
Outcome<Sheet> pasteCellRanges(const std::vector<PastedAreaPlacement>& placements, const Sheet& sheet,
                               const std::map<Address, Cell>& pasted, PasteMode mode, bool transpose,
                               const std::optional<VisibleDestination>& visible, bool foreign);

}  // namespace tarnell
