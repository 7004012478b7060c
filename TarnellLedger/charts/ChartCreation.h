#pragma once
// A new chart from a block of data: a header row above, categories (or scatter X values) in
// the first column and one series per further column.
#include <cstdint>
#include <string>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "model/Sheet.h"

namespace tarnell::charts {

namespace chart_creation_messages {
inline constexpr const char* kShape =
    "Select a header row and data, with categories/X in the first column and up to 16 value columns.";
inline constexpr const char* kPieColumns = "A pie chart uses one category column and one value column.";
inline constexpr const char* kDrawingLimit = "A worksheet can contain up to 1,000 drawing objects.";
}  // namespace chart_creation_messages

inline constexpr std::int64_t kMaxSheetDrawings = 1000;

// The range's rows and columns, 0-based and inclusive.
struct ChartSourceRange {
  std::int64_t top = 0, left = 0, bottom = 0, right = 0;
};

// A chart of `kind` titled "Chart" over the range, anchored two rows below its last row in its
// first column, 560 × 320 points, with a legend and a fresh identifier.
Outcome<WorkbookChart> newChartFromRange(const Sheet& sheet, const ChartSourceRange& range, ChartKind kind);

// The kind's raw value with its first letter capitalised ("Bar", "Scatter"): menus, the editor's
// kind pop-up and the chart's spoken summary.
std::string chartKindMenuTitle(ChartKind kind);

// The drawing objects of a sheet: charts, pictures and kept drawing parts it does not model.
std::int64_t sheetDrawingCount(const Sheet& sheet);

}  // namespace tarnell::charts
