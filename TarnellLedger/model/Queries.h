#pragma once
// Questions that commands of many subsystems ask of a sheet or workbook before they act.
// Pure functions of their arguments; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// Whether the sheet's protection is on.
bool sheetIsProtected(const Sheet& sheet);
// True when the sheet is protected and the cell is locked (its style's `locked` absent or true,
// read from the stored cell or the row, column or sheet style it inherits).
bool cellLockedBySheetProtection(const Sheet& sheet, std::int64_t row, std::int64_t col);

// "Cell B7 is locked by worksheet protection. Unlock it before protecting the sheet, or unprotect
// the worksheet.": the one sentence for new content in a locked cell of a protected sheet,
// however it comes (typing, paste, clear, fill, Replace, the data tools, row and column edits).
std::string lockedCellMessage(std::int64_t row, std::int64_t col);

// True when typed input into the cell is refused (protection, pivot output, legacy array
// formulas, anchor and results alike). A dynamic array's results take input as empty cells
// do: the value stands and the formula shows #SPILL! until it is cleared. A shared formula's
// cells take input: the save splits the group.
bool isCellInputBlocked(const Sheet& sheet, std::int64_t row, std::int64_t col);

// True when writing `next` over `stored` takes the cell out of its legacy array formula (or
// changes which array it belongs to) though its input stays: a member's empty input is the
// array's, so an empty cell written over it is still an edit of part of the array.
bool leavesLegacyArray(const Cell& stored, const Cell& next);

// The frozen rows and columns of a sheet: the counts (or the frozen first row), never below 0
// nor beyond the sheet.
std::int64_t effectiveFrozenRows(const Sheet& sheet);
std::int64_t effectiveFrozenColumns(const Sheet& sheet);

struct ArrayAnchor {
  Address address;
  Cell cell;
};
// The array or spill range that holds the cell: its anchor's address and cell.
std::optional<ArrayAnchor> arrayAnchorOfCell(const Sheet& sheet, std::int64_t row, std::int64_t col);

// The first pivot (in sheet order) whose output contains the cell, in the sheet (a pivot holds
// its whole cache: it is not copied to be looked at).
const WorkbookPivot* pivotAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col);

// True when the cell may be dropped from the cell store: no input, the default style, no
// spill parent, and no valid package location that carries unmodelled content.
bool isBlankDefaultCell(const Cell& cell);

// True when the cell holds something to read: an input, an error, or a spilled array's result.
// A cell that keeps only a style (or its place in the file it came from) holds none.
bool cellHoldsContent(const Cell& cell);

std::optional<Sheet> sheetWithID(const std::vector<Sheet>& sheets, std::string_view id);
std::optional<std::size_t> sheetIndexWithID(const std::vector<Sheet>& sheets, std::string_view id);
std::vector<std::string> sheetIDs(const std::vector<Sheet>& sheets);
std::vector<std::string> sheetNames(const std::vector<Sheet>& sheets);
std::vector<std::optional<bool>> sheetHiddenFlags(const std::vector<Sheet>& sheets);
std::vector<SpreadsheetTable> allSheetTables(const std::vector<Sheet>& sheets);
std::vector<Address> addressesFromKeys(const CellStore& cells);

// The sheet's "_xlnm.Print_Area" name (sheet scope only; defined names ignore letter case).
std::optional<std::size_t> printAreaNameIndex(const std::vector<DefinedName>& names, std::string_view sheetID);
// The first named style of that name, ignoring case.
std::optional<std::size_t> namedStyleIndex(const std::vector<NamedCellStyle>& styles, std::string_view name);

// A print area or print titles formula split at commas outside apostrophes.
std::optional<std::vector<std::string>> printReferenceParts(const DefinedName& name);
// Joins the parts with ","; for Print_Titles, parts naming "#REF!" are left out.
std::optional<std::string> printTitlesText(const std::vector<std::string>& parts, const DefinedName& name);

bool isValidAnchor(const DrawingAnchor& anchor);
// True when the file can keep the anchor's size as it is: a size the file stores (an anchor
// without an end cell) of less than one EMU (a 9,525th of a unit) would be written as 0 and
// read back as no drawing.
bool anchorSizeFitsFile(const DrawingAnchor& anchor);

using CellMapping = std::function<std::optional<Address>(const Address&)>;
using RangeMapping = std::function<std::optional<MergeRange>(const MergeRange&)>;
// The scenarios after cells moved; absent when no scenario keeps an input cell.
std::optional<WorksheetScenarios> remapInputCells(const WorksheetScenarios& scenarios, const CellMapping& cellMap,
                                                  const RangeMapping& rangeMap);

// True when every range covers at most 1,000,000 cells.
bool rangesWithinCellLimit(const std::vector<MergeRange>& ranges);

// Where each further area of a multi-area copy lands. `Area` has `origin` (Address) and
// `cells` (rows of cells); `Payload` has `origin`.
MergeRange offsetPastedArea(const Address& payloadOrigin, const Address& areaOrigin, std::int64_t rowCount,
                            std::int64_t longestRow, std::int64_t destinationRow, std::int64_t destinationCol,
                            bool transpose);
template <typename Area, typename Payload>
std::vector<MergeRange> offsetPastedAreas(const std::vector<Area>& areas, std::int64_t destinationRow,
                                          std::int64_t destinationCol, bool transpose, const Payload& payload) {
  std::vector<MergeRange> result;
  result.reserve(areas.size());
  for (const Area& area : areas) {
    std::int64_t longest = 0;
    for (const auto& row : area.cells) longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(row.size()));
    result.push_back(offsetPastedArea(payload.origin, area.origin, static_cast<std::int64_t>(area.cells.size()),
                                      longest, destinationRow, destinationCol, transpose));
  }
  return result;
}

}  // namespace tarnell
