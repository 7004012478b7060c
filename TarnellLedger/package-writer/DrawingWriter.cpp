/*
 * Brings a sheet's drawing part in line with the model's charts and pictures, touching only
 * objects that differ from the sheet as loaded. writeDrawings drives it: it finds or creates the
 * drawing, matches each object with its source, writes or copies its part, relationship and
 * anchor, and then removes deleted objects. A DrawingPatch holds the state of one call: open
 * documents, anchors as loaded and the next shape id. Objects name their anchor by its position at
 * load, so that list must be taken before anything is inserted. The XML documents are compared
 * with their earlier serialized form to decide whether to write them.
 */
#include "package-writer/DrawingWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "charts/ChartModel.h"
#include "charts/DrawingModel.h"
#include "model/Queries.h"
#include "package-reader/PackageStrings.h"
#include "package-writer/ChartPartWriter.h"
#include "package-writer/ChartXmlWriting.h"
#include "package-writer/PartAccess.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace tarnell {

namespace fs = std::filesystem;
using charts::drawingMLChild;

namespace {

constexpr double kDrawingWriterEmuPerUnit = 9'525;
constexpr std::uint64_t kDrawingWriterMaxShapeID = 4'294'967'295ULL;
constexpr const char* kDrawingWriterRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kDrawingRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* kChartRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr const char* kImageRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kChartGraphicURI = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Anchor geometry rounds to the nearest EMU, halves away from zero; sizes inside a frame or a
// picture are cut toward zero.
std::string drawingEmuRounded(double units) { return std::to_string(std::llround(units * kDrawingWriterEmuPerUnit)); }
// 10.5 units are 100,012.5 EMU: this gives 100012, where drawingEmuRounded gives 100013.
std::string drawingEmuCut(double units) {
  return std::to_string(static_cast<long long>(std::trunc(units * kDrawingWriterEmuPerUnit)));
}

// The children that place and size an anchor, as opposed to its content. writeAnchor leaves these
// behind when it rebuilds an anchor under another kind.
bool isDrawingGeometryName(std::string_view name) {
  return name == "from" || name == "to" || name == "pos" || name == "ext";
}

// The element child at that position among the element children, or none past the end.
pugi::xml_node drawingElementChildAt(pugi::xml_node parent, std::size_t position) {
  std::size_t index = 0;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && index++ == position) return child;
  return {};
}

// The position is counted with the child still in its old place, so the child must stand at that
// position or behind it. With children a, b, c, moving c to 0 gives c, a, b; moving a to 1 would
// put it before b, where it already is. A position past the end appends.
void moveDrawingElementTo(pugi::xml_node parent, pugi::xml_node child, std::size_t position) {
  pugi::xml_node before = drawingElementChildAt(parent, position);
  if (before == child) return;
  if (before) parent.insert_move_before(child, before);
  else parent.append_move(child);
}

pugi::xml_node newDrawingChild(pugi::xml_node parent, std::string_view name) { return appendChildElement(parent, name); }

void writeAnchorMarker(pugi::xml_node anchor, std::string_view name, std::int64_t row, std::int64_t column, double x,
                       double y) {
  pugi::xml_node marker = firstChildElement(anchor, name);
  if (!marker) marker = newDrawingChild(anchor, name);
  // The drawing schema wants these children in this order. Markers count rows and columns from
  // zero, unlike cell references, so the model's indices go in unchanged: cell B5 is col 1, row 4.
  const std::pair<std::string_view, std::string> parts[] = {
      {"col", std::to_string(column)}, {"colOff", drawingEmuRounded(x)}, {"row", std::to_string(row)}, {"rowOff", drawingEmuRounded(y)}};
  for (const auto& [childName, text] : parts) {
    pugi::xml_node child = firstChildElement(marker, childName);
    if (!child) child = newDrawingChild(marker, childName);
    child.text().set(text.c_str());
  }
}

// Returns the new relationship element, from which callers read the id it was given.
pugi::xml_node appendDrawingRelationship(pugi::xml_node relationships, std::string_view type, std::string_view target) {
  const std::string id = nextRelationshipID(relationships);
  pugi::xml_node relationship = appendChildElement(relationships, "Relationship");
  setXmlAttribute(relationship, "Id", id);
  setXmlAttribute(relationship, "Type", type);
  setXmlAttribute(relationship, "Target", target);
  return relationship;
}

// "xl/drawings/drawing1.xml" gives "xl/drawings/_rels/drawing1.xml.rels"; a path without a folder
// gives "_rels/" and the file name.
std::string drawingRelationshipsPathOf(std::string_view partPath) {
  const std::size_t slash = partPath.rfind('/');
  const std::string folder = slash == std::string_view::npos ? std::string() : std::string(partPath.substr(0, slash + 1));
  const std::string file(slash == std::string_view::npos ? partPath : partPath.substr(slash + 1));
  return folder + "_rels/" + file + ".rels";
}


// Every attribute value of the element and of the elements below it.
void collectDrawingAttributeValues(pugi::xml_node element, std::set<std::string>& values) {
  // Values are taken whatever the attribute's name. A value that merely equals a relationship id
  // therefore keeps that relationship, which errs on the side of keeping too much.
  for (pugi::xml_attribute attribute : element.attributes()) values.insert(attribute.value());
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element) collectDrawingAttributeValues(child, values);
}

