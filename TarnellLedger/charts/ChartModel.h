#pragma once
// The chart model: a chart of a sheet with its series, kind and option records, their JSON
// form, and two small computations the preview shares (error bar ends, axis ticks).
//
// A sheet keeps its charts as preserved records (`Sheet::charts`) holding exactly the JSON
// form below, so `chartFromRecord` and `chartRecord` move between the two without loss. The
// typed chart lives in `tarnell::charts` because the model's record alias already carries the
// name `WorkbookChart` in `tarnell`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/FileError.h"
#include "model/FeatureTypes.h"

namespace tarnell::charts {

// The five chart kinds, in the order lookups that try every kind go through them.
enum class ChartKind { bar, line, area, pie, scatter };
inline constexpr ChartKind kAllChartKinds[] = {ChartKind::bar, ChartKind::line, ChartKind::area, ChartKind::pie,
                                               ChartKind::scatter};

// "bar", "line", "area", "pie", "scatter".
std::string_view chartKindRawValue(ChartKind kind);
// The whole text compared with the raw values, case-sensitive; nothing for anything else.
std::optional<ChartKind> chartKindFromText(std::string_view text);
// The raw value followed by "Chart" ("areaChart").
std::string plotElementName(ChartKind kind);

struct ChartAxisOptions {
  std::string title;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> majorUnit;  // value axes only
  std::optional<std::string> numberFormat;
  std::optional<bool> numberFormatSourceLinked;
  bool reversed = false;
  bool visible = true;

  friend bool operator==(const ChartAxisOptions&, const ChartAxisOptions&) = default;
};

struct ChartDataLabels {
  bool value = false;
  bool category = false;
  bool series = false;
  bool percent = false;
  std::optional<std::string> position;
  std::optional<std::string> numberFormat;
  std::optional<bool> numberFormatSourceLinked;
  std::optional<std::string> separator;

  friend bool operator==(const ChartDataLabels&, const ChartDataLabels&) = default;
};

struct ChartTrendline {
  std::string type = "linear";  // linear, log, exp, power, poly, movingAvg
  std::int64_t order = 2;
  std::int64_t period = 2;
  double forward = 0;
  double backward = 0;
  std::optional<std::string> name;
  bool equation = false;
  bool rSquared = false;

  friend bool operator==(const ChartTrendline&, const ChartTrendline&) = default;
};

struct ChartErrorBars {
  std::string axis = "y";           // x or y
  std::string direction = "both";   // both, plus, minus
  std::string type = "fixedVal";    // fixedVal or percentage
  double value = 1;
  bool endCaps = true;

  friend bool operator==(const ChartErrorBars&, const ChartErrorBars&) = default;
};

struct ChartSeries {
  std::string name;
  std::optional<std::string> titleReference;
  std::string categories;  // X values of a scatter chart
  std::string values;      // Y values of a scatter chart
  std::optional<std::string> color;  // "#RRGGBB"
  std::optional<double> opacity;
  std::optional<bool> categoryNumeric;
  std::optional<std::string> categoryFormat;
  std::optional<std::string> sourceID;  // the idx of the series element it was read from
  std::optional<std::map<std::int64_t, std::string>> pointColors;
  std::optional<ChartDataLabels> dataLabels;
  std::optional<ChartTrendline> trendline;
  std::optional<std::vector<ChartErrorBars>> errorBars;
  std::optional<ChartKind> plotKind;
  std::optional<bool> secondaryAxis;
  // True where the file draws no line through the points of a line or scatter series (its
  // outline has no fill): only the markers show.
  std::optional<bool> lineHidden;
  // True where the line through the points of a line or scatter series is drawn smoothed.
  std::optional<bool> smooth;

  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

struct WorkbookChart {
  std::string id;
  std::string title;
  std::optional<std::string> titleReference;
  ChartKind kind = ChartKind::bar;
  std::vector<ChartSeries> series;
  DrawingAnchor anchor;
  bool legend = false;
  bool horizontalBars = false;
  std::optional<bool> scatterLines;
  std::optional<double> gapWidth;
  std::optional<std::string> legendPosition;
  std::optional<bool> visibleOnly;
  std::optional<ChartDataLabels> dataLabels;
  std::optional<ChartAxisOptions> categoryAxis;
  std::optional<ChartAxisOptions> valueAxis;
  std::optional<ChartAxisOptions> secondaryCategoryAxis;
  std::optional<ChartAxisOptions> secondaryValueAxis;
  std::optional<DrawingOrigin> origin;
  std::optional<DrawingOrigin> copyOrigin;
  std::optional<std::string> structureRestriction;
  std::optional<std::string> unsupported;

  friend bool operator==(const WorkbookChart&, const WorkbookChart&) = default;
};

inline constexpr const char* kChartExtensionRestriction =
    "Chart extensions may contain unmodeled references. Keep the workbook structure while preserving these "
    "definitions.";

// The effective kind of a series: its own plot kind, else the chart's.
ChartKind effectiveSeriesKind(const ChartSeries& series, ChartKind chartKind);
inline bool isSecondarySeries(const ChartSeries& series) { return series.secondaryAxis.value_or(false); }

// JSON coding: keys are the field names; optional fields are written only when present; a
// missing required key, a value of the wrong type or an unknown kind fails the whole decode
// with the decoder's sentence.
nlohmann::json chartJSON(const WorkbookChart& chart);
nlohmann::json chartJSON(const ChartSeries& series);
nlohmann::json chartJSON(const ChartAxisOptions& axis);
nlohmann::json chartJSON(const ChartDataLabels& labels);
nlohmann::json chartJSON(const ChartTrendline& trendline);
nlohmann::json chartJSON(const ChartErrorBars& bars);
template <typename T>
Outcome<T> decodeChartJSON(const nlohmann::json& value);

// A sheet's chart record and back.
PreservedRecord chartRecord(const WorkbookChart& chart);
Outcome<WorkbookChart> chartFromRecord(const PreservedRecord& record);

// The low and high ends of an error bar at a point value; nothing when either is not finite.
std::optional<std::pair<double, double>> errorBarExtent(const ChartErrorBars& bars, double x);

// Tick values of a value axis whose plotted numbers are the data divided by `scaleFactor`,
// from `low` to `high` in scaled units, with an optional major unit in data units.
std::vector<double> axisTickValues(double scaleFactor, double low, double high, std::optional<double> majorUnit);

}  // namespace tarnell::charts
