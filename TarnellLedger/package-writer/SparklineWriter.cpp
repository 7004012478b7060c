/*
 * Turns the model's sparkline groups back into worksheet XML and works out whether they must carry
 * revision uids. writeSparklineGroups decides whether anything has to change, clears the old
 * extensions, then passes each group with its baseline counterpart to sparklineWriterGroup. That
 * step starts from the group's stored source text where there is one, overwrites what the model
 * holds and rebuilds the sparkline list. The uid queries parse the same source text, so their
 * answer describes a group as it was read, not as it was last written.
 */
#include "package-writer/SparklineWriter.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "model/UnicodeText.h"
#include "package-reader/SparklineImport.h"
#include "package-writer/PartAccess.h"
#include "common/number_text.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "sparklines/SparklineMessages.h"

namespace tarnell {

namespace {

namespace sp = sparklines;

// The group's children in schema order: the colours, the date range, the sparklines.
constexpr std::array<std::string_view, 10> kSparklineWriterChildOrder = {
    "colorSeries", "colorNegative", "colorAxis", "colorMarkers", "colorFirst",
    "colorLast",   "colorHigh",     "colorLow",  "f",            "sparklines"};

std::size_t sparklineWriterRank(std::string_view local) {
  // The rank is the position in the order table, so "colorSeries" gives 0 and "f" gives 8. A
  // linear search is enough for ten names.
  for (std::size_t i = 0; i < kSparklineWriterChildOrder.size(); ++i)
    if (kSparklineWriterChildOrder[i] == local) return i;
  // An unlisted name ranks after every listed one, so a known child is placed ahead of an element
  // the table does not know.
  return kSparklineWriterChildOrder.size();
}

// Inserts a new child by the group's child order: before the first child that comes later.
pugi::xml_node sparklineWriterInsert(pugi::xml_node group, const std::string& qualified, std::string_view local) {
  const std::size_t rank = sparklineWriterRank(local);
  // With colorSeries, f and sparklines present, colorLow (rank 7) passes colorSeries (0) and goes
  // in before f (8). The test is strictly greater, so a child of equal rank is passed over.
  for (pugi::xml_node child : group.children()) {
    if (child.type() != pugi::node_element) continue;
    if (sparklineWriterRank(xmlLocalName(child.name())) > rank) return group.insert_child_before(qualified.c_str(), child);
  }
  return group.append_child(qualified.c_str());
}

// A flag that is off is handed on as no value, not as "0".
void sparklineWriterFlag(pugi::xml_node element, const char* name, bool on) {
  setAttributeValue(element, name, on ? std::optional<std::string_view>("1") : std::nullopt);
}

std::optional<std::string> sparklineWriterUID(pugi::xml_node element) {
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    // An attribute without a prefix belongs to no namespace, so a plain "uid" is not a revision
    // uid.
    if (xmlLocalName(name) != "uid" || xmlPrefix(name).empty()) continue;
    // The prefix is resolved to its namespace, so the uid is found whatever prefix the source
    // chose for it.
    if (namespaceUriForPrefix(element, xmlPrefix(name)) != std::optional<std::string>(kSparklineXr2Namespace)) continue;
    if (*attribute.value() != '\0') return std::string(attribute.value());
  }
  return std::nullopt;
}

void sparklineWriterGroup(const sp::SparklineGroup& group, const sp::SparklineGroup* prior, pugi::xml_node container,
                          bool revisionUIDsInUse, const std::string& x14, const std::string& xm) {
  pugi::xml_node element;
  if (group.sourceXML) {
    // What the model does not cover arrives with this fragment; the steps below touch only the
    // attributes and children they name.
    element = orThrow(appendXmlFragment(container, *group.sourceXML));
  } else {
    element = container.append_child((x14 + ":sparklineGroup").c_str());
  }
  // Prefixes are looked up again at the element, since a source fragment may bring its own
  // declarations.
  const std::string x14Here = namespacePrefixAt(element, kSparklineX14Namespace, x14);
  // A uid already present is kept. Otherwise one is made from the group's id, so "ab-12" becomes
  // "{AB-12}".
  if (revisionUIDsInUse && !sparklineWriterUID(element)) {
    const std::string xr2 = namespacePrefixAt(element, kSparklineXr2Namespace, "xr2");
    setAttributeValue(element, xr2 + ":uid", "{" + unicode::toUpper(group.id) + "}");
  }
  setAttributeValue(element, "type", group.type == "line" ? std::nullopt : std::optional<std::string_view>(group.type));
  setAttributeValue(element, "displayEmptyCellsAs", std::string_view(group.emptyCells));
  setAttributeValue(element, "lineWeight", number_text::package_text(group.weight));
  sparklineWriterFlag(element, "markers", group.markers);
  sparklineWriterFlag(element, "negative", group.negative);
  sparklineWriterFlag(element, "first", group.first);
  sparklineWriterFlag(element, "last", group.last);
  sparklineWriterFlag(element, "high", group.high);
  sparklineWriterFlag(element, "low", group.low);
  sparklineWriterFlag(element, "displayXAxis", group.axis);
  sparklineWriterFlag(element, "displayHidden", group.showHidden);
  sparklineWriterFlag(element, "rightToLeft", group.reversed);
  setAttributeValue(element, "minAxisType", std::string_view(group.minType));
  setAttributeValue(element, "maxAxisType", std::string_view(group.maxType));
  // A manual bound counts only when its axis type is "custom" and a number is set. The text is
  // held in a local because the views passed to setAttributeValue below point into it.
  const std::optional<std::string> manualMin =
      group.minType == "custom" && group.minimum ? std::optional<std::string>(number_text::package_text(*group.minimum)) : std::nullopt;
  const std::optional<std::string> manualMax =
      group.maxType == "custom" && group.maximum ? std::optional<std::string>(number_text::package_text(*group.maximum)) : std::nullopt;
  setAttributeValue(element, "manualMin", manualMin ? std::optional<std::string_view>(*manualMin) : std::nullopt);
  setAttributeValue(element, "manualMax", manualMax ? std::optional<std::string_view>(*manualMax) : std::nullopt);
  // Follows from the same test that writes the "f" child below, so the flag and the date range
  // agree.
  sparklineWriterFlag(element, "dateAxis", group.dates.has_value());

  // Each colour is compared with its earlier value: the baseline group's if there is one,
  // otherwise the colours recorded from the source. With neither, the earlier value is empty and a
  // set colour is written anew.
  for (const auto& [key, fallback] : sp::defaultSparklineColorList()) {
    std::optional<std::string> before;
    if (prior) {
      if (const auto found = prior->colors.find(key); found != prior->colors.end()) before = found->second;
    } else if (group.sourceColors) {
      if (const auto found = group.sourceColors->find(key); found != group.sourceColors->end()) before = found->second;
    }
    std::optional<std::string> after;
    if (const auto found = group.colors.find(key); found != group.colors.end()) after = found->second;
    // Equal values leave the existing element alone, which keeps a form that plain RGB could not
    // express. The element must exist, or an unchanged colour would be missing from a group built
    // without source.
    if (before == after && firstChildElement(element, key)) continue;
    removeChildElements(element, key);
    if (!after) continue;
    pugi::xml_node color = sparklineWriterInsert(element, x14Here + ":" + key, key);
    // The first character gives way to an opaque alpha, so "#376092" becomes "FF376092". The min
    // keeps substr from throwing on an empty string.
    color.append_attribute("rgb").set_value(("FF" + after->substr(std::min<std::size_t>(1, after->size()))).c_str());
  }
  // Removed even when the group has no dates, so a range left in the source does not outlive its
  // setting.
  removeChildElements(element, "f");
  if (group.dates) {
    const std::string xmHere = namespacePrefixAt(element, kSparklineXmNamespace, xm);
    sparklineWriterInsert(element, xmHere + ":f", "f").text().set(group.dates->c_str());
  }
  // The list is rebuilt from the model in full, so nothing inside the source's own list is carried
  // over.
  removeChildElements(element, "sparklines");
  const std::string xmHere = namespacePrefixAt(element, kSparklineXmNamespace, xm);
  pugi::xml_node lines = element.append_child((x14Here + ":sparklines").c_str());
  for (const sp::CellSparkline& line : group.lines) {
    pugi::xml_node sparkline = lines.append_child((x14Here + ":sparkline").c_str());
    sparkline.append_child((xmHere + ":f").c_str()).text().set(line.formula.c_str());
    sparkline.append_child((xmHere + ":sqref").c_str()).text().set(line.location.c_str());
  }
}

}  // namespace

