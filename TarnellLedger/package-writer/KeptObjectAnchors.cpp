/*
 * Moves the cell anchors of objects the model does not write when rows or columns are inserted or
 * deleted. Anchors in a drawing part and in the worksheet itself are changed in the XML tree
 * through moveKeptAnchorMarkers, while those in a legacy drawing are spliced into the part's text.
 * Both ways take new positions from clampedAddress, apply the edits in order so that each works on
 * the result of the one before, and close an anchor whose end has passed its start. The drawing
 * and legacy parts are written back here when they changed; worksheet anchors change only in the
 * tree the caller passed.
 */
#include "package-writer/KeptObjectAnchors.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/number_text.h"
#include "common/utf8.h"
#include "model/Address.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package-writer/StructureShift.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace tarnell {

namespace {

// relatedPartPath compares the type as a whole, so an id that leads to the other kind of drawing
// yields no part.
constexpr std::string_view kKeptDrawingRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr std::string_view kLegacyDrawingRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";

// The part the worksheet's element `elementName` names through a relationship of `type`.
std::string relatedPartPath(pugi::xml_node worksheet, std::string_view elementName, const std::string& sheetPath,
                            std::string_view type, const std::filesystem::path& folder) {
  const pugi::xml_node element = firstChildElement(worksheet, elementName);
  // A worksheet without the element or its id gives an empty path, which the callers take as
  // nothing to move.
  const std::optional<std::string> id = element ? xmlAttributeString("r:id", element) : std::nullopt;
  if (!id) return {};
  const std::string relationshipsPath = relationshipsPartPath(sheetPath);
  if (!packagePartExists(relationshipsPath, folder)) return {};
  const XmlDocument relationships = loadPackagePart(relationshipsPath, folder);
  std::string path;
  // Id, type and target mode must all fit. An external target is passed over because it does not
  // name a part in the package.
  for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship"))
    if (*id == relationship.attribute("Id").value() && std::string_view(relationship.attribute("Type").value()) == type &&
        std::string_view(relationship.attribute("TargetMode").value()) != "External")
      path = resolvePartPath(relationship.attribute("Target").value(), sheetPath);
  // A target whose part is absent from the folder is reported like no relationship at all, so
  // callers can load any path they get.
  return path.empty() || !packagePartExists(path, folder) ? std::string() : path;
}

// A legacy anchor's text moved for the edit, its separators and spacing as written; none when
// it is not eight whole numbers.
std::optional<std::string> movedLegacyAnchorText(std::string_view text, const StructureEdit& edit) {
  // Each number's place in the text, and its value.
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, long long>> numbers;
  std::size_t at = 0;
  // Commas and white space count alike as separators, in any number. Any other character that is
  // not a digit, a minus sign included, makes the whole anchor unreadable.
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      ++at;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // A thirteenth digit is refused, which keeps the value far inside the range of long long.
      if (at - start >= 12) return std::nullopt;
      value = value * 10 + (text[at++] - '0');
    }
    // The place is kept beside the value so that the rebuild below can copy the text between
    // numbers unchanged.
    numbers.push_back({{start, at - start}, value});
  }
  if (numbers.size() != 8) return std::nullopt;
  // Left column 0, top row 2, right column 4, bottom row 6; each followed by its offset.
  const std::size_t first = edit.rows ? 2 : 0;
  const std::size_t last = edit.rows ? 6 : 4;
  std::vector<long long> values;
  for (const auto& number : numbers) values.push_back(number.second);
  for (const std::size_t index : {first, last}) {
    // Only the edited axis matters to the shift, so the other coordinate is filled with 0.
    const Address at = edit.rows ? Address{values[index], 0} : Address{0, values[index]};
    const Address moved = clampedAddress(at, edit);
    values[index] = edit.rows ? moved.row : moved.col;
  }
  // Every row (column) it covered was deleted: it keeps its place with no extent that way.
  if (values[last] < values[first] || (values[last] == values[first] && values[last + 1] < values[first + 1])) {
    // The offsets are not touched by the shift, so they can cross even when the cells are equal.
    // With rows 5 to 9 deleted, a top at row 6 offset 10 and a bottom at row 8 offset 4 both land
    // on row 5; 4 is less than 10, so the bottom offset becomes 10.
    values[last] = values[first];
    values[last + 1] = values[first + 1];
  }
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto [start, length] = numbers[i].first;
    out.append(text.substr(copied, start - copied));
    // A number that did not change is copied as written, so 07 stays 07 and an edit that moves
    // nothing returns the same text.
    out += values[i] == numbers[i].second ? std::string(text.substr(start, length)) : std::to_string(values[i]);
    copied = start + length;
  }
  out.append(text.substr(copied));
  return out;
}