// The namespace an attribute lies in: through its prefix, from the element outward.
std::optional<std::string> drawingAttributeNamespace(pugi::xml_node element, std::string_view name) {
  const std::size_t colon = name.find(':');
  // An attribute without a prefix is in no namespace, even where the element has a default one,
  // and "xmlns:" declarations are not references either.
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = name.substr(0, colon);
  if (prefix == "xmlns") return std::nullopt;
  return namespaceUriForPrefix(element, prefix);
}

// Walks a copied anchor and gives each relationship it uses a counterpart in the target list.
// `identifiers` maps old ids to new ones and is shared by the whole walk, so a relationship used
// twice is copied once. The caller can put an id in beforehand, and that one is then only renamed,
// not copied.
void copyElementRelationships(pugi::xml_node element, std::map<std::string, std::string>& identifiers,
                              const std::vector<pugi::xml_node>& sourceRelationships, pugi::xml_node target,
                              const DrawingOrigin& origin, ExcelArchive& archive) {
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::optional<std::string> space = drawingAttributeNamespace(element, attribute.name());
    // References are recognised by namespace rather than by the prefix "r", since a drawing may
    // bind another prefix to it.
    if (!space || *space != kDrawingWriterRelationshipsNamespace) continue;
    const std::string value = attribute.value();
    if (const auto mapped = identifiers.find(value); mapped != identifiers.end()) {
      attribute.set_value(mapped->second.c_str());
      continue;
    }
    pugi::xml_node source;
    for (pugi::xml_node candidate : sourceRelationships)
      if (value == candidate.attribute("Id").value()) {
        source = candidate;
        break;
      }
    // Leaving the old id in place could make the copy point to an unrelated relationship of the
    // target drawing that has the same id.
    if (!source) throw PackageWriteError(kUnresolvedCopiedRelationshipMessage);
    pugi::xml_node copy = target.append_copy(source);
    // The copied element is already in the list under its old id at this point, so that id is
    // there too when the new one is chosen.
    const std::string id = nextRelationshipID(target);
    copy.attribute("Id").set_value(id.c_str());
    // A hyperlink's target is a place to go (a cell of the workbook, "#Sheet3!A1", or an
    // address), never a part, whether or not it is marked external.
    const bool external = std::string_view(copy.attribute("TargetMode").value()) == "External" ||
                          relationshipKind(copy) == "hyperlink";
    if (!external)
      if (pugi::xml_attribute targetAttribute = copy.attribute("Target")) {
        // A relative target counts from the source drawing and could mean something else from the
        // new one, so it is resolved there and written as an absolute name: "../media/image1.png"
        // from "xl/drawings/drawing1.xml" becomes "/xl/media/image1.png".
        const std::string resolved = resolvePartPath(targetAttribute.value(), origin.drawingPath);
        if (!archive.hasPart(resolved)) throw PackageWriteError(kMissingCopiedPartMessage);
        targetAttribute.set_value(absolutePartName(resolved).c_str());
      }
    identifiers[value] = id;
    attribute.set_value(id.c_str());
  }
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element)
      copyElementRelationships(child, identifiers, sourceRelationships, target, origin, archive);
}

// The model as written: the records of a sheet decoded, pictures without their bytes.
std::vector<charts::WorkbookChart> drawingWriterCharts(const Sheet& sheet) {
  // A record that does not decode is left out without an error. If it decodes neither in the
  // baseline nor in the sheet, nothing below writes or removes it, and its anchor stays as it is.
  std::vector<charts::WorkbookChart> charts;
  if (sheet.charts)
    for (const PreservedRecord& record : *sheet.charts)
      if (Outcome<charts::WorkbookChart> chart = charts::chartFromRecord(record)) charts.push_back(std::move(chart).value());
  return charts;
}

// Keeps the stored record beside the decoded picture, so that two pictures can be compared with
// their bytes without decoding them.
struct DrawingWriterImage {
  charts::WorkbookImage image;  // without its bytes
  PreservedRecord record;
};

std::vector<DrawingWriterImage> drawingWriterImages(const Sheet& sheet) {
  std::vector<DrawingWriterImage> images;
  if (sheet.images)
    for (const PreservedRecord& record : *sheet.images)
      if (Outcome<charts::WorkbookImage> image = charts::imageFromRecord(record, false))
        images.push_back({std::move(image).value(), record});
  return images;
}

// The stored Base64 text of a picture's bytes: equal texts are equal bytes.
std::string drawingWriterDataText(const PreservedRecord& record) {
  const nlohmann::json& value = record.json();
  const auto found = value.find("data");
  // Records without a text under "data" give an empty string, so two of them count as having equal
  // bytes.
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Extensions must be in lower case to match. Any other gives an empty type, which writeDrawings
// refuses for a new picture.
std::string drawingWriterMediaType(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "tif" || extension == "tiff") return "image/tiff";
  if (extension == "bmp") return "image/bmp";
  return {};
}

// One call's working state.
class DrawingPatch {
 public:
  DrawingPatch(const fs::path& folder, ExcelArchive& archive) : folder_(folder), archive_(archive) {}

