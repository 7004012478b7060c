/*
 * Judges whether a pivot's cache fields, pivot fields, value fields and page fields use only
 * attributes, children and item kinds from closed allow lists, so anything not listed counts as
 * outside. The central check walks the cache fields first and the pivot fields second and returns
 * at the first cause found, so the order of its tests decides which reason is reported. Smaller
 * predicates cover grouping, value fields, page fields and hidden items, and their answers are not
 * folded into that check. Nothing here changes the XML or keeps state between calls; the node
 * lists returned are pugixml handles, usable only while their document lives.
 */
#include "package-reader/PivotSubset.h"

#include <optional>
#include <string>

#include "common/number_text.h"
#include "common/typed_number.h"
#include "package/XmlElements.h"

namespace tarnell {
namespace {

// Cache field attributes tolerated only with the value they would have if left out, so dropping
// them on writing loses nothing. The comparison is on text: databaseField="1" passes, while
// databaseField="true" does not, although both mean the same.
const std::vector<std::pair<std::string_view, std::string_view>>& pivotSubsetCacheFieldFixed() {
  static const std::vector<std::pair<std::string_view, std::string_view>> fixed = {
      {"databaseField", "1"}, {"uniqueList", "1"}, {"serverField", "0"}, {"sqlType", "0"},
      {"hierarchy", "0"},     {"level", "0"},      {"memberPropertyField", "0"}};
  return fixed;
}

// The same kind of list for pivot fields. The subtotal flags appear here with "0" so that a
// spelled-out "off" passes; a flag that is on is caught earlier by pivotFieldsOutsideSubset, which
// reports it as a subtotal and not as field metadata.
const std::vector<std::pair<std::string_view, std::string_view>>& pivotSubsetPivotFieldFixed() {
  static const std::vector<std::pair<std::string_view, std::string_view>> fixed = {
      {"showDropDowns", "1"},    {"hiddenLevel", "0"},       {"allDrilled", "0"},       {"subtotalTop", "1"},
      {"dragToRow", "1"},        {"dragToCol", "1"},         {"dragToPage", "1"},       {"dragToData", "1"},
      {"dragOff", "1"},          {"insertBlankRow", "0"},    {"serverField", "0"},      {"insertPageBreak", "0"},
      {"autoShow", "0"},         {"topAutoShow", "1"},       {"hideNewItems", "0"},     {"measureFilter", "0"},
      {"includeNewItemsInFilter", "0"}, {"itemPageCount", "10"}, {"nonAutoSortDefault", "0"}, {"sumSubtotal", "0"},
      {"countASubtotal", "0"},   {"avgSubtotal", "0"},       {"maxSubtotal", "0"},      {"minSubtotal", "0"},
      {"productSubtotal", "0"},  {"countSubtotal", "0"},     {"stdDevSubtotal", "0"},   {"stdDevPSubtotal", "0"},
      {"varSubtotal", "0"},      {"varPSubtotal", "0"},      {"showPropCell", "0"},     {"showPropTip", "0"},
      {"showPropAsCaption", "0"}, {"defaultAttributeDrillState", "0"}};
  return fixed;
}

// Only elements are compared, by local name, so a namespace prefix makes no difference and text or
// comments between the children are ignored. An element without children passes.
bool pivotSubsetOnlyChildrenNamed(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && xmlLocalName(child.name()) != name) return false;
  }
  return true;
}

// Elements, text and CDATA count as content; comments and processing instructions do not.
bool pivotSubsetHasChildNodes(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element || child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      return true;
    }
  }
  return false;
}

std::string pivotSubsetText(pugi::xml_node element, std::string_view name, std::string_view fallback) {
  return xmlAttributeString(name, element).value_or(std::string(fallback));
}

