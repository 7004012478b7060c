/*
 * Converts charts to and from JSON and works out the numbers for error bars and axis ticks.
 * Writing runs through the chartJSON overloads, where a chart calls those of its series, labels
 * and axes, and unset optional fields are left out. Reading mirrors this: each decodeChartJSON
 * specialisation drives a ChartModelReader, which remembers the first failure and calls further
 * specialisations for nested objects. Key names appear once on each side and must stay the same in
 * both. chartRecord and chartFromRecord wrap the two directions for a whole chart.
 */
#include "charts/ChartModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/number_text.h"
#include "model/WorkbookJSON.h"

namespace tarnell::charts {

using nlohmann::json;

// These words are written to JSON and matched again by chartKindFromText, so changing one makes
// records that already hold it unreadable.
std::string_view chartKindRawValue(ChartKind kind) {
  switch (kind) {
    case ChartKind::bar: return "bar";
    case ChartKind::line: return "line";
    case ChartKind::area: return "area";
    case ChartKind::pie: return "pie";
    case ChartKind::scatter: return "scatter";
  }
  // Reached only by a value outside the enumeration.
  return "bar";
}

// Compares exactly, including case, and knows only the kinds listed in kAllChartKinds; a new kind
// must be added there as well as to the switch above.
std::optional<ChartKind> chartKindFromText(std::string_view text) {
  for (ChartKind kind : kAllChartKinds)
    if (chartKindRawValue(kind) == text) return kind;
  return std::nullopt;
}

// Appends "Chart" to the raw value, so scatter gives "scatterChart".
std::string plotElementName(ChartKind kind) { return std::string(chartKindRawValue(kind)) + "Chart"; }

// The series' own plot type wins; without one it is drawn as the chart's kind.
ChartKind effectiveSeriesKind(const ChartSeries& series, ChartKind chartKind) {
  return series.plotKind.value_or(chartKind);
}

namespace {

// Decoding state: the first failure wins and every later read is skipped.
struct ChartModelReader {
  // Held by reference, so the JSON value must outlive the reader.
  const json& object;
  std::optional<FileError> failure;

