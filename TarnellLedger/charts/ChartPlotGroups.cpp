/*
 * Sorts a chart's series into plot groups by two facts: the effective kind and the value-axis
 * side. The keys, the group list and the bar position lists all take these from
 * effectiveSeriesKind and isSecondarySeries, so they agree on where a series belongs. Groups and
 * position lists refer to series by index, so sortSeriesByOrder has to run before they are built,
 * not after.
 */
#include "charts/ChartPlotGroups.h"

#include <algorithm>

namespace tarnell::charts {

std::string plotGroupKey(ChartKind kind, bool secondary) {
  return std::string(chartKindRawValue(kind)) + (secondary ? ":secondary" : ":primary");
}

std::string seriesGroupKey(const ChartSeries& series, ChartKind chartKind) {
  return plotGroupKey(effectiveSeriesKind(series, chartKind), isSecondarySeries(series));
}

std::vector<std::string> seriesGroupKeys(const WorkbookChart& chart) {
  std::vector<std::string> keys;
  keys.reserve(chart.series.size());
  for (const ChartSeries& series : chart.series) keys.push_back(seriesGroupKey(series, chart.kind));
  return keys;
}

std::vector<ChartPlotGroup> chartPlotGroups(const WorkbookChart& chart) {
  std::vector<ChartPlotGroup> groups;
  for (std::size_t p = 0; p < chart.series.size(); ++p) {
    const ChartKind kind = effectiveSeriesKind(chart.series[p], chart.kind);
    const bool secondary = isSecondarySeries(chart.series[p]);
    // Series are visited in rising position, so appending keeps each group's indices ascending and
    // its first index the smallest.
    auto found = std::find_if(groups.begin(), groups.end(),
                              [&](const ChartPlotGroup& g) { return g.kind == kind && g.secondary == secondary; });
    if (found != groups.end())
      found->indices.push_back(p);
    else
      groups.push_back(ChartPlotGroup{kind, secondary, {p}});
  }
  std::stable_sort(groups.begin(), groups.end(), [&](const ChartPlotGroup& a, const ChartPlotGroup& b) {
    // In a bar chart with a primary line, a primary bar and a secondary bar series, the groups
    // come out as primary bar {1}, primary line {0}, secondary bar {2}.
    if (a.secondary != b.secondary) return !a.secondary;
    const bool aMain = a.kind == chart.kind;
    const bool bMain = b.kind == chart.kind;
    if (aMain != bMain) return aMain;
    // A group is created with one index already in it, so front() has an element.
    return a.indices.front() < b.indices.front();
  });
  return groups;
}

void sortSeriesByOrder(std::vector<ChartSeries>& series, const std::map<std::string, std::int64_t>& orderByIndex) {
  const auto orderOf = [&](const ChartSeries& one) -> std::int64_t {
    auto found = orderByIndex.find(one.sourceID.value_or(""));
    return found == orderByIndex.end() ? 0 : found->second;
  };
  // Series whose id is not in the map tie at 0 and keep their relative order, ahead of those with
  // a positive order.
  std::stable_sort(series.begin(), series.end(),
                   [&](const ChartSeries& a, const ChartSeries& b) { return orderOf(a) < orderOf(b); });
}

namespace {
std::vector<std::size_t> plotGroupBarPositions(std::size_t from, std::size_t to, const WorkbookChart& chart,
                                               bool secondary) {
  std::vector<std::size_t> positions;
  // The second bound lets `to` run past the last series.
  for (std::size_t p = from; p < to && p < chart.series.size(); ++p)
    if (effectiveSeriesKind(chart.series[p], chart.kind) == ChartKind::bar &&
        isSecondarySeries(chart.series[p]) == secondary)
      positions.push_back(p);
  return positions;
}
}  // namespace

std::vector<std::size_t> primaryBarSeriesIndices(std::size_t from, std::size_t to, const WorkbookChart& chart) {
  return plotGroupBarPositions(from, to, chart, false);
}
std::vector<std::size_t> secondaryBarSeriesIndices(std::size_t from, std::size_t to, const WorkbookChart& chart) {
  return plotGroupBarPositions(from, to, chart, true);
}

}  // namespace tarnell::charts
