#pragma once
// The numbers a chart draws: the plotted points of every series read from the workbook, the
// fitted trendline curves with their equation and R² texts, and the store of an edited chart
// that first proves every trendline can be fitted.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "model/CellStyle.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {
class FormulaEngine;
}

namespace tarnell::charts {

namespace chart_data_messages {
inline constexpr const char* kLengths = "Chart category/X and value ranges must contain the same number of cells.";
inline constexpr const char* kPreviewPoints =
    "Chart preview is limited to 100,000 total points. Its original definition remains preserved.";
inline constexpr const char* kMovingAverage =
    "Moving-average preview needs at least the chosen period of numeric, nonblank observations.";
inline constexpr const char* kPositiveValues =
    "Logarithmic/power trends require positive X values; exponential/power trends require positive Y values.";
inline constexpr const char* kDistinctX = "A trendline needs distinct finite X values.";
inline constexpr const char* kSingular = "The trendline fit is singular or outside finite numerical bounds.";
inline constexpr const char* kSheetRemoved = "The chart worksheet was removed.";
}  // namespace chart_data_messages

// One plotted point. `x` is the scatter X value, or the point's 0-based index among the plotted
// points of its series for every other kind; no `y` marks a gap. `label` is the category cell's
// text: a date or time as the cell shows it, any other value in its general text.
struct ChartPoint {
  double x = 0;
  std::optional<double> y;
  std::string label;

  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct ChartDataSeries {
  std::string name;
  std::vector<ChartPoint> points;
  std::string color;  // "#RRGGBB"
  double opacity = 1;
  std::map<std::int64_t, std::string> pointColors;  // by index in `points`
  bool lineHidden = false;                           // markers only
  bool smooth = false;                               // the line drawn as a smooth curve
};

struct ChartTrendFit {
  std::vector<ChartPoint> points;  // the curve, 257 samples for least-squares fits
  std::string equation;
  std::optional<double> rSquared;
};

struct ChartPreviewData {
  std::vector<ChartDataSeries> series;
  std::optional<std::string> unsupported;
  std::optional<std::string> title;
  bool date1904 = false;
  // A scatter chart's X cells that hold dates or times: the number format of the first of them
  // (its `format` and `numberCode` alone), which labels an X axis without a format of its own.
  std::optional<CellStyle> xDateFormat;
};

// The plotted series of a chart on `sheet`, reading cell values through `engine`. Fails with
// the range or limit sentence; cancellable while ranges are read.
Outcome<ChartPreviewData> chartPreviewSeries(const WorkbookChart& chart, const Sheet& sheet, const Workbook& workbook,
                                             FormulaEngine& engine);

// The trendline curve of one series' plotted points; `numericX` for scatter charts.
Outcome<ChartTrendFit> fitChartTrendline(const std::vector<ChartPoint>& points, const ChartTrendline& trendline,
                                         bool numericX);

// A copy of the workbook whose sheet `sheetID` holds the chart (replacing the one with its id,
// else appended), after the chart's checks and a fit of every trendline on freshly calculated
// values. `calculated`, when given, holds values already calculated for exactly this workbook
// and spares the private calculation.
Outcome<Workbook> storeChart(const WorkbookChart& chart, const std::string& sheetID, const Workbook& workbook,
                             FormulaEngine* calculated = nullptr);

}  // namespace tarnell::charts
