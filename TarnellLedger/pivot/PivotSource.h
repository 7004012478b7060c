#pragma once
// A pivot's source: the text the user gave (a range with a header row, a defined name or a
// table name) resolved to a sheet and a rectangle, and read into a snapshot of fields and
// records. A pivot is always calculated from such a snapshot, never from the live sheet.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "calculation/FormulaEngine.h"
#include "model/Address.h"
#include "model/PivotModel.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kPivotSourceMissingMessage =
    "Choose worksheet data with a header row and at least one data row, or a spreadsheet table name.";
inline constexpr const char* kPivotSourceTooLargeMessage = "A pivot source supports up to 64 fields and 200,000 data cells.";
inline constexpr const char* kPivotSourceHeaderMessage =
    "Pivot source fields require nonempty headers of up to 255 characters.";
inline constexpr const char* kPivotSourceDuplicateMessage = "Pivot source field names must be unique.";
inline constexpr const char* kPivotSourceUnsupportedResultMessage =
    "Recalculate the pivot source before refreshing. Some source formulas have no supported result.";

// The text without the white space and line breaks around it.
std::string trimPivotText(std::string_view text);

// The sheet holding the source (its position in the workbook) and the source rectangle,
// header row included: a table with one header row by name (less its totals row), else a
// range or defined name as `resolveRangeReference` reads it on the current sheet.
std::optional<std::pair<std::size_t, MergeRange>> resolvePivotSource(std::string_view text, const Workbook& workbook,
                                                                     std::size_t currentSheet);

// The document's current results a pivot's record job reads its source from instead of
// calculating the workbook again: the values of the source rectangle's calculated cells (the
// rest are constants, read from the workbook) and every array cell of the destination sheet (a
// pivot may not cover one), with what they were taken for. Taken on the main thread, where the
// results live; a table by position, so that taking them copies values and no cell keys.
struct PivotSourceResults {
  std::string sheetID;  // the source's sheet and rectangle, header row included
  MergeRange range;
  std::string destinationSheetID;
  // Per cell of the rectangle, row by row: 0 for a cell without a result, else one more than
  // the place of its value in `values`.
  std::vector<std::uint32_t> slots;
  std::vector<Value> values;  // each as a reader of the cell gets it (see finishedCellValue)
  std::vector<Address> destinationArrays;

  // The value of the cell at `at` of the rectangle, stored on the source sheet as `cell` (null
  // for none); no result is taken for a cell outside the rectangle.
  Value valueAt(const Workbook& workbook, Address at, const Cell* cell) const;
};

// The part of `results`, the workbook's current calculation, that a read of the source `text`
// and a placement on the sheet `destinationSheetID` look at. Null where it cannot stand for a
// calculation: the source does not resolve or is too large (the read refuses it), or one of its
// formulas has no result (its value would be worked out from cells outside).
std::shared_ptr<const PivotSourceResults> pivotSourceResults(const CalculationSnapshot& results, std::string_view text,
                                                             std::size_t currentSheet,
                                                             const std::string& destinationSheetID,
                                                             const Workbook& workbook);

// Whether `results` (none: no) were taken for the source `text`, as read with `currentSheet` as
// the sheet a bare range means, and a placement on `destinationSheetID`: the source is then
// read from them, else from a calculation of the workbook.
bool pivotSourceResultsStand(const PivotSourceResults* results, std::string_view text, std::size_t currentSheet,
                             const std::string& destinationSheetID, const Workbook& workbook);

// Whether a formula or name of `workbook` might read a sheet named `name` that it lacks, or
// count its sheets: what it names, counts or builds by text is looked for in every formula's
// text. The workbook's calculation then stands for the workbook with that sheet added, empty.
bool formulasMayReadNewSheet(const Workbook& workbook, std::string_view name);

// Reads the source into fields (headers, the first data row's styles, items in order of first
// appearance, texts folded without case) and records. The size limits are checked from the
// rectangle before any cell is read. Throws the cancellation error when the installed token
// is stopped (checked per data row).
Outcome<PivotCacheSnapshot> readPivotSource(std::string_view text, std::size_t currentSheet, const Workbook& workbook,
                                            FormulaEngine& engine);
// The same read from results taken for this source (pivotSourceResultsStand): the same values,
// without a formula engine.
Outcome<PivotCacheSnapshot> readPivotSource(std::string_view text, std::size_t currentSheet, const Workbook& workbook,
                                            const PivotSourceResults& results);

// Puts the items of each field of `fresh` in the order `previous` gave them (a refresh keeps the
// order the file or the last refresh had): items found in both first, in the previous order,
// then new ones in their order of first appearance; the records follow. Fields are matched by
// position and name (case ignored); a field not matched keeps its order.
void keepPivotItemOrder(PivotCacheSnapshot& fresh, const PivotCacheSnapshot& previous);

}  // namespace tarnell
