/*
 * Edits chart XML in place from model values: data labels, titles, axes, trendlines, error bars,
 * outlines and fills, and references with cached data. Several writers compare the wanted model
 * with the imported one and return early when they agree, so untouched markup keeps its form; what
 * they do write is placed by rank in the order tables. Cached values become index and text pairs
 * and replace the old points only when they differ. The new points are either parsed into the tree
 * or held in a ChartCacheTexts object, with a placeholder in the tree. A document with
 * placeholders has to be output through write of that same object, which puts the texts back.
 */
#include "package-writer/ChartXmlWriting.h"

#include <algorithm>
#include <functional>
#include <random>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <variant>

#include "calculation/KeptResults.h"
#include "common/number_text.h"
#include "package-reader/ChartXmlReading.h"
#include "package-writer/PartAccess.h"
#include "package/XmlElements.h"

namespace tarnell::charts {

namespace {

// In these tables a name's position is its rank. A new child goes in front of the first sibling of
// higher rank, so callers may set children in whatever order suits them.
constexpr std::array<std::string_view, 16> kDataLabelsOrder = {
    "dLbl", "delete", "numFmt", "spPr", "txPr", "dLblPos", "showLegendKey", "showVal", "showCatName", "showSerName",
    "showPercent", "showBubbleSize", "separator", "showLeaderLines", "leaderLines", "extLst"};
// Here max ranks before min, although writeChartAxis sets min first; the rank decides the place,
// not the order of the calls.
constexpr std::array<std::string_view, 5> kScalingOrder = {"logBase", "orientation", "max", "min", "extLst"};
constexpr std::array<std::string_view, 6> kTitleOrder = {"tx", "layout", "overlay", "spPr", "txPr", "extLst"};
constexpr std::array<std::string_view, 12> kTrendlineOrder = {"name", "spPr", "trendlineType", "order",
                                                              "period", "forward", "backward", "intercept",
                                                              "dispRSqr", "dispEq", "trendlineLbl", "extLst"};
constexpr std::array<std::string_view, 9> kErrorBarsOrder = {"errDir", "errBarType", "errValType", "noEndCap", "plus",
                                                             "minus", "val", "spPr", "extLst"};
// A container carries one of these data forms at a time, so writeChartDataReference removes the
// others before it asks for the one it wants.
constexpr std::array<std::string_view, 5> kContainerOrder = {"numRef", "strRef", "numLit", "strLit", "extLst"};
constexpr std::array<std::string_view, 4> kReferenceOrder = {"f", "numCache", "strCache", "extLst"};
// Points come before extLst, which is why an existing extension list is lifted out while new
// points are appended at the end of a cache.
constexpr std::array<std::string_view, 4> kCacheOrder = {"formatCode", "ptCount", "pt", "extLst"};
// Shape properties and outlines, as DrawingML orders them.
constexpr std::array<std::string_view, 15> kShapePropertiesOrder = {
    "xfrm", "custGeom", "prstGeom", "noFill", "solidFill", "gradFill", "blipFill", "pattFill",
    "grpFill", "ln", "effectLst", "effectDag", "scene3d", "sp3d", "extLst"};
constexpr std::array<std::string_view, 12> kOutlineOrder = {"noFill", "solidFill", "gradFill", "pattFill",
                                                            "prstDash", "custDash", "round", "bevel",
                                                            "miter", "headEnd", "tailEnd", "extLst"};
// These are alternatives of a single choice. A new fill is added only after all six have been
// removed, or the element would hold two fills.
constexpr std::array<std::string_view, 6> kFillNames = {"solidFill", "noFill", "gradFill", "pattFill", "blipFill", "grpFill"};

std::string_view chartWritingLocalName(pugi::xml_node element) { return xmlLocalName(element.name()); }

// Inserts a new element named `qualified` (its local name `local`) at its place in `order`.
pugi::xml_node chartWritingInsertNamed(pugi::xml_node parent, std::string_view qualified, std::string_view local,
                                       std::span<const std::string_view> order) {
  // Ranks are looked up by local name, while the element is created under its prefixed name. For
  // example, solidFill has rank 4 among the shape properties: with prstGeom (2) and ln (9)
  // present, it is inserted before ln. If no child ranks higher, it is appended.
  const auto found = std::find(order.begin(), order.end(), local);
  const std::size_t rank = static_cast<std::size_t>(found - order.begin());
  const std::string name(qualified);
  // The comparison is strict, so a new element lands after existing siblings of its own rank.
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && schemaRank(child, order) > rank)
      return parent.insert_child_before(name.c_str(), child);
  return parent.append_child(name.c_str());
}

// Compares the namespace rather than the prefix, so a part that binds DrawingML to a prefix other
// than "a" is still matched, and a like-named element of another namespace is not.
bool isDrawingMLElement(pugi::xml_node element, std::string_view name) {
  return element.type() == pugi::node_element && chartWritingLocalName(element) == name &&
         elementNamespaceUri(element) == std::string(kDrawingMLNamespace);
}

void setChartElementText(pugi::xml_node element, std::string_view text) {
  element.text().set(std::string(text).c_str());
}

std::string chartFlagText(bool value) { return value ? "1" : "0"; }

// One entry of a cache: its point index and text.
struct ChartCachePoint {
  std::size_t index;
  std::string text;
};

// Gives each cached value its position in the range. Values that cannot be cached leave a gap
// instead of shifting later ones: a numeric cache of 3, blank, 5 gets points 0 and 2. The result
// is set on every path, so the caller dereferences it directly.
std::optional<std::vector<ChartCachePoint>> chartCachePoints(const std::vector<Value>& values, bool numeric) {
  std::vector<ChartCachePoint> points;
  points.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value& value = values[i];
    if (numeric) {
      // A numeric cache takes finite numbers only; texts, flags, blanks, errors, infinities and
      // NaN yield no point.
      if (const auto* number = std::get_if<Value::Number>(&value.kind); number && std::isfinite(number->value))
        points.push_back({i, chartNumberText(number->value)});
      continue;
    }
    // In a text cache a number that is not finite still gets a point, as an error text. The test
    // against 0 also catches negative zero, which would otherwise be formatted with its sign.
    if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
      if (!std::isfinite(number->value))
        points.push_back({i, "#NUM!"});
      else
        points.push_back({i, number->value == 0 ? std::string("0") : number_text::general(number->value, 15)});
    } else if (const auto* text = std::get_if<Value::Text>(&value.kind)) {
      points.push_back({i, text->value});
    } else if (const auto* flag = std::get_if<Value::Bool>(&value.kind)) {
      points.push_back({i, flag->value ? "TRUE" : "FALSE"});
    } else if (std::holds_alternative<Value::Blank>(value.kind)) {
      // Unlike in a numeric cache, a blank keeps its point here, with an empty text.
      points.push_back({i, ""});
    } else if (const auto* error = std::get_if<Value::Error>(&value.kind)) {
      // Codes that isInternalErrorCode accepts are left out, so they never reach the file and
      // their index stays a gap.
      if (!isInternalErrorCode(error->code)) points.push_back({i, error->code});
    }
  }
  return points;
}

