/*
 * Merges a chart model into its chart XML part, touching what differs from the model as loaded so
 * that other formatting in the part survives. writeSheetCharts picks the charts to save;
 * writeChartPart loads one part, writes title, axes, plot groups with their series, legend and
 * defaults, and saves when the resulting text changed. One ChartCellReader serves the whole part
 * and carries the values read ahead and the two cache budgets, which shrink as series are written.
 * Axes come before plots, because the plots name their ids, and the old plot elements go last,
 * because the new ones are copied from them.
 */
#include "package-writer/ChartPartWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AsciiText.h"
#include "calculation/KeptResults.h"
#include "charts/ChartColors.h"
#include "charts/ChartPlotGroups.h"
#include "charts/ChartValidation.h"
#include "package-reader/ChartXmlReading.h"
#include "package-writer/ChartXmlWriting.h"
#include "package-writer/PartAccess.h"
#include "platform/FileAccess.h"
#include "package/XmlElements.h"
#include "package/XmlHelpers.h"

namespace tarnell::charts {

namespace {

constexpr std::array<std::string_view, 7> kLegendOrder = {"legendPos", "legendEntry", "layout", "overlay",
                                                          "spPr",      "txPr",        "extLst"};

// What the series writers need to read cells. A chart caches at most 100,000 values and as
// many categories; lists past that are written as references without a cache.
struct ChartCellReader {
  const Workbook& workbook;
  const Sheet& sheet;
  // May be null: every read then gives nothing, and references are written without a cache.
  FormulaEngine* engine;
  ChartCacheTexts* cacheTexts = nullptr;  // where the caches' points are kept while the part is made
  // Shared by all series of the chart and used up in writing order. With 60,000 values in the
  // first series, 40,000 remain: a second list of 50,000 is refused, while a third of 30,000 still
  // fits.
  std::size_t valueBudget = kMaxChartPoints;
  std::size_t categoryBudget = kMaxChartPoints;

  // Charges a list whole or refuses it whole; a list is not cut to fit. A refusal leaves the
  // budget as it was, so a smaller list later can still be cached.
  std::optional<std::vector<Value>> budgeted(std::optional<std::vector<Value>> values, std::size_t& budget) const {
    if (!values || values->size() > budget) return std::nullopt;
    budget -= values->size();
    return values;
  }

  // Ranges read ahead by readTogether, by their text.
  std::map<std::string, std::optional<std::vector<Value>>, std::less<>> readAhead{};

  // Reads the ranges of the series at once (see chartSeriesCellsTogether), so that writing
  // each series then takes its values from here: as many as the caches can hold, the rest
  // read one by one when they are written.
  void readTogether(const std::vector<ChartSeries>& series) {
    if (!engine) return;
    std::vector<std::string_view> texts;
    // Cells planned so far, counted against both budgets together, since values and categories are
    // read in one go.
    std::size_t planned = 0;
    for (const ChartSeries& one : series)
      for (std::string_view text : {std::string_view(one.values), std::string_view(one.categories)}) {
        // Series often share one category range; the same text is asked for once.
        if (text.empty() || readAhead.count(text) || std::find(texts.begin(), texts.end(), text) != texts.end())
          continue;
        const Outcome<ChartSeriesRange> range = resolveChartSeriesRange(text, sheet, workbook);
        // The subtraction cannot wrap, because planned grows only by lengths that passed this
        // test. With 200,000 in the two budgets and 150,000 planned, a range of 60,000 is left for
        // a later read and one of 50,000 is taken.
        if (range && (range->length > valueBudget + categoryBudget - planned)) continue;
        if (range) planned += range->length;
        // A text that does not resolve is asked for as well; it adds nothing to the plan, and its
        // outcome is kept like the others.
        texts.push_back(text);
      }
    std::vector<Outcome<std::vector<Value>>> read = chartSeriesCellsTogether(texts, sheet, workbook, *engine);
    // Outcomes are matched to texts by position. A failed read is stored as an empty entry, so
    // cells() answers it from the map without trying again.
    for (std::size_t i = 0; i < texts.size(); ++i)
      readAhead.emplace(std::string(texts[i]), read[i] ? std::optional<std::vector<Value>>(std::move(read[i]).value())
                                                       : std::nullopt);
  }