  fs::path folder_;
  ExcelArchive& archive_;
  // Must be set before originAnchorElement is asked, which uses it to tell this drawing's anchors
  // from those of another drawing.
  std::string drawingPath;
  XmlDocument drawing;
  XmlDocument relationships;
  // Anchor handles in document order, taken before any change, so insertions and removals do not
  // shift the indices that origins carry. A handle is dead once its anchor is removed or rebuilt
  // by writeAnchor under another kind.
  std::vector<pugi::xml_node> anchorsAtLoad;
  std::uint64_t nextDrawingID = 1;
  // Each copied anchor with its index in the source drawing, from which writeDrawings restores the
  // source order in a new drawing.
  std::vector<std::pair<pugi::xml_node, std::int64_t>> copiedAnchors;
  // Relationship ids of deleted objects. They are only candidates: an id that the drawing still
  // uses at the end keeps its relationship.
  std::set<std::string> removedRelationships;

  pugi::xml_node root() const { return drawing.root(); }

  std::uint64_t takeDrawingID() {
    // The check comes before the id is handed out, so 4294967295 can still be used and the next
    // call throws. The counter has 64 bits, so stepping past that value does not wrap round to ids
    // in use.
    if (nextDrawingID > kDrawingWriterMaxShapeID) throw PackageWriteError(kNoDrawingIDsMessage);
    return nextDrawingID++;
  }

  pugi::xml_node originAnchorElement(const std::optional<DrawingOrigin>& origin) const {
    // Gives an empty node for an origin in another drawing or an index outside the list. The test
    // for a negative index must come before the cast, which would turn it into a huge unsigned
    // number.
    if (!origin || origin->drawingPath != drawingPath || origin->anchorIndex < 0 ||
        static_cast<std::size_t>(origin->anchorIndex) >= anchorsAtLoad.size())
      return {};
    return anchorsAtLoad[static_cast<std::size_t>(origin->anchorIndex)];
  }

  // The anchor element of an object: its own, or a copy of its source's, or none.
  pugi::xml_node anchorElementFor(const std::optional<DrawingOrigin>& origin,
                                  const std::optional<DrawingOrigin>& copyOrigin, std::string_view relationID,
                                  bool& copied) {
    copied = false;
    if (pugi::xml_node own = originAnchorElement(origin)) return own;
    // An object with an origin of its own never falls back to its copy origin, even when its
    // anchor was not found; the caller then builds a new anchor.
    if (origin || !copyOrigin) return {};
    // This also adds the relationships that the copied anchor needs to this drawing's list.
    std::optional<XmlDocument> copy = copySourceAnchor(copyOrigin, relationID, archive_, relationships.root());
    if (!copy) return {};
    copied = true;
    // An extLst has to stay the last child of the drawing, so the copy goes in before it.
    pugi::xml_node extension = firstChildElement(root(), "extLst");
    return extension ? root().insert_copy_before(copy->root(), extension) : root().append_copy(copy->root());
  }

  // Makes a copied anchor independent of its source. Shape ids should be unique within a drawing,
  // so each cNvPr gets a new one, including shapes nested in a group. The chart or blip references
  // then get the object's own relationship id, which also covers a source whose origin did not
  // record one.
  void renumberCopy(pugi::xml_node anchor, std::int64_t sourceIndex, std::string_view referenceName,
                    std::string_view referenceAttribute, std::string_view relationID) {
    copiedAnchors.emplace_back(anchor, sourceIndex);
    for (pugi::xml_node shape : descendantElements(anchor, "cNvPr"))
      setXmlAttribute(shape, "id", std::to_string(takeDrawingID()));
    for (pugi::xml_node reference : descendantElements(anchor, referenceName))
      setAttributeValue(reference, referenceAttribute, relationID);
  }
};

}  // namespace

// Collects only direct children of the root, in document order. The anchorIndex of an origin
// counts in this list, so accepting further element names here would shift the meaning of stored
// indices.
std::vector<pugi::xml_node> drawingAnchorElements(pugi::xml_node root) {
  std::vector<pugi::xml_node> anchors;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = localNameOf(child);
    if (name == "oneCellAnchor" || name == "twoCellAnchor" || name == "absoluteAnchor") anchors.push_back(child);
  }
  return anchors;
}

// Adds only declarations that are missing. A prefix the root already binds keeps its binding, even
// to another namespace, which is why writeChartFrame checks "c" again.
void declareDrawingNamespaces(pugi::xml_node root) {
  const std::pair<const char*, const char*> spaces[] = {{"xmlns:a", charts::kDrawingMLNamespace},
                                                        {"xmlns:c", charts::kChartNamespace},
                                                        {"xmlns:r", kDrawingWriterRelationshipsNamespace}};
  for (const auto& [attribute, uri] : spaces)
    if (!root.attribute(attribute)) root.append_attribute(attribute).set_value(uri);
}

