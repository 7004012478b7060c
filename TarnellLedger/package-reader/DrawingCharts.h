#pragma once
// The charts and pictures of a worksheet's drawing part: each anchored graphic frame whose
// chart relationship resolves is read into the chart model, each anchored picture whose image
// relationship resolves into the picture model, both with their anchor and their origin in the
// package. Every other anchor (shapes, groups, anchors that cannot be measured) is only
// counted; the package keeps it as it is.
#include <cstdint>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "charts/DrawingModel.h"
#include "model/Sheet.h"
#include "package-reader/ColorParsing.h"
#include "package/ExcelArchive.h"

namespace tarnell::charts {

inline constexpr const char* kTooManyDrawingObjects = "A worksheet contains more than 1,000 drawing objects.";

struct DrawingChartsRead {
  std::vector<WorkbookChart> charts;  // in anchor order
  std::vector<WorkbookImage> images;  // in anchor order
  std::int64_t unmodeledCount = 0;
};

// Pictures of more bytes than this keep no bytes in the model (the package keeps the part).
inline constexpr std::uint64_t kMaxPreviewedPictureBytes = 20'000'000;

// The charts and pictures of the drawing the worksheet at `sheetPath` (root `root`) refers to; `sheet` is
// the sheet as read so far (sizes, hidden rows and columns), which measures two-cell anchors.
Outcome<DrawingChartsRead> readDrawingCharts(ExcelArchive& archive, std::string_view sheetPath, pugi::xml_node root,
                                             const Sheet& sheet, const ThemePalette& themePalette);

// The sheet's row heights and column widths as running sums, shown (hidden and filtered rows
// and hidden columns count 0) and as they are when shown, so an anchor is measured without
// walking the cells it spans.
class DrawingSheetSizes {
 public:
  explicit DrawingSheetSizes(const Sheet& sheet);
  // The total size of rows (columns) from `from` up to but excluding `to`; both within the sheet.
  // `shown`: hidden rows (columns) count 0.
  double rowsBetween(std::int64_t from, std::int64_t to, bool shown = true) const;
  double columnsBetween(std::int64_t from, std::int64_t to, bool shown = true) const;

 private:
  std::vector<double> rowTops_;
  std::vector<double> columnLefts_;
  std::vector<double> unhiddenRowTops_;
  std::vector<double> unhiddenColumnLefts_;
};

// The anchor of one anchor element in grid units, or nothing when it cannot be measured.
std::optional<DrawingAnchor> readDrawingAnchor(pugi::xml_node anchor, const Sheet& sheet);
std::optional<DrawingAnchor> readDrawingAnchor(pugi::xml_node anchor, const DrawingSheetSizes& sizes);

}  // namespace tarnell::charts