  void fail(const char* sentence) {
    if (!failure) failure = FileError(sentence);
  }
  // A null result tells the caller to leave its field untouched. It means an earlier failure, a
  // missing key or a JSON null; the last two count as a failure only when the key is required.
  const json* find(const char* key, bool required) {
    if (failure) return nullptr;
    // Tested on each lookup, so the decoders can be handed an array or a plain value and still end
    // in a format failure.
    if (!object.is_object()) {
      fail(kJSONFormatSentence);
      return nullptr;
    }
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
      if (required) fail(kJSONMissingSentence);
      return nullptr;
    }
    return &*found;
  }
  // The type of the target field picks the overload: a plain field makes the key required, an
  // optional one lets it be absent. The void cast gives both branches of the conditional the same
  // type.
  void text(const char* key, std::string& out) {
    if (const json* v = find(key, true)) v->is_string() ? void(out = v->get<std::string>()) : fail(kJSONFormatSentence);
  }
  // An absent key leaves the field unset, but a present value of the wrong type still fails the
  // whole decode.
  void text(const char* key, std::optional<std::string>& out) {
    if (const json* v = find(key, false)) v->is_string() ? void(out = v->get<std::string>()) : fail(kJSONFormatSentence);
  }
  void flag(const char* key, bool& out) {
    if (const json* v = find(key, true)) v->is_boolean() ? void(out = v->get<bool>()) : fail(kJSONFormatSentence);
  }
  void flag(const char* key, std::optional<bool>& out) {
    if (const json* v = find(key, false)) v->is_boolean() ? void(out = v->get<bool>()) : fail(kJSONFormatSentence);
  }
  // Takes whole JSON numbers as well as fractions, so 3 and 3.0 both read as 3.0.
  void number(const char* key, double& out) {
    if (const json* v = find(key, true)) v->is_number() ? void(out = v->get<double>()) : fail(kJSONFormatSentence);
  }
  void number(const char* key, std::optional<double>& out) {
    if (const json* v = find(key, false)) v->is_number() ? void(out = v->get<double>()) : fail(kJSONFormatSentence);
  }
  void integer(const char* key, std::int64_t& out) {
    const json* v = find(key, true);
    if (!v) return;
    // The library stores large positive numbers as unsigned, and converting one above the signed
    // 64-bit maximum would change its value, so 9223372036854775808 is refused. A number written
    // as 3.0 is refused too, since it is held as floating point.
    if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > 9223372036854775807ull))
      out = v->get<std::int64_t>();
    else
      fail(kJSONFormatSentence);
  }
  // An unknown kind name is a failure even where the key is optional, rather than being read as
  // unset.
  void kind(const char* key, bool required, std::optional<ChartKind>& out) {
    const json* v = find(key, required);
    if (!v) return;
    if (!v->is_string()) return fail(kJSONFormatSentence);
    out = chartKindFromText(v->get<std::string>());
    if (!out) fail(kJSONFormatSentence);
  }
  // The inner object is decoded by its own specialisation with its own reader, and its failure is
  // passed up to this one. The target is set only when the whole inner object was read.
  template <typename T>
  void nested(const char* key, bool required, std::optional<T>& out) {
    const json* v = find(key, required);
    if (!v) return;
    Outcome<T> decoded = decodeChartJSON<T>(*v);
    if (!decoded) {
      if (!failure) failure = decoded.error();
      return;
    }
    out = std::move(decoded).value();
  }
  // One bad item fails the whole list, and the target is assigned only after the last item. An
  // empty array gives an empty list, which stays distinct from an absent key.
  template <typename T>
  void list(const char* key, bool required, std::optional<std::vector<T>>& out) {
    const json* v = find(key, required);
    if (!v) return;
    if (!v->is_array()) return fail(kJSONFormatSentence);
    std::vector<T> items;
    for (const json& item : *v) {
      Outcome<T> decoded = decodeChartJSON<T>(item);
      if (!decoded) {
        if (!failure) failure = decoded.error();
        return;
      }
      items.push_back(std::move(decoded).value());
    }
    out = std::move(items);
  }
  void origin(const char* key, std::optional<DrawingOrigin>& out) {
    const json* v = find(key, false);
    if (!v) return;
    // A second reader is needed because the lookups work on the object the reader was built with,
    // here the origin itself. Its failure is copied outwards below.
    ChartModelReader inner{*v, std::nullopt};
    DrawingOrigin origin;
    inner.text("drawingPath", origin.drawingPath);
    inner.integer("anchorIndex", origin.anchorIndex);
    inner.text("relationID", origin.relationID);
    inner.text("partPath", origin.partPath);
    if (inner.failure) return void(failure = failure ? failure : inner.failure);
    out = std::move(origin);
  }
};

// Writes no key for an unset value, which the reader's find() takes as unset again, so the field
// survives a round trip without storing nulls.
template <typename T>
void putChartField(json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// The path and anchor index are always written, matching the reader's origin(), which requires the
// index; the other two are left out when unset.
json originJSON(const DrawingOrigin& origin) {
  json object = {{"drawingPath", origin.drawingPath}, {"anchorIndex", origin.anchorIndex}};
  putChartField(object, "relationID", origin.relationID);
  putChartField(object, "partPath", origin.partPath);
  return object;
}

}  // namespace

json chartJSON(const ChartAxisOptions& axis) {
  json object = {{"title", axis.title}, {"reversed", axis.reversed}, {"visible", axis.visible}};
  putChartField(object, "minimum", axis.minimum);
  putChartField(object, "maximum", axis.maximum);
  putChartField(object, "majorUnit", axis.majorUnit);
  putChartField(object, "numberFormat", axis.numberFormat);
  putChartField(object, "numberFormatSourceLinked", axis.numberFormatSourceLinked);
  return object;
}

json chartJSON(const ChartDataLabels& labels) {
  json object = {{"value", labels.value}, {"category", labels.category}, {"series", labels.series},
                 {"percent", labels.percent}};
  putChartField(object, "position", labels.position);
  putChartField(object, "numberFormat", labels.numberFormat);
  putChartField(object, "numberFormatSourceLinked", labels.numberFormatSourceLinked);
  putChartField(object, "separator", labels.separator);
  return object;
}

json chartJSON(const ChartTrendline& trendline) {
  json object = {{"type", trendline.type},         {"order", trendline.order},       {"period", trendline.period},
                 {"forward", trendline.forward},   {"backward", trendline.backward}, {"equation", trendline.equation},
                 {"rSquared", trendline.rSquared}};
  putChartField(object, "name", trendline.name);
  return object;
}

json chartJSON(const ChartErrorBars& bars) {
  return {{"axis", bars.axis}, {"direction", bars.direction}, {"type", bars.type}, {"value", bars.value},
          {"endCaps", bars.endCaps}};
}