// The digits of text[at, at + width) as a number, or -1.
int pivotSubsetDigits(std::string_view text, std::size_t at, std::size_t width) {
  // Tested before any character is read, so callers may ask for digits past the end of a short
  // text and get -1, which their range checks then refuse.
  if (at + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

// Works by fixed positions: year at 0, month at 5, day at 8, and an optional time from 10.
// Example: "2022-01-31T12:00:00" is day 19,023 after 1970-01-01, giving 44,592.5 in the 1900
// system and 43,130.5 in the 1904 system.
std::optional<double> pivotCacheDateSerial(std::string_view text, bool date1904) {
  const int year = pivotSubsetDigits(text, 0, 4), month = pivotSubsetDigits(text, 5, 2), day = pivotSubsetDigits(text, 8, 2);
  // The length test must stay ahead of text[4] and text[7], which would otherwise read past a
  // short text. The lower bound on the year makes 1904-01-01 the earliest date, serial 1,462 or 0
  // by date system, so no result is negative.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' || year < 1904 || month < 1 || month > 12 || day < 1) {
    return std::nullopt;
  }
  const std::int64_t days = typed_number::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A day past its month's end would roll into the next month.
  const std::int64_t nextMonth = month == 12 ? typed_number::days_from_civil(year + 1, 1, 1)
                                             : typed_number::days_from_civil(year, static_cast<unsigned>(month) + 1, 1);
  if (days >= nextMonth) return std::nullopt;
  double seconds = 0;
  if (text.size() > 10) {
    const int hours = pivotSubsetDigits(text, 11, 2), minutes = pivotSubsetDigits(text, 14, 2);
    // Seconds are everything from position 17 on, which lets a fraction through: "12:00:30.5"
    // gives 30.5. Whatever follows the seconds is part of the parsed text too.
    const std::optional<double> second = text.size() > 17 ? number_text::parse_decimal(text.substr(17)) : std::nullopt;
    // The size test comes before text[13] and text[16] for the same reason as above. Once anything
    // follows the date, a complete time is required, so "2022-01-31T12:00" gives nothing.
    if (text[10] != 'T' || text.size() < 19 || text[13] != ':' || text[16] != ':' || hours < 0 || hours > 23 ||
        minutes < 0 || minutes > 59 || !second || *second < 0 || *second >= 60) {
      return std::nullopt;
    }
    seconds = hours * 3600.0 + minutes * 60.0 + *second;
  }
  // 1970-01-01 is serial 25,569 in the 1900 system; the 1904 system counts 1,462 days less.
  const double serial = static_cast<double>(days) + 25'569 - (date1904 ? 1'462 : 0);
  return serial + seconds / 86'400;
}

bool pivotFlagValue(pugi::xml_node element, std::string_view attribute) {
  const std::optional<std::string> value = xmlAttributeString(attribute, element);
  return value && (*value == "1" || *value == "true");
}

// One unlisted attribute is enough to fail. Namespace declarations are ordinary attributes to
// pugixml, so an xmlns written on the element itself fails too unless it is listed.
bool attributesWithinAllowed(pugi::xml_node element, const std::vector<std::string_view>& free,
                             const std::vector<std::pair<std::string_view, std::string_view>>& fixed) {
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    const std::string_view name = attribute.name();
    bool allowed = false;
    for (std::string_view candidate : free) allowed = allowed || candidate == name;
    for (const auto& [key, value] : fixed) allowed = allowed || (key == name && value == attribute.value());
    if (!allowed) return false;
  }
  return true;
}

std::vector<pugi::xml_node> pivotFieldItems(pugi::xml_node pivotField) {
  return childElements(firstChildElement(pivotField, "items"), "item");
}

// Drops subtotal entries such as t="default", leaving the items that stand for cache values, in
// their written order.
std::vector<pugi::xml_node> pivotDataItems(const std::vector<pugi::xml_node>& items) {
  std::vector<pugi::xml_node> data;
  for (pugi::xml_node item : items) {
    const std::optional<std::string> kind = xmlAttributeString("t", item);
    if (!kind || *kind == "data") data.push_back(item);
  }
  return data;
}