// Replaces an anchor's geometry and keeps its content. The returned node can differ from
// `existing`, which is removed when the kind of anchoring changes, so callers must go on with the
// returned one.
pugi::xml_node writeAnchor(const DrawingAnchor& anchor, pugi::xml_node existing, pugi::xml_node drawingRoot) {
  if (!isValidAnchor(anchor)) throw PackageWriteError(kInvalidDrawingGeometryMessage);
  declareDrawingNamespaces(drawingRoot);
  // `absolute` wins even when an end cell is set. Otherwise a missing end cell means one-cell
  // anchoring, with the size written out, and a present one means two-cell.
  const std::string_view kind =
      anchor.absolute.value_or(false) ? "absoluteAnchor" : (!anchor.end ? "oneCellAnchor" : "twoCellAnchor");
  const std::string name = childElementName(drawingRoot, kind);
  pugi::xml_node element = existing;
  if (!element) {
    pugi::xml_node extension = firstChildElement(drawingRoot, "extLst");
    element = extension ? drawingRoot.insert_child_before(name.c_str(), extension) : drawingRoot.append_child(name.c_str());
  } else if (localNameOf(element) != kind) {
    // Another kind of anchoring: the same content under the new name, in the old place.
    pugi::xml_node parent = element.parent();
    pugi::xml_node rebuilt = parent ? parent.insert_child_before(name.c_str(), element) : drawingRoot.append_child(name.c_str());
    // editAs exists only on two-cell anchors, so it must not be carried over when the kind
    // changes.
    for (pugi::xml_attribute attribute : element.attributes())
      if (std::string_view(attribute.name()) != "editAs") rebuilt.append_attribute(attribute.name()).set_value(attribute.value());
    // The children are collected first because moving a node while stepping through its siblings
    // would lead the loop into the new parent.
    std::vector<pugi::xml_node> moved;
    for (pugi::xml_node child : element.children())
      if (child.type() == pugi::node_element && !isDrawingGeometryName(localNameOf(child))) moved.push_back(child);
    for (pugi::xml_node child : moved) rebuilt.append_move(child);
    (parent ? parent : drawingRoot).remove_child(element);
    element = rebuilt;
  }
  // All four are removed, whatever the kind, so that nothing of the old geometry remains beside
  // the new. From here on the anchor holds only content, and the new geometry has to be put in
  // front of it.
  for (std::string_view geometry : {"from", "to", "pos", "ext"}) removeChildElements(element, geometry);
  if (kind == "absoluteAnchor") {
    pugi::xml_node position = element.prepend_child(childElementName(element, "pos").c_str());
    setXmlAttribute(position, "x", drawingEmuRounded(anchor.offsetX));
    setXmlAttribute(position, "y", drawingEmuRounded(anchor.offsetY));
  } else {
    writeAnchorMarker(element, "from", anchor.start.row, anchor.start.col, anchor.offsetX, anchor.offsetY);
    // The marker was appended behind the content, but the schema wants it first.
    moveDrawingElementTo(element, firstChildElement(element, "from"), 0);
    if (kind == "twoCellAnchor") {
      // The kind is "twoCellAnchor" only when an end cell is present, so `end` can be dereferenced
      // here.
      writeAnchorMarker(element, "to", anchor.end->row, anchor.end->col, anchor.endOffsetX.value_or(0),
                        anchor.endOffsetY.value_or(0));
      moveDrawingElementTo(element, firstChildElement(element, "to"), 1);
      // A two-cell anchor has no ext child; its size follows from the two corners.
      return element;
    }
  }
  pugi::xml_node extent = newDrawingChild(element, "ext");
  setXmlAttribute(extent, "cx", drawingEmuRounded(anchor.width));
  setXmlAttribute(extent, "cy", drawingEmuRounded(anchor.height));
  // Directly behind "from" or "pos", and before the content.
  moveDrawingElementTo(element, extent, 1);
  return element;
}

namespace {

// Appends the content element to the anchor, before its clientData, and makes sure the
// anchor ends with one.
pugi::xml_node appendDrawingContent(pugi::xml_node anchor, std::string_view name) {
  // The schema puts clientData behind the object and requires it, so new content goes in front of
  // an existing one, and a missing one is added after the content.
  pugi::xml_node data = firstChildElement(anchor, "clientData");
  const std::string qualified = childElementName(anchor, name);
  pugi::xml_node content = data ? anchor.insert_child_before(qualified.c_str(), data) : anchor.append_child(qualified.c_str());
  if (!data) newDrawingChild(anchor, "clientData");
  return content;
}

// The size inside a frame or picture transform, cut toward zero.
void setDrawingTransformExtent(pugi::xml_node transform, const DrawingAnchor& model) {
  pugi::xml_node extent = drawingMLChild(transform, "ext");
  setXmlAttribute(extent, "cx", drawingEmuCut(model.width));
  setXmlAttribute(extent, "cy", drawingEmuCut(model.height));
}

void writeDrawingTransform(pugi::xml_node transform, const DrawingAnchor& model) {
  pugi::xml_node offset = drawingMLChild(transform, "off");
  // The offset is zero because the anchor around the object carries its position.
  setXmlAttribute(offset, "x", "0");
  setXmlAttribute(offset, "y", "0");
  setDrawingTransformExtent(transform, model);
}

// A new frame or picture with its non-visual properties (`cNvPr` with the shape's id and
// name); returns the content and the properties element.
std::pair<pugi::xml_node, pugi::xml_node> appendNamedDrawingContent(pugi::xml_node anchor, std::string_view content,
                                                                    std::string_view properties, std::uint64_t shapeID,
                                                                    std::string_view name) {
  pugi::xml_node element = appendDrawingContent(anchor, content);
  pugi::xml_node described = newDrawingChild(element, properties);
  pugi::xml_node shape = newDrawingChild(described, "cNvPr");
  setXmlAttribute(shape, "id", std::to_string(shapeID));
  setXmlAttribute(shape, "name", name);
  return {element, described};
}

}  // namespace