// None when the element is missing, so callers can tell that from a stored 0. Surrounding white
// space is trimmed before parsing.
std::optional<long long> keptNumber(pugi::xml_node marker, std::string_view name) {
  const pugi::xml_node element = firstChildElement(marker, name);
  if (!element) return std::nullopt;
  return number_text::parse_integer(utf8::trim(element.text().get()));
}

// Changes an existing element only; a marker that lacks the child is not given one.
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
      // A record without a usable origin adds no position, so it exempts no anchor from being
      // moved.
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

// Changes only the index on the edited axis and leaves the offset within the cell as it is. A
// missing marker, or an index that is unreadable or negative, is left alone.
void moveKeptMarker(pugi::xml_node marker, const StructureEdit& edit) {
  if (!marker) return;
  const char* axis = edit.rows ? "row" : "col";
  const std::optional<long long> index = keptNumber(marker, axis);
  if (!index || *index < 0) return;
  const Address at = edit.rows ? Address{*index, 0} : Address{0, *index};
  const Address moved = clampedAddress(at, edit);
  const std::int64_t next = edit.rows ? moved.row : moved.col;
  // Writing only on a difference keeps the text of an unmoved marker, padding included, as it was
  // read.
  if (next != *index) setKeptNumber(marker, axis, next);
}

void moveKeptAnchorMarkers(pugi::xml_node anchor, const StructureEdit& edit) {
  const pugi::xml_node from = firstChildElement(anchor, "from");
  const pugi::xml_node to = firstChildElement(anchor, "to");
  moveKeptMarker(from, edit);
  moveKeptMarker(to, edit);
  // A one-cell anchor has no end marker, so it is finished once its start has moved.
  if (!from || !to) return;
  const char* axis = edit.rows ? "row" : "col";
  const char* offset = edit.rows ? "rowOff" : "colOff";
  const std::optional<long long> start = keptNumber(from, axis);
  const std::optional<long long> end = keptNumber(to, axis);
  const std::optional<long long> startOffset = keptNumber(from, offset);
  const std::optional<long long> endOffset = keptNumber(to, offset);
  // Without all four numbers the order of the two ends cannot be judged, so the markers stay as
  // moved.
  if (!start || !end || !startOffset || !endOffset) return;
  // Every row (column) it covered was deleted: it keeps its place with no extent that way.
  if (*end < *start || (*end == *start && *endOffset < *startOffset)) {
    // Both the cell and the offset are copied from the start, since matching the cell alone could
    // still leave the end before the start.
    setKeptNumber(to, axis, *start);
    setKeptNumber(to, offset, *startOffset);
  }
}

void moveKeptDrawingAnchors(pugi::xml_node worksheet, const std::string& sheetPath, const Sheet& asRead,
                            const std::vector<StructureEdit>& edits, const std::filesystem::path& folder) {
  if (edits.empty()) return;
  const std::string drawingPath = relatedPartPath(worksheet, "drawing", sheetPath, kKeptDrawingRelationshipType, folder);
  if (drawingPath.empty()) return;
  XmlDocument part = loadPackagePart(drawingPath, folder);
  // Taken before any change, to be compared at the end so that a part in which nothing moved is
  // not rewritten.
  const std::string before = serializeDocument(part.document());
  // Positions come from the sheet as read because they must match the order of anchors in the part
  // still lying in the folder.
  const std::set<std::int64_t> modelled = modelledAnchorPositions(asRead, drawingPath);
  std::int64_t position = 0;
  for (pugi::xml_node child = part.root().first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = localNameOf(child);
    if (name == "AlternateContent") {
      // The model reads no wrapped anchor (an embedded object's or a control's shape): each
      // choice moves as read.
      for (pugi::xml_node branch : child.children())
        for (pugi::xml_node anchor : branch.children()) {
          const std::string_view kind = anchor.type() == pugi::node_element ? localNameOf(anchor) : std::string_view();
          if (kind != "oneCellAnchor" && kind != "twoCellAnchor") continue;
          // Every branch gets the same edits, so the alternatives keep agreeing on where the
          // object sits.
          for (const StructureEdit& edit : edits) moveKeptAnchorMarkers(anchor, edit);
        }
      // Leaves before the counter below, so a wrapped anchor takes up no position.
      continue;
    }
    if (name != "oneCellAnchor" && name != "twoCellAnchor" && name != "absoluteAnchor") continue;
    // Counted before the test that skips, so that indexes stay in step with the recorded ones. For
    // an absolute anchor, a picture and a text box the positions are 0, 1 and 2; with 1 held by
    // the model, only the text box moves.
    const std::int64_t index = position++;
    if (name == "absoluteAnchor" || modelled.count(index)) continue;
    for (const StructureEdit& edit : edits) moveKeptAnchorMarkers(child, edit);
  }
  if (!serializesAs(part.document(), before)) writePartDocument(part, drawingPath, folder);
}