std::optional<PivotFieldsOutside> pivotFieldsOutsideSubset(const std::vector<pugi::xml_node>& cacheFields,
                                                           const std::vector<pugi::xml_node>& pivotFields,
                                                           const std::vector<long long>& rowOrder,
                                                           const std::vector<long long>& columnOrder) {
  for (pugi::xml_node field : cacheFields) {
    if (!attributesWithinAllowed(field, {"name", "numFmtId"}, pivotSubsetCacheFieldFixed())) {
      return PivotFieldsOutside::fieldMetadata;
    }
    if (!pivotSubsetOnlyChildrenNamed(field, "sharedItems")) return PivotFieldsOutside::fieldMetadata;
    for (pugi::xml_node item = firstChildElement(field, "sharedItems").first_child(); item; item = item.next_sibling()) {
      if (item.type() != pugi::node_element) continue;
      // Only whether the date can be read matters here, so the date system passed is arbitrary: it
      // shifts the serial but never decides success. A date item without a v attribute reads as
      // empty text and is refused.
      if (xmlLocalName(item.name()) == "d" && !pivotCacheDateSerial(xmlAttributeString("v", item).value_or(""), false)) {
        return PivotFieldsOutside::dateItems;
      }
      if (!attributesWithinAllowed(item, {"v"}, {})) return PivotFieldsOutside::fieldMetadata;
      if (item.first_child()) return PivotFieldsOutside::fieldMetadata;
    }
  }
  static const std::vector<std::string_view> subtotalKinds = {
      "sumSubtotal", "countASubtotal", "avgSubtotal",     "maxSubtotal", "minSubtotal", "productSubtotal",
      "countSubtotal", "stdDevSubtotal", "stdDevPSubtotal", "varSubtotal", "varPSubtotal"};
  for (std::size_t i = 0; i < pivotFields.size(); ++i) {
    pugi::xml_node field = pivotFields[i];
    // Must run before the attribute check below, whose fixed list accepts these flags only as "0"
    // and would report a set flag as field metadata.
    for (std::string_view kind : subtotalKinds) {
      if (pivotFlagValue(field, kind)) return PivotFieldsOutside::subtotals;
    }
    if (!attributesWithinAllowed(field,
                                 {"axis", "dataField", "numFmtId", "compact", "outline", "showAll",
                                  "multipleItemSelectionAllowed", "defaultSubtotal", "sortType"},
                                 pivotSubsetPivotFieldFixed())) {
      return PivotFieldsOutside::fieldMetadata;
    }
    // sortType is in the free list above only so that its value can be judged here: absent or
    // "manual" passes, any other order does not.
    if (const std::optional<std::string> sort = xmlAttributeString("sortType", field); sort && *sort != "manual") {
      return PivotFieldsOutside::fieldMetadata;
    }
    if (!pivotSubsetOnlyChildrenNamed(field, "items")) return PivotFieldsOutside::fieldMetadata;
    const std::vector<pugi::xml_node> items = pivotFieldItems(field);
    for (pugi::xml_node item : items) {
      if (!attributesWithinAllowed(item, {"x", "h", "t"}, {})) return PivotFieldsOutside::fieldMetadata;
      const std::string kind = pivotSubsetText(item, "t", "data");
      // "default" is the entry of the default subtotal, which is judged further down by where the
      // field sits; entries for other functions are refused at once.
      if (kind != "data" && kind != "default") return PivotFieldsOutside::subtotals;
    }
    // Data items must refer to the shared items in cache order. x values 0, 1, 2 pass, while 0, 2,
    // 1 fails at the second item, where 1 was expected. Items whose x is missing or not an integer
    // are skipped without advancing the count.
    long long expected = 0;
    for (pugi::xml_node item : pivotDataItems(items)) {
      const std::optional<std::string> x = xmlAttributeString("x", item);
      if (!x) continue;
      const std::optional<long long> value = number_text::parse_integer(*x);
      if (!value) continue;
      if (*value != expected) return PivotFieldsOutside::fieldMetadata;
      ++expected;
    }
    const std::optional<std::string> axis = xmlAttributeString("axis", field);
    if (axis && (*axis == "axisRow" || *axis == "axisCol")) {
      const std::optional<std::string> subtotal = xmlAttributeString("defaultSubtotal", field);
      // An absent defaultSubtotal means on, as the file format defines it, so only an explicit off
      // value skips the placement test.
      if (!subtotal || *subtotal == "1" || *subtotal == "true") {
        // Shown after each item of a field that has another field (or the values) inside it.
        const std::vector<long long>& order = *axis == "axisRow" ? rowOrder : columnOrder;
        bool alone = true;
        for (std::size_t j = 0; j < pivotFields.size(); ++j) {
          if (j != i && xmlAttributeString("axis", pivotFields[j]) == axis) alone = false;
        }
        // With fields 0 and 2 on rows and rowOrder {0, 2}, field 2 is innermost and passes, but
        // field 0 is refused. With {0, 2, -2} the values are innermost, so field 2 is refused as
        // well. An empty order makes no field innermost.
        const bool innermost = !order.empty() && order.back() == static_cast<long long>(i);
        if (!alone && !innermost) return PivotFieldsOutside::subtotals;
      }
    }
  }
  return std::nullopt;
}

