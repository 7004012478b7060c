/*
 * Holds the user-facing sentences in one place so that checks return a constant instead of their
 * own wording. The limits in them are plain text: a changed limit in the editing code needs its
 * sentence changed as well.
 */
#pragma once
// The sentences of sparkline reading, writing, editing and drawing, as the user reads them.

namespace tarnell::sparklines::messages {

// Why a group read from a package stays preserved but cannot be drawn or edited.
inline constexpr const char* kExtraAttributes =
    "This sparkline group contains additional or oversized definitions that remain preserved.";
inline constexpr const char* kWeightBounds = "The sparkline line weight is outside finite supported bounds.";
inline constexpr const char* kNonfiniteBounds = "Nonfinite sparkline axis bounds remain preserved.";
inline constexpr const char* kExtraElements = "This sparkline group has additional definitions that remain preserved.";
inline constexpr const char* kExtraLineAttributes =
    "Additional sparkline attributes remain preserved and cannot be safely rewritten.";
inline constexpr const char* kPreviewLimit = "This sparkline group exceeds the preview limit and remains preserved.";
// The model code keeps its own constant with this same wording for records it cannot read, so the
// two have to be changed together.
inline constexpr const char* kNotModelled = "This sparkline definition cannot yet be previewed or edited.";

// Saving.
inline constexpr const char* kCannotReplace = "Unsupported sparkline definitions cannot be replaced safely.";

// Editing.
inline constexpr const char* kSupportedSettings =
    "Choose supported sparkline types, colors, blank handling and a positive line weight up to 10 points.";
// Returned for a custom scale without a number, and for a stored bound that is not finite even
// when its scale is not custom.
inline constexpr const char* kCustomBounds = "Custom sparkline bounds need finite minimum and maximum values.";
// Equal bounds get this sentence too.
inline constexpr const char* kBoundsOrder = "The sparkline minimum must be smaller than its maximum.";
// For a cell repeated within one group; kDestinationTaken is for a cell used by another group of
// the sheet.
inline constexpr const char* kDistinctDestinations = "Choose a different destination cell for each sparkline.";
inline constexpr const char* kDestinationCell = "Choose a valid sparkline destination cell.";
// Also the answer when the reference does not resolve at all.
inline constexpr const char* kSourceShape =
    "Each sparkline needs one local workbook row or column, with up to 100,000 source observations.";
// Also returned when the date range is not a single row or column.
inline constexpr const char* kDateLength = "A sparkline date-axis range must match its source-data length.";
inline constexpr const char* kCreateLimit = "Create up to 10,000 sparklines at a time.";
inline constexpr const char* kBeyondSheet = "The sparkline locations would extend beyond the worksheet.";
// Also returned when no sheet has the requested id.
inline constexpr const char* kUnmodelledSheet =
    "Unsupported sparkline definitions on this worksheet remain preserved. Their groups cannot be replaced safely.";
inline constexpr const char* kDestinationTaken =
    "A destination already contains another sparkline. Edit or remove that group first.";
// One sentence for two bounds; passing either one brings it up.
inline constexpr const char* kSheetLimits = "A worksheet supports up to 1,000 sparkline groups and 10,000 sparkline cells.";
// Blank text does not lead here, as it counts as no number.
inline constexpr const char* kFiniteNumbers = "Use finite numbers for sparkline bounds and line width.";
inline constexpr const char* kSourceAndDestination =
    "Choose a source range in this workbook and a valid destination cell.";

// Drawing.
inline constexpr const char* kObservationLimit =
    "This sparkline group exceeds 200,000 preview observations. Its complete original definition and source data "
    "remain preserved.";
inline constexpr const char* kDateCells = "Sparkline date-axis cells need matching finite numeric dates.";
inline constexpr const char* kDimensions = "Use finite positive sparkline dimensions.";

}  // namespace tarnell::sparklines::messages