// Whether the cache's points already say the same: the same indexes with the same numbers
// (numeric caches, whatever digits they were written with) or the same texts.
bool chartCacheHolds(pugi::xml_node cache, const std::vector<ChartCachePoint>& points, bool numeric) {
  // Points are compared pairwise in document order, so the same points stored in another order
  // count as different and are rewritten. Points held as a placeholder are not pt elements and are
  // not counted here.
  const std::vector<pugi::xml_node> existing = childElements(cache, "pt");
  if (existing.size() != points.size()) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A missing or unreadable index counts as a difference. A negative one turns into a huge
    // unsigned value and fails the comparison too.
    const std::optional<std::int64_t> index = chartInteger(xmlAttributeString("idx", existing[i]));
    if (!index || static_cast<std::size_t>(*index) != points[i].index) return false;
    const std::vector<pugi::xml_node> v = childElements(existing[i], "v");
    if (v.size() != 1) return false;
    const std::string text = v.front().text().get();
    if (numeric) {
      // Comparing parsed numbers lets "0.10" match "0.1", so a cache written with other digits is
      // not rewritten for nothing.
      const std::optional<double> old = number_text::parse_decimal(text);
      if (!old || *old != *number_text::parse_decimal(points[i].text)) return false;
    } else if (text != points[i].text) {
      return false;
    }
  }
  return true;
}

