#pragma once
// The checks every stored or saved chart passes, with one sentence per failure, and the range
// operations that turn a series range text into cells.
#include <cstddef>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {
class FormulaEngine;
}

namespace tarnell::charts {

namespace chart_messages {
inline constexpr const char* kLegendPosition = "Choose a supported legend position.";
inline constexpr const char* kAxisBounds =
    "Use finite axis bounds, a positive major unit, and a title of up to 512 characters.";
inline constexpr const char* kAxisOrder = "The axis minimum must be smaller than its maximum.";
inline constexpr const char* kLabelPosition =
    "Choose a label position supported by this chart type and a short separator.";
inline constexpr const char* kPercentLabels = "Percentage data labels are available for pie charts.";
inline constexpr const char* kCombination =
    "Combination charts support columns and lines on shared categories. Horizontal, scatter, area and pie "
    "combinations remain preserved until supported.";
inline constexpr const char* kPrimaryAxis = "Keep at least one series on the primary value axis.";
inline constexpr const char* kMainType =
    "Keep a primary series with the main chart type, or change the main Chart type setting.";
inline constexpr const char* kSameCategories = "A combination chart needs the same category range for every series.";
inline constexpr const char* kTrendline =
    "Trendlines need a column, bar, line or scatter chart, polynomial order 2\u20136, moving period 2\u2013255, and "
    "finite forecast distances up to 100,000.";
inline constexpr const char* kErrorBarCount =
    "Use one value error bar per series, or X and Y error bars on a scatter chart.";
inline constexpr const char* kErrorBarValue =
    "Choose fixed or percentage error bars with a nonnegative finite amount on the chart\u2019s value axis.";
inline constexpr const char* kExtensions =
    "This chart contains extensions whose styling or references cannot yet be converted safely. Its type and "
    "original definitions remain preserved.";
inline constexpr const char* kShape = "Choose a supported chart, up to 16 series, and a valid size/position.";
inline constexpr const char* kTitleLength = "Use a chart title of up to 512 characters.";
inline constexpr const char* kTitleReference = "A chart title reference must be one cell.";
inline constexpr const char* kColors = "Use valid RGB chart colors and an opacity between 0 and 1.";
inline constexpr const char* kValueRange = "Use a single worksheet row or column for each value series.";
inline constexpr const char* kMatchingLengths = "Category/X and value ranges must have matching lengths.";
inline constexpr const char* kSeriesTitleReference = "A series title reference must be one cell.";
inline constexpr const char* kTotalPoints = "A chart can contain up to 100,000 total points.";
inline constexpr const char* kSeriesRange = "Chart series require a single row or column range.";
inline constexpr const char* kSeriesPoints = "A chart series can contain up to 100,000 points.";
}  // namespace chart_messages

inline constexpr std::size_t kMaxChartSeries = 16;
inline constexpr std::size_t kMaxChartPoints = 100'000;

// Legend positions and data label positions of each kind, as the chart format spells them.
bool isChartLegendPosition(std::string_view position);
bool isDataLabelPosition(ChartKind kind, std::string_view position);
bool isTrendlineType(std::string_view type);
// "#" and six hexadecimal digits.
bool isChartColorText(std::string_view color);

// Legend position, axes and data labels.
Outcome<void> validateLabelsAndAxes(const WorkbookChart& chart);
// Series on other plot kinds and on the secondary value axis.
Outcome<void> validateCombination(const WorkbookChart& chart);
// Trendlines and error bars.
Outcome<void> validateAnalytics(const WorkbookChart& chart);
// The three checks above in the reader's and writer's order: combination, labels and axes,
// analytics; the first failure.
Outcome<void> validateImportedChart(const WorkbookChart& chart);
// Refuses restructuring (kind, bar direction or plot grouping) a chart whose imported form
// carries extension lists.
Outcome<void> checkChartExtensions(const WorkbookChart& chart, const WorkbookChart* imported);
// Everything a chart must satisfy before it is stored on `sheet` of `workbook`.
Outcome<void> validateChart(const WorkbookChart& chart, const Sheet& sheet, const Workbook& workbook);

// The sheet position and rectangle of a one-row or one-column range text read on `sheet`.
struct ChartSeriesRange {
  std::size_t sheet = 0;
  Address first;
  std::size_t length = 0;
  bool row = false;  // the range runs along a row

  Address at(std::size_t i) const {
    return row ? Address{first.row, first.col + static_cast<std::int64_t>(i)}
               : Address{first.row + static_cast<std::int64_t>(i), first.col};
  }
};
Outcome<ChartSeriesRange> resolveChartSeriesRange(std::string_view text, const Sheet& sheet, const Workbook& workbook);
// The value of every cell of the range, first to last, read through `engine`.
Outcome<std::vector<Value>> chartSeriesCells(std::string_view text, const Sheet& sheet, const Workbook& workbook,
                                             FormulaEngine& engine);
// The same for several ranges at once, each result as chartSeriesCells gives it; the cells are
// read in bands of rows across the ranges, which touches each stored row once.
std::vector<Outcome<std::vector<Value>>> chartSeriesCellsTogether(const std::vector<std::string_view>& texts,
                                                                 const Sheet& sheet, const Workbook& workbook,
                                                                 FormulaEngine& engine);
// The number format under which the cell at `position` of the range shows `value`, the number
// read from it, as a date or time: the cell's `format` and `numberCode` alone. Nothing for a
// value that is no finite number or a cell under any other format.
std::optional<CellStyle> chartCellDateFormat(const Value& value, const ChartSeriesRange& range, std::size_t position,
                                             const Workbook& workbook);
// Positions of the range in hidden (or filtered out) rows or hidden columns; empty when the
// chart plots hidden cells too.
std::set<std::size_t> hiddenSeriesPositions(std::string_view text, const WorkbookChart& chart, const Sheet& sheet,
                                            const Workbook& workbook);

}  // namespace tarnell::charts