std::optional<std::string> readSparklineGroupUID(const sp::SparklineGroup& group) {
  if (!group.sourceXML) return std::nullopt;
  Outcome<XmlDocument> parsed =
      makeXMLDocument(reinterpret_cast<const std::uint8_t*>(group.sourceXML->data()), group.sourceXML->size());
  // Source text that does not parse gives the same answer as a group without a uid.
  if (!parsed || !parsed->root()) return std::nullopt;
  return sparklineWriterUID(parsed->root());
}

bool sheetsUseRevision2Uids(const Workbook& book) {
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.sparklines) continue;
    for (const sp::SparklineGroup& group : sp::sheetSparklineGroups(sheet))
      if (readSparklineGroupUID(group)) return true;
  }
  return false;
}

bool sparklinesNeedRevisionUID(const Sheet& sheet, bool revisionUIDsInUse) {
  // Unmodelled sparklines answer false, so a missing uid alone cannot push such an unchanged sheet
  // into the throw in writeSparklineGroups.
  if (!revisionUIDsInUse || sheet.unmodeledSparklines.value_or(false) || !sheet.sparklines) return false;
  for (const sp::SparklineGroup& group : sp::sheetSparklineGroups(sheet))
    if (!readSparklineGroupUID(group)) return true;
  return false;
}