// Whether a point's text is written as it stands: no character the tree would escape.
bool chartCacheTextIsPlain(std::string_view text) {
  // The cast to unsigned matters where char is signed: bytes of UTF-8 sequences are 0x80 and above
  // and would otherwise be negative and count as control characters. Tab and newline are not plain
  // by this test, so they send the cache to the parser.
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '&' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20;
  });
}

// The points as text: an element per point, an empty value as an empty element, and the
// characters the tree escapes escaped. Parsed, it is the cache's points; when no text has such
// a character it is also exactly what the tree writes for them.
std::string chartCachePointsText(const std::vector<ChartCachePoint>& points, const std::string& pt,
                                 const std::string& v) {
  std::string text;
  // The fixed markup around the two names takes 17 characters, so 32 leaves 15 for the index and
  // the value. With "c:pt" and "c:v" that is 46 per point; longer values merely make the string
  // grow.
  text.reserve(points.size() * (2 * pt.size() + 2 * v.size() + 32));
  for (const ChartCachePoint& point : points) {
    text += '<';
    text += pt;
    text += " idx=\"";
    text += std::to_string(point.index);
    text += "\"><";
    text += v;
    if (point.text.empty()) {
      text += "/></";
      text += pt;
      text += '>';
      continue;
    }
    text += '>';
    for (char c : point.text) {
      // Tab and newline go in as they are, while other control characters become numeric
      // references. A raw carriage return, for one, would be turned into a newline by the parser.
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '&') text += "&amp;";
      else if (c == '<') text += "&lt;";
      else if (c == '>') text += "&gt;";
      else if (u < 0x20 && c != '\t' && c != '\n') text += "&#" + std::to_string(u) + ';';
      else text += c;
    }
    text += "</";
    text += v;
    text += "></";
    text += pt;
    text += '>';
  }
  return text;
}

// Appends the points to the cache. A cache may hold 100,000 points, so they are written as
// one text: kept beside the tree when every point is plain text, else parsed in a single pass
// rather than built node by node.
void appendChartCachePoints(pugi::xml_node cache, const std::vector<ChartCachePoint>& points, ChartCacheTexts* texts) {
  // An empty list adds neither nodes nor a placeholder. Otherwise everything goes after the
  // present children, so the caller must first take out whatever has to follow the points.
  if (points.empty()) return;
  const std::string text = chartCachePointsText(points, childElementName(cache, "pt"), childElementName(cache, "v"));
  // A single point that needs escaping sends the whole cache to the parser; the two ways are not
  // mixed within one cache.
  if (texts && std::all_of(points.begin(), points.end(),
                           [](const ChartCachePoint& point) { return chartCacheTextIsPlain(point.text); })) {
    texts->add(cache, text);
    return;
  }
  // The fragment flag permits a run of sibling elements without a single root. The whitespace flag
  // keeps values made only of spaces, which default parsing would drop, leaving the point empty.
  const pugi::xml_parse_result parsed = cache.append_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment, pugi::encoding_utf8);
  // A failed parse may leave the nodes read so far in the tree, so the fallback removes the points
  // before building them again.
  if (parsed) return;
  // Not expected: the text is made above. Build the nodes one by one instead.
  removeChildElements(cache, "pt");
  for (const ChartCachePoint& point : points) {
    pugi::xml_node element = appendChildElement(cache, "pt");
    element.append_attribute("idx").set_value(std::to_string(point.index).c_str());
    setChartElementText(appendChildElement(element, "v"), point.text);
  }
}

}  // namespace