json chartJSON(const ChartSeries& series) {
  json object = {{"name", series.name}, {"categories", series.categories}, {"values", series.values}};
  putChartField(object, "titleReference", series.titleReference);
  putChartField(object, "color", series.color);
  putChartField(object, "opacity", series.opacity);
  putChartField(object, "categoryNumeric", series.categoryNumeric);
  putChartField(object, "categoryFormat", series.categoryFormat);
  putChartField(object, "sourceID", series.sourceID);
  if (series.pointColors) {
    json colors = json::object();
    // JSON object keys are text, so point 3 is stored under "3"; the decoder parses it back to a
    // number.
    for (const auto& [index, color] : *series.pointColors) colors[std::to_string(index)] = color;
    object["pointColors"] = std::move(colors);
  }
  if (series.dataLabels) object["dataLabels"] = chartJSON(*series.dataLabels);
  if (series.trendline) object["trendline"] = chartJSON(*series.trendline);
  // The list is written whenever it is set, even when empty, so that an empty list does not come
  // back as an unset one.
  if (series.errorBars) {
    json list = json::array();
    for (const ChartErrorBars& bars : *series.errorBars) list.push_back(chartJSON(bars));
    object["errorBars"] = std::move(list);
  }
  if (series.plotKind) object["plotKind"] = std::string(chartKindRawValue(*series.plotKind));
  putChartField(object, "secondaryAxis", series.secondaryAxis);
  putChartField(object, "lineHidden", series.lineHidden);
  putChartField(object, "smooth", series.smooth);
  return object;
}

json chartJSON(const WorkbookChart& chart) {
  json series = json::array();
  for (const ChartSeries& one : chart.series) series.push_back(chartJSON(one));
  Outcome<json> anchor = toJSONValue(chart.anchor);
  json object = {{"id", chart.id},
                 {"title", chart.title},
                 {"kind", std::string(chartKindRawValue(chart.kind))},
                 {"series", std::move(series)},
                 {"anchor", anchor ? *anchor : json::object()},
                 {"legend", chart.legend},
                 {"horizontalBars", chart.horizontalBars}};
  putChartField(object, "titleReference", chart.titleReference);
  putChartField(object, "scatterLines", chart.scatterLines);
  putChartField(object, "gapWidth", chart.gapWidth);
  putChartField(object, "legendPosition", chart.legendPosition);
  putChartField(object, "visibleOnly", chart.visibleOnly);
  if (chart.dataLabels) object["dataLabels"] = chartJSON(*chart.dataLabels);
  if (chart.categoryAxis) object["categoryAxis"] = chartJSON(*chart.categoryAxis);
  if (chart.valueAxis) object["valueAxis"] = chartJSON(*chart.valueAxis);
  if (chart.secondaryCategoryAxis) object["secondaryCategoryAxis"] = chartJSON(*chart.secondaryCategoryAxis);
  if (chart.secondaryValueAxis) object["secondaryValueAxis"] = chartJSON(*chart.secondaryValueAxis);
  if (chart.origin) object["origin"] = originJSON(*chart.origin);
  if (chart.copyOrigin) object["copyOrigin"] = originJSON(*chart.copyOrigin);
  putChartField(object, "structureRestriction", chart.structureRestriction);
  putChartField(object, "unsupported", chart.unsupported);
  return object;
}

template <>
Outcome<ChartAxisOptions> decodeChartJSON<ChartAxisOptions>(const json& value) {
  ChartModelReader read{value, std::nullopt};
  ChartAxisOptions axis;
  read.text("title", axis.title);
  read.number("minimum", axis.minimum);
  read.number("maximum", axis.maximum);
  read.number("majorUnit", axis.majorUnit);
  read.text("numberFormat", axis.numberFormat);
  read.flag("numberFormatSourceLinked", axis.numberFormatSourceLinked);
  read.flag("reversed", axis.reversed);
  read.flag("visible", axis.visible);
  // One check at the end is enough: after the first failure find() returns null, so the remaining
  // reads do nothing and the first sentence is the one returned.
  if (read.failure) return *read.failure;
  return axis;
}

template <>
Outcome<ChartDataLabels> decodeChartJSON<ChartDataLabels>(const json& value) {
  ChartModelReader read{value, std::nullopt};
  ChartDataLabels labels;
  read.flag("value", labels.value);
  read.flag("category", labels.category);
  read.flag("series", labels.series);
  read.flag("percent", labels.percent);
  read.text("position", labels.position);
  read.text("numberFormat", labels.numberFormat);
  read.flag("numberFormatSourceLinked", labels.numberFormatSourceLinked);
  read.text("separator", labels.separator);
  if (read.failure) return *read.failure;
  return labels;
}

