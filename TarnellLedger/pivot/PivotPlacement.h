#pragma once
// The one step that turns a pivot definition into cells of a worksheet: reads the source
// afresh, calculates, checks that the destination is free, replaces the previous output and
// stores the pivot with its new cache and ranges. Works on values only; the caller commits
// the returned workbook as one undo step.
#include <optional>
#include <string>

#include "base/FileError.h"
#include "model/PivotModel.h"
#include "model/Workbook.h"
#include "pivot/PivotSource.h"

namespace tarnell {

inline constexpr const char* kPivotDestinationMissingMessage = "The pivot destination worksheet is missing.";
inline constexpr const char* kPivotNameTakenMessage = "This workbook already has a pivot with that name.";
inline constexpr const char* kPivotOverlapsSourceMessage = "Keep a pivot output separate from its source data.";
inline constexpr const char* kPivotOverlapsStructureMessage =
    "A pivot cannot overlap a table, merged cell, array formula or another pivot.";
inline constexpr const char* kPivotOverlapsValidationMessage =
    "The pivot destination overlaps validation, filtered records, or a calculated spill. Choose another area.";
inline constexpr const char* kPivotDestinationOccupiedMessage =
    "The pivot destination contains existing cells. Choose an empty area or a new sheet.";
inline constexpr const char* kPivotStoredCellLimitMessage =
    "The pivot would exceed the workbook\u2019s 200,000 stored-cell limit.";
inline constexpr const char* kPivotSheetLimitMessage = "A worksheet supports up to 20 editable pivots.";

inline constexpr std::size_t kPivotsPerSheet = 20;

// With `results` (see pivotSourceResults) taken for this workbook, the source is read from them
// instead of a calculation of the workbook; `read` is that read already made (a new pivot's
// fields are read first), taken instead of reading again only where the placement reads from
// `results`.
Outcome<Workbook> placePivot(const WorkbookPivot& pivot, const std::string& destinationSheetID, const Workbook& workbook,
                             const PivotSourceResults* results = nullptr,
                             std::optional<PivotCacheSnapshot> read = std::nullopt);

}  // namespace tarnell