ChartCacheTexts::ChartCacheTexts() {
  std::random_device seed;
  // Two draws fill a 64-bit token, which becomes 16 hex digits as the shift runs from 60 down to
  // 0. The random target keeps write from taking something in the chart's own content for a
  // placeholder.
  const std::uint64_t token = (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
  static constexpr char kHex[] = "0123456789abcdef";
  target_ = "tarnell-points-";
  for (int shift = 60; shift >= 0; shift -= 4) target_ += kHex[(token >> shift) & 0xF];
}

// The placeholder's value is the position its text is about to take, so it must be set before the
// push: the third text gets "2".
void ChartCacheTexts::add(pugi::xml_node cache, std::string text) {
  pugi::xml_node placeholder = cache.append_child(pugi::node_pi);
  placeholder.set_name(target_.c_str());
  placeholder.set_value(std::to_string(texts_.size()).c_str());
  texts_.push_back(std::move(text));
}

// Only the placeholder goes. Its text stays in texts_, because erasing it would shift the numbers
// that other placeholders refer to.
void ChartCacheTexts::removeFrom(pugi::xml_node cache) const {
  for (pugi::xml_node child = cache.first_child(); child;) {
    // The next sibling is fetched first, since a removed node can no longer be asked for it.
    const pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_pi && target_ == child.name()) cache.remove_child(child);
    child = next;
  }
}

// Streams the output in pieces, so the large texts are never joined with the tree into one string.
// Two placeholders make five calls to put: tree, text, tree, text, tree. The first call that
// returns false ends the writing with false.
bool ChartCacheTexts::write(const pugi::xml_document& document,
                            const std::function<bool(std::string_view)>& put) const {
  const std::string tree = serializeDocument(document);
  // This is how the tree prints a processing instruction that has a value: target, one space, then
  // the value.
  const std::string opening = "<?" + target_ + " ";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = tree.find(opening, from);
    if (at == std::string::npos) break;
    const std::size_t digits = at + opening.size();
    const std::size_t closing = tree.find("?>", digits);
    if (closing == std::string::npos) break;
    // Starting out of range means that a number that cannot be parsed is treated like an unknown
    // one: the search ends and the remaining tree is passed on unchanged.
    std::size_t index = texts_.size();
    const std::string_view number(tree.data() + digits, closing - digits);
    std::from_chars(number.data(), number.data() + number.size(), index);
    if (index >= texts_.size()) break;
    if (!put(std::string_view(tree).substr(from, at - from)) || !put(texts_[index])) return false;
    from = closing + 2;
  }
  return put(std::string_view(tree).substr(from));
}

std::string chartNumberText(double value) { return number_text::package_text(value); }

void setChartVal(pugi::xml_node element, std::string_view value) {
  pugi::xml_attribute attribute = element.attribute("val");
  if (!attribute) attribute = element.append_attribute("val");
  attribute.set_value(std::string(value).c_str());
}

// Returns the child, so a caller can go on to edit it; only its val attribute is changed here.
pugi::xml_node setChildVal(pugi::xml_node parent, std::string_view name, std::string_view value,
                           std::span<const std::string_view> order) {
  pugi::xml_node child = findOrCreateChildInOrder(parent, name, order);
  setChartVal(child, value);
  return child;
}

// The search accepts any prefix, but a new element is named with "a:", so that prefix must be
// bound to DrawingML where the node ends up. New elements are appended without regard to rank, so
// callers have to ask for them in schema order.
pugi::xml_node drawingMLChild(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (isDrawingMLElement(child, name)) return child;
  return element.append_child(("a:" + std::string(name)).c_str());
}