// Finds anchors at any depth below the two lists, so those wrapped in other elements move too.
void moveWorksheetObjectAnchors(pugi::xml_node worksheet, const std::vector<StructureEdit>& edits) {
  for (std::string_view list : {"oleObjects", "controls"})
    if (const pugi::xml_node element = firstChildElement(worksheet, list))
      for (const pugi::xml_node& anchor : descendantElements(element, "anchor"))
        for (const StructureEdit& edit : edits) moveKeptAnchorMarkers(anchor, edit);
}

std::optional<std::string> movedLegacyAnchors(std::string_view part, const std::vector<StructureEdit>& edits) {
  std::string out;
  std::size_t copied = 0;
  std::size_t at = 0;
  while ((at = part.find('<', at)) != std::string_view::npos) {
    // A commented-out anchor is copied as it stands and neither moved nor checked.
    if (part.substr(at).starts_with("<!--")) {
      const std::size_t end = part.find("-->", at);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    const std::size_t close = part.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view name = part.substr(at + 1, close - at - 1);
    // Cuts the name at the first space or slash. A closing tag starts with the slash, so its name
    // comes out empty and it is passed over.
    name = name.substr(0, std::min(name.size(), name.find_first_of(" \t\r\n/")));
    const std::size_t colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != "Anchor") {
      at = close + 1;
      continue;
    }
    // An anchor written as a single tag holds no numbers to move, so the whole part is refused.
    if (part[close - 1] == '/') return std::nullopt;
    const std::string closing = "</" + std::string(name) + ">";
    const std::size_t end = part.find(closing, close + 1);
    if (end == std::string_view::npos) return std::nullopt;
    std::string text(part.substr(close + 1, end - close - 1));
    // Each round parses the text the previous one produced, so a later edit sees the numbers
    // already shifted.
    for (const StructureEdit& edit : edits) {
      std::optional<std::string> moved = movedLegacyAnchorText(text, edit);
      if (!moved) return std::nullopt;
      text = std::move(*moved);
    }
    out.append(part.substr(copied, close + 1 - copied));
    out += text;
    // The closing tag is left for the next copy, so only the text between the tags is replaced.
    copied = end;
    at = end + closing.size();
  }
  out.append(part.substr(copied));
  return out;
}

void moveLegacyObjectAnchors(pugi::xml_node worksheet, const std::string& sheetPath,
                             const std::vector<StructureEdit>& edits, const std::filesystem::path& folder) {
  if (edits.empty()) return;
  const std::string path = relatedPartPath(worksheet, "legacyDrawing", sheetPath, kLegacyDrawingRelationshipType, folder);
  if (path.empty()) return;
  const std::string bytes = loadPackagePartBytes(path, folder);
  const std::optional<std::string> moved = movedLegacyAnchors(bytes, edits);
  // One unreadable anchor stops the save before this part is written, instead of leaving some
  // shapes moved and others not.
  if (!moved) throw PackageWriteError(kLegacyAnchorUnmovable);
  if (*moved != bytes) orThrow(writeFileInside(folder, packagePartPath(path, folder), *moved));
}

}  // namespace tarnell