  // The values of a range, or nothing when it does not resolve (the reference is then written
  // without a cache).
  std::optional<std::vector<Value>> cells(std::string_view text) const {
    if (!engine || text.empty()) return std::nullopt;
    // An entry without values is an answer too: the range was tried and failed. The list is copied
    // out, as another series may need the same range.
    if (const auto found = readAhead.find(text); found != readAhead.end()) return found->second;
    // Reached by ranges that were not read ahead: title references, and lists too long for the
    // plan.
    Outcome<std::vector<Value>> values = chartSeriesCells(text, sheet, workbook, *engine);
    if (!values) return std::nullopt;
    return std::move(values).value();
  }
  // The same, but a list holding one of the program's own error codes is never cached.
  std::optional<std::vector<Value>> cacheableCells(std::string_view text) const {
    std::optional<std::vector<Value>> values = cells(text);
    if (values && std::any_of(values->begin(), values->end(), [](const Value& v) {
          const auto* error = std::get_if<Value::Error>(&v.kind);
          return error && isInternalErrorCode(error->code);
        }))
      return std::nullopt;
    return values;
  }
};

// Adds the prefixes the writers below use. One already bound at the root is left alone, since a
// second declaration of it on the same element would make the XML malformed.
void declareChartNamespaces(pugi::xml_node root) {
  const std::pair<const char*, const char*> namespaces[] = {
      {"a", kDrawingMLNamespace}, {"c", kChartNamespace}, {"r", kRelationshipsNamespace}};
  for (const auto& [prefix, uri] : namespaces)
    if (!namespaceUriForPrefix(root, prefix)) root.append_attribute((std::string("xmlns:") + prefix).c_str()).set_value(uri);
}

// Inserts a copy of `source` into `parent` at its place in `order`.
pugi::xml_node chartPartInsertCopy(pugi::xml_node parent, pugi::xml_node source, std::span<const std::string_view> order) {
  // The copy goes before the first sibling of a higher rank, so elements of equal rank keep the
  // order in which they were inserted: a second "ser" lands behind the first.
  const std::size_t rank = schemaRank(source, order);
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && schemaRank(child, order) > rank)
      return parent.insert_copy_before(source, child);
  return parent.append_copy(source);
}

// Finds where the next plot element belongs. For layout, barChart, lineChart, catAx it gives
// catAx; with nothing behind the plots it gives an empty node, and the caller appends.
pugi::xml_node firstChildAfterPlotElements(pugi::xml_node plotArea) {
  for (pugi::xml_node child = plotArea.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = localNameOf(child);
    // The length test comes first, because size() - 5 would wrap for a shorter name.
    if (name != "layout" && !(name.size() >= 5 && name.substr(name.size() - 5) == "Chart")) return child;
  }
  return {};
}

// Works on an axis, giving its own id, and on a plot element, giving the first axis it names. An
// id that is absent or not a whole number gives nothing.
std::optional<std::int64_t> firstAxisID(pugi::xml_node element) {
  return chartInteger(chartChildVal(element, "axId"));
}

pugi::xml_node chartElementWithAxisID(pugi::xml_node plotArea, std::int64_t id) {
  const std::string text = std::to_string(id);
  for (pugi::xml_node child = plotArea.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && chartChildVal(child, "axId") == text) return child;
  return {};
}

// Writes an axis with plain defaults under the given id; `crossing` is the id of its partner. The
// caller lays the chart's own axis options over these.
pugi::xml_node writeDefaultChartAxis(pugi::xml_node plotArea, std::string_view name, std::int64_t id,
                                     std::int64_t crossing, std::string_view position) {
  pugi::xml_node axis = insertChildInSchemaOrder(plotArea, name, kPlotAreaOrder);
  setChildVal(axis, "axId", std::to_string(id), kAxisOrder);
  pugi::xml_node scaling = findOrCreateChildInOrder(axis, "scaling", kAxisOrder);
  setChartVal(firstOrNewChildElement("orientation", scaling), "minMax");
  setChildVal(axis, "delete", "0", kAxisOrder);
  setChildVal(axis, "axPos", position, kAxisOrder);
  // Gridlines belong to a value axis standing at the left. The X axis of a scatter chart, the
  // value axis of horizontal bars and a secondary axis stand elsewhere and start without them.
  if (name == "valAx" && position == "l") findOrCreateChildInOrder(axis, "majorGridlines", kAxisOrder);
  pugi::xml_node format = findOrCreateChildInOrder(axis, "numFmt", kAxisOrder);
  setAttributeValue(format, "formatCode", "General");
  // "General" linked to the source is the state linkChartAxisDateCode looks for before it puts in
  // a date code.
  setAttributeValue(format, "sourceLinked", "1");
  setChildVal(axis, "majorTickMark", "none", kAxisOrder);
  setChildVal(axis, "minorTickMark", "none", kAxisOrder);
  setChildVal(axis, "tickLblPos", "nextTo", kAxisOrder);
  setChildVal(axis, "crossAx", std::to_string(crossing), kAxisOrder);
  setChildVal(axis, "crosses", "autoZero", kAxisOrder);
  // The label settings exist for category axes and crossBetween for value axes; the schema does
  // not take one in the other.
  if (name == "catAx") {
    setChildVal(axis, "auto", "1", kAxisOrder);
    setChildVal(axis, "lblAlgn", "ctr", kAxisOrder);
    setChildVal(axis, "lblOffset", "100", kAxisOrder);
  } else {
    setChildVal(axis, "crossBetween", "between", kAxisOrder);
  }
  return axis;
}

// A gap width as written: 150 when absent or not finite, cut to 0..500 and to a whole number.
std::string chartGapWidthText(std::optional<double> gapWidth) {
  if (!gapWidth || !std::isfinite(*gapWidth)) return "150";
  // Cutting to the range before the cast keeps the conversion within the integer's limits; a NaN
  // has already left above, as no comparison here would catch it. So -3 gives "0", 72.9 gives "72"
  // and 612 gives "500".
  if (*gapWidth <= 0) return "0";
  if (*gapWidth > 500) return "500";
  return std::to_string(static_cast<std::int64_t>(std::trunc(*gapWidth)));
}

// The result points into `source`, which must stay unchanged while the series is written. A series
// without a source id counts as new and gives null.
const ChartSeries* sourceSeriesWithID(const WorkbookChart* source, const std::optional<std::string>& id) {
  if (!source || !id) return nullptr;
  for (const ChartSeries& series : source->series)
    if (series.sourceID == id) return &series;
  return nullptr;
}

// All that writeChartSeries needs to know about one series, gathered by writeChartPart from the
// chart, the chart as loaded and the part.
struct ChartSeriesWrite {
  const ChartSeries& series;
  // The place in the whole chart, not in the plot group: it gives the order value and the default
  // colour.
  std::size_t index;
  // The kind of the plot element written into, which may differ from the kind the series had in
  // the source.
  ChartKind groupKind;
  const ChartSeries* source;
  // The element the part had for this series; empty when there was none.
  pugi::xml_node sourceSer;
  pugi::xml_node plot;
  // True when the element is built anew instead of copied whole: no source, no element, or another
  // kind than before.
  bool fresh;
  bool lineHidden;        // only the markers of this line or scatter series show
  bool sourceLineHidden;  // so they did in the source
};

constexpr std::array<std::string_view, 4> kMarkerOrder = {"symbol", "size", "spPr", "extLst"};

// Whether a series of a chart shows only its markers: a line the file drew without fill, or a
// scatter chart without lines.
bool chartSeriesShowsMarkersOnly(const ChartSeries& series, ChartKind kind, const WorkbookChart& chart) {
  if (kind != ChartKind::line && kind != ChartKind::scatter) return false;
  // A scatterLines that is not set counts as no lines.
  return series.lineHidden == true || (kind == ChartKind::scatter && chart.scatterLines != true);
}

// Starts from a full copy of the old element, or from a new one when the series is fresh, and then
// brings its children in line with the model. References to values and categories are written on
// each call; `refreshCaches` matters here just for a name taken from a cell.
void writeChartSeries(const ChartSeriesWrite& w, std::int64_t& nextIndex, ChartCellReader& reader,
                      bool refreshCaches) {
  const ChartSeries& series = w.series;
  pugi::xml_node ser;
  if (w.fresh || !w.sourceSer) {
    ser = insertChildInSchemaOrder(w.plot, "ser", kPlotElementOrder);
    // An element of another kind lends the parts listed below. Its markers, smoothing, point
    // colours and data references stay behind, as they may not fit the new kind; what the new kind
    // needs is written further down.
    if (w.sourceSer)
      for (pugi::xml_node child = w.sourceSer.first_child(); child; child = child.next_sibling()) {
        const std::string_view name = localNameOf(child);
        if (child.type() == pugi::node_element &&
            (name == "spPr" || name == "dLbls" || name == "trendline" || name == "errBars" || name == "extLst"))
          chartPartInsertCopy(ser, child, kSeriesOrder);
      }
  } else {
    ser = chartPartInsertCopy(w.plot, w.sourceSer, kPlotElementOrder);
  }
  if (series.sourceID) {
    // A kept series the file wrote without idx stays without; a rebuilt one gets it.
    if (w.fresh || !w.sourceSer || firstChildElement(w.sourceSer, "idx"))
      setChildVal(ser, "idx", *series.sourceID, kSeriesOrder);
  } else {
    // writeChartPart starts this counter above the highest number in the part, and it runs on
    // across all groups, so two new series do not share an idx.
    setChildVal(ser, "idx", std::to_string(nextIndex), kSeriesOrder);
    ++nextIndex;
  }
  // A missing order reads as 0: a kept first series without one stays so.
  if (w.fresh || !w.sourceSer || firstChildElement(w.sourceSer, "order") || w.index != 0)
    setChildVal(ser, "order", std::to_string(w.index), kSeriesOrder);

  // A name typed into the part, or none at all (the series then shows its default name), has
  // no cache to refresh; a series rebuilt for another kind takes a name only where it had one.
  const bool sameName = w.source && w.source->name == series.name && w.source->titleReference == series.titleReference;
  // A typed name that did not change is left as the part has it. A referenced name is written
  // again on a refresh, since the cell's text may have changed under the same reference.
  const bool nameKept = sameName && (!series.titleReference || !refreshCaches) &&
                        (!w.fresh || !firstChildElement(w.sourceSer, "tx"));
  if (!nameKept) {
    pugi::xml_node tx = findOrCreateChildInOrder(ser, "tx", kSeriesOrder);
    if (series.titleReference) {
      // A name is either a reference or typed text; the other form goes first, so that both do not
      // stand side by side.
      removeChildElements(tx, "v");
      // The cells of a name are not charged to either cache budget.
      writeChartDataReference(ser, "tx", *series.titleReference, reader.cells(*series.titleReference), false,
                              std::nullopt, reader.cacheTexts);
    } else {
      removeChildElements(tx, "strRef");
      firstOrNewChildElement("v", tx).text().set(series.name.c_str());
    }
  }

  // These kinds carry their colour in the outline, the others in the fill.
  const bool line = w.groupKind == ChartKind::line || w.groupKind == ChartKind::scatter;
  const bool colorChanged = !w.source ? (series.color || series.opacity)
                                      : (w.source->color != series.color || w.source->opacity != series.opacity);
  // When neither the colour nor the marker state changed, a kept series is not touched here, so a
  // gradient or dash style from the file survives.
  if (w.fresh || colorChanged || w.lineHidden != w.sourceLineHidden) {
    // The palette repeats after six: the series at index 7 takes entry 1. The index counts over
    // the whole chart, so a second plot group does not start again at the first colour.
    const std::string color = series.color.value_or(kDefaultSeriesPalette[w.index % 6]);
    const pugi::xml_node spPr = findOrCreateChildInOrder(ser, "spPr", kSeriesOrder);
    writeShapeSolidColor(spPr, color, line, series.opacity.value_or(1.0));
    if (w.lineHidden) {
      // Markers only: no line, and the markers in the series' colour (other programs draw a
      // line wherever the outline has a fill, whatever the scatter style says).
      writeShapeNoLine(spPr);
      const pugi::xml_node marker = findOrCreateChildInOrder(ser, "marker", kSeriesOrder);
      const pugi::xml_node markerShape = findOrCreateChildInOrder(marker, "spPr", kMarkerOrder);
      writeShapeSolidColor(markerShape, color, false, series.opacity.value_or(1.0));
      writeShapeSolidColor(markerShape, color, true, series.opacity.value_or(1.0));
    }
  }

  // Each series writes its own cache and is charged for it, even when ranges are shared: three
  // series over the same 1,000 categories use 3,000 of the category budget.
  const std::optional<std::vector<Value>> values =
      reader.budgeted(reader.cacheableCells(series.values), reader.valueBudget);
  const std::optional<std::vector<Value>> categories =
      series.categories.empty() ? std::nullopt
                                : reader.budgeted(reader.cacheableCells(series.categories), reader.categoryBudget);

  const std::optional<std::map<std::int64_t, std::string>> sourcePoints =
      w.source ? w.source->pointColors : std::nullopt;
  // Points are rewritten together or not at all; with unchanged colours a kept series keeps its
  // point elements and their other formatting.
  if (w.fresh || sourcePoints != series.pointColors) {
    removeChildElements(ser, "dPt");
    std::map<std::int64_t, std::string> colors = series.pointColors.value_or(std::map<std::int64_t, std::string>{});
    // A pie needs a colour for each slice. Without cached values the number of slices is not known
    // here, and no points are written.
    if (w.fresh && w.groupKind == ChartKind::pie && !series.pointColors && values)
      for (std::size_t i = 0; i < values->size(); ++i)
        colors[static_cast<std::int64_t>(i)] = kDefaultSeriesPalette[i % 6];
    // Children after the points move aside so the points can be appended in index order.
    const std::size_t pointRank = static_cast<std::size_t>(
        std::find(kSeriesOrder.begin(), kSeriesOrder.end(), "dPt") - kSeriesOrder.begin());
    // Removing a node destroys it, so the copies need a document of their own until the points are
    // in place.
    pugi::xml_document later;
    for (pugi::xml_node child = ser.first_child(); child;) {
      // Read before the removal, after which `child` can no longer lead to its sibling.
      pugi::xml_node next = child.next_sibling();
      if (child.type() == pugi::node_element && schemaRank(child, kSeriesOrder) > pointRank) {
        later.append_copy(child);
        ser.remove_child(child);
      }
      child = next;
    }
    // The map is sorted by point number, so appending gives ascending idx values.
    for (const auto& [point, color] : colors) {
      pugi::xml_node dPt = appendChildElement(ser, "dPt");
      setChartVal(appendChildElement(dPt, "idx"), std::to_string(point));
      writeShapeSolidColor(appendChildElement(dPt, "spPr"), color, false, 1.0);
    }
    for (pugi::xml_node child = later.first_child(); child; child = child.next_sibling()) ser.append_copy(child);
  }

  // Scatter charts name their data xVal and yVal, the other kinds cat and val. A change between
  // the two makes the series fresh, so the old pair was not copied.
  if (w.groupKind == ChartKind::scatter) {
    writeChartDataReference(ser, "xVal", series.categories, categories, true, series.categoryFormat,
                            reader.cacheTexts);
    writeChartDataReference(ser, "yVal", series.values, values, true, std::nullopt, reader.cacheTexts);
  } else {
    if (series.categories.empty()) {
      // A copied element may still hold the categories the series had before.
      removeChildElements(ser, "cat");
    } else {
      // One text or blank among the categories makes the whole list text. Without a cache to look
      // at, the remembered kind decides, and text is taken when there is none.
      const bool numeric = categories ? std::all_of(categories->begin(), categories->end(),
                                                    [](const Value& v) {
                                                      return std::holds_alternative<Value::Number>(v.kind);
                                                    })
                                      : series.categoryNumeric.value_or(false);
      writeChartDataReference(ser, "cat", series.categories, categories, numeric, series.categoryFormat,
                              reader.cacheTexts);
    }
    writeChartDataReference(ser, "val", series.values, values, true, std::nullopt, reader.cacheTexts);
  }

  // Marker and smoothing defaults are for rebuilt elements; a copied one keeps what the file said.
  if (w.fresh && w.groupKind == ChartKind::line) {
    pugi::xml_node marker = findOrCreateChildInOrder(ser, "marker", kSeriesOrder);
    // With the line hidden, the markers are all there is to see, so the symbol may not be "none".
    setChartVal(findOrCreateChildInOrder(marker, "symbol", kMarkerOrder), w.lineHidden ? "circle" : "none");
    setChildVal(ser, "smooth", series.smooth == true ? "1" : "0", kSeriesOrder);
  } else if (w.fresh && w.groupKind == ChartKind::scatter) {
    pugi::xml_node marker = findOrCreateChildInOrder(ser, "marker", kSeriesOrder);
    setChartVal(findOrCreateChildInOrder(marker, "symbol", kMarkerOrder), "circle");
    setChartVal(findOrCreateChildInOrder(marker, "size", kMarkerOrder), "5");
    if (series.smooth == true) setChildVal(ser, "smooth", "1", kSeriesOrder);
  }
  writeChartDataLabels(series.dataLabels, w.source ? w.source->dataLabels : std::nullopt, ser, kSeriesOrder, w.fresh);
  writeChartAnalytics(series, w.source, ser, w.fresh);
}

// The number format code of the dates or times among the categories (a scatter chart's X
// values) of the chart's first series on its primary axes; nothing when they hold none.
std::optional<std::string> chartCategoryDateCode(const WorkbookChart& chart, const ChartCellReader& reader) {
  // The first primary series that has categories decides alone: if its cells cannot be read or
  // hold no dates, later series are not asked.
  for (const ChartSeries& series : chart.series) {
    if (isSecondarySeries(series) || series.categories.empty()) continue;
    const Outcome<ChartSeriesRange> range = resolveChartSeriesRange(series.categories, reader.sheet, reader.workbook);
    const std::optional<std::vector<Value>> cells = reader.cells(series.categories);
    if (!range || !cells) return std::nullopt;
    // The first cell with a date code wins, so a text at the head of the range does not hide the
    // dates below it.
    for (std::size_t i = 0; i < cells->size(); ++i)
      if (std::optional<CellStyle> format = chartCellDateFormat((*cells)[i], *range, i, reader.workbook))
        if (format->numberCode) return format->numberCode;
    return std::nullopt;
  }
  return std::nullopt;
}

// An axis whose labels follow its cells ("General" linked to the source) names the code of the
// dates or times it labels, as other programs write it: a reader that labels such an axis from
// its code then shows them as the cells do, not as serial numbers.
void linkChartAxisDateCode(pugi::xml_node axis, const std::string& code) {
  // An axis without a numFmt is left without one, and a code other than "General" is respected.
  pugi::xml_node format = firstChildElement(axis, "numFmt");
  if (!format) return;
  const std::string current = xmlAttributeString("formatCode", format).value_or("");
  const std::optional<std::string> linked = xmlAttributeString("sourceLinked", format);
  // A missing sourceLinked passes as linked; an explicit "0" or "false" stops the change.
  if (!ascii::equalsIgnoringCase(current, "general") || linked == std::optional<std::string>("0") ||
      linked == std::optional<std::string>("false"))
    return;
  setAttributeValue(format, "formatCode", code);
}

// `first` means the category axis, or the X axis of a scatter chart; otherwise the value axis is
// meant. The reference points into `chart`.
const std::optional<ChartAxisOptions>& chartAxisOptionsOf(const WorkbookChart& chart, bool secondary, bool first) {
  if (secondary) return first ? chart.secondaryCategoryAxis : chart.secondaryValueAxis;
  return first ? chart.categoryAxis : chart.valueAxis;
}

// Matches the axes of the plot area to the chart's sides; the two ids of each side written.
std::map<bool, std::pair<std::int64_t, std::int64_t>> writeChartAxes(
    const WorkbookChart& chart, const WorkbookChart* source, pugi::xml_node plotArea,
    const std::map<bool, std::pair<pugi::xml_node, pugi::xml_node>>& existingPairs,
    const std::vector<ChartPlotGroup>& groups, const std::optional<std::string>& categoryDateCode) {
  // Holds ids named by plots as well as those of the axes, so a new id clashes with neither.
  std::set<std::int64_t> used;
  for (pugi::xml_node child = plotArea.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element)
      if (std::optional<std::int64_t> id = firstAxisID(child)) used.insert(*id);
  std::set<std::int64_t> kept;
  std::map<bool, std::pair<std::int64_t, std::int64_t>> idsBySide;
  // An axis both sides named is replaced once; the other side then finds it gone.
  std::set<pugi::xml_node_struct*> removed;
  // A pie has no axes: nothing is kept, and the last loop clears out any the part had from an
  // earlier kind.
  if (chart.kind != ChartKind::pie) {
    for (bool secondary : {false, true}) {
      // A side no group uses gets no ids, and its old axes fall to the last loop.
      if (std::none_of(groups.begin(), groups.end(), [&](const ChartPlotGroup& g) { return g.secondary == secondary; }))
        continue;
      std::pair<pugi::xml_node, pugi::xml_node> pair;
      if (auto found = existingPairs.find(secondary); found != existingPairs.end()) pair = found->second;
      // The pointers are compared and not followed, because the node behind a removed handle is
      // gone.
      if (removed.count(pair.first.internal_object())) pair.first = pugi::xml_node();
      if (removed.count(pair.second.internal_object())) pair.second = pugi::xml_node();
      // An axis with a readable id keeps it. Otherwise a free id is taken and marked as used at
      // once, so that two new axes get different ones.
      const auto idOf = [&](pugi::xml_node axis) {
        if (std::optional<std::int64_t> id = firstAxisID(axis)) return *id;
        return nextFreeAxisID(used);
      };
      const std::int64_t firstID = idOf(pair.first);
      const std::int64_t secondID = idOf(pair.second);
      kept.insert(firstID);
      kept.insert(secondID);
      idsBySide[secondary] = {firstID, secondID};
      for (bool first : {true, false}) {
        const std::int64_t id = first ? firstID : secondID;
        const std::int64_t crossing = first ? secondID : firstID;
        // A scatter chart has two value axes; the other kinds with axes pair a category axis with
        // a value axis.
        const std::string_view wanted = first && chart.kind != ChartKind::scatter ? "catAx" : "valAx";
        std::string_view position;
        // Categories stand at the bottom and values at the left; horizontal bars swap the two. A
        // secondary value axis goes to the right either way.
        if (chart.kind == ChartKind::bar)
          position = first ? (chart.horizontalBars ? "l" : "b") : secondary ? "r" : chart.horizontalBars ? "b" : "l";
        else
          position = first ? "b" : secondary ? "r" : "l";
        pugi::xml_node existing = first ? pair.first : pair.second;
        pugi::xml_node axis;
        bool isNew = false;
        // An axis whose id is not a whole number is replaced like a mismatched one: kept, it
        // would be removed below with the other axes no group uses, leaving the plot without it.
        if (existing && localNameOf(existing) == wanted && firstAxisID(existing)) {
          axis = existing;
        } else {
          pugi::xml_document keptParts;
          if (existing) {
            for (std::string_view name : {"title", "spPr", "txPr"})
              if (pugi::xml_node part = firstChildElement(existing, name)) keptParts.append_copy(part);
            removed.insert(existing.internal_object());
            // Both handles of a pair may name the one axis; the second must be cleared before the
            // node is removed, or the next round would use a dead handle.
            if (pair.second == existing) pair.second = pugi::xml_node();
            plotArea.remove_child(existing);
          }
          writeDefaultChartAxis(plotArea, wanted, id, crossing, position);
          axis = chartElementWithAxisID(plotArea, id);
          for (pugi::xml_node part = keptParts.first_child(); part; part = part.next_sibling())
            chartPartInsertCopy(axis, part, kAxisOrder);
          isNew = true;
        }
        // A kept axis needs this as well, since its partner may have been given a new id.
        setChildVal(axis, "crossAx", std::to_string(crossing), kAxisOrder);
        if (isNew) {
          setChildVal(axis, "axPos", position, kAxisOrder);
          if (secondary && !first) setChildVal(axis, "crosses", "max", kAxisOrder);
        } else if (!source || source->horizontalBars != chart.horizontalBars) {
          setChildVal(axis, "axPos", position, kAxisOrder);
        }
        std::optional<ChartAxisOptions> options = chartAxisOptionsOf(chart, secondary, first);
        if (!options && isNew) {
          options = ChartAxisOptions{};
          // The secondary side uses the same categories as a rule, so its category axis starts
          // hidden, and it follows the primary one's direction so that both sides run the same
          // way.
          if (secondary && first) {
            options->visible = false;
            options->reversed = chart.categoryAxis ? chart.categoryAxis->reversed : false;
          }
        }
        const std::optional<ChartAxisOptions> sourceOptions =
            source ? chartAxisOptionsOf(*source, secondary, first) : std::nullopt;
        writeChartAxis(options, sourceOptions, axis, isNew);
        // Only an axis written anew: one the part already had says what it said.
        if (isNew && first && !secondary && categoryDateCode) linkChartAxisDateCode(axis, *categoryDateCode);
      }
    }
  }
  // Whatever no side claimed goes, including an axis whose id cannot be read, since no plot
  // written below will name it.
  for (pugi::xml_node axis : chartAxisElements(plotArea)) {
    const std::optional<std::int64_t> id = firstAxisID(axis);
    if (!id || !kept.count(*id)) plotArea.remove_child(axis);
  }
  return idsBySide;
}

}  // namespace

