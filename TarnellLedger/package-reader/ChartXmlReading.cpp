/*
 * Turns questions about a parsed chart part into plain answers and model values, without changing
 * the XML. The small helpers at the top take a null element or absent text and pass absence on, so
 * the larger readers can chain lookups without checking each step. Plots come from the plot area
 * first; their series entries, axis ids and axes are then derived from that list, and a series'
 * position in the entry list can become its identity. Extension lists are ranked by how strongly
 * they bind the chart. The last readers fill model structures, and readChartAnalytics can instead
 * return a sentence that says why the series cannot be edited.
 */
#include "package-reader/ChartXmlReading.h"

#include <algorithm>

#include "charts/ChartPlotGroups.h"
#include "common/number_text.h"
#include "package/XmlElements.h"

namespace tarnell::charts {

namespace {

// Absent text compares unequal to both words, so a missing attribute reads as off here. Callers
// for which a missing attribute means on, such as boolChildValue, must test for absence first.
bool chartReadingFlagText(const std::optional<std::string>& text) { return text == "1" || text == "true"; }

// The size test must come first: with a shorter text the subtraction would wrap around and substr
// would throw.
bool chartReadingEndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Series axes count only when the axes of a plot area are listed. Pairing a plot with its two axes
// leaves them out, so a serAx is not returned as a category or value axis.
bool chartReadingIsAxisName(std::string_view name, bool withSeriesAxis) {
  return name == "catAx" || name == "valAx" || name == "dateAx" || (withSeriesAxis && name == "serAx");
}

void collectChartTitleText(pugi::xml_node element, std::string& out) {
  for (pugi::xml_node t : descendantElements(element, "t")) out += t.text().get();
}

}  // namespace

std::string_view chartLocalName(pugi::xml_node element) { return xmlLocalName(element.name()); }

std::optional<std::string> chartVal(pugi::xml_node element) {
  if (!element) return std::nullopt;
  return xmlAttributeString("val", element);
}

std::optional<std::string> chartChildVal(pugi::xml_node element, std::string_view child) {
  return chartVal(firstChildElement(element, child));
}

std::optional<double> chartNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return number_text::parse_decimal(*text);
}

