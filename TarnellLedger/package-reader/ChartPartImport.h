#pragma once
// Reading one chart part into a chart of the model. A chart outside the family the program
// edits is read as far as it goes and kept read-only with one sentence saying why; only a part
// that cannot be read or parsed fails.
#include <string_view>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "package-reader/ColorParsing.h"
#include "package/ExcelArchive.h"

namespace tarnell::charts {

namespace chart_import_messages {
inline constexpr const char* kPreservedKind =
    "This 3D, stacked, date-axis or linked chart is preserved but cannot be edited here.";
inline constexpr const char* kLogAxes =
    "Logarithmic axes and linked axis titles are preserved; their editing and preview need additional "
    "compatibility support.";
inline constexpr const char* kCustomLabels = "Individual custom data labels remain preserved.";
inline constexpr const char* kOverlap = "Overlapping bars and smoothed scatter plots are preserved but cannot be edited here.";
inline constexpr const char* kSecondaryAxes =
    "Independent secondary category axes, logarithmic scales and linked axis titles remain preserved; their preview "
    "needs additional support.";
inline constexpr const char* kExtraAxes = "Additional chart axes remain preserved; their relationships cannot yet be edited safely.";
inline constexpr const char* kTooManySeries = "This chart has more than 16 series and remains preserved.";
inline constexpr const char* kSeriesCombination =
    "Overlapping/horizontal combinations and smoothed scatter plots remain preserved; their editing needs additional "
    "support.";
inline constexpr const char* kPointFormatting = "Advanced per-point formatting is preserved but cannot be edited here.";
inline constexpr const char* kLiteralData =
    "This chart uses literal data, per-point effects or advanced series features that remain preserved.";
inline constexpr const char* kSeriesLayout = "This chart\u2019s series layout is preserved but cannot be edited here.";
inline constexpr const char* kSourceIdentifiers = "Series without unique source identifiers remain preserved.";
}  // namespace chart_import_messages

// Reads the chart part at `path`. `themePalette` holds the theme's twelve colours (lt1, dk1,
// lt2, dk2, accent1..6, hlink, folHlink) as hexadecimal text without "#".
Outcome<WorkbookChart> readChartPart(ExcelArchive& archive, std::string_view path, const DrawingAnchor& anchor,
                                     const ThemePalette& themePalette);
// The same on a parsed chart space root.
WorkbookChart readChartSpace(pugi::xml_node root, const DrawingAnchor& anchor, const ThemePalette& themePalette);

}  // namespace tarnell::charts