// Gives the lowest free id from 10 up and records it in `used`: with 10 and 11 taken, two calls
// give 12 and then 13.
std::int64_t nextFreeAxisID(std::set<std::int64_t>& used) {
  std::int64_t id = 10;
  while (used.count(id)) ++id;
  used.insert(id);
  return id;
}

// Writes `chart` into its part and returns whether the part was written: false for an unsupported
// chart and for a part whose text stays the same. `source` is the chart as it was loaded, null for
// a new one; differences from it decide what is touched. Throws PackageWriteError when the model
// does not pass its checks.
bool writeChartPart(const WorkbookChart& chart, const WorkbookChart* source, const std::filesystem::path& folder,
                    std::string_view partPath, const Workbook& workbook, const Sheet& sheet, FormulaEngine* engine,
                    bool refreshCaches) {
  if (chart.unsupported) return false;
  // Checked before the part is loaded, so a refused chart leaves its part as it was.
  for (Outcome<void> check : {validateCombination(chart), validateLabelsAndAxes(chart), validateAnalytics(chart),
                              checkChartExtensions(chart, source)})
    if (!check) throw PackageWriteError(check.error());

  // Asked before the load, so that it tells whether the part was there beforehand.
  const bool existed = packagePartExists(partPath, folder);
  XmlDocument document = loadOrCreatePart(partPath, folder, "chartSpace", kChartNamespace);
  pugi::xml_node root = document.root();
  declareChartNamespaces(root);
  // Taken after the namespaces are declared, so that adding a declaration does not count as a
  // change by itself.
  const std::string before = existed ? serializeDocument(document.document()) : std::string();
  // Holds the cache points apart from the document, so the part has to be written and compared
  // through it. It must outlive the reader, which points to it.
  ChartCacheTexts cacheTexts;
  ChartCellReader reader{workbook, sheet, engine};
  reader.cacheTexts = &cacheTexts;
  // Comes before the series are written, while the budgets it plans with are still whole.
  reader.readTogether(chart.series);

  pugi::xml_node chartElement = firstChildElement(root, "chart");
  if (!chartElement) chartElement = appendChildElement(root, "chart");
  pugi::xml_node plotArea = findOrCreateChildInOrder(chartElement, "plotArea", kChartElementOrder);

  // A typed title that did not change is left with its formatting. A title taken from a cell is
  // written again on a refresh even under the same reference, because the cell's text may be new.
  const bool titleKept = source && source->title == chart.title &&
                         ((!source->titleReference && !chart.titleReference) ||
                          (source->titleReference && source->titleReference == chart.titleReference && !refreshCaches));
  if (!titleKept) {
    if (chart.titleReference) {
      pugi::xml_node title = findOrCreateChildInOrder(chartElement, "title", kChartElementOrder);
      writeChartDataReference(title, "tx", *chart.titleReference, reader.cells(*chart.titleReference), false,
                              std::nullopt, reader.cacheTexts);
    } else {
      writeChartTitle(chart.title, chartElement);
    }
  }

  // Collected before new plot elements are added, so the list names the old ones, which are
  // removed further down.
  const std::vector<pugi::xml_node> sourcePlots = chartPlotElements(plotArea);
  // Series elements by the identity the reader gave them (their idx, else their position).
  std::map<std::string, pugi::xml_node> serByIndex;
  std::int64_t nextIndex = 0;
  const std::vector<ChartSeriesEntry> sourceEntries = plotSeriesEntries(sourcePlots);
  const std::set<std::string> sourceIndexes = seriesIndexTexts(sourceEntries);
  for (std::size_t n = 0; n < sourceEntries.size(); ++n) {
    const std::optional<std::string> identity = chartSeriesSourceID(sourceEntries, n, sourceIndexes);
    // When two elements share an identity, emplace keeps the first.
    if (identity) serByIndex.emplace(*identity, sourceEntries[n].ser);
    // With 0 and 3 in the part, the next new series gets 4. An identity that is not a whole number
    // does not move the counter.
    if (std::optional<std::int64_t> index = chartInteger(identity)) nextIndex = std::max(nextIndex, *index + 1);
  }
  std::map<std::string, pugi::xml_node> plotByKey;
  std::map<bool, std::pair<pugi::xml_node, pugi::xml_node>> existingPairs;
  for (pugi::xml_node plot : sourcePlots) {
    const std::string key = plotElementGroupKey(plot, source);
    // The first plot of a kind and side stands for the group; further ones with the same key are
    // not reused, and their series are found through serByIndex.
    plotByKey.emplace(key, plot);
    // Ten is the length of ":secondary", the ending that marks the key of a plot on the secondary
    // axes.
    const bool secondary = key.size() >= 10 && key.substr(key.size() - 10) == ":secondary";
    existingPairs.emplace(secondary, chartAxisForPlot(plotArea, plot));
  }

  const std::vector<ChartPlotGroup> groups = chartPlotGroups(chart);
  const std::map<bool, std::pair<std::int64_t, std::int64_t>> axisIDs =
      writeChartAxes(chart, source, plotArea, existingPairs, groups, chartCategoryDateCode(chart, reader));

  // The source plot elements stay in place, read by the groups that reuse them, until every
  // group has its own copy; then they go.
  for (const ChartPlotGroup& group : groups) {
    // Prefers the old plot of the same kind and side, then one of the same kind. Two groups may
    // pick the same element, which is why it is copied and not moved.
    pugi::xml_node reused;
    if (auto found = plotByKey.find(plotGroupKey(group.kind, group.secondary)); found != plotByKey.end())
      reused = found->second;
    else
      reused = plotElementForKind(sourcePlots, group.kind);
    // Looked up again for each group, so a new plot lands behind those already there and before
    // the axes.
    const pugi::xml_node before_ = firstChildAfterPlotElements(plotArea);
    pugi::xml_node element;
    if (reused)
      element = before_ ? plotArea.insert_copy_before(reused, before_) : plotArea.append_copy(reused);
    else if (before_)
      element = plotArea.insert_child_before(childElementName(plotArea, plotElementName(group.kind)).c_str(), before_);
    else
      element = appendChildElement(plotArea, plotElementName(group.kind));
    const bool isNew = !reused;
    // The copy keeps its other settings. Series and axis ids are cleared and written from the
    // model, so a series that was deleted or moved to another group does not linger.
    removeChildElements(element, "ser");
    removeChildElements(element, "axId");

    if (group.kind == ChartKind::bar) {
      setChildVal(element, "barDir", chart.horizontalBars ? "bar" : "col", kPlotElementOrder);
      if (isNew) setChildVal(element, "grouping", "clustered", kPlotElementOrder);
      const std::optional<double> sourceGap = source ? source->gapWidth : std::nullopt;
      // A gap width that is not finite counts as absent on both sides.
      const auto finiteGap = [](std::optional<double> gap) {
        // NaN differs from itself, so comparing it directly would report a change on each save.
        return gap && std::isfinite(*gap) ? gap : std::nullopt;
      };
      const bool gapChanged = finiteGap(sourceGap) != finiteGap(chart.gapWidth);
      if (isNew || gapChanged) setChildVal(element, "gapWidth", chartGapWidthText(chart.gapWidth), kPlotElementOrder);
    }
    if (isNew) {
      if (group.kind == ChartKind::line || group.kind == ChartKind::area)
        setChildVal(element, "grouping", "standard", kPlotElementOrder);
      // A pie colours its slices one by one; in the other kinds the points of a series share a
      // colour.
      setChildVal(element, "varyColors", group.kind == ChartKind::pie ? "1" : "0", kPlotElementOrder);
    }
    const std::optional<bool> sourceLines = source ? source->scatterLines : std::nullopt;
    // Follows the same flag as chartSeriesShowsMarkersOnly, so the style and the outlines of the
    // series agree.
    if (group.kind == ChartKind::scatter && (isNew || sourceLines != chart.scatterLines))
      setChildVal(element, "scatterStyle", chart.scatterLines == true ? "lineMarker" : "marker", kPlotElementOrder);

    for (std::size_t index : group.indices) {
      const ChartSeries& series = chart.series[index];
      const ChartSeries* sourceSeries = sourceSeriesWithID(source, series.sourceID);
      pugi::xml_node sourceSer;
      if (series.sourceID)
        if (auto found = serByIndex.find(*series.sourceID); found != serByIndex.end()) sourceSer = found->second;
      // A series turned from line to bar still has its old element here. It is fresh all the same,
      // and writeChartSeries takes over just the parts that suit both.
      const bool fresh = !sourceSeries || !sourceSer || !source ||
                         effectiveSeriesKind(*sourceSeries, source->kind) != group.kind;
      const bool hidden = chartSeriesShowsMarkersOnly(series, group.kind, chart);
      // Judged by the source chart and the kind the series had there, so turning the lines of a
      // scatter chart on or off counts as a change for its series.
      const bool sourceHidden =
          sourceSeries && chartSeriesShowsMarkersOnly(*sourceSeries, effectiveSeriesKind(*sourceSeries, source->kind), *source);
      writeChartSeries({series, index, group.kind, sourceSeries, sourceSer, element, fresh, hidden, sourceHidden},
                       nextIndex, reader, refreshCaches);
    }

    std::optional<ChartDataLabels> labels = chart.dataLabels;
    // Changes this group's copy alone: in a combined chart one kind may allow the position and
    // another not.
    if (labels && labels->position && !isDataLabelPosition(group.kind, *labels->position)) labels->position.reset();
    if (isNew) {
      // A new plot takes the labels of the first old one as its base, so formatting outside the
      // model carries over to the new kind.
      if (!sourcePlots.empty())
        if (pugi::xml_node sourceLabels = firstChildElement(sourcePlots.front(), "dLbls"))
          chartPartInsertCopy(element, sourceLabels, kPlotElementOrder);
      writeChartDataLabels(labels, std::nullopt, element, kPlotElementOrder, true);
    } else if (chart.dataLabels != (source ? source->dataLabels : std::nullopt)) {
      // Compared with what this element holds, not with the source chart's labels, because the
      // plots of a combined chart can differ.
      writeChartDataLabels(labels, readChartDataLabels(firstChildElement(element, "dLbls")), element, kPlotElementOrder,
                           false);
    }
    if (group.kind != ChartKind::pie)
      if (auto ids = axisIDs.find(group.secondary); ids != axisIDs.end()) {
        // The category or X axis is named first and the value axis second, the order in which
        // writeChartAxes pairs them.
        setChartVal(insertChildInSchemaOrder(element, "axId", kPlotElementOrder), std::to_string(ids->second.first));
        setChartVal(insertChildInSchemaOrder(element, "axId", kPlotElementOrder), std::to_string(ids->second.second));
      }
  }
  // From here on the handles in plotByKey and serByIndex are dead.
  for (pugi::xml_node plot : sourcePlots) plotArea.remove_child(plot);

  if (!source || source->legend != chart.legend || source->legendPosition != chart.legendPosition) {
    if (chart.legend) {
      pugi::xml_node legend = findOrCreateChildInOrder(chartElement, "legend", kChartElementOrder);
      setChildVal(legend, "legendPos", chart.legendPosition.value_or("b"), kLegendOrder);
      setChildVal(legend, "overlay", "0", kLegendOrder);
    } else {
      removeChildElements(chartElement, "legend");
    }
  }
  // An unset flag is written as "1": hidden cells are left out unless the model says otherwise.
  if (!source || source->visibleOnly != chart.visibleOnly)
    setChildVal(chartElement, "plotVisOnly", chart.visibleOnly == false ? "0" : "1", kChartElementOrder);
  // Defaults for a new chart; one that was loaded keeps what its part says, or leaves unsaid.
  if (!source) {
    setChildVal(chartElement, "dispBlanksAs", "gap", kChartElementOrder);
    pugi::xml_node text = firstOrNewChildElement("txPr", root);
    drawingMLChild(text, "bodyPr");
    drawingMLChild(text, "lstStyle");
    pugi::xml_node defaults = drawingMLChild(drawingMLChild(drawingMLChild(text, "p"), "pPr"), "defRPr");
    // The size counts hundredths of a point, so 1000 is 10 points.
    setAttributeValue(defaults, "sz", "1000");
    setAttributeValue(drawingMLChild(defaults, "latin"), "typeface", "Carlito");
  }

  if (existed) {
    // Compared as it is written, the kept points in place, holding none of it.
    std::size_t offset = 0;
    const bool same = cacheTexts.write(document.document(), [&](std::string_view piece) {
      // The offset does not pass the end of the old text, so the subtraction cannot wrap.
      // Returning false ends the comparison at the first difference.
      if (piece.size() > before.size() - offset || before.compare(offset, piece.size(), piece) != 0) return false;
      offset += piece.size();
      return true;
    });
    // The length is needed too: a new text of 480 characters that matches the start of an old one
    // of 500 passes piece by piece but is not the same.
    if (same && offset == before.size()) return false;
  }
  orThrow(writeFileInsideInPieces(folder, packagePartPath(partPath, folder),
                                  [&](const PieceSink& put) { return cacheTexts.write(document.document(), put); }));
  // Reached after the part was written without an error, so a failed write does not leave a
  // content type for it.
  setContentTypeOverride(partPath, kChartContentType, folder);
  return true;
}

