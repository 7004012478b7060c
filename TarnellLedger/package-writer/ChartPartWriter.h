#pragma once
// Writing one chart of a sheet into its chart part. An existing part is patched: only what the
// chart model covers changes (title, plot elements and their series, data labels, axes,
// legend, visibility), everything else stays as it was; a missing part is built minimal. The
// part file is written only when the result differs from what it held, so a chart whose model
// and cells did not change keeps its bytes.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>

#include "charts/ChartModel.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {
class FormulaEngine;
}

namespace tarnell::charts {

inline constexpr const char* kChartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// Writes `chart` into the part `partPath` of the package folder. `source` is the chart as it
// was read from the package (nothing for a chart new in the package). Cached values are read
// through `engine` from `workbook` (no engine: references are written without caches).
// `refreshCaches` forces cached titles to be rewritten after cell inputs changed. A chart kept
// read-only is never written. Fails by throwing PackageWriteError with the check's sentence.
// True when the part was written.
bool writeChartPart(const WorkbookChart& chart, const WorkbookChart* source, const std::filesystem::path& folder,
                    std::string_view partPath, const Workbook& workbook, const Sheet& sheet, FormulaEngine* engine,
                    bool refreshCaches);

// Writes the charts of a sheet back into the chart parts they were read from: each editable
// chart whose model differs from the chart as loaded (`baseline` holds those), and with
// `refreshCaches` every editable chart, so its caches follow the cells. A chart's part is
// written only when its content changes. Charts new to the package or copied from another
// wait for the drawing writer; they are not written here.
void writeSheetCharts(const Sheet& sheet, const Sheet& baseline, const Workbook& workbook,
                      const std::filesystem::path& folder, FormulaEngine* engine, bool refreshCaches);

// The smallest id of 10 or more not in `used`, which it joins.
std::int64_t nextFreeAxisID(std::set<std::int64_t>& used);

}  // namespace tarnell::charts