void writeChartDataLabels(const std::optional<ChartDataLabels>& labels, const std::optional<ChartDataLabels>& imported,
                          pugi::xml_node parent, std::span<const std::string_view> parentOrder, bool force) {
  // Absent labels and labels with every flag off are different states: the first removes the whole
  // element, the second writes it with zeros.
  if (!force && labels == imported) return;
  if (!labels) {
    removeChildElements(parent, "dLbls");
    return;
  }
  pugi::xml_node dLbls = findOrCreateChildInOrder(parent, "dLbls", parentOrder);
  // The schema allows either delete or the detailed settings, not both, so the marker has to go
  // before the flags are written.
  removeChildElements(dLbls, "delete");
  setChildVal(dLbls, "showVal", chartFlagText(labels->value), kDataLabelsOrder);
  setChildVal(dLbls, "showCatName", chartFlagText(labels->category), kDataLabelsOrder);
  setChildVal(dLbls, "showSerName", chartFlagText(labels->series), kDataLabelsOrder);
  setChildVal(dLbls, "showPercent", chartFlagText(labels->percent), kDataLabelsOrder);
  if (labels->position)
    setChildVal(dLbls, "dLblPos", *labels->position, kDataLabelsOrder);
  else
    removeChildElements(dLbls, "dLblPos");
  // The format and, further down, the separator are removed only if the import had read one, so
  // markup the model did not pick up survives. The position, in contrast, is removed whenever the
  // model has none.
  if (!labels->numberFormat) {
    if (imported && imported->numberFormat) removeChildElements(dLbls, "numFmt");
  } else if (force || !imported || imported->numberFormat != labels->numberFormat ||
             imported->numberFormatSourceLinked != labels->numberFormatSourceLinked) {
    pugi::xml_node format = findOrCreateChildInOrder(dLbls, "numFmt", kDataLabelsOrder);
    setAttributeValue(format, "formatCode", *labels->numberFormat);
    // An unset flag is written as not linked here; for an axis format an unset flag means linked.
    setAttributeValue(format, "sourceLinked", labels->numberFormatSourceLinked == true ? "1" : "0");
  }
  if (labels->separator)
    setChartElementText(findOrCreateChildInOrder(dLbls, "separator", kDataLabelsOrder), *labels->separator);
  else if (imported && imported->separator)
    removeChildElements(dLbls, "separator");
}

void writeChartTitle(std::string_view text, pugi::xml_node parent) {
  if (text.empty()) {
    removeChildElements(parent, "title");
    return;
  }
  pugi::xml_node title = findOrCreateChildInOrder(parent, "title", kChartElementOrder);
  const pugi::xml_node rich = firstChildElement(firstChildElement(title, "tx"), "rich");
  // The first run takes the whole text and the rest are emptied but kept, so the title shows the
  // first run's formatting. Runs "Sales " and "by year" retitled "Costs" become "Costs" and "".
  if (const std::vector<pugi::xml_node> runs = descendantElements(rich, "t"); rich && !runs.empty()) {
    setChartElementText(runs.front(), text);
    for (std::size_t i = 1; i < runs.size(); ++i) setChartElementText(runs[i], "");
    return;
  }
  // Reached when there are no runs to reuse, for instance when the title refers to a cell. The tx
  // element is replaced by rich text and prepended, as it ranks first in a title.
  removeChildElements(title, "tx");
  pugi::xml_node tx = title.prepend_child(childElementName(title, "tx").c_str());
  pugi::xml_node newRich = appendChildElement(tx, "rich");
  drawingMLChild(newRich, "bodyPr");
  drawingMLChild(newRich, "lstStyle");
  pugi::xml_node paragraph = drawingMLChild(newRich, "p");
  // The defaults sit on the paragraph and the run inherits them. The size is in hundredths of a
  // point, so 1400 is 14 points.
  pugi::xml_node defaults = drawingMLChild(drawingMLChild(paragraph, "pPr"), "defRPr");
  setAttributeValue(defaults, "sz", "1400");
  setAttributeValue(defaults, "b", "1");
  setAttributeValue(drawingMLChild(defaults, "latin"), "typeface", "Carlito");
  setChartElementText(drawingMLChild(drawingMLChild(paragraph, "r"), "t"), text);
  setChildVal(title, "overlay", "0", kTitleOrder);
}

