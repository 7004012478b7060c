/*
 * Lists the formulas that charts kept in the package read, one record per chart with its part
 * path, its name and the formulas. A record without "formulas" means that the chart's reads could
 * not be fully listed, while an empty list means that no formula was found. On a chart sheet
 * marked read-only the charts are found through its drawing; on an editable sheet they come from
 * the chart records already stored in it, so those must be read first.
 */
#include "package-reader/KeptChartFormulas.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "package-reader/FeaturePresence.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kRelationshipsStem = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Whether an element of the part reads cells other than through a formula element: a shape's
// linked text, a control's formula.
bool readsThroughAttributes(pugi::xml_node element) {
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = xmlLocalName(attribute.name());
    if ((name == "textlink" || name.starts_with("fmla")) && *attribute.value()) return true;
  }
  return false;
}

// Collects, in document order, the texts of the `f` elements under `element`; false when the
// tree reads cells any other way (a pivot or external data source, a linked text, a formula
// element holding markup).
bool collectFormulas(pugi::xml_node element, std::vector<std::string>& formulas) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = xmlLocalName(child.name());
    if (name == "pivotSource" || name == "externalData" || readsThroughAttributes(child)) return false;
    if (name == "f") {
      // Anything but plain text, CDATA included, gives up on the chart, since child_value returns
      // just the first text node and could cut the formula short.
      for (pugi::xml_node inner = child.first_child(); inner; inner = inner.next_sibling())
        if (inner.type() != pugi::node_pcdata) return false;
      formulas.emplace_back(child.child_value());
      continue;
    }
    if (!collectFormulas(child, formulas)) return false;
  }
  return true;
}

// Covers the element itself and its whole subtree.
bool attributesReadNothing(pugi::xml_node element) {
  if (readsThroughAttributes(element)) return false;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && !attributesReadNothing(child)) return false;
  return true;
}

// The formulas of the chart part, or none when it reads cells otherwise (its shapes too).
std::optional<std::vector<std::string>> chartPartFormulas(ExcelArchive& archive, const std::string& path) {
  if (!archive.hasPart(path)) return std::nullopt;
  Outcome<XmlDocument> chart = archive.xmlDocument(path);
  if (!chart) return std::nullopt;
  std::vector<std::string> formulas;
  if (readsThroughAttributes(chart->root()) || !collectFormulas(chart->root(), formulas)) return std::nullopt;
  for (const PackageRelationship& relationship : readPartRelationships(archive, path)) {
    // One external relationship of any type is enough to leave the formulas unlisted; internal
    // ones other than user shapes are passed over.
    if (relationship.external) return std::nullopt;
    if (relationship.type != std::string(kRelationshipsStem) + "chartUserShapes") continue;
    if (!archive.hasPart(relationship.path)) continue;
    Outcome<XmlDocument> shapes = archive.xmlDocument(relationship.path);
    if (!shapes || !attributesReadNothing(shapes->root())) return std::nullopt;
    // Formulas in the user shapes are not added to the chart's own list: finding even one makes
    // the whole result none.
    std::vector<std::string> none;
    if (!collectFormulas(shapes->root(), none) || !none.empty()) return std::nullopt;
  }
  return formulas;
}

// The "formulas" key is left out, not written empty, when the reads are unknown. With
// `readsOtherwise` set, the chart part is not even opened.
PreservedRecord keptChart(ExcelArchive& archive, const std::string& path, const std::string& name, bool readsOtherwise) {
  nlohmann::json record = {{"part", path}, {"name", name}};
  if (!readsOtherwise)
    if (std::optional<std::vector<std::string>> formulas = chartPartFormulas(archive, path))
      record["formulas"] = std::move(*formulas);
  return PreservedRecord(std::move(record));
}

// A chart sheet's charts: the chart frames of its drawing, by the names the drawing gives them.
void readChartSheetCharts(ExcelArchive& archive, const std::string& sheetPath, pugi::xml_node root,
                          std::vector<PreservedRecord>& kept) {
  const std::optional<std::string> drawingPath = relationshipTarget(
      xmlAttributeString("r:id", firstChildElement(root, "drawing")), "drawing", readPartRelationships(archive, sheetPath));
  if (!drawingPath || !archive.hasPart(*drawingPath)) return;
  Outcome<XmlDocument> drawing = archive.xmlDocument(*drawingPath);
  if (!drawing) return;
  // Worked out once for the whole drawing: a linked text in one shape leaves every chart of that
  // drawing without listed formulas.
  const bool readsOtherwise = !attributesReadNothing(drawing->root());
  // The r:id of a chart frame is resolved among the drawing's relationships, not those of the
  // sheet.
  const std::vector<PackageRelationship> relationships = readPartRelationships(archive, *drawingPath);
  for (const pugi::xml_node& frame : descendantElements(drawing->root(), "graphicFrame")) {
    for (const pugi::xml_node& chart : descendantElements(frame, "chart")) {
      if (const std::optional<std::string> chartPath = relationshipTarget(xmlAttributeString("r:id", chart), "chart", relationships)) {
        // pugixml gives an empty string for a missing node or attribute, so an unnamed frame is
        // recorded with the name "".
        const pugi::xml_node properties = firstChildElement(firstChildElement(frame, "nvGraphicFramePr"), "cNvPr");
        kept.push_back(keptChart(archive, *chartPath, properties.attribute("name").value(), readsOtherwise));
      }
    }
  }
}

}  // namespace

void readKeptChartFormulas(ExcelArchive& archive, const std::string& sheetPath, pugi::xml_node root, Sheet& sheet) {
  std::vector<PreservedRecord> kept;
  // A read-only sheet of any other kind records nothing, even if it holds charts.
  if (sheet.readOnlyReason) {
    if (xmlLocalName(root.name()) == "chartsheet") readChartSheetCharts(archive, sheetPath, root, kept);
  } else if (sheet.charts) {
    for (const PreservedRecord& record : *sheet.charts) {
      const nlohmann::json& chart = record.json();
      // The presence of the "unsupported" key decides, not its value; charts without it are passed
      // over.
      if (!chart.is_object() || !chart.contains("unsupported") || !chart.contains("origin")) continue;
      const nlohmann::json& origin = chart["origin"];
      // Without a part path as text there is no chart part to open, so no record is made.
      if (!origin.is_object() || !origin.contains("partPath") || !origin["partPath"].is_string()) continue;
      const std::string title = chart.contains("title") && chart["title"].is_string() ? chart["title"].get<std::string>() : "";
      kept.push_back(keptChart(archive, origin["partPath"].get<std::string>(), title, false));
    }
  }
  if (!kept.empty()) sheet.keptChartFormulas = std::move(kept);
}

}  // namespace tarnell