// Rewrites the sheet's charts that came from a part of the package and changed, or all of those
// when caches are to be refreshed. Charts are matched to the loaded ones by id.
void writeSheetCharts(const Sheet& sheet, const Sheet& baseline, const Workbook& workbook,
                      const std::filesystem::path& folder, FormulaEngine* engine, bool refreshCaches) {
  if (!sheet.charts || sheet.charts->empty()) return;
  if (!refreshCaches && sheet.charts == baseline.charts) return;
  // Baseline records that cannot be read as charts are left out, and a chart with such an id is
  // then passed over below.
  std::map<std::string, WorkbookChart> loaded;
  if (baseline.charts)
    for (const PreservedRecord& record : *baseline.charts)
      if (Outcome<WorkbookChart> chart = chartFromRecord(record)) loaded.emplace(chart->id, std::move(chart).value());
  for (const PreservedRecord& record : *sheet.charts) {
    Outcome<WorkbookChart> chart = chartFromRecord(record);
    // Passes over charts with no part of their own to update: unreadable or unsupported ones,
    // copies, and those without a part path.
    if (!chart || chart->unsupported || chart->copyOrigin || !chart->origin || !chart->origin->partPath) continue;
    const auto source = loaded.find(chart->id);
    // The same id with another origin is not the same chart, and comparing the two would leave
    // wrong content in the part.
    if (source == loaded.end() || source->second.origin != chart->origin) continue;
    // On a refresh an unchanged chart goes on, as its cells may hold new values; writeChartPart
    // then saves it if the text differs.
    if (!refreshCaches && source->second == *chart) continue;
    writeChartPart(*chart, &source->second, folder, *chart->origin->partPath, workbook, sheet, engine, refreshCaches);
  }
}

}  // namespace tarnell::charts