void writeChartAxis(const std::optional<ChartAxisOptions>& options, const std::optional<ChartAxisOptions>& imported,
                    pugi::xml_node axis, bool force) {
  // With no options or no axis element there is nothing to patch, even when force is set.
  if (!options || !axis) return;
  if (!force && imported && *imported == *options) return;
  pugi::xml_node scaling = findOrCreateChildInOrder(axis, "scaling", kAxisOrder);
  setChildVal(scaling, "orientation", options->reversed ? "maxMin" : "minMax", kScalingOrder);
  // A bound without a value is removed, not written as zero, which leaves that end of the scale
  // automatic.
  for (const auto& [name, value] : {std::pair{"min", options->minimum}, std::pair{"max", options->maximum}}) {
    if (value)
      setChildVal(scaling, name, chartNumberText(*value), kScalingOrder);
    else
      removeChildElements(scaling, name);
  }
  // The element says the opposite of the model's flag: a visible axis is written with delete set
  // to 0.
  setChildVal(axis, "delete", options->visible ? "0" : "1", kAxisOrder);
  // Only a value axis gets its major unit written or removed; on other axes an existing one is
  // left alone.
  if (chartWritingLocalName(axis) == "valAx") {
    if (options->majorUnit)
      setChildVal(axis, "majorUnit", chartNumberText(*options->majorUnit), kAxisOrder);
    else
      removeChildElements(axis, "majorUnit");
  }
  if (options->numberFormat) {
    const bool same = !force && imported && imported->numberFormat == options->numberFormat &&
                      imported->numberFormatSourceLinked == options->numberFormatSourceLinked;
    if (!same) {
      pugi::xml_node format = findOrCreateChildInOrder(axis, "numFmt", kAxisOrder);
      setAttributeValue(format, "formatCode", *options->numberFormat);
      setAttributeValue(format, "sourceLinked", options->numberFormatSourceLinked == false ? "0" : "1");
    }
  } else if (imported && imported->numberFormat) {
    // When an imported format is dropped, the element stays and falls back to General linked to
    // the source, instead of being removed.
    pugi::xml_node format = findOrCreateChildInOrder(axis, "numFmt", kAxisOrder);
    setAttributeValue(format, "formatCode", "General");
    setAttributeValue(format, "sourceLinked", "1");
  }
  // Forcing alone does not rebuild an unchanged title that is still in the axis. It is redone only
  // if the text changed, nothing was imported, or the element is missing.
  const bool titleKept = imported && imported->title == options->title &&
                         (!force || firstChildElement(axis, "title"));
  if (titleKept) return;
  // The title is rewritten on a scratch chart element so that an existing rich title keeps its
  // formatting, then put back in the axis's own order.
  pugi::xml_document scratchDocument;
  pugi::xml_node scratch = scratchDocument.append_child(childElementName(axis, "chart").c_str());
  if (pugi::xml_node existing = firstChildElement(axis, "title")) scratch.append_copy(existing);
  writeChartTitle(options->title, scratch);
  removeChildElements(axis, "title");
  // For an empty title the scratch element has none left, so the axis simply ends up without one.
  if (pugi::xml_node title = firstChildElement(scratch, "title")) {
    pugi::xml_node placed = insertChildInSchemaOrder(axis, "title", kAxisOrder);
    for (pugi::xml_attribute attribute = title.first_attribute(); attribute; attribute = attribute.next_attribute())
      placed.append_copy(attribute);
    for (pugi::xml_node child = title.first_child(); child; child = child.next_sibling()) placed.append_copy(child);
  }
}

