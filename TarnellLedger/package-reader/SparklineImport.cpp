/*
 * Turns the sparkline extensions of a worksheet into editable groups and decides whether the
 * sheet's sparklines are held completely. Extensions are found first, their group elements are
 * gathered into one list, and each element is then read into attributes, colours and lines. Two
 * pieces of state run across the groups: the set of cells already taken by a sparkline, and a mark
 * that is raised once anything read does not fit the model. The mark ends up on the sheet as
 * unmodeledSparklines, which the closing check reads, so the groups have to be read before that
 * check is asked.
 */
#include "package-reader/SparklineImport.h"

#include <cmath>
#include <set>
#include <string>

#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "package/XmlElements.h"
#include "sparklines/SparklineMessages.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {

namespace {

namespace msg = sparklines::messages;

// Measured in bytes of the group's serialised XML; a longer group is still read but gets no
// sourceXML from here.
constexpr std::size_t kSparklineSourceXMLLimit = 2'000'000;
// Applies twice: to the elements taken from one extension, and to the groups of the whole sheet,
// where those past the limit are kept as unsupported.
constexpr std::size_t kSparklineGroupsRead = 1'000;
// Counts distinct cells over all groups of the sheet, not per group.
constexpr std::size_t kSparklineLocationLimit = 10'000;
constexpr std::size_t kSparklineFormulaUnits = 16'384;

// An element whose namespace cannot be resolved matches nothing.
bool sparklineImportIn(pugi::xml_node element, const char* uri) {
  const std::optional<std::string> ns = elementNamespaceUri(element);
  return ns && *ns == uri;
}

bool sparklineImportIs(pugi::xml_node element, std::string_view local, const char* uri) {
  return xmlLocalName(element.name()) == local && sparklineImportIn(element, uri);
}

// The attribute's namespace: empty for an unprefixed name (attributes take no default namespace).
std::string sparklineImportAttributeNamespace(pugi::xml_node element, pugi::xml_attribute attribute) {
  const std::string_view prefix = xmlPrefix(attribute.name());
  if (prefix.empty()) return {};
  // An undeclared prefix gives "?" and the prefix, as in "?foo". An empty result would make the
  // attribute pass for an unprefixed one.
  return namespaceUriForPrefix(element, prefix).value_or(std::string("?") + std::string(prefix));
}

bool sparklineImportIsDeclaration(pugi::xml_attribute attribute) {
  const std::string_view name = attribute.name();
  return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

// Namespace declarations are left out because they carry no sparkline setting, so they must not
// count as extra attributes.
std::vector<pugi::xml_attribute> sparklineImportAttributes(pugi::xml_node element) {
  std::vector<pugi::xml_attribute> out;
  for (pugi::xml_attribute attribute : element.attributes())
    if (!sparklineImportIsDeclaration(attribute)) out.push_back(attribute);
  return out;
}

// Keeps a missing attribute apart from an empty one: callers put their default in place of the
// first only, so an empty type stays empty and later fails the list of known types.
std::optional<std::string> sparklineImportText(pugi::xml_node element, const char* name) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

// The comparison is exact: "TRUE" or " 1" reads as false, like a missing attribute.
bool sparklineImportFlag(pugi::xml_node element, const char* name) {
  const std::optional<std::string> text = sparklineImportText(element, name);
  return text && (*text == "1" || *text == "true");
}

std::string sparklineImportNodeText(pugi::xml_node element) { return element.text().as_string(); }

// Unprefixed attributes of a group that the model can hold. Any other, apart from the uid of the
// xr2 namespace, makes the group unsupported.
const std::set<std::string_view>& sparklineImportAllowedAttributes() {
  static const std::set<std::string_view> names = {
      "type", "lineWeight", "dateAxis", "displayEmptyCellsAs", "markers", "negative", "first", "last", "high",
      "low", "displayXAxis", "displayHidden", "rightToLeft", "minAxisType", "maxAxisType", "manualMin", "manualMax"};
  return names;
}

bool sparklineImportOneOf(std::string_view text, std::initializer_list<std::string_view> allowed) {
  for (std::string_view item : allowed)
    if (item == text) return true;
  return false;
}

}  // namespace

// Whitespace and comments are passed over, so the tests for exactly one child are not upset by
// indented XML.
std::vector<pugi::xml_node> sparklineElementChildren(pugi::xml_node node) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) out.push_back(child);
  return out;
}