// Fills an anchor that has no frame yet. The children are created in schema order:
// nvGraphicFramePr, xfrm, graphic. The chart itself is not in the drawing; `relationID` links to
// its part.
void writeChartFrame(pugi::xml_node anchor, std::uint64_t shapeID, std::string_view name, std::string_view relationID,
                     const DrawingAnchor& model) {
  const auto [frame, properties] = appendNamedDrawingContent(anchor, "graphicFrame", "nvGraphicFramePr", shapeID, name);
  newDrawingChild(properties, "cNvGraphicFramePr");
  writeDrawingTransform(newDrawingChild(frame, "xfrm"), model);
  pugi::xml_node data = drawingMLChild(drawingMLChild(frame, "graphic"), "graphicData");
  setXmlAttribute(data, "uri", kChartGraphicURI);
  pugi::xml_node chart = data.append_child("c:chart");
  // Declares "c" on the element only where the prefix is unbound or means another namespace at
  // this place; normally the root's declaration is enough.
  if (namespaceUriForPrefix(chart, "c") != std::optional<std::string>(charts::kChartNamespace))
    chart.append_attribute("xmlns:c").set_value(charts::kChartNamespace);
  setAttributeValue(chart, "r:id", relationID);
}

// Fills an anchor that has no picture yet, with its children in schema order: nvPicPr, blipFill,
// spPr. The image is stretched over the whole rectangle, its aspect ratio is locked against
// resizing, and `relationID` links to the media part.
void writePicture(pugi::xml_node anchor, std::uint64_t shapeID, std::string_view name, std::string_view relationID,
                  const DrawingAnchor& model) {
  const auto [picture, properties] = appendNamedDrawingContent(anchor, "pic", "nvPicPr", shapeID, name);
  setXmlAttribute(drawingMLChild(newDrawingChild(properties, "cNvPicPr"), "picLocks"), "noChangeAspect", "1");
  pugi::xml_node fill = newDrawingChild(picture, "blipFill");
  setAttributeValue(drawingMLChild(fill, "blip"), "r:embed", relationID);
  drawingMLChild(drawingMLChild(fill, "stretch"), "fillRect");
  pugi::xml_node shapeProperties = newDrawingChild(picture, "spPr");
  writeDrawingTransform(drawingMLChild(shapeProperties, "xfrm"), model);
  pugi::xml_node geometry = drawingMLChild(shapeProperties, "prstGeom");
  setXmlAttribute(geometry, "prst", "rect");
  drawingMLChild(geometry, "avLst");
}

// Copies an anchor out of the package as it was loaded, not out of the folder being written, so
// the index still fits when the source sheet's drawing has already been changed there. Besides
// returning the copy, it appends the relationships the anchor needs to `targetRelationships`. An
// index that does not exist throws instead of giving an empty result.
std::optional<XmlDocument> copySourceAnchor(const std::optional<DrawingOrigin>& origin, std::string_view relationID,
                                            ExcelArchive& archive, pugi::xml_node targetRelationships) {
  if (!origin) return std::nullopt;
  XmlDocument source = orThrow(archive.xmlDocument(origin->drawingPath));
  const std::vector<pugi::xml_node> anchors = drawingAnchorElements(source.root());
  if (origin->anchorIndex < 0 || static_cast<std::size_t>(origin->anchorIndex) >= anchors.size())
    throw PackageWriteError(kUncopyableAnchorMessage);
  XmlDocument copy;
  pugi::xml_node element = copy.document().append_copy(anchors[static_cast<std::size_t>(origin->anchorIndex)]);
  if (!element || element.type() != pugi::node_element) throw PackageWriteError(kUncopyableAnchorMessage);
  // The copy lost the declarations of the source root; its own declarations win.
  for (pugi::xml_attribute attribute : source.root().attributes()) {
    const std::string_view name = attribute.name();
    if (name != "xmlns" && name.rfind("xmlns:", 0) != 0) continue;
    if (!element.attribute(attribute.name())) element.append_attribute(attribute.name()).set_value(attribute.value());
  }
  std::vector<pugi::xml_node> sourceRelationships;
  std::optional<XmlDocument> relationshipsDocument;
  const std::string relationshipsPath = drawingRelationshipsPathOf(origin->drawingPath);
  if (archive.hasPart(relationshipsPath)) {
    relationshipsDocument = orThrow(archive.xmlDocument(relationshipsPath));
    sourceRelationships = childElements(relationshipsDocument->root(), "Relationship");
  }
  std::map<std::string, std::string> identifiers;
  // The object's own relationship already exists under the new id, so its old id is mapped
  // beforehand and the walk does not copy it a second time.
  if (origin->relationID) identifiers[*origin->relationID] = std::string(relationID);
  copyElementRelationships(element, identifiers, sourceRelationships, targetRelationships, *origin, archive);
  return copy;
}

// Copies a part with its relationships, both byte for byte. Relative targets therefore resolve as
// before only when `newPath` lies in the same folder as `sourcePath`.
void copySourcePart(std::string_view sourcePath, std::string_view newPath, const fs::path& folder, ExcelArchive& archive) {
  const SharedBytes bytes = orThrow(archive.partData(sourcePath));
  orThrow(writeFileInside(folder, newPath, packageText(*bytes)));
  const std::string relationshipsPath = drawingRelationshipsPathOf(sourcePath);
  if (archive.hasPart(relationshipsPath)) {
    const SharedBytes relationships = orThrow(archive.partData(relationshipsPath));
    orThrow(writeFileInside(folder, drawingRelationshipsPathOf(newPath), packageText(*relationships)));
  }
}