void writeChartAnalytics(const ChartSeries& series, const ChartSeries* source, pugi::xml_node ser, bool force) {
  // The trendline and the error bars are compared separately, so a change in one leaves the
  // other's markup alone. A missing source counts as having no trendline.
  const std::optional<ChartTrendline> sourceTrendline = source ? source->trendline : std::nullopt;
  if (force || series.trendline != sourceTrendline) {
    if (const std::optional<ChartTrendline>& trendline = series.trendline) {
      pugi::xml_node element = findOrCreateChildInOrder(ser, "trendline", kSeriesOrder);
      if (trendline->name)
        setChartElementText(findOrCreateChildInOrder(element, "name", kTrendlineOrder), *trendline->name);
      else
        removeChildElements(element, "name");
      setChildVal(element, "trendlineType", trendline->type, kTrendlineOrder);
      // The order belongs to polynomial trendlines and the period to moving averages. Changing the
      // type from poly to linear therefore also removes the old order.
      if (trendline->type == "poly")
        setChildVal(element, "order", std::to_string(trendline->order), kTrendlineOrder);
      else
        removeChildElements(element, "order");
      if (trendline->type == "movingAvg")
        setChildVal(element, "period", std::to_string(trendline->period), kTrendlineOrder);
      else
        removeChildElements(element, "period");
      setChildVal(element, "forward", chartNumberText(trendline->forward), kTrendlineOrder);
      setChildVal(element, "backward", chartNumberText(trendline->backward), kTrendlineOrder);
      setChildVal(element, "dispEq", chartFlagText(trendline->equation), kTrendlineOrder);
      setChildVal(element, "dispRSqr", chartFlagText(trendline->rSquared), kTrendlineOrder);
    } else {
      removeChildElements(ser, "trendline");
    }
  }
  if (!force) {
    if (source && source->errorBars == series.errorBars) return;
    if (!source && !series.errorBars) return;
  }
  // Existing error bars are kept aside in a scratch document and reused by direction, so their
  // line formatting stays.
  pugi::xml_document kept;
  for (pugi::xml_node element : childElements(ser, "errBars")) kept.append_copy(element);
  removeChildElements(ser, "errBars");
  std::vector<pugi::xml_node> unused = childElements(kept, "errBars");
  // Without error bars in the model the loop does not run, and the removal above is the whole
  // effect.
  for (const ChartErrorBars& bars : series.errorBars.value_or(std::vector<ChartErrorBars>{})) {
    pugi::xml_node element;
    // Each kept element is used at most once, and those left without a match are dropped. If the
    // part had only y bars and the model has x and y, the x bars are built new and the y bars keep
    // their line formatting.
    for (auto it = unused.begin(); it != unused.end(); ++it)
      if (chartChildVal(*it, "errDir") == bars.axis) {
        element = insertChildInSchemaOrder(ser, "errBars", kSeriesOrder);
        for (pugi::xml_node child = it->first_child(); child; child = child.next_sibling()) element.append_copy(child);
        unused.erase(it);
        break;
      }
    if (!element) element = insertChildInSchemaOrder(ser, "errBars", kSeriesOrder);
    setChildVal(element, "errDir", bars.axis, kErrorBarsOrder);
    setChildVal(element, "errBarType", bars.direction, kErrorBarsOrder);
    setChildVal(element, "errValType", bars.type, kErrorBarsOrder);
    setChildVal(element, "noEndCap", bars.endCaps ? "0" : "1", kErrorBarsOrder);
    setChildVal(element, "val", chartNumberText(bars.value), kErrorBarsOrder);
  }
}