void writeSparklineGroups(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet, bool revisionUIDsInUse) {
  if (baseline.sparklines == sheet.sparklines && !sparklinesNeedRevisionUID(sheet, revisionUIDsInUse)) return;
  // Checked before the tree is touched, so a refusal here leaves the worksheet as it was.
  if (baseline.unmodeledSparklines.value_or(false) || sheet.unmodeledSparklines.value_or(false))
    throw PackageWriteError(sp::messages::kCannotReplace);
  const std::vector<sp::SparklineGroup> groups = sp::sheetSparklineGroups(sheet);
  const std::vector<sp::SparklineGroup> before = sp::sheetSparklineGroups(baseline);

  pugi::xml_node list = firstChildElement(worksheet, "extLst");
  if (!list) list = appendChildElement(worksheet, "extLst");
  // The old extensions can go first because each group carries its source as text, not as nodes of
  // this tree.
  for (pugi::xml_node ext : sparklineExtensions(worksheet)) list.remove_child(ext);

  if (!groups.empty()) {
    pugi::xml_node ext = appendChildElement(list, "ext");
    ext.append_attribute("uri").set_value(std::string(kSparklineExtensionURI).c_str());
    const std::string x14 = namespacePrefixAt(ext, kSparklineX14Namespace, "x14");
    const std::string xm = namespacePrefixAt(ext, kSparklineXmNamespace, "xm");
    pugi::xml_node container = ext.append_child((x14 + ":sparklineGroups").c_str());
    for (const sp::SparklineGroup& group : groups) {
      // Groups are paired by id, not position, so reordering them does not disturb their colours.
      // The pointer refers into `before`, which must stay unchanged during the loop.
      const sp::SparklineGroup* prior = nullptr;
      for (const sp::SparklineGroup& old : before)
        if (old.id == group.id) prior = &old;
      sparklineWriterGroup(group, prior, container, revisionUIDsInUse, x14, xm);
    }
  }
  // Drops a list left with no elements, including one added above for a sheet that ends up without
  // groups.
  if (sparklineElementChildren(list).empty()) worksheet.remove_child(list);
}

}  // namespace tarnell