// Returns the part paths of the objects it removed; it does not delete those files itself. Chart
// parts and media go into `folder` as the objects are handled, while the drawing and the
// relationship lists are written at the end. An exception can therefore leave new parts in the
// folder that nothing refers to.
std::set<std::string> writeDrawings(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheetRoot,
                                    std::string_view sheetPath, const fs::path& folder, ExcelArchive& archive,
                                    const Workbook& workbook, FormulaEngine* engine, bool refreshCaches) {
  std::set<std::string> removedParts;
  // Charts read from the package are written into their own parts by the chart writer.
  if (baseline.charts == sheet.charts && baseline.images == sheet.images) return removedParts;
  // A sheet that had no drawing objects and has none (an absent list against an empty one)
  // gets no empty drawing.
  const auto none = [](const Sheet& each) {
    return (!each.charts || each.charts->empty()) && (!each.images || each.images->empty());
  };
  if (none(baseline) && none(sheet)) return removedParts;

  // The worksheet's relationships and its drawing.
  const std::string sheetRelationshipsPath = drawingRelationshipsPathOf(sheetPath);
  XmlDocument sheetRelationships =
      loadOrCreatePart(sheetRelationshipsPath, folder, "Relationships", kPackageRelationshipsNamespace);
  // Snapshots like this one are compared at the end, so that a part without changes is not written
  // again and keeps its bytes.
  const std::string sheetRelationshipsBefore = serializeDocument(sheetRelationships.document());
  DrawingPatch patch(folder, archive);
  std::string drawingRelationID;
  const pugi::xml_node drawingElement = firstChildElement(worksheetRoot, "drawing");
  if (const std::optional<std::string> id = drawingElement ? xmlAttributeString("r:id", drawingElement) : std::nullopt)
    for (pugi::xml_node relationship : childElements(sheetRelationships.root(), "Relationship")) {
      if (*id != relationship.attribute("Id").value()) continue;
      // Only an internal relationship of the drawing type with a target is used. With any other,
      // the path stays empty, a new drawing is made and the worksheet's reference is pointed to it
      // below.
      if (std::string_view(relationship.attribute("Type").value()) == kDrawingRelationshipType &&
          std::string_view(relationship.attribute("TargetMode").value()) != "External" &&
          relationship.attribute("Target")) {
        patch.drawingPath = resolvePartPath(relationship.attribute("Target").value(), sheetPath);
        drawingRelationID = *id;
      }
      break;
    }
  if (patch.drawingPath.empty()) {
    patch.drawingPath = firstFreePartPath("xl/drawings/drawing", ".xml", folder);
    drawingRelationID = appendDrawingRelationship(sheetRelationships.root(), kDrawingRelationshipType,
                                           absolutePartName(patch.drawingPath))
                            .attribute("Id")
                            .value();
  }
  patch.drawing = loadOrCreatePart(patch.drawingPath, folder, "wsDr", kSpreadsheetDrawingNamespace);
  {
    const pugi::xml_node root = patch.root();
    // A part with another root is refused, since anchors added to it would not form a valid
    // drawing.
    const std::optional<std::string> space = elementNamespaceUri(root);
    if (localNameOf(root) != "wsDr" || space != std::optional<std::string>(kSpreadsheetDrawingNamespace))
      throw PackageWriteError(kUnextendableDrawingMessage);
  }
  const bool drawingExisted = packagePartExists(patch.drawingPath, folder);
  const std::string drawingBefore = serializeDocument(patch.drawing.document());
  patch.anchorsAtLoad = drawingAnchorElements(patch.root());
  const std::string drawingRelationshipsPath = drawingRelationshipsPathOf(patch.drawingPath);
  patch.relationships =
      loadOrCreatePart(drawingRelationshipsPath, folder, "Relationships", kPackageRelationshipsNamespace);
  const std::string relationshipsBefore = serializeDocument(patch.relationships.document());
  pugi::xml_node relationshipsRoot = patch.relationships.root();

  // New shape ids start above the largest one in use: ids 2 and 5 give 6, and a drawing without
  // shapes starts at 1.
  long long largest = 0;
  for (long long id : attributeIntegers(descendantElements(patch.root(), "cNvPr"), "id")) largest = std::max(largest, id);
  patch.nextDrawingID = static_cast<std::uint64_t>(largest) + 1;

  std::vector<Sheet> noSheets;
  const std::vector<Sheet>& sourceSheets = workbook.source ? workbook.source->sheets : noSheets;
  const std::vector<charts::WorkbookChart> baselineCharts = drawingWriterCharts(baseline);
  const std::vector<DrawingWriterImage> baselineImages = drawingWriterImages(baseline);

  // Charts.
  for (const charts::WorkbookChart& chart : drawingWriterCharts(sheet)) {
    // A chart of an unsupported kind can be kept or copied but not built from the model, so it
    // needs an origin of one sort or the other.
    if (chart.unsupported && !chart.origin && !chart.copyOrigin) throw PackageWriteError(kUnsupportedNewChartMessage);
    std::optional<charts::WorkbookChart> sourceChart;
    for (const charts::WorkbookChart& candidate : baselineCharts)
      if (candidate.id == chart.id) {
        sourceChart = candidate;
        break;
      }
    // A chart without a counterpart in this sheet's baseline may be a copy from any loaded sheet.
    // Its source is the chart whose origin equals the copy origin, and the first match is kept.
    if (!sourceChart && chart.copyOrigin)
      for (const Sheet& source : sourceSheets)
        for (const charts::WorkbookChart& candidate : drawingWriterCharts(source))
          if (!sourceChart && candidate.origin == chart.copyOrigin) sourceChart = candidate;
    // A chart equal to its source keeps its part, relationship and anchor untouched.
    if (sourceChart && *sourceChart == chart) continue;

    std::string partPath;
    std::string relationID;
    if (chart.origin && chart.origin->partPath && chart.origin->relationID) {
      partPath = *chart.origin->partPath;
      relationID = *chart.origin->relationID;
    } else {
      // The search for a free path looks in the folder, so the part has to be there before the
      // next chart asks. copySourcePart below or writeChartPart at the end of this pass puts it
      // there.
      partPath = firstFreePartPath("xl/charts/chart", ".xml", folder);
      if (chart.copyOrigin && chart.copyOrigin->partPath) {
        copySourcePart(*chart.copyOrigin->partPath, partPath, folder, archive);
        // A copy keeps its source's content-type entry kind.
        setContentTypeOverride(partPath, charts::kChartContentType, folder);
      }
      relationID = appendDrawingRelationship(relationshipsRoot, kChartRelationshipType, absolutePartName(partPath))
                       .attribute("Id")
                       .value();
    }
    // A chart from the package whose anchor did not change needs no edit in the drawing, even when
    // other fields did.
    const bool anchorKept = chart.origin && sourceChart && sourceChart->anchor == chart.anchor;
    if (!anchorKept) {
      bool copied = false;
      pugi::xml_node element = patch.anchorElementFor(chart.origin, chart.copyOrigin, relationID, copied);
      // `element` can be empty here, for which writeAnchor makes a new anchor, and it can be
      // replaced by another node, so the result must be taken over.
      element = writeAnchor(chart.anchor, element, patch.root());
      if (copied) patch.renumberCopy(element, chart.copyOrigin->anchorIndex, "chart", "r:id", relationID);
      // An existing or copied frame keeps its content and only gets the new size. An anchor just
      // created has no frame and gets a complete one.
      if (pugi::xml_node frame = firstChildElement(element, "graphicFrame")) {
        if (pugi::xml_node transform = firstChildElement(frame, "xfrm")) setDrawingTransformExtent(transform, chart.anchor);
      } else {
        writeChartFrame(element, patch.takeDrawingID(), chart.title, relationID, chart.anchor);
      }
    }
    // A chart from the package is the chart writer's; a kept-only copy stays as copied.
    if (!chart.origin && !chart.unsupported)
      charts::writeChartPart(chart, sourceChart ? &*sourceChart : nullptr, folder, partPath, workbook, sheet, engine,
                             refreshCaches);
  }

  // Pictures.
  for (const DrawingWriterImage& written : drawingWriterImages(sheet)) {
    const charts::WorkbookImage& image = written.image;
    const DrawingWriterImage* sourceImage = nullptr;
    // Declared outside the search because `sourceImage` will point into it: the list searched
    // below is a temporary that is gone after its loop, so the match is moved out of it.
    std::optional<DrawingWriterImage> copiedSource;
    for (const DrawingWriterImage& candidate : baselineImages)
      if (candidate.image.id == image.id) {
        sourceImage = &candidate;
        break;
      }
    if (!sourceImage && image.copyOrigin)
      for (const Sheet& source : sourceSheets) {
        for (DrawingWriterImage& candidate : drawingWriterImages(source))
          if (!copiedSource && candidate.image.origin == image.copyOrigin) copiedSource = std::move(candidate);
        if (copiedSource) {
          sourceImage = &*copiedSource;
          break;
        }
      }
    // Compares whole records, bytes included. Comparing the decoded pictures would miss replaced
    // bytes, since they were read without them.
    if (sourceImage && sourceImage->record == written.record) continue;

    std::string relationID;
    // Three cases: a picture from the package keeps its relationship, a copy gets a new
    // relationship to the same media part, and a new picture gets both a media part and a
    // relationship.
    if (image.origin && image.origin->partPath && image.origin->relationID) {
      relationID = *image.origin->relationID;
    } else if (image.copyOrigin && image.copyOrigin->partPath) {
      // A copy shares its source's media part.
      relationID = appendDrawingRelationship(relationshipsRoot, kImageRelationshipType, absolutePartName(*image.copyOrigin->partPath))
                       .attribute("Id")
                       .value();
    } else {
      const std::string mediaType = drawingWriterMediaType(image.fileExtension);
      Outcome<charts::WorkbookImage> withData = charts::imageFromRecord(written.record, true);
      // Refuses a new picture with an unknown extension, data that cannot be decoded or is empty,
      // or more than 20,000,000 bytes; exactly that many still pass.
      if (mediaType.empty() || !withData || withData->data.empty() || withData->data.size() > 20'000'000)
        throw PackageWriteError(kUnsupportedNewImageMessage);
      const std::string mediaPath = firstFreePartPath("xl/media/image", "." + image.fileExtension, folder);
      relationID = appendDrawingRelationship(relationshipsRoot, kImageRelationshipType, absolutePartName(mediaPath))
                       .attribute("Id")
                       .value();
      const std::vector<std::uint8_t>& bytes = withData->data;
      orThrow(writeFileInside(folder, mediaPath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
      setContentTypeOverride(mediaPath, mediaType, folder);
    }

    const bool anchorKept = image.origin && sourceImage && sourceImage->image.anchor == image.anchor;
    pugi::xml_node element;
    bool copied = false;
    // Unlike a chart, a picture needs its anchor element even when the anchor is unchanged,
    // because its name is stored there.
    if (anchorKept) {
      element = patch.originAnchorElement(image.origin);
      if (!element) throw PackageWriteError(kMissingImageAnchorMessage);
    } else {
      element = patch.anchorElementFor(image.origin, image.copyOrigin, relationID, copied);
      element = writeAnchor(image.anchor, element, patch.root());
    }
    if (copied) patch.renumberCopy(element, image.copyOrigin->anchorIndex, "blip", "r:embed", relationID);
    // Both nodes are empty for an anchor just created. The steps below then skip the name and the
    // size, and writePicture adds the whole picture at the end.
    const pugi::xml_node picture = firstChildElement(element, "pic");
    pugi::xml_node shape = firstChildElement(firstChildElement(picture, "nvPicPr"), "cNvPr");
    if (!sourceImage) {
      if (shape) setXmlAttribute(shape, "name", image.name);
    } else {
      // Existing media parts are never rewritten, and copies may share them, so new bytes under an
      // existing or copied picture throw instead of being dropped silently.
      if (drawingWriterDataText(sourceImage->record) != drawingWriterDataText(written.record))
        throw PackageWriteError(kReplacedImageMessage);
      if (shape && sourceImage->image.name != image.name) setXmlAttribute(shape, "name", image.name);
    }
    // A new, copied or moved picture gets its size here; if only the name changed, the transform
    // stays as read.
    if (!sourceImage || sourceImage->image.anchor != image.anchor)
      if (pugi::xml_node transform = firstChildElement(firstChildElement(picture, "spPr"), "xfrm")) {
        declareDrawingNamespaces(patch.root());
        setDrawingTransformExtent(transform, image.anchor);
      }
    if (!picture) writePicture(element, patch.takeDrawingID(), image.name, relationID, image.anchor);
  }

  // A new drawing made of copies keeps the order of its source's anchors.
  if (patch.anchorsAtLoad.empty() && !patch.copiedAnchors.empty()) {
    std::stable_sort(patch.copiedAnchors.begin(), patch.copiedAnchors.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (std::size_t i = 0; i < patch.copiedAnchors.size(); ++i)
      moveDrawingElementTo(patch.root(), patch.copiedAnchors[i].first, i);
  }

  // Deleted objects lose their anchor, and their relationship when nothing refers to it.
  const auto removeObject = [&](const std::optional<DrawingOrigin>& origin) {
    if (pugi::xml_node element = patch.originAnchorElement(origin)) patch.root().remove_child(element);
    // The relationship is only noted here, because a remaining object may use it too. The part
    // path is reported without such a check, so a returned path can still be in use, for example a
    // media part shared with a copy.
    if (origin && origin->relationID) patch.removedRelationships.insert(*origin->relationID);
    if (origin && origin->partPath) removedParts.insert(*origin->partPath);
  };
  const std::vector<charts::WorkbookChart> sheetCharts = drawingWriterCharts(sheet);
  for (const charts::WorkbookChart& chart : baselineCharts)
    if (std::none_of(sheetCharts.begin(), sheetCharts.end(), [&](const auto& c) { return c.id == chart.id; }))
      removeObject(chart.origin);
  const std::vector<DrawingWriterImage> sheetImages = drawingWriterImages(sheet);
  for (const DrawingWriterImage& image : baselineImages)
    if (std::none_of(sheetImages.begin(), sheetImages.end(), [&](const auto& i) { return i.image.id == image.image.id; }))
      removeObject(image.image.origin);
  if (!patch.removedRelationships.empty()) {
    std::set<std::string> referenced;
    // Collected after all deleted anchors are gone, so only references from what remains in the
    // drawing count.
    collectDrawingAttributeValues(patch.root(), referenced);
    for (pugi::xml_node relationship : childElements(relationshipsRoot, "Relationship")) {
      const std::string id = relationship.attribute("Id").value();
      if (patch.removedRelationships.count(id) && !referenced.count(id)) relationshipsRoot.remove_child(relationship);
    }
  }

  // Checked after the deletions, so replacing objects in a full drawing does not run into the
  // limit.
  if (drawingAnchorElements(patch.root()).size() > static_cast<std::size_t>(charts::kMaxDrawingObjects))
    throw PackageWriteError(charts::kDrawingObjectLimitMessage);

  // The worksheet refers to its drawing.
  if (!namespaceUriForPrefix(worksheetRoot, "r")) declareRelationshipsNamespace(worksheetRoot);
  pugi::xml_node reference = firstChildElement(worksheetRoot, "drawing");
  if (!reference) reference = insertChildInSchemaOrder(worksheetRoot, "drawing", worksheetChildOrder());
  // Sets the id even on an existing reference, which may have pointed to a relationship that was
  // not usable.
  setAttributeValue(reference, "r:id", drawingRelationID);

  // A drawing that was not in the package is written even if it equals its snapshot, because the
  // worksheet now refers to it.
  if (!serializesAs(patch.drawing.document(), drawingBefore) || !drawingExisted)
    writePartDocument(patch.drawing, patch.drawingPath, folder);
  if (!serializesAs(patch.relationships.document(), relationshipsBefore))
    writePartDocument(patch.relationships, drawingRelationshipsPath, folder);
  if (!serializesAs(sheetRelationships.document(), sheetRelationshipsBefore))
    writePartDocument(sheetRelationships, sheetRelationshipsPath, folder);
  setContentTypeOverride(patch.drawingPath, kDrawingContentType, folder);
  return removedParts;
}

}  // namespace tarnell