void writeShapeSolidColor(pugi::xml_node spPr, std::string_view color, bool line, double opacity) {
  pugi::xml_node target = spPr;
  std::span<const std::string_view> order = kShapePropertiesOrder;
  if (line) {
    // The target is cleared so that the loop can stop at the first outline found; if it stays
    // empty, an outline is created.
    target = pugi::xml_node();
    for (pugi::xml_node child = spPr.first_child(); child && !target; child = child.next_sibling())
      if (isDrawingMLElement(child, "ln")) target = child;
    if (!target) target = chartWritingInsertNamed(spPr, "a:ln", "ln", kShapePropertiesOrder);
    order = kOutlineOrder;
  }
  // For a line only the outline's fills are removed, so the fill of the shape itself stays.
  for (std::string_view fill : kFillNames) removeChildElements(target, fill);
  // The fill goes where the schema puts it: first in an outline; in shape properties after the
  // transform and geometry, before the outline, effects, 3D settings and extensions.
  pugi::xml_node solid = chartWritingInsertNamed(target, "a:solidFill", "solidFill", order);
  pugi::xml_node rgb = solid.append_child("a:srgbClr");
  // One leading "#" is dropped and letters are made upper case, so "#1f77b4" is written as
  // "1F77B4".
  std::string hex(color.substr(!color.empty() && color.front() == '#' ? 1 : 0));
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  setChartVal(rgb, hex);
  if (opacity < 1) {
    // Alpha counts in thousandths of a percent, so an opacity of 0.5 becomes 50000. Zero and below
    // give 0; at 1 or above, or for NaN, no alpha is written and the color stays opaque.
    const double scaled = opacity <= 0 || !std::isfinite(opacity) ? 0 : std::trunc(opacity * 100'000);
    setChartVal(rgb.append_child("a:alpha"), std::to_string(static_cast<std::int64_t>(scaled)));
  }
}

void writeShapeNoLine(pugi::xml_node spPr) {
  pugi::xml_node outline;
  for (pugi::xml_node child = spPr.first_child(); child && !outline; child = child.next_sibling())
    if (isDrawingMLElement(child, "ln")) outline = child;
  // Hiding the line needs an outline that says so, because a shape without one gets automatic
  // formatting, which may draw a line.
  if (!outline) outline = chartWritingInsertNamed(spPr, "a:ln", "ln", kShapePropertiesOrder);
  for (std::string_view fill : kFillNames) removeChildElements(outline, fill);
  chartWritingInsertNamed(outline, "a:noFill", "noFill", kOutlineOrder);
}

void writeChartDataReference(pugi::xml_node parent, std::string_view containerName, std::string_view formula,
                             const std::optional<std::vector<Value>>& values, bool numeric,
                             const std::optional<std::string>& formatCode, ChartCacheTexts* texts) {
  pugi::xml_node container = findOrCreateChildInOrder(parent, containerName, kSeriesOrder);
  // Data of the other kind, literals and direct text are cleared first, so that the reference is
  // the only source left in the container.
  for (std::string_view name : {numeric ? "strRef" : "numRef", "numLit", "strLit", "rich", "v"})
    removeChildElements(container, name);
  pugi::xml_node reference = findOrCreateChildInOrder(container, numeric ? "numRef" : "strRef", kContainerOrder);
  // The model's formula may start with an equals sign, which the file format leaves out:
  // "=Data!$A$1:$A$3" is stored as "Data!$A$1:$A$3".
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  setChartElementText(findOrCreateChildInOrder(reference, "f", kReferenceOrder), formula);
  // Without values only the formula is updated; a cache already in the reference is left as it is.
  if (!values) return;
  pugi::xml_node cache = findOrCreateChildInOrder(reference, numeric ? "numCache" : "strCache", kReferenceOrder);
  if (numeric) {
    pugi::xml_node code = findOrCreateChildInOrder(cache, "formatCode", kCacheOrder);
    // A given format code wins, then the one already in the cache, then General. The element's
    // text is set only when it differs.
    std::string text = formatCode ? *formatCode : std::string(code.text().get());
    if (text.empty()) text = "General";
    if (text != code.text().get()) setChartElementText(code, text);
  }
  // The count covers all values, including those without a point, and is set before the points are
  // compared. If 1, 2 grows to 1, 2, blank in a numeric cache, the points stay as they are but the
  // count goes from 2 to 3.
  setChildVal(cache, "ptCount", std::to_string(values->size()), kCacheOrder);
  const std::vector<ChartCachePoint> points = *chartCachePoints(*values, numeric);
  if (chartCacheHolds(cache, points, numeric)) return;
  removeChildElements(cache, "pt");
  // A cache filled earlier with the same texts object holds a placeholder in place of point
  // elements; left there, the old points would be output along with the new ones.
  if (texts) texts->removeFrom(cache);
  pugi::xml_document kept;
  // The list is copied to a scratch document before its removal, since removing a node destroys
  // it, and is appended again once the points are in.
  if (pugi::xml_node extensions = firstChildElement(cache, "extLst")) {
    kept.append_copy(extensions);
    cache.remove_child(extensions);
  }
  appendChartCachePoints(cache, points, texts);
  if (pugi::xml_node extensions = kept.first_child()) cache.append_copy(extensions);
}

}  // namespace tarnell::charts