std::optional<std::int64_t> chartInteger(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::optional<long long> value = number_text::parse_integer(*text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// The suffix test does not consult the kinds of the model, so a plot element of an unknown kind is
// still listed. Callers can then notice it, because chartKindOfElement gives no kind for it.
std::vector<pugi::xml_node> chartPlotElements(pugi::xml_node plotArea) {
  std::vector<pugi::xml_node> plots;
  for (pugi::xml_node child = plotArea.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && chartReadingEndsWith(chartLocalName(child), "Chart"))
      plots.push_back(child);
  return plots;
}

std::vector<pugi::xml_node> chartAxisElements(pugi::xml_node plotArea) {
  std::vector<pugi::xml_node> axes;
  for (pugi::xml_node child = plotArea.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && chartReadingIsAxisName(chartLocalName(child), true))
      axes.push_back(child);
  return axes;
}

pugi::xml_node plotElementForKind(const std::vector<pugi::xml_node>& plots, ChartKind kind) {
  const std::string name = plotElementName(kind);
  for (pugi::xml_node plot : plots)
    if (chartLocalName(plot) == name) return plot;
  return {};
}

// The comparison is on the whole local name, so a name that merely contains a known plot name has
// no kind.
std::optional<ChartKind> chartKindOfElement(pugi::xml_node element) {
  if (!element) return std::nullopt;
  for (ChartKind kind : kAllChartKinds)
    if (chartLocalName(element) == plotElementName(kind)) return kind;
  return std::nullopt;
}

// Axes are found by id and not by element name, because a plot may be drawn against two valAx
// elements. A plot with axis ids 10 and 20 gets the axis numbered 10 as first and the one numbered
// 20 as second, wherever they stand in the plot area. An id without a matching axis leaves that
// half of the pair null.
std::pair<pugi::xml_node, pugi::xml_node> chartAxisForPlot(pugi::xml_node plotArea, pugi::xml_node plot) {
  std::vector<std::string> ids;
  for (pugi::xml_node axisID : childElements(plot, "axId"))
    if (std::optional<std::string> val = chartVal(axisID)) ids.push_back(*val);
  std::vector<pugi::xml_node> axes;
  for (pugi::xml_node child = plotArea.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && chartReadingIsAxisName(chartLocalName(child), false))
      axes.push_back(child);
  // An axis without an id compares unequal to any wanted id and is passed over; when two axes
  // carry the same id, the earlier one wins.
  const auto axisWithID = [&](const std::string& id) -> pugi::xml_node {
    for (pugi::xml_node axis : axes)
      if (chartChildVal(axis, "axId") == id) return axis;
    return {};
  };
  std::pair<pugi::xml_node, pugi::xml_node> pair;
  if (!ids.empty()) pair.first = axisWithID(ids[0]);
  if (ids.size() >= 2) pair.second = axisWithID(ids[1]);
  return pair;
}

// A plot whose first axis id is missing or matches no axis is skipped, so a chart made only of
// plots without axes gives a null node. Callers have to handle that result.
pugi::xml_node firstPlotWithVisibleAxis(const std::vector<pugi::xml_node>& plots, pugi::xml_node plotArea) {
  if (!plotArea) return {};
  for (pugi::xml_node plot : plots) {
    const pugi::xml_node first = chartAxisForPlot(plotArea, plot).first;
    if (!first) continue;
    const pugi::xml_node deleted = firstChildElement(first, "delete");
    if (!deleted || !chartReadingFlagText(chartVal(deleted))) return plot;
  }
  return {};
}

std::optional<std::string> plotValueAxisID(pugi::xml_node plot) {
  const std::vector<pugi::xml_node> ids = childElements(plot, "axId");
  if (ids.size() < 2) return std::nullopt;
  return chartVal(ids[1]);
}

// Absence takes part in the comparison: a plot without a second axis id differs from one that has
// a value. If `valueAxisID` itself is absent, the first plot that does have a value axis is
// returned.
pugi::xml_node firstPlotWithOtherValueAxis(const std::vector<pugi::xml_node>& plots,
                                           const std::optional<std::string>& valueAxisID) {
  for (pugi::xml_node plot : plots)
    if (plotValueAxisID(plot) != valueAxisID) return plot;
  return {};
}

// The imported chart is asked first because its series know the group they were placed in.
// Otherwise the key comes from the element name: lineChart loses its last five letters and becomes
// "line:primary", and a null plot is treated as barChart and gives "bar:primary".
std::string plotElementGroupKey(pugi::xml_node plot, const WorkbookChart* imported) {
  const std::optional<std::string> index = chartChildVal(firstChildElement(plot, "ser"), "idx");
  if (imported) {
    for (const ChartSeries& series : imported->series)
      if (series.sourceID == index) return seriesGroupKey(series, imported->kind);
  }
  std::string name(chartLocalName(plot));
  if (name.empty()) name = "barChart";
  return name.substr(0, name.size() >= 5 ? name.size() - 5 : 0) + ":primary";
}

// Entries follow the order of the plots and, within a plot, the order of its series. That running
// position matters: chartSeriesSourceID uses it as the identity of a series without an idx. A plot
// of an unknown kind is entered as bar, so the kind here does not prove that the plot is
// supported.
std::vector<ChartSeriesEntry> plotSeriesEntries(const std::vector<pugi::xml_node>& plots) {
  std::vector<ChartSeriesEntry> entries;
  for (pugi::xml_node plot : plots) {
    const ChartKind kind = chartKindOfElement(plot).value_or(ChartKind::bar);
    for (pugi::xml_node ser : childElements(plot, "ser")) entries.push_back({plot, kind, ser});
  }
  return entries;
}

// A missing grouping element and a grouping without a value both pass as standard, while stacked
// and percentStacked fail. An unknown plot element fails before its grouping is looked at.
bool isStandardGroupingPlot(pugi::xml_node plot) {
  if (!chartKindOfElement(plot)) return false;
  const pugi::xml_node grouping = firstChildElement(plot, "grouping");
  if (!grouping) return true;
  const std::string value = chartVal(grouping).value_or("standard");
  return value == "standard" || value == "clustered";
}

// The mere presence of logBase counts, whatever its value. A title counts as linked only when its
// tx holds a strRef; typed title text does not.
bool axesUseLogScaleOrLinkedTitle(const std::vector<pugi::xml_node>& axes) {
  return std::any_of(axes.begin(), axes.end(), [](pugi::xml_node axis) {
    if (!axis) return false;
    for (pugi::xml_node scaling : childElements(axis, "scaling"))
      if (firstChildElement(scaling, "logBase")) return true;
    for (pugi::xml_node title : childElements(axis, "title"))
      if (firstChildElement(firstChildElement(title, "tx"), "strRef")) return true;
    return false;
  });
}

// Repeats are kept: two plots that share axes 10 and 20 give 10, 20, 10, 20. A caller that wants
// distinct ids has to remove the duplicates itself.
std::vector<std::string> plotAxisIDs(const std::vector<pugi::xml_node>& plots) {
  std::vector<std::string> ids;
  for (pugi::xml_node plot : plots)
    for (pugi::xml_node axisID : childElements(plot, "axId"))
      if (std::optional<std::string> val = chartVal(axisID)) ids.push_back(*val);
  return ids;
}

std::vector<std::string> axisElementIDs(const std::vector<pugi::xml_node>& axes) {
  std::vector<std::string> ids;
  for (pugi::xml_node axis : axes)
    if (std::optional<std::string> val = chartChildVal(axis, "axId")) ids.push_back(*val);
  return ids;
}

bool dataPointHasOnlyFill(pugi::xml_node dataPoint) {
  for (pugi::xml_node child = dataPoint.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = chartLocalName(child);
    // An extension list with cell references or plotted content is not skipped here; it falls
    // through to the name test below and makes the point fail.
    if (name == "extLst" && chartExtensionsOf(child) <= ChartExtensions::presentation) continue;
    if (name != "idx" && name != "spPr") return false;
  }
  return true;
}

namespace {

// Extension contents that name, label or decorate what is drawn without changing it: the
// unique ids of series and points, the inverted fill of negative bars, dispNaAsBlank, and the
// label extensions (leader lines, their layout, labels read from a range of cells).
bool chartXmlIsPresentationExtension(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "uniqueId",  "invertSolidFillFmt", "dataDisplayOptions16", "dispNaAsBlank",       "showLeaderLines",
      "leaderLines", "layout",           "dlblFieldTable",       "showDataLabelsRange", "datalabelsRange"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Looks for an f element at any depth, since a formula may be nested several levels below the
// extension's own element.
bool chartXmlHoldsReference(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && (chartLocalName(child) == "f" || chartXmlHoldsReference(child)))
      return true;
  return false;
}

}  // namespace

// A null or empty list gives none, and an ext without content already counts as presentation.
// Anything unrecognised is taken as plotted, so a new kind of extension binds the chart until its
// name is added to the list above.
ChartExtensions chartExtensionsOf(pugi::xml_node extLst) {
  ChartExtensions found = ChartExtensions::none;
  for (pugi::xml_node ext = extLst.first_child(); ext; ext = ext.next_sibling()) {
    if (ext.type() != pugi::node_element) continue;
    if (chartLocalName(ext) != "ext") return ChartExtensions::plotted;
    // Taking the maximum keeps an earlier finding: when the first ext held references and the next
    // holds only a uniqueId, the result stays at references.
    found = std::max(found, ChartExtensions::presentation);
    for (pugi::xml_node content = ext.first_child(); content; content = content.next_sibling()) {
      if (content.type() != pugi::node_element) continue;
      if (!chartXmlIsPresentationExtension(chartLocalName(content))) return ChartExtensions::plotted;
      if (chartXmlHoldsReference(content)) found = ChartExtensions::references;
    }
  }
  return found;
}

ChartExtensions chartExtensionsBelow(pugi::xml_node element) {
  // A plain walk that steps over cached points (a point holds only its value): a chart part
  // may hold 100,000 of them.
  ChartExtensions found = ChartExtensions::none;
  pugi::xml_node node = element.first_child();
  while (node && node != element) {
    const bool isElement = node.type() == pugi::node_element;
    const std::string_view name = isElement ? chartLocalName(node) : std::string_view();
    if (name == "extLst") {
      found = std::max(found, chartExtensionsOf(node));
      // Plotted is the highest rank, so nothing found later could change the answer.
      if (found == ChartExtensions::plotted) return found;
    }
    // Extension lists are not entered because chartExtensionsOf has already judged their whole
    // content; entering them would only repeat work.
    pugi::xml_node child = isElement && name != "pt" && name != "extLst" ? node.first_child() : pugi::xml_node();
    if (child) {
      node = child;
      continue;
    }
    while (node && node != element && !node.next_sibling()) node = node.parent();
    // The loop above has climbed to the nearest ancestor that still has a following sibling, or to
    // the starting element. Stopping at the starting element keeps the walk from running on into
    // that element's own siblings.
    if (node && node != element) node = node.next_sibling();
  }
  return found;
}

bool lacksChildrenNamed(std::initializer_list<std::string_view> names, pugi::xml_node element) {
  return !elementHasChildNamedAny(std::vector<std::string_view>(names), element);
}

std::set<std::string> seriesIndexTexts(const std::vector<ChartSeriesEntry>& entries) {
  std::set<std::string> texts;
  for (const ChartSeriesEntry& entry : entries)
    if (std::optional<std::string> index = chartChildVal(entry.ser, "idx")) texts.insert(*index);
  return texts;
}

// `indexes` must come from the same entries, or the clash test means nothing. Take three series of
// which the second has no idx: if the others carry 0 and 2, it becomes "1"; if they carry 0 and 1,
// the position is taken and it has no identity.
std::optional<std::string> chartSeriesSourceID(const std::vector<ChartSeriesEntry>& entries, std::size_t n,
                                               const std::set<std::string>& indexes) {
  if (n >= entries.size()) return std::nullopt;
  if (std::optional<std::string> index = chartChildVal(entries[n].ser, "idx")) return index;
  std::string position = std::to_string(n);
  if (indexes.count(position)) return std::nullopt;
  return position;
}

// Series without an identity are left out, so the result can be shorter than `entries` and its
// positions must not be used as series positions.
std::vector<std::pair<std::string, std::int64_t>> seriesIndexOrders(const std::vector<ChartSeriesEntry>& entries) {
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  const std::set<std::string> indexes = seriesIndexTexts(entries);
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const std::optional<std::string> index = chartSeriesSourceID(entries, n, indexes);
    if (!index) continue;
    pairs.emplace_back(*index, chartInteger(chartChildVal(entries[n].ser, "order")).value_or(0));
  }
  return pairs;
}

std::map<std::string, std::int64_t> stringIntDictionary(const std::vector<std::pair<std::string, std::int64_t>>& pairs) {
  std::map<std::string, std::int64_t> map;
  for (const auto& [key, value] : pairs) map.emplace(key, value);
  return map;
}

bool boolChildValue(std::string_view name, pugi::xml_node element) {
  const pugi::xml_node child = firstChildElement(element, name);
  if (!child) return false;
  const std::optional<std::string> val = chartVal(child);
  return !val || chartReadingFlagText(val);
}

std::string chartTitleText(pugi::xml_node title) {
  std::string text;
  collectChartTitleText(title, text);
  return text;
}

std::optional<ChartDataLabels> readChartDataLabels(pugi::xml_node dLbls) {
  if (!dLbls) return std::nullopt;
  ChartDataLabels labels;
  // Deleted labels give a default structure, not an absent one, so the caller can tell labels that
  // were switched off from a series that says nothing about labels.
  if (boolChildValue("delete", dLbls)) return labels;
  labels.value = boolChildValue("showVal", dLbls);
  labels.category = boolChildValue("showCatName", dLbls);
  labels.series = boolChildValue("showSerName", dLbls);
  labels.percent = boolChildValue("showPercent", dLbls);
  labels.position = chartChildVal(dLbls, "dLblPos");
  if (const pugi::xml_node format = firstChildElement(dLbls, "numFmt")) {
    labels.numberFormat = xmlAttributeString("formatCode", format);
    // Without the attribute the model's default stays in place; a plain assignment would turn a
    // missing attribute into false.
    if (const std::optional<std::string> linked = xmlAttributeString("sourceLinked", format))
      labels.numberFormatSourceLinked = chartReadingFlagText(linked);
  }
  if (const pugi::xml_node separator = firstChildElement(dLbls, "separator"))
    labels.separator = std::string(separator.text().get());
  return labels;
}

// Only a null axis gives no options. A missing scaling element is harmless, because the lookups on
// it return absent: the limits stay absent and the axis is not reversed.
std::optional<ChartAxisOptions> readChartAxis(pugi::xml_node axis) {
  if (!axis) return std::nullopt;
  ChartAxisOptions options;
  if (const pugi::xml_node title = firstChildElement(axis, "title")) options.title = chartTitleText(title);
  const pugi::xml_node scaling = firstChildElement(axis, "scaling");
  options.minimum = chartNumber(chartChildVal(scaling, "min"));
  options.maximum = chartNumber(chartChildVal(scaling, "max"));
  options.reversed = chartChildVal(scaling, "orientation") == "maxMin";
  options.majorUnit = chartNumber(chartChildVal(axis, "majorUnit"));
  if (const pugi::xml_node format = firstChildElement(axis, "numFmt")) {
    options.numberFormat = xmlAttributeString("formatCode", format);
    if (const std::optional<std::string> linked = xmlAttributeString("sourceLinked", format))
      options.numberFormatSourceLinked = chartReadingFlagText(linked);
  }
  options.visible = !chartReadingFlagText(chartChildVal(axis, "delete"));
  return options;
}

// Returns absent on success. The checks run in order and stop at the first definition that cannot
// be edited, so the series may be partly filled by then: a trendline already stored remains when
// the error bars are refused, and errorBars is left untouched.
std::optional<std::string> readChartAnalytics(pugi::xml_node ser, ChartSeries& series) {
  const std::vector<pugi::xml_node> trendlines = childElements(ser, "trendline");
  if (trendlines.size() > 1) return std::string(kMultipleTrendlines);
  if (trendlines.size() == 1) {
    const pugi::xml_node t = trendlines.front();
    ChartTrendline trendline;
    trendline.type = chartChildVal(t, "trendlineType").value_or("linear");
    if (!(trendline.type == "linear" || trendline.type == "log" || trendline.type == "exp" ||
          trendline.type == "power" || trendline.type == "poly" || trendline.type == "movingAvg"))
      return std::string(kCustomTrendline);
    // The model holds no intercept and no label text, so a trendline with either one is refused
    // rather than read with that part dropped.
    if (firstChildElement(t, "intercept") || firstChildElement(t, "extLst")) return std::string(kCustomTrendline);
    if (const pugi::xml_node label = firstChildElement(t, "trendlineLbl"); label && firstChildElement(label, "tx"))
      return std::string(kCustomTrendline);
    // Missing or unreadable numbers take fixed defaults: order and period 2, forward and backward
    // 0. They are read for each trendline type, even where the type has no use for them.
    trendline.order = chartInteger(chartChildVal(t, "order")).value_or(2);
    trendline.period = chartInteger(chartChildVal(t, "period")).value_or(2);
    trendline.forward = chartNumber(chartChildVal(t, "forward")).value_or(0);
    trendline.backward = chartNumber(chartChildVal(t, "backward")).value_or(0);
    if (const pugi::xml_node name = firstChildElement(t, "name")) trendline.name = std::string(name.text().get());
    trendline.equation = chartReadingFlagText(chartChildVal(t, "dispEq"));
    trendline.rSquared = chartReadingFlagText(chartChildVal(t, "dispRSqr"));
    series.trendline = std::move(trendline);
  }
  std::vector<ChartErrorBars> entries;
  for (pugi::xml_node element : childElements(ser, "errBars")) {
    ChartErrorBars bars;
    bars.type = chartChildVal(element, "errValType").value_or("fixedVal");
    if (bars.type != "fixedVal" && bars.type != "percentage") return std::string(kCustomErrorBars);
    // Explicit plus and minus amounts cannot be expressed by the single value read below, so their
    // presence refuses the bars even when the type is an accepted one.
    if (!lacksChildrenNamed({"plus", "minus", "extLst"}, element)) return std::string(kCustomErrorBars);
    bars.axis = chartChildVal(element, "errDir").value_or("y");
    bars.direction = chartChildVal(element, "errBarType").value_or("both");
    bars.value = chartNumber(chartChildVal(element, "val")).value_or(1);
    const pugi::xml_node noEndCap = firstChildElement(element, "noEndCap");
    bars.endCaps = !(noEndCap && chartReadingFlagText(chartVal(noEndCap)));
    entries.push_back(std::move(bars));
  }
  // No error bars is stored as absent and not as an empty list, which also clears whatever the
  // series held before.
  if (entries.empty())
    series.errorBars.reset();
  else
    series.errorBars = std::move(entries);
  return std::nullopt;
}

}  // namespace tarnell::charts