bool onlyFormulaAndSqrefChildren(const std::vector<pugi::xml_node>& elements) {
  for (pugi::xml_node element : elements) {
    const std::string_view local = xmlLocalName(element.name());
    if ((local != "f" && local != "sqref") || !sparklineImportIn(element, kSparklineXmNamespace)) return false;
  }
  return true;
}

std::vector<pugi::xml_node> sparklineExtensions(pugi::xml_node worksheet) {
  std::vector<pugi::xml_node> out;
  const pugi::xml_node list = firstChildElement(worksheet, "extLst");
  if (!list) return out;
  // Both sides are folded, since the constant itself mixes upper and lower case. An ext without a
  // uri compares as empty text and does not match.
  const std::string wanted = unicode::foldCase(kSparklineExtensionURI);
  for (pugi::xml_node ext : childElements(list, "ext")) {
    if (unicode::foldCase(xmlAttributeString("uri", ext).value_or("")) == wanted) out.push_back(ext);
  }
  return out;
}

void readSparklineGroups(Sheet& sheet, pugi::xml_node worksheet, const ThemePalette& palette) {
  const std::vector<pugi::xml_node> extensions = sparklineExtensions(worksheet);
  if (extensions.empty()) return;
  // More than one sparkline extension marks the sheet from the start, though the groups of each
  // well-formed one are still read.
  bool marked = extensions.size() > 1;
  std::set<std::string> used;
  std::vector<sparklines::SparklineGroup> groups;

  std::vector<pugi::xml_node> elements;
  for (pugi::xml_node ext : extensions) {
    const pugi::xml_node container = firstChildElement(ext, "sparklineGroups");
    // The extension must hold the x14 container as its only element. Otherwise none of its groups
    // are read, and the mark is what records that something was left behind.
    if (!container || !sparklineImportIn(container, kSparklineX14Namespace) || sparklineElementChildren(ext).size() != 1) {
      marked = true;
      continue;
    }
    for (pugi::xml_node child : sparklineElementChildren(container))
      if (!sparklineImportIs(child, "sparklineGroup", kSparklineX14Namespace)) marked = true;
    if (!sparklineImportAttributes(container).empty()) {
      marked = true;
    } else {
      for (pugi::xml_attribute attribute : sparklineImportAttributes(ext))
        if (std::string_view(attribute.name()) != "uri") marked = true;
    }
    const std::vector<pugi::xml_node> found = childElements(container, "sparklineGroup");
    if (found.size() > kSparklineGroupsRead) marked = true;
    // The limit starts again with each extension, so two of them can pass on up to 2,000 elements;
    // the check on groups.size() further down deals with the excess.
    for (std::size_t i = 0; i < found.size() && i < kSparklineGroupsRead; ++i) elements.push_back(found[i]);
  }

  for (pugi::xml_node element : elements) {
    sparklines::SparklineGroup group = sparklines::newSparklineGroup();
    group.emptyCells = "zero";
    group.type = sparklineImportText(element, "type").value_or("line");
    const std::string source = xmlText(copyElementWithNamespaces(element).root());
    const bool oversized = source.size() > kSparklineSourceXMLLimit;
    if (!oversized) group.sourceXML = source;

    bool extraAttribute = false;
    for (pugi::xml_attribute attribute : sparklineImportAttributes(element)) {
      const std::string ns = sparklineImportAttributeNamespace(element, attribute);
      const std::string_view local = xmlLocalName(attribute.name());
      // The full name is looked up, and only without a namespace: a prefixed "x:markers" counts as
      // extra.
      if (ns.empty() && sparklineImportAllowedAttributes().count(attribute.name())) continue;
      if (ns == kSparklineXr2Namespace && local == "uid") continue;
      extraAttribute = true;
    }
    if (extraAttribute || oversized) {
      // A single reason is kept per group, so a later check that fails overwrites this one.
      group.unsupported = msg::kExtraAttributes;
      marked = true;
    }
    group.emptyCells = sparklineImportText(element, "displayEmptyCellsAs").value_or("zero");
    // A missing weight reads as 0.75. The range excludes 0 and includes 10: "10" is taken, while
    // "0", "10.5" and unreadable text leave the new group's own weight and make it unsupported.
    const std::optional<double> weight = doubleFromString(sparklineImportText(element, "lineWeight").value_or("0.75"));
    if (weight && std::isfinite(*weight) && *weight > 0 && *weight <= 10) {
      group.weight = *weight;
    } else {
      group.unsupported = msg::kWeightBounds;
      marked = true;
    }
    group.markers = sparklineImportFlag(element, "markers");
    group.negative = sparklineImportFlag(element, "negative");
    group.first = sparklineImportFlag(element, "first");
    group.last = sparklineImportFlag(element, "last");
    group.high = sparklineImportFlag(element, "high");
    group.low = sparklineImportFlag(element, "low");
    group.axis = sparklineImportFlag(element, "displayXAxis");
    group.showHidden = sparklineImportFlag(element, "displayHidden");
    group.reversed = sparklineImportFlag(element, "rightToLeft");
    group.minType = sparklineImportText(element, "minAxisType").value_or("individual");
    group.maxType = sparklineImportText(element, "maxAxisType").value_or("individual");
    // An unreadable bound stays without a value here; it matters only if the axis type is
    // "custom", which is tested at the end.
    if (const std::optional<std::string> text = sparklineImportText(element, "manualMin")) group.minimum = doubleFromString(*text);
    if (const std::optional<std::string> text = sparklineImportText(element, "manualMax")) group.maximum = doubleFromString(*text);

    // An f directly under the group is the date axis range, not a sparkline's formula.
    const std::vector<pugi::xml_node> formulas = childElements(element, "f");
    if (sparklineImportFlag(element, "dateAxis")) {
      if (!formulas.empty()) group.dates = sparklineImportNodeText(formulas.front());
      else marked = true;
    }
    const std::vector<pugi::xml_node> containers = childElements(element, "sparklines");
    // These shape faults mark the sheet without giving the group a reason. One f without dateAxis
    // lands in the second case, as the range would otherwise be lost unnoticed.
    if (formulas.size() >= 2) {
      marked = true;
    } else if (!group.dates && !formulas.empty()) {
      marked = true;
    } else if (containers.size() != 1) {
      marked = true;
    } else {
      for (pugi::xml_node child : sparklineElementChildren(containers.front()))
        if (!sparklineImportIs(child, "sparkline", kSparklineX14Namespace)) marked = true;
    }

    for (const auto& [key, fallback] : sparklines::defaultSparklineColorList()) {
      if (const pugi::xml_node color = firstChildElement(element, key)) group.colors[key] = parseColor(color, palette, "#000000", false);
    }
    group.sourceColors = group.colors;

    // One bound that is not finite drops both: a minimum of 5 beside an infinite maximum leaves
    // neither. If an axis type is "custom", the group then also fails the check for a missing
    // custom value.
    if ((group.minimum && !std::isfinite(*group.minimum)) || (group.maximum && !std::isfinite(*group.maximum))) {
      group.minimum.reset();
      group.maximum.reset();
      group.unsupported = msg::kNonfiniteBounds;
      marked = true;
    }

    // Colours, f and sparklines are known in the x14 namespace, but only f in the xm one.
    for (pugi::xml_node child : sparklineElementChildren(element)) {
      const std::string_view local = xmlLocalName(child.name());
      bool known = false;
      if (sparklineImportIn(child, kSparklineX14Namespace)) {
        known = local == "f" || local == "sparklines";
        for (const auto& [key, fallback] : sparklines::defaultSparklineColorList()) known = known || local == key;
      } else if (sparklineImportIn(child, kSparklineXmNamespace)) {
        known = local == "f";
      }
      if (!known) {
        group.unsupported = msg::kExtraElements;
        marked = true;
      }
    }

    std::vector<pugi::xml_node> lines;
    if (!containers.empty()) {
      lines = childElements(containers.front(), "sparkline");
      bool attributes = !sparklineImportAttributes(containers.front()).empty();
      for (pugi::xml_node line : lines) attributes = attributes || !sparklineImportAttributes(line).empty();
      if (attributes) {
        group.unsupported = msg::kExtraLineAttributes;
        marked = true;
      }
    }
    // Room is what earlier groups left over: with 9,990 cells taken, a group of 25 lines is cut to
    // its first 10. The comparison comes first because the subtraction is unsigned. Lines are cut
    // before they are checked, so an unreadable one among the 10 uses up a place in this group but
    // claims no cell.
    const std::size_t room = used.size() >= kSparklineLocationLimit ? 0 : kSparklineLocationLimit - used.size();
    if (lines.size() > room) {
      group.unsupported = msg::kPreviewLimit;
      marked = true;
      lines.resize(room);
    }
    for (pugi::xml_node line : lines) {
      const std::vector<pugi::xml_node> sqrefs = childElements(line, "sqref");
      const std::vector<pugi::xml_node> fs = childElements(line, "f");
      const std::optional<Address> at = sqrefs.empty() ? std::nullopt : parseAddress(sparklineImportNodeText(sqrefs.front()));
      const std::string formula = fs.empty() ? std::string() : sparklineImportNodeText(fs.front());
      // A line needs exactly one f and one sqref, nothing else beside them, an address that parses
      // and a formula of 1 to 16,384 UTF-16 units.
      const bool readable = at && !formula.empty() && static_cast<std::size_t>(unicode::utf16Units(formula).length()) <= kSparklineFormulaUnits &&
                            fs.size() == 1 && sqrefs.size() == 1 &&
                            onlyFormulaAndSqrefChildren(sparklineElementChildren(line));
      const std::string location = at ? cellKey(*at) : std::string();
      // The order matters: an unreadable line is rejected before the insert, so it does not block
      // its cell for a later good one. For two readable lines on one cell, in the same group or
      // another, the first wins and the second is dropped.
      if (!readable || !used.insert(location).second) {
        marked = true;
        continue;
      }
      group.lines.push_back(sparklines::CellSparkline{newUUIDText(), location, formula});
    }

    const bool customMissing = (group.minType == "custom" && !group.minimum) || (group.maxType == "custom" && !group.maximum);
    // Runs after the lines are read, since a group whose lines were all dropped counts as not
    // modelled. With 1,000 groups already stored, the next one fails here too.
    if (!sparklineImportOneOf(group.type, {"line", "column", "stacked"}) ||
        !sparklineImportOneOf(group.emptyCells, {"gap", "zero", "span"}) ||
        !sparklineImportOneOf(group.minType, {"individual", "group", "custom"}) ||
        !sparklineImportOneOf(group.maxType, {"individual", "group", "custom"}) || customMissing ||
        group.lines.empty() || groups.size() >= kSparklineGroupsRead) {
      group.unsupported = msg::kNotModelled;
      marked = true;
    }
    // Unsupported groups are stored as well, in file order.
    groups.push_back(std::move(group));
  }
  std::size_t total = 0;
  for (const sparklines::SparklineGroup& group : groups) total += group.lines.size();
  if (total > kSparklineLocationLimit) marked = true;
  if (!groups.empty()) sparklines::storeSparklineGroups(sheet, groups);
  // The flag is only ever raised here; a value set on the sheet earlier is not cleared.
  if (marked) sheet.unmodeledSparklines = true;
}

// Relies on readSparklineGroups having run on this sheet, because faults inside the groups show
// only through its flag. What is tested here is the outer shape: each element of the list must be
// a sparkline ext with one x14 container and nothing beside it. A worksheet without a list passes.
bool sheetExtensionsAreSparklinesOnly(pugi::xml_node worksheet, const Sheet& sheet) {
  if (sheet.unmodeledSparklines.value_or(false)) return false;
  const pugi::xml_node list = firstChildElement(worksheet, "extLst");
  if (!list) return true;
  const std::string wanted = unicode::foldCase(kSparklineExtensionURI);
  for (pugi::xml_node child : sparklineElementChildren(list)) {
    if (xmlLocalName(child.name()) != "ext") return false;
    if (unicode::foldCase(xmlAttributeString("uri", child).value_or("")) != wanted) return false;
    const pugi::xml_node container = firstChildElement(child, "sparklineGroups");
    if (sparklineElementChildren(child).size() != 1 || !container || !sparklineImportIn(container, kSparklineX14Namespace))
      return false;
  }
  return true;
}

}  // namespace tarnell
