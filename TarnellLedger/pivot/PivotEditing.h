#pragma once
// The values behind the pivot commands and the pivot editor: the new pivot and its worksheet,
// the default source of a selection, the first layout of a new pivot, the definition the
// editor's answers give, the pivot a command acts on, and converting a pivot to values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/PivotModel.h"
#include "model/Workbook.h"
#include "pivot/PivotSource.h"

namespace tarnell {

inline constexpr const char* kPivotSelectResultMessage = "Select a pivot result cell first.";
inline constexpr const char* kPivotDestinationCellMessage = "Enter a destination cell such as A1.";
inline constexpr const char* kPivotTopLeftMessage = "Enter a valid top-left cell.";
inline constexpr const char* kPivotNoCacheMessage =
    "This imported pivot has no saved cache, so its fields cannot be edited here.";
inline constexpr const char* kPivotSheetNameTakenMessage = "The destination worksheet name is no longer available.";
inline constexpr const char* kPivotUnknownFieldMessage = "Choose pivot fields from the source's field names.";
// A new pivot's fields were read from a workbook that changed meanwhile.
inline constexpr const char* kPivotFieldsChangedMessage =
    "The workbook changed. Create the pivot again to use the latest data.";
// The editor was opened on a workbook that changed while it was open.
inline constexpr const char* kPivotEditorChangedMessage =
    "The workbook changed. Reopen these controls to use the latest version.";

// "PivotTable" and the smallest number from 1 that no pivot of the workbook uses (case ignored).
std::string nextPivotName(const Workbook& workbook);
// "Pivot " and the smallest number from 1 that no sheet uses (case ignored), as a new sheet.
Sheet newPivotSheet(const Workbook& workbook);
// A new pivot: a fresh id and name, the trimmed source, the start, empty lists, both totals.
WorkbookPivot newPivotDefinition(const Workbook& workbook, std::string source, Address start);

// 'Sheet''s Name'!A1:D20: the sheet's quoted name and the range (both corners, even for one cell).
std::string pivotSourceText(const std::string& sheetName, const MergeRange& range);

// A new pivot with its source's fields read, ready for the editor.
struct PivotFieldsRead {
  WorkbookPivot pivot;  // the first layout; a bare range source names its sheet
  PivotCacheSnapshot cache;
  bool fromResults = false;  // the cache was read from the results given, not a calculation
};
// Reads a new pivot's source on the workbook (calculated first, or from `results` taken for it)
// and gives the pivot its first layout. A bare range means the sheet `currentSheetID`; the pivot
// may be placed on another sheet, which reads the source again, so the range keeps that sheet's
// name.
Outcome<PivotFieldsRead> readNewPivotFields(const Workbook& workbook, const std::string& currentSheetID,
                                            WorkbookPivot pivot, const PivotSourceResults* results = nullptr);

// The first layout of a new pivot: the first field as row field, and a sum of the first field
// holding a number (else a count of the first field).
WorkbookPivot firstPivotLayout(WorkbookPivot pivot, const PivotCacheSnapshot& cache);

// The pivot a command acts on: the first whose output holds the active cell, else the sheet's
// only pivot; none otherwise. It lies in the sheet.
const WorkbookPivot* pivotForCommand(const Sheet& sheet, Address active);

// The editor's answers applied to a definition: "Pivot name", "Top-left cell", "Row field 1"…4,
// "Column field 1"…3, "Value field 1"…4 with "Aggregation n" and "Value caption n" (fields by
// name, "None" for none; aggregations by their popup titles), "Grand total row", "Grand total
// column", and "Filters" (a list of {"field": name, "allowed": [texts or numbers], "all": bool}).
// Missing answers keep the definition's values; the result is checked against the cache.
Outcome<WorkbookPivot> applyPivotEditorAnswers(const WorkbookPivot& pivot, const PivotCacheSnapshot& cache,
                                               const nlohmann::json& answers);

// A value row of the editor: its field (none for "None") and its aggregation.
struct PivotValueChoice {
  std::optional<std::int64_t> field;
  PivotAggregation aggregation = PivotAggregation::sum;
};
// The caption a value row shows once its field or aggregation changed from `before` to `after`:
// the caption made for `before` ("Sum of OrderDate") becomes the one made for `after` ("Sum of
// Sales"; empty when the row has no field now); a caption the person typed, or none, stays.
std::string followedPivotCaption(const std::string& caption, const PivotValueChoice& before,
                                 const PivotValueChoice& after, const PivotCacheSnapshot& cache);

// "No filters", or per filter its field's name, ": " and "All" or "<n> selected", joined by " · ".
std::string pivotFilterSummary(const std::vector<PivotFilter>& filters, const PivotCacheSnapshot& cache);

// Applying an edited pivot: appends the new worksheet when its name is still free, then places
// (reading the source from `results`, taken for `workbook`, where they stand for it with the
// new worksheet too; `read` is the source as already read from them, see placePivot).
Outcome<Workbook> placeEditedPivot(const Workbook& workbook, const std::optional<Sheet>& newSheet,
                                   const WorkbookPivot& pivot, const std::string& sheetID,
                                   const PivotSourceResults* results = nullptr,
                                   std::optional<PivotCacheSnapshot> read = std::nullopt);

// The workbook without the pivot's definition; its output cells stay as they are.
Workbook convertPivotToValues(const Workbook& workbook, const std::string& sheetID, const std::string& pivotID);

}  // namespace tarnell
