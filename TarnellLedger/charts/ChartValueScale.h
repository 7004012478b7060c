#pragma once
// What a chart's value axes need before anything is drawn: the range values map into, the
// texts of ticks and data labels, the thinning of dense series, and the readers of the numbers
// typed into the axis fields of the chart dialogs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "formatting/CustomNumberFormat.h"

namespace tarnell::charts {

namespace chart_scale_messages {
inline constexpr const char* kAxisNumber = "Use finite numbers for axis bounds and the major unit.";
inline constexpr const char* kSecondaryAxisNumber = "Use finite numeric axis settings.";
}  // namespace chart_scale_messages

// A value v sits at ((v / unit) - minimum) / (maximum - minimum) of the axis: working in units
// of the largest end keeps the arithmetic finite near the largest double.
struct ChartValueScale {
  double unit = 1;
  double minimum = 0;
  double maximum = 1;
  bool reversed = false;
  std::optional<double> majorUnit;  // in data units

  // The value's fraction along the axis, clamped to ±1,000,000, flipped when reversed.
  double fraction(double value) const;
  // The tick values in data units.
  std::vector<double> ticks() const;
};

ChartValueScale chartValueScale(const std::vector<double>& values, const ChartAxisOptions* options, bool includeZero);

// A number under a chart's number format (a value label, a tick of a value axis): the General
// text a cell shows without one (or for "General" in any case), else as a cell with that
// format shows it. `cache` belongs to one drawing.
std::string formatChartNumber(const std::optional<std::string>& format, bool date1904, NumberFormatCache* cache,
                              double value);

// The text of a tick of a scatter chart's X axis. An axis linked to its cells (or without a
// format of its own, "General" included, and not unlinked) whose X cells hold dates or times
// shows the tick as those cells show a date or time; any other as formatChartNumber.
std::string chartXAxisLabelText(const std::optional<ChartAxisOptions>& axis, const ChartPreviewData& data,
                                NumberFormatCache* cache, double value);

// The data label of a point of series `seriesIndex`: series name, category, value and (for pie
// slices, when `allowPercent`) the share, joined by the separator; nothing without labels.
std::optional<std::string> chartDataLabelText(double value, const std::string& category, std::size_t seriesIndex,
                                              double share, bool allowPercent, const WorkbookChart& chart,
                                              const ChartDataSeries& plotted, bool date1904, NumberFormatCache* cache);

// The points to draw of a series for `target` buckets: unchanged up to 4 · target points, else
// per bucket its first, last, lowest and highest point, gaps kept once.
std::vector<ChartPoint> thinChartPoints(const std::vector<ChartPoint>& points, std::int64_t target);

// The number typed into an axis field: nothing when empty, the sentence of each dialog when not
// a finite number.
Outcome<std::optional<double>> axisFieldNumber(std::string_view text);
Outcome<std::optional<double>> secondaryAxisFieldNumber(std::string_view text);

}  // namespace tarnell::charts
