/*
 * Builds a WorkbookChart from a chart part's XML. A main plot is picked first and supplies the
 * chart's kind, axes, gap width and labels; then the series of the plots are read as one list and
 * each is compared with that main plot. A feature the model cannot hold usually does not stop the
 * reading: it leaves a message in chart.unsupported, where a later check overwrites an earlier
 * one, so the order of the checks decides which reason remains. Only the gate near the start
 * returns early, with the title, kind, anchor and legend but no series.
 */
#include "package-reader/ChartPartImport.h"

#include <algorithm>
#include <set>

#include "charts/ChartColors.h"
#include "charts/ChartPlotGroups.h"
#include "charts/ChartValidation.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "package-reader/ChartXmlReading.h"
#include "package/XmlElements.h"

namespace tarnell::charts {

namespace {

namespace msg = chart_import_messages;

// The text of the first element at the end of a chain of first children.
std::string chartImportChainText(pugi::xml_node from, std::initializer_list<std::string_view> path,
                                 bool* found = nullptr) {
  pugi::xml_node at = from;
  for (std::string_view name : path) {
    // Each step takes the first match and never goes back: if the first "pt" has no "v", a later
    // "pt" is not tried.
    at = firstChildElement(at, name);
    if (!at) {
      if (found) *found = false;
      return {};
    }
  }
  if (found) *found = true;
  return at.text().get();
}

// Keeps a missing element apart from an empty one: nothing when a step of the path is absent, an
// empty string when the last element is there without text.
std::optional<std::string> chartImportOptionalText(pugi::xml_node from, std::initializer_list<std::string_view> path) {
  bool found = false;
  std::string text = chartImportChainText(from, path, &found);
  if (!found) return std::nullopt;
  return text;
}

// Searching backwards from position 0 tests only the start of the text, so "smooth" and
// "smoothMarker" both count.
bool chartImportIsSmooth(const std::optional<std::string>& style) {
  return style && style->rfind("smooth", 0) == 0;
}

// The comparison is on the text: a missing overlap or "0" is none, and a negative one such as
// "-20" counts as well.
bool chartImportOverlaps(pugi::xml_node plot) {
  const std::optional<std::string> overlap = chartChildVal(plot, "overlap");
  return overlap && *overlap != "0";
}

// A gap width text: missing, or a number that is not finite ("nan", "inf", "1e400"), is the
// default 150; other text that is not a number gives nothing.
std::optional<double> chartImportGapWidth(pugi::xml_node plot) {
  const std::optional<std::string> text = chartChildVal(plot, "gapWidth");
  if (!text) return 150.0;
  if (std::optional<double> value = chartNumber(text)) return value;
  std::string_view body = *text;
  // One leading sign is dropped so that "-inf" and "+1e400" are judged like the unsigned texts.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const std::string lowered = unicode::toLower(body);
  if (lowered == "nan" || lowered == "inf" || lowered == "infinity") return 150.0;
  // Decimal syntax that failed to read overflowed.
  const bool decimal = !body.empty() && std::all_of(body.begin(), body.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  }) && (body.front() >= '0' && body.front() <= '9');
  if (decimal) return 150.0;
  return std::nullopt;
}

// Series without a usable colour of their own cycle through six palette entries, 4 to 9: n = 7
// gives 7 % 6 + 4 = 5. A palette too short for that entry falls back to the built-in colour at the
// same step of the cycle, here 1.
std::string chartImportDefaultColor(std::size_t n, const ThemePalette& palette) {
  const std::size_t entry = n % 6 + 4;
  if (entry < palette.size()) return "#" + palette[entry];
  return kDefaultSeriesPalette[n % 6];
}

// Tries an RGB colour, then an accent of the theme, then the default for position n. `line` is
// true for scatter series too, because both are coloured through their outline and not through a
// filled shape.
void chartImportSeriesColor(ChartSeries& series, pugi::xml_node ser, bool line, std::size_t n,
                            const ThemePalette& palette) {
  pugi::xml_node spPr = firstChildElement(ser, "spPr");
  const pugi::xml_node outline = firstChildElement(spPr, "ln");
  // A line without fill shows only the markers, which then carry the series' colour.
  const bool hidden = line && firstChildElement(outline, "noFill");
  if (hidden) series.lineHidden = true;
  pugi::xml_node fill =
      !line    ? firstChildElement(spPr, "solidFill")
      : hidden ? firstChildElement(firstChildElement(firstChildElement(ser, "marker"), "spPr"), "solidFill")
               : firstChildElement(outline, "solidFill");
  const pugi::xml_node rgb = firstChildElement(fill, "srgbClr");
  // Only the RGB branch reads an alpha, so accent and default colours stay fully opaque.
  series.opacity = 1.0;
  if (const std::optional<std::string> value = chartVal(rgb)) {
    series.color = "#" + *value;
    // Alpha is written in thousandths of a percent: 50000 becomes 0.5.
    if (std::optional<double> alpha = chartNumber(chartChildVal(rgb, "alpha"))) series.opacity = *alpha / 100'000;
    return;
  }
  // Accent k + 1 sits at palette entry k + 4, so "accent1" is entry 4. Another scheme name, or an
  // accent beyond the palette's end, drops through to the default colour.
  if (const std::optional<std::string> scheme = chartChildVal(fill, "schemeClr")) {
    static constexpr std::string_view accents[] = {"accent1", "accent2", "accent3", "accent4", "accent5", "accent6"};
    for (std::size_t k = 0; k < 6; ++k)
      if (*scheme == accents[k] && k + 4 < palette.size()) {
        series.color = "#" + palette[k + 4];
        return;
      }
  }
  series.color = chartImportDefaultColor(n, palette);
}

// The texts a title taken from cells was last shown with, in the order of its cells and joined
// by a space (a title over two cells shows both): what the title shows where its reference
// cannot be read.
std::string chartImportCachedTitle(pugi::xml_node title) {
  const pugi::xml_node cache = firstChildElement(firstChildElement(firstChildElement(title, "tx"), "strRef"), "strCache");
  std::string text;
  for (pugi::xml_node point : childElements(cache, "pt")) {
    const std::string value = firstChildElement(point, "v").text().get();
    // Skipping empty points prevents doubled spaces: "Q1", "" and "2024" give "Q1 2024".
    if (value.empty()) continue;
    if (!text.empty()) text += ' ';
    text += value;
  }
  return text;
}

// The digit test refuses signs, so "-1" and "+3" are no index. chartInteger must also read the
// text, which lets the caller dereference its result without another check.
bool chartImportIsDecimalIndex(const std::optional<std::string>& text) {
  return text && !text->empty() &&
         std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         chartInteger(text).has_value();
}

}  // namespace

