#include "package-writer/KeptObjectAnchors.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/Address.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package-writer/StructureShift.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kKeptDrawingRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

std::optional<long long> keptNumber(pugi::xml_node marker, std::string_view name) {
  const pugi::xml_node element = firstChildElement(marker, name);
  if (!element) return std::nullopt;
  std::string_view text = element.text().get();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

void setKeptNumber(pugi::xml_node marker, std::string_view name, long long value) {
  pugi::xml_node element = firstChildElement(marker, name);
  if (element) element.text().set(std::to_string(value).c_str());
}

// The positions, in the drawing at `drawingPath`, of the anchors of the charts and pictures
// the sheet holds.
std::set<std::int64_t> modelledAnchorPositions(const Sheet& sheet, const std::string& drawingPath) {
  std::set<std::int64_t> positions;
  for (const auto* list : {sheet.charts.get(), sheet.images.get()}) {
    if (!list) continue;
    for (const PreservedRecord& record : *list) {
      const nlohmann::json& value = record.json();
      if (!value.is_object() || !value.contains("origin") || !value["origin"].is_object()) continue;
      const nlohmann::json& origin = value["origin"];
      if (!origin.contains("drawingPath") || !origin["drawingPath"].is_string() ||
          origin["drawingPath"].get<std::string>() != drawingPath)
        continue;
      if (origin.contains("anchorIndex") && origin["anchorIndex"].is_number_integer())
        positions.insert(origin["anchorIndex"].get<std::int64_t>());
    }
  }
  return positions;
}

}  // namespace

void moveKeptMarker(pugi::xml_node marker, const StructureEdit& edit) {
  if (!marker) return;
  const char* axis = edit.rows ? "row" : "col";
  const std::optional<long long> index = keptNumber(marker, axis);
  if (!index || *index < 0) return;
  const Address at = edit.rows ? Address{*index, 0} : Address{0, *index};
  const Address moved = clampedAddress(at, edit);
  const std::int64_t next = edit.rows ? moved.row : moved.col;
  if (next != *index) setKeptNumber(marker, axis, next);
}

void moveKeptAnchorMarkers(pugi::xml_node anchor, const StructureEdit& edit) {
  const pugi::xml_node from = firstChildElement(anchor, "from");
  const pugi::xml_node to = firstChildElement(anchor, "to");
  moveKeptMarker(from, edit);
  moveKeptMarker(to, edit);
  if (!from || !to) return;
  const char* axis = edit.rows ? "row" : "col";
  const char* offset = edit.rows ? "rowOff" : "colOff";
  const std::optional<long long> start = keptNumber(from, axis);
  const std::optional<long long> end = keptNumber(to, axis);
  const std::optional<long long> startOffset = keptNumber(from, offset);
  const std::optional<long long> endOffset = keptNumber(to, offset);
  if (!start || !end || !startOffset || !endOffset) return;
  // Every row (column) it covered was deleted: it keeps its place with no extent that way.
  if (*end < *start || (*end == *start && *endOffset < *startOffset)) {
    setKeptNumber(to, axis, *start);
    setKeptNumber(to, offset, *startOffset);
  }
}

void moveKeptDrawingAnchors(pugi::xml_node worksheet, const std::string& sheetPath, const Sheet& asRead,
                            const std::vector<StructureEdit>& edits, const std::filesystem::path& folder) {
  const pugi::xml_node drawing = firstChildElement(worksheet, "drawing");
  const std::optional<std::string> id = drawing ? xmlAttributeString("r:id", drawing) : std::nullopt;
  if (!id || edits.empty()) return;
  const std::string relationshipsPath = relationshipsPartPath(sheetPath);
  if (!packagePartExists(relationshipsPath, folder)) return;
  const XmlDocument relationships = loadPackagePart(relationshipsPath, folder);
  std::string drawingPath;
  for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship"))
    if (*id == relationship.attribute("Id").value() &&
        std::string_view(relationship.attribute("Type").value()) == kKeptDrawingRelationshipType &&
        std::string_view(relationship.attribute("TargetMode").value()) != "External")
      drawingPath = resolvePartPath(relationship.attribute("Target").value(), sheetPath);
  if (drawingPath.empty() || !packagePartExists(drawingPath, folder)) return;
  XmlDocument part = loadPackagePart(drawingPath, folder);
  const std::string before = serializeDocument(part.document());
  const std::set<std::int64_t> modelled = modelledAnchorPositions(asRead, drawingPath);
  std::int64_t position = 0;
  for (pugi::xml_node child = part.root().first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = localNameOf(child);
    if (name != "oneCellAnchor" && name != "twoCellAnchor" && name != "absoluteAnchor") continue;
    const std::int64_t index = position++;
    if (name == "absoluteAnchor" || modelled.count(index)) continue;
    for (const StructureEdit& edit : edits) moveKeptAnchorMarkers(child, edit);
  }
  if (!serializesAs(part.document(), before)) writePartDocument(part, drawingPath, folder);
}

}  // namespace tarnell