// Checks the JSON types only. An unknown type name or an order of 99 decodes without a failure, so
// limits have to be tested separately.
template <>
Outcome<ChartTrendline> decodeChartJSON<ChartTrendline>(const json& value) {
  ChartModelReader read{value, std::nullopt};
  ChartTrendline trendline;
  read.text("type", trendline.type);
  read.integer("order", trendline.order);
  read.integer("period", trendline.period);
  read.number("forward", trendline.forward);
  read.number("backward", trendline.backward);
  read.text("name", trendline.name);
  read.flag("equation", trendline.equation);
  read.flag("rSquared", trendline.rSquared);
  if (read.failure) return *read.failure;
  return trendline;
}

template <>
Outcome<ChartErrorBars> decodeChartJSON<ChartErrorBars>(const json& value) {
  ChartModelReader read{value, std::nullopt};
  ChartErrorBars bars;
  read.text("axis", bars.axis);
  read.text("direction", bars.direction);
  read.text("type", bars.type);
  read.number("value", bars.value);
  read.flag("endCaps", bars.endCaps);
  if (read.failure) return *read.failure;
  return bars;
}

template <>
Outcome<ChartSeries> decodeChartJSON<ChartSeries>(const json& value) {
  ChartModelReader read{value, std::nullopt};
  ChartSeries series;
  read.text("name", series.name);
  read.text("titleReference", series.titleReference);
  read.text("categories", series.categories);
  read.text("values", series.values);
  read.text("color", series.color);
  read.number("opacity", series.opacity);
  read.flag("categoryNumeric", series.categoryNumeric);
  read.text("categoryFormat", series.categoryFormat);
  read.text("sourceID", series.sourceID);
  // Read by hand because the keys are point indexes rather than fixed names. Each key must parse
  // as an integer and each value must be text.
  if (const json* colors = read.find("pointColors", false)) {
    if (!colors->is_object()) {
      read.fail(kJSONFormatSentence);
    } else {
      std::map<std::int64_t, std::string> decoded;
      for (auto it = colors->begin(); it != colors->end(); ++it) {
        const std::optional<long long> index = number_text::parse_integer(it.key());
        if (!index || !it.value().is_string()) {
          read.fail(kJSONFormatSentence);
          break;
        }
        decoded[*index] = it.value().get<std::string>();
      }
      // After a failed entry this still stores the points read so far, but the failure check at
      // the end returns the error instead of the series.
      series.pointColors = std::move(decoded);
    }
  }
  read.nested("dataLabels", false, series.dataLabels);
  read.nested("trendline", false, series.trendline);
  read.list("errorBars", false, series.errorBars);
  read.kind("plotKind", false, series.plotKind);
  read.flag("secondaryAxis", series.secondaryAxis);
  read.flag("lineHidden", series.lineHidden);
  read.flag("smooth", series.smooth);
  if (read.failure) return *read.failure;
  return series;
}

template <>
Outcome<WorkbookChart> decodeChartJSON<WorkbookChart>(const json& value) {
  ChartModelReader read{value, std::nullopt};
  WorkbookChart chart;
  read.text("id", chart.id);
  read.text("title", chart.title);
  read.text("titleReference", chart.titleReference);
  // The reader fills an optional, so the kind passes through a local one. It stays empty only
  // after a failure, and then the chart is not returned at all.
  std::optional<ChartKind> kind;
  read.kind("kind", true, kind);
  if (kind) chart.kind = *kind;
  // The reader's list() also works on an optional, so the required series go through a local one
  // and are moved out.
  std::optional<std::vector<ChartSeries>> series;
  read.list("series", true, series);
  if (series) chart.series = std::move(*series);
  // The anchor has its own conversion outside the decodeChartJSON family. A non-null find() means
  // nothing has failed yet, so setting the failure directly below cannot replace an earlier one.
  if (const json* anchor = read.find("anchor", true)) {
    Outcome<DrawingAnchor> decoded = fromJSONValue<DrawingAnchor>(*anchor);
    if (decoded)
      chart.anchor = *decoded;
    else
      read.failure = decoded.error();
  }
  read.flag("legend", chart.legend);
  read.flag("horizontalBars", chart.horizontalBars);
  read.flag("scatterLines", chart.scatterLines);
  read.number("gapWidth", chart.gapWidth);
  read.text("legendPosition", chart.legendPosition);
  read.flag("visibleOnly", chart.visibleOnly);
  read.nested("dataLabels", false, chart.dataLabels);
  read.nested("categoryAxis", false, chart.categoryAxis);
  read.nested("valueAxis", false, chart.valueAxis);
  read.nested("secondaryCategoryAxis", false, chart.secondaryCategoryAxis);
  read.nested("secondaryValueAxis", false, chart.secondaryValueAxis);
  read.origin("origin", chart.origin);
  read.origin("copyOrigin", chart.copyOrigin);
  read.text("structureRestriction", chart.structureRestriction);
  read.text("unsupported", chart.unsupported);
  if (read.failure) return *read.failure;
  return chart;
}