WorkbookChart readChartSpace(pugi::xml_node root, const DrawingAnchor& anchor, const ThemePalette& palette) {
  WorkbookChart chart;
  const pugi::xml_node chartElement = firstChildElement(root, "chart");
  const pugi::xml_node plotArea = firstChildElement(chartElement, "plotArea");
  const std::vector<pugi::xml_node> plots = chartPlotElements(plotArea);
  // A plot whose axis is visible is preferred; otherwise the first one stands in. With no plots at
  // all `main` stays null, which the gate below catches.
  pugi::xml_node main = firstPlotWithVisibleAxis(plots, plotArea);
  if (!main && !plots.empty()) main = plots.front();
  const std::optional<ChartKind> mainKind = chartKindOfElement(main);

  chart.id = newUUIDText();
  const pugi::xml_node title = firstChildElement(chartElement, "title");
  chart.title = title ? chartTitleText(title) : std::string();
  if (chart.title.empty()) chart.title = chartImportCachedTitle(title);
  // A chart whose title its author deleted shows none; one that never had one is "Chart".
  if (chart.title.empty() && !boolChildValue("autoTitleDeleted", chartElement)) chart.title = "Chart";
  // The bar kind is only a filler when the main plot's kind is unknown; the gate then returns the
  // chart as unsupported.
  chart.kind = mainKind.value_or(ChartKind::bar);
  chart.anchor = anchor;
  chart.legend = static_cast<bool>(firstChildElement(chartElement, "legend"));
  chart.horizontalBars = chartChildVal(main, "barDir") == "bar";

  // The code after the gate relies on one to four plots, all of standard grouping, and on a known
  // main kind. The fields set so far are kept for a chart that stops here.
  const bool gate = plots.empty() || plots.size() > 4 || !mainKind ||
                    !std::all_of(plots.begin(), plots.end(), isStandardGroupingPlot) ||
                    firstChildElement(root, "externalData") || firstChildElement(root, "pivotSource") ||
                    firstChildElement(plotArea, "dateAx");
  if (gate) {
    chart.unsupported = msg::kPreservedKind;
    return chart;
  }

  chart.titleReference = chartImportOptionalText(title, {"tx", "strRef", "f"});
  chart.legendPosition = chartChildVal(firstChildElement(chartElement, "legend"), "legendPos");
  const std::optional<std::string> visible = chartChildVal(chartElement, "plotVisOnly");
  // A missing element counts as true; only "0" or "false" brings hidden cells into the chart.
  chart.visibleOnly = !(visible == "0" || visible == "false");
  // Extensions of identity or presentation stay as written through any edit; references in
  // them would not follow a structure edit, and the rest keeps the chart read-only below.
  if (chartExtensionsBelow(root) >= ChartExtensions::references)
    chart.structureRestriction = kChartExtensionRestriction;
  // A style outside these four means markers without lines; without a scatterStyle the field keeps
  // its initial value.
  if (const std::optional<std::string> style = chartChildVal(main, "scatterStyle"))
    chart.scatterLines = *style == "line" || *style == "lineMarker" || *style == "smooth" || *style == "smoothMarker";
  chart.gapWidth = chartImportGapWidth(main);
  chart.dataLabels = readChartDataLabels(firstChildElement(main, "dLbls"));

  if (plotArea) {
    const auto [first, second] = chartAxisForPlot(plotArea, main);
    chart.categoryAxis = readChartAxis(first);
    chart.valueAxis = readChartAxis(second);
    if (axesUseLogScaleOrLinkedTitle({first, second})) chart.unsupported = msg::kLogAxes;
  }
  if (firstChildElement(firstChildElement(main, "dLbls"), "dLbl")) chart.unsupported = msg::kCustomLabels;
  if (chartImportOverlaps(main)) chart.unsupported = msg::kOverlap;

  // The secondary plot is the one drawn against another value axis: a plot that shares the
  // category axis but has its own value axis is secondary too, and is then kept read-only below
  // because its category axis is visible.
  const std::optional<std::string> mainValueAxis = plotValueAxisID(main);
  if (const pugi::xml_node secondary = firstPlotWithOtherValueAxis(plots, mainValueAxis); plotArea && secondary) {
    const auto [first, second] = chartAxisForPlot(plotArea, secondary);
    chart.secondaryCategoryAxis = readChartAxis(first);
    chart.secondaryValueAxis = readChartAxis(second);
    // A secondary pair is plain when its category axis is hidden and runs in the same direction as
    // the main one, or when neither side has a category axis. Anything else, a log scale or a
    // linked title included, makes the chart unsupported.
    bool plain = !axesUseLogScaleOrLinkedTitle({first, second});
    if (chart.secondaryCategoryAxis)
      plain = plain && !chart.secondaryCategoryAxis->visible && chart.categoryAxis &&
              chart.secondaryCategoryAxis->reversed == chart.categoryAxis->reversed;
    else
      plain = plain && !chart.categoryAxis;
    if (!plain) chart.unsupported = msg::kSecondaryAxes;
  }
  if (plotArea) {
    const std::vector<pugi::xml_node> axes = chartAxisElements(plotArea);
    const std::vector<std::string> own = axisElementIDs(axes);
    const std::vector<std::string> used = plotAxisIDs(plots);
    // The axes present and the axes the plots refer to must be the same set, so both an unused
    // axis and a reference to a missing one are caught. Sets are compared because plots may share
    // an axis and list it twice.
    if (axes.size() > 4 ||
        std::set<std::string>(own.begin(), own.end()) != std::set<std::string>(used.begin(), used.end()))
      chart.unsupported = msg::kExtraAxes;
  }

  const std::vector<ChartSeriesEntry> entries = plotSeriesEntries(plots);
  if (entries.size() > kMaxChartSeries) chart.unsupported = msg::kTooManySeries;
  // Past the limit the first kMaxChartSeries series are still read, though the chart is already
  // marked.
  const std::size_t read = std::min(entries.size(), kMaxChartSeries);
  // Taken from all the entries, including those beyond the limit, before the loop starts.
  const std::set<std::string> writtenIndexes = seriesIndexTexts(entries);
  for (std::size_t n = 0; n < read; ++n) {
    const ChartSeriesEntry& entry = entries[n];
    // Horizontal bars are accepted only as the sole plot of a chart.
    if (chartImportOverlaps(entry.plot) || (chartChildVal(entry.plot, "barDir") == "bar" && plots.size() >= 2))
      chart.unsupported = msg::kSeriesCombination;
    const bool scatter = entry.kind == ChartKind::scatter;
    const pugi::xml_node ser = entry.ser;
    const pugi::xml_node categoryElement = firstChildElement(ser, scatter ? "xVal" : "cat");
    const pugi::xml_node valueElement = firstChildElement(ser, scatter ? "yVal" : "val");

    ChartSeries series;
    // The name is the literal text, else the first cached point, else the position, so the first
    // series becomes "Series 1". A literal that is present but empty still wins.
    if (std::optional<std::string> literal = chartImportOptionalText(ser, {"tx", "v"}))
      series.name = *literal;
    else if (std::optional<std::string> cached = chartImportOptionalText(ser, {"tx", "strRef", "strCache", "pt", "v"}))
      series.name = *cached;
    else
      series.name = "Series " + std::to_string(n + 1);
    series.titleReference = chartImportOptionalText(ser, {"tx", "strRef", "f"});
    // A numeric category reference takes precedence over a text one, and categoryNumeric records
    // which was used. With neither, the categories are an empty string.
    const pugi::xml_node numRef = firstChildElement(categoryElement, "numRef");
    series.categories = numRef ? chartImportChainText(numRef, {"f"})
                               : chartImportChainText(categoryElement, {"strRef", "f"});
    series.values = chartImportChainText(valueElement, {"numRef", "f"});
    chartImportSeriesColor(series, ser, entry.kind == ChartKind::line || scatter, n, palette);
    series.categoryNumeric = static_cast<bool>(numRef);
    series.categoryFormat = chartImportOptionalText(numRef, {"numCache", "formatCode"});
    series.sourceID = chartSeriesSourceID(entries, n, writtenIndexes);
    // A smoothed line or scatter series: its own smooth flag, else a scatter style of smooth
    // lines.
    if (entry.kind == ChartKind::line || scatter) {
      // The series' own flag decides even when it is false; the plot's scatter style counts only
      // when the series has no flag.
      const bool smooth = firstChildElement(ser, "smooth")
                              ? boolChildValue("smooth", ser)
                              : scatter && chartImportIsSmooth(chartChildVal(entry.plot, "scatterStyle"));
      if (smooth) series.smooth = true;
    }
    // Stored only where it differs, so a series without plotKind is of the chart's own kind.
    if (entry.kind != chart.kind) series.plotKind = entry.kind;
    if (plotValueAxisID(entry.plot) != mainValueAxis) series.secondaryAxis = true;

    const pugi::xml_node seriesLabels = firstChildElement(ser, "dLbls");
    series.dataLabels = readChartDataLabels(seriesLabels);
    // chart.dataLabels holds the main plot's labels, so a series of another plot must carry that
    // plot's labels itself where they differ. If its plot has none while the chart does, an empty
    // ChartDataLabels is stored, which keeps this apart from a series that has no setting.
    if (entry.plot != main && !seriesLabels) {
      std::optional<ChartDataLabels> plotLabels = readChartDataLabels(firstChildElement(entry.plot, "dLbls"));
      if (plotLabels != chart.dataLabels) series.dataLabels = plotLabels.value_or(ChartDataLabels{});
    }
    if (std::optional<std::string> reason = readChartAnalytics(ser, series)) chart.unsupported = *reason;
    if (firstChildElement(seriesLabels, "dLbl")) chart.unsupported = msg::kCustomLabels;

    std::map<std::int64_t, std::string> pointColors;
    for (pugi::xml_node point : childElements(ser, "dPt")) {
      const std::optional<std::string> index = chartChildVal(point, "idx");
      const pugi::xml_node spPr = firstChildElement(point, "spPr");
      const std::optional<std::string> color = chartChildVal(firstChildElement(spPr, "solidFill"), "srgbClr");
      // A point's colour is kept only if the index reads, the colour is RGB and a single solid
      // fill is the point's whole formatting. Anything more would be lost in the model, so the
      // chart is marked instead. If two points share an index, the later colour replaces the
      // earlier.
      if (chartImportIsDecimalIndex(index) && color && dataPointHasOnlyFill(point) &&
          childElements(spPr, "solidFill").size() == 1)
        pointColors[*chartInteger(index)] = "#" + *color;
      else
        chart.unsupported = msg::kPointFormatting;
    }
    if (!pointColors.empty()) series.pointColors = std::move(pointColors);

    // Editing needs values that come from a cell reference; numbers written straight into the
    // chart have no cells behind them. Exploded slices and extensions classed as plotted also rule
    // it out.
    bool editable = firstChildElement(firstChildElement(valueElement, "numRef"), "f") &&
                    lacksChildrenNamed({"explosion"}, ser) &&
                    chartExtensionsOf(firstChildElement(ser, "extLst")) != ChartExtensions::plotted;
    // Scatter series need a reference for the x values too, numeric or text; for other kinds
    // missing categories are accepted.
    if (scatter)
      editable = editable && (firstChildElement(firstChildElement(categoryElement, "numRef"), "f") ||
                              firstChildElement(firstChildElement(categoryElement, "strRef"), "f"));
    if (!editable) chart.unsupported = msg::kLiteralData;
    chart.series.push_back(std::move(series));
  }

  // The set drops repeats and the loop skips missing identifiers, so its size equals the series
  // count only when each series has one of its own: "0", "1", "1" gives 2 against 3 and marks the
  // chart.
  std::set<std::string> identifiers;
  for (const ChartSeries& series : chart.series)
    if (series.sourceID) identifiers.insert(*series.sourceID);
  // A pie must have exactly one series; other kinds need at least one.
  if (chart.series.empty() || (chart.kind == ChartKind::pie && chart.series.size() != 1))
    chart.unsupported = msg::kSeriesLayout;
  if (identifiers.size() != chart.series.size()) chart.unsupported = msg::kSourceIdentifiers;

  // Sorting waits until the loop is done, because the fallback names, default colours and source
  // identifiers all use the position n in the order of `entries`.
  sortSeriesByOrder(chart.series, stringIntDictionary(seriesIndexOrders(entries)));

  // Unlike the checks above, this one does not overwrite: its message is used only when no reason
  // has been recorded yet.
  if (Outcome<void> checked = validateImportedChart(chart); !checked && !chart.unsupported)
    chart.unsupported = checked.error().message;
  return chart;
}

// Fails only when the document cannot be read from the archive. Content the model cannot hold
// still gives a chart, with the reason in `unsupported`.
Outcome<WorkbookChart> readChartPart(ExcelArchive& archive, std::string_view path, const DrawingAnchor& anchor,
                                     const ThemePalette& themePalette) {
  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return document.error();
  return readChartSpace(document->root(), anchor, themePalette);
}

}  // namespace tarnell::charts
