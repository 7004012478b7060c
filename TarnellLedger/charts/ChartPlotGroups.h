#pragma once
// Plot groups: which series of a chart share one plot element of the chart part (same
// effective kind, same value-axis side), in the order they are written, and the series order
// of a chart read from a file.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "charts/ChartModel.h"

namespace tarnell::charts {

struct ChartPlotGroup {
  ChartKind kind = ChartKind::bar;
  bool secondary = false;
  std::vector<std::size_t> indices;  // positions in WorkbookChart::series, ascending

  friend bool operator==(const ChartPlotGroup&, const ChartPlotGroup&) = default;
};

// "bar:primary", "line:secondary".
std::string plotGroupKey(ChartKind kind, bool secondary);
// The key of the group a series belongs to, against the chart's kind.
std::string seriesGroupKey(const ChartSeries& series, ChartKind chartKind);
// The series keys of the chart in series order: its plot grouping.
std::vector<std::string> seriesGroupKeys(const WorkbookChart& chart);

// The groups in writing order: primary before secondary; on one side the group of the chart's
// own kind first, the others by their first series.
std::vector<ChartPlotGroup> chartPlotGroups(const WorkbookChart& chart);

// Sorts stably by the order found for each series' sourceID (0 when absent or not found).
void sortSeriesByOrder(std::vector<ChartSeries>& series, const std::map<std::string, std::int64_t>& orderByIndex);

// Positions p in [from, to) of the bar series on the primary (secondary) value axis.
std::vector<std::size_t> primaryBarSeriesIndices(std::size_t from, std::size_t to, const WorkbookChart& chart);
std::vector<std::size_t> secondaryBarSeriesIndices(std::size_t from, std::size_t to, const WorkbookChart& chart);

}  // namespace tarnell::charts