PreservedRecord chartRecord(const WorkbookChart& chart) { return PreservedRecord(chartJSON(chart)); }

// Reverses chartRecord; a record that does not decode gives the sentence of its first failure.
Outcome<WorkbookChart> chartFromRecord(const PreservedRecord& record) {
  return decodeChartJSON<WorkbookChart>(record.json());
}

// Gives the low and high ends of the bar around x. A percentage is taken of the absolute value, so
// that negative values spread the right way: x = -50 with 10 percent has an amount of 5 and runs
// from -55 to -45.
std::optional<std::pair<double, double>> errorBarExtent(const ChartErrorBars& bars, double x) {
  const double amount = bars.type == "percentage" ? std::fabs(x) * bars.value / 100 : bars.value;
  // "plus" pins the low end to x and "minus" pins the high end; other text extends both ways. For
  // x = 200 with 10 percent and "plus", the result is 200 to 220.
  const double low = bars.direction == "plus" ? x : x - amount;
  const double high = bars.direction == "minus" ? x : x + amount;
  // A NaN input or an overflow gives no extent, so callers never receive an end they cannot place.
  if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  return std::make_pair(low, high);
}

// low and high are in unscaled units, while majorUnit and the returned ticks are scaled by
// scaleFactor. With factor 2, range 0 to 10 and unit 5, the step is 2.5 and the ticks come out as
// 0, 5, 10, 15 and 20.
std::vector<double> axisTickValues(double scaleFactor, double low, double high, std::optional<double> majorUnit) {
  std::vector<double> ticks;
  // Splits the range into five equal parts and includes both ends, so 0 to 10 at factor 1 gives 0,
  // 2, 4, 6, 8 and 10. Used when there is no usable major unit.
  const auto evenTicks = [&] {
    for (int i = 0; i <= 5; ++i) {
      const double tick = scaleFactor * (low + (high - low) * i / 5);
      if (std::isfinite(tick)) ticks.push_back(tick);
    }
    return ticks;
  };
  if (!majorUnit) return evenTicks();
  const double step = *majorUnit / scaleFactor;
  const double steps = (high - low) / step;
  // Falls back to even ticks for a zero or negative unit, a zero factor, a reversed range or a
  // step so small that the count reaches 1e12. Equal ends pass, with zero steps.
  if (!(std::isfinite(step) && step > 0 && std::isfinite(steps) && steps >= 0 && steps < 1e12)) return evenTicks();
  // Starts at the first multiple of the step that is not below low, so ticks fall on round
  // multiples: range 3 to 47 with step 10 gives 10, 20, 30 and 40.
  const double first = step * std::ceil(low / step);
  if (!std::isfinite(first)) return ticks;
  // Widens the spacing by a whole factor when the range holds more than 12 steps, so ticks stay on
  // multiples of the unit. Range 0 to 100 with step 5 has 20 steps, so the factor is 2 and ticks
  // come every 10.
  const double stride = step * std::max(std::ceil(steps / 12), 1.0);
  // The small allowance keeps a last tick that rounding pushes just past the end: 0.1 * 3 is
  // slightly more than 0.3 in floating point and would otherwise be lost.
  const double limit = high + step * 1e-8;
  // The stride leaves at most 12 intervals in the range, so 13 ticks are enough to reach its end.
  for (int i = 0; i <= 12; ++i) {
    const double unscaled = first + stride * i;
    if (unscaled > limit) break;
    const double tick = scaleFactor * unscaled;
    if (std::isfinite(tick)) ticks.push_back(tick);
  }
  return ticks;
}

}  // namespace tarnell::charts
