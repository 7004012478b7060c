#pragma once
// Questions asked of a parsed chart part (plots, series, axis ids, plain plots) and the
// readers of its fragments: data labels, axes, titles, trendlines and error bars. Elements
// are matched by local name; a missing element, attribute or value is absent, never an
// error. Numbers accept finite decimal text only and integers whole decimal text only, so
// "nan", "1e400" or "0x10" read as absent.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "charts/ChartModel.h"

namespace tarnell::charts {

inline constexpr const char* kMultipleTrendlines =
    "Multiple trendlines per series remain preserved; their editing needs additional support.";
inline constexpr const char* kCustomTrendline =
    "Fixed-intercept or custom trendline definitions remain preserved; they cannot yet be edited here.";
inline constexpr const char* kCustomErrorBars =
    "Custom, standard deviation or standard error bars remain preserved; their preview and editing need "
    "additional support.";

// The local name of an element (its whole name when it has no prefix).
std::string_view chartLocalName(pugi::xml_node element);
// The `val` attribute, absent when missing.
std::optional<std::string> chartVal(pugi::xml_node element);
// The `val` of the first child of that name.
std::optional<std::string> chartChildVal(pugi::xml_node element, std::string_view child);
// Finite decimal numbers and whole decimal integers of chart XML.
std::optional<double> chartNumber(const std::optional<std::string>& text);
std::optional<std::int64_t> chartInteger(const std::optional<std::string>& text);

// One series of a chart part: its plot, the plot's kind (bar when it has none) and its `ser`.
struct ChartSeriesEntry {
  pugi::xml_node plot;
  ChartKind kind = ChartKind::bar;
  pugi::xml_node ser;
};

// Plot elements of a plot area: children whose local name ends in "Chart".
std::vector<pugi::xml_node> chartPlotElements(pugi::xml_node plotArea);
// Axis elements of a plot area: catAx, valAx, dateAx and serAx children in document order.
std::vector<pugi::xml_node> chartAxisElements(pugi::xml_node plotArea);
// The first plot element named after the kind.
pugi::xml_node plotElementForKind(const std::vector<pugi::xml_node>& plots, ChartKind kind);
// The kind whose plot element name the element has.
std::optional<ChartKind> chartKindOfElement(pugi::xml_node element);
// The axes a plot is drawn against: the catAx, valAx or dateAx whose first axId equals the
// plot's first (second) axId.
std::pair<pugi::xml_node, pugi::xml_node> chartAxisForPlot(pugi::xml_node plotArea, pugi::xml_node plot);
// The main plot: the first whose category axis exists and is not deleted; null when none.
pugi::xml_node firstPlotWithVisibleAxis(const std::vector<pugi::xml_node>& plots, pugi::xml_node plotArea);
// The second axId value of a plot, absent when it has fewer than two or no `val`.
std::optional<std::string> plotValueAxisID(pugi::xml_node plot);
// The first plot drawn against another value axis than `valueAxisID`: the secondary plot.
pugi::xml_node firstPlotWithOtherValueAxis(const std::vector<pugi::xml_node>& plots,
                                           const std::optional<std::string>& valueAxisID);
// The group key an existing plot element carried, from the imported chart's series with the
// plot's first series index; else the element's name without "Chart" and ":primary".
std::string plotElementGroupKey(pugi::xml_node plot, const WorkbookChart* imported);

std::vector<ChartSeriesEntry> plotSeriesEntries(const std::vector<pugi::xml_node>& plots);
// One of the five plots with a standard or clustered grouping (or none).
bool isStandardGroupingPlot(pugi::xml_node plot);
bool axesUseLogScaleOrLinkedTitle(const std::vector<pugi::xml_node>& axes);
std::vector<std::string> plotAxisIDs(const std::vector<pugi::xml_node>& plots);
std::vector<std::string> axisElementIDs(const std::vector<pugi::xml_node>& axes);
// A point that holds only its index, its fill and extensions of identity or presentation.
bool dataPointHasOnlyFill(pugi::xml_node dataPoint);
bool lacksChildrenNamed(std::initializer_list<std::string_view> names, pugi::xml_node element);
// The idx values the series elements carry.
std::set<std::string> seriesIndexTexts(const std::vector<ChartSeriesEntry>& entries);
// The identity of the n-th series: its idx; for a series without one (other programs leave it
// out of a lone pie series), its position among the series, unless another series carries
// that as its idx.
std::optional<std::string> chartSeriesSourceID(const std::vector<ChartSeriesEntry>& entries, std::size_t n,
                                               const std::set<std::string>& indexes);
// For each series with an identity (chartSeriesSourceID): (it, order), the order 0 when
// missing or not whole.
std::vector<std::pair<std::string, std::int64_t>> seriesIndexOrders(const std::vector<ChartSeriesEntry>& entries);
// The pairs as a map in which the first pair of a repeated key wins.
std::map<std::string, std::int64_t> stringIntDictionary(const std::vector<std::pair<std::string, std::int64_t>>& pairs);

// What an extension list holds, by what keeping it through an edit takes: nothing; identifiers
// or presentation (a series' unique id, leader lines, labels read from cells) that stay as
// written; the same with cell references, which a structure edit would leave pointing at the
// old cells; or something that changes what is plotted (filtered series, full references),
// which keeps the chart read-only. Ordered from harmless to binding.
enum class ChartExtensions { none, presentation, references, plotted };
ChartExtensions chartExtensionsOf(pugi::xml_node extLst);
// The most binding extension list anywhere below the element (cached points are not walked).
ChartExtensions chartExtensionsBelow(pugi::xml_node element);

// "1"/"true" or no `val` on a child of that name is true; no such child is false.
bool boolChildValue(std::string_view name, pugi::xml_node element);
// The text of every `t` below the element, joined.
std::string chartTitleText(pugi::xml_node title);
std::optional<ChartDataLabels> readChartDataLabels(pugi::xml_node dLbls);
std::optional<ChartAxisOptions> readChartAxis(pugi::xml_node axis);
// Fills the series' trendline and error bars; the sentence that keeps the chart read-only when
// the series holds definitions that cannot be edited.
std::optional<std::string> readChartAnalytics(pugi::xml_node ser, ChartSeries& series);

}  // namespace tarnell::charts