// Presence alone decides; the content of the group, map or formula is not read.
// pivotFieldsOutsideSubset would also refuse these fields, but as field metadata, so a caller that
// wants the more specific reason has to ask here first.
bool cacheFieldsUseGrouping(const std::vector<pugi::xml_node>& cacheFields) {
  for (pugi::xml_node field : cacheFields) {
    if (firstChildElement(field, "fieldGroup") || firstChildElement(field, "mpMap") || attributeNode(field, "formula")) {
      return true;
    }
  }
  return false;
}

bool pivotDataFieldIsUnsupported(pugi::xml_node dataField) {
  // A base field and item only matter to a value shown as a difference or percentage of another
  // item; producers write them on every value field, and for a plain value they change nothing.
  const std::optional<std::string> shown = xmlAttributeString("showDataAs", dataField);
  const bool plain = !shown || *shown == "normal";
  std::vector<std::string_view> allowed = {"fld", "subtotal", "name", "showDataAs", "numFmtId"};
  // With showDataAs="percentOf", a baseField attribute makes the value field unsupported; with
  // "normal" or no showDataAs it is ignored. Other showDataAs values are not refused by themselves
  // here, nor is the subtotal function checked.
  if (plain) allowed.insert(allowed.end(), {"baseField", "baseItem"});
  return !attributesWithinAllowed(dataField, allowed, {}) || pivotSubsetHasChildNodes(dataField);
}

// Looks at attributes only; the values of fld, item and hier are left to the caller.
bool pivotPageFieldIsUnsupported(pugi::xml_node pageField) {
  return !attributesWithinAllowed(pageField, {"fld", "item", "hier"}, {});
}

bool itemsHaveHidden(const std::vector<pugi::xml_node>& items) {
  for (pugi::xml_node item : items) {
    if (pivotFlagValue(item, "h")) return true;
  }
  return false;
}

// The result follows the order of the pivot field definitions, not the nesting order on the axis,
// and the fields' indexes are not kept. A field without an axis attribute never matches, not even
// an empty axis name.
std::vector<pugi::xml_node> pivotFieldsOnAxis(const std::vector<pugi::xml_node>& pivotFields, std::string_view axis) {
  std::vector<pugi::xml_node> found;
  for (pugi::xml_node field : pivotFields) {
    if (xmlAttributeString("axis", field) == std::optional<std::string>(std::string(axis))) found.push_back(field);
  }
  return found;
}

}  // namespace tarnell
