/*
 * Brings a sheet's hyperlinks and notes in an unpacked package folder in line with the model when
 * they differ from the baseline. writeHyperlinksAndNotes compares both kinds, refuses what cannot
 * be rewritten, then loads the sheet's relationships part and passes its one root to the link
 * writer and the note writer, so that both draw ids from the same list. Old elements are removed
 * and rebuilt from the records, starting from their kept source XML where there is some. The
 * worksheet tree is changed in memory and not written to the folder here, so the caller has to
 * save it. Failures are thrown, and the trees may be partly changed by then.
 */
#include "package-writer/AnnotationWriter.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/OperationCancellation.h"
#include "model/Annotations.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// annotationRelType appends the last word, such as "hyperlink", "comments" or "vmlDrawing", to
// form the full relationship type.
constexpr std::string_view kAnnotationRelationshipPrefix =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kCommentsContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr const char* kVMLContentType = "application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr const char* kVMLNamespace = "urn:schemas-microsoft-com:vml";
// This must equal the shapetype id in both templates below and, after the "#", the type of
// kNoteShapeTemplate; otherwise a new note's shape would refer to a type the drawing lacks.
constexpr const char* kNoteTextboxType = "_x0000_t202";

// The starting content of a drawing part when neither the baseline nor the sheet's current source
// supplies one. It already holds the text box type.
constexpr std::string_view kVMLTemplate =
    R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">)"
    R"(<o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout>)"
    R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
    R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype></xml>)";
// The same type for a drawing that lacks it. It declares its own prefixes because it is kept as a
// separate fragment; those the drawing already has in scope are dropped on insertion.
constexpr std::string_view kNoteShapeTypeElement =
    R"(<v:shapetype xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
    R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>)";
// The shape of a note without kept shape XML. Its anchor, Row and Column describe cell A1, the
// default source in moveNoteAnchor, which shifts them to the note's real cell.
constexpr std::string_view kNoteShapeTemplate =
    R"(<v:shape xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel" type="#_x0000_t202" style="position:absolute;width:144pt;height:80pt;visibility:hidden" fillcolor="#ffffe1" o:insetmode="auto">)"
    R"(<v:fill color2="#ffffe1"/><v:shadow on="t" color="black" obscured="t"/><v:path o:connecttype="none"/>)"
    R"(<v:textbox style="mso-direction-alt:auto"><div style="text-align:left"></div></v:textbox>)"
    R"(<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>0, 15, 0, 10, 3, 15, 4, 4</x:Anchor>)"
    R"(<x:AutoFill>False</x:AutoFill><x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>)";

std::string annotationRelType(std::string_view word) { return std::string(kAnnotationRelationshipPrefix) + std::string(word); }

// A missing attribute and an empty one read the same, so callers take an empty Id as no usable id.
std::string annotationAttribute(pugi::xml_node element, const char* name) {
  return xmlAttributeString(name, element).value_or("");
}

// Folds ASCII letters only and does not depend on the locale; other bytes pass through unchanged.
std::string annotationLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A kept element's namespace declarations that its new parent already has in scope are dropped,
// so it reads as it did in its part.
void dropInheritedDeclarations(pugi::xml_node element) {
  // The lookup starts at the parent, because from the element itself each declaration would find
  // itself and be dropped.
  pugi::xml_node parent = element.parent();
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute;) {
    pugi::xml_attribute next = attribute.next_attribute();
    const std::string_view name = attribute.name();
    std::optional<std::string_view> prefix;
    if (name == "xmlns") prefix = std::string_view();
    else if (name.starts_with("xmlns:")) prefix = name.substr(6);
    // Both prefix and address must agree. A prefix that the parent binds to another namespace
    // keeps its declaration, or the names using it would change meaning.
    if (prefix && namespaceUriForPrefix(parent, *prefix) == std::optional<std::string>(attribute.value()))
      element.remove_attribute(attribute);
    attribute = next;
  }
}

pugi::xml_node appendKeptElement(pugi::xml_node parent, std::string_view text) {
  pugi::xml_node element = orThrow(appendXmlFragment(parent, text));
  dropInheritedDeclarations(element);
  return element;
}

XmlDocument parseAnnotationPart(std::string_view text) {
  return orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Returns the new Id for the caller to put in an r:id. The id is chosen before the element is
// added, from the relationships already under the root, so earlier additions in the same save are
// taken into account.
std::string appendRelationship(std::string_view word, const std::string& target, bool external, pugi::xml_node root) {
  const std::string id = nextRelationshipID(root);
  pugi::xml_node relationship = appendChildElement(root, "Relationship");
  relationship.append_attribute("Id").set_value(id.c_str());
  relationship.append_attribute("Type").set_value(annotationRelType(word).c_str());
  relationship.append_attribute("Target").set_value(target.c_str());
  if (external) relationship.append_attribute("TargetMode").set_value("External");
  return id;
}

std::vector<pugi::xml_node> relationshipElements(pugi::xml_node root) { return childElements(root, "Relationship"); }

// The text split at commas, each part read as a trimmed whole number (0 when it does not read).
std::vector<long long> parseTrimmedIntegers(std::string_view text) {
  std::vector<long long> out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    std::string_view part = text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t' || part.front() == '\n' || part.front() == '\r'))
      part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\n' || part.back() == '\r'))
      part.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A number followed by other text counts as unreadable: "12pt" gives 0, not 12. Empty text
    // still gives one entry, a 0.
    out.push_back(error == std::errc() && end == part.data() + part.size() ? value : 0);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return out;
}

// Removes nested elements along with the old text, so afterwards the element holds a single text
// node. The text is passed unescaped, as pugixml escapes markup characters when saving.
void setElementText(pugi::xml_node element, const std::string& text) {
  while (pugi::xml_node child = element.first_child()) element.remove_child(child);
  element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Rebuilds the hyperlinks element from the sheet's records, then removes the relationships that
// just the old elements used. The old ids are gathered before the elements go, since nothing else
// tells which relationships belonged to links.
void writeHyperlinkElements(const Sheet& sheet, pugi::xml_node worksheet, pugi::xml_node relationships) {
  pugi::xml_node container = firstChildElement(worksheet, "hyperlinks");
  std::set<std::string> oldIDs;
  std::set<std::string> usedIDs;
  if (container) {
    for (const pugi::xml_node& element : childElements(container, "hyperlink")) {
      if (const std::optional<std::string> rid = xmlAttributeString("r:id", element)) oldIDs.insert(*rid);
      container.remove_child(element);
    }
  }
  const bool any = sheet.hyperlinks && !sheet.hyperlinks->empty();
  // Worksheet children have a fixed order in the schema, so a new container cannot simply be
  // appended.
  if (any && !container) container = insertChildInSchemaOrder(worksheet, "hyperlinks", worksheetChildOrder());
  if (any) {
    for (const CellHyperlink& record : *sheet.hyperlinks) {
      const std::optional<HyperlinkFields> link = hyperlinkFields(record);
      if (!link) continue;
      pugi::xml_node element =
          link->sourceXML ? appendKeptElement(container, *link->sourceXML) : appendChildElement(container, "hyperlink");
      // Both corners are written even for a single cell, so a link on B2 gets "B2:B2".
      setAttributeValue(element, "ref", cellKey(link->range.start) + ":" + cellKey(link->range.end));
      setAttributeValue(element, "location", link->location);
      setAttributeValue(element, "display", link->display);
      setAttributeValue(element, "tooltip", link->tooltip);
      if (link->target) {
        // The relationships are listed afresh for each link, so a second link to the same target
        // finds the one just added for the first and shares its id.
        const pugi::xml_node found = findHyperlinkRelationship(relationshipElements(relationships), *link->target);
        std::string id = found ? annotationAttribute(found, "Id") : std::string();
        if (id.empty()) id = appendRelationship("hyperlink", *link->target, true, relationships);
        setAttributeValue(element, "r:id", id);
        usedIDs.insert(id);
      } else {
        // A kept element may still carry the r:id of a target the link no longer has.
        setAttributeValue(element, "r:id", std::nullopt);
      }
    }
  }
  // If the old links used rId1 and rId2 and the new ones use rId2, rId1 is removed. Ids that no
  // old link named, such as those of drawings, are left alone. The loop runs over a separate list
  // of nodes, so removing from the tree does not disturb it.
  for (const pugi::xml_node& relationship : relationshipElements(relationships)) {
    const std::string id = annotationAttribute(relationship, "Id");
    if (oldIDs.contains(id) && !usedIDs.contains(id)) relationships.remove_child(relationship);
  }
  // The schema requires at least one hyperlink in the container, so an empty one must not stay
  // behind.
  if (!any && container) worksheet.remove_child(container);
}

// Removes the sheet's notes from the worksheet: its comments relationship, the drawing
// relationship its `legacyDrawing` names (not the one of header and footer pictures) and the
// `legacyDrawing` element. The parts stay in the package, unreferenced.
void detachNotes(pugi::xml_node worksheet, pugi::xml_node relationships) {
  std::set<std::string> drawingIDs;
  for (const pugi::xml_node& legacy : childElements(worksheet, "legacyDrawing")) {
    if (const std::optional<std::string> rid = xmlAttributeString("r:id", legacy)) drawingIDs.insert(*rid);
    worksheet.remove_child(legacy);
  }
  const std::string commentsType = annotationRelType("comments");
  const std::string vmlType = annotationRelType("vmlDrawing");
  for (const pugi::xml_node& relationship : relationshipElements(relationships)) {
    const std::string type = annotationAttribute(relationship, "Type");
    // No worksheet element names the comments relationship, so it is recognized by type alone,
    // while a drawing must also be named by a removed legacyDrawing.
    if (type == commentsType || (type == vmlType && drawingIDs.contains(annotationAttribute(relationship, "Id"))))
      relationships.remove_child(relationship);
  }
}

// An exact, case-sensitive comparison. It lets writeNoteParts fall back to a new part instead of
// failing on a path the archive does not list.
bool archiveLists(ExcelArchive& archive, const std::string& path) {
  const std::vector<std::string>& names = archive.names();
  return std::find(names.begin(), names.end(), path) != names.end();
}

XmlDocument archivePartDocument(ExcelArchive& archive, const std::string& path) {
  const SharedBytes bytes = orThrow(archive.partData(path));
  return parseAnnotationPart(packageText(*bytes));
}

// The id a copied note's shape type has in this drawing: one that is there already, else the
// type added under a new id.
class NoteShapeTypes {
 public:
  // Create it once the drawing's root is final for this save; it adds types to that root and the
  // root's document must outlive it.
  explicit NoteShapeTypes(pugi::xml_node root) : root_(root) {}

  std::string idFor(const std::string& text) {
    // Notes that share the same type text get one type between them, however many there are.
    if (const auto found = assigned_.find(text); found != assigned_.end()) return found->second;
    std::string id;
    const pugi::xml_node existing = firstElementMatchingFragment(childElements(root_, "shapetype"), text);
    if (existing && xmlAttributeString("id", existing)) {
      id = *xmlAttributeString("id", existing);
    } else {
      pugi::xml_node added = appendKeptElement(root_, text);
      // The namespace can be resolved once the fragment stands in the drawing, so the check
      // follows the insertion. A failure abandons the save before the drawing is written.
      if (xmlLocalName(added.name()) != "shapetype" ||
          elementNamespaceUri(added) != std::optional<std::string>(kVMLNamespace)) {
        throw PackageWriteError(kNoteShapeTypeMessage);
      }
      // The added type's own id is left out, since it is replaced below. With
      // "_tarnell_note_type_1" taken by another type, the loop settles on "_tarnell_note_type_2".
      std::set<std::string> taken;
      for (const pugi::xml_node& type : childElements(root_, "shapetype"))
        if (type != added)
          if (const std::optional<std::string> used = xmlAttributeString("id", type)) taken.insert(*used);
      for (int n = 1;; ++n) {
        id = "_tarnell_note_type_" + std::to_string(n);
        if (!taken.contains(id)) break;
      }
      setAttributeValue(added, "id", id);
    }
    assigned_.emplace(text, id);
    return id;
  }

 private:
  pugi::xml_node root_;
  // From a type's kept XML text to its id in this drawing, without the leading "#".
  std::unordered_map<std::string, std::string> assigned_;
};

void moveNoteAnchor(pugi::xml_node data, const Address& at, const CellNote& note) {
  // A note without a readable source address counts as coming from A1, which matches the cell that
  // kNoteShapeTemplate describes.
  Address source{0, 0};
  if (note.sourceAddress)
    if (const std::optional<Address> parsed = parseAddress(*note.sourceAddress)) source = *parsed;
  if (pugi::xml_node anchor = firstChildElement(data, "Anchor")) {
    // A new note in C5 (row 4, column 2, counted from 0) turns the template's "0, 15, 0, 10, 3,
    // 15, 4, 4" into "2, 15, 4, 10, 5, 15, 8, 4". An anchor without exactly eight numbers is left
    // as written.
    std::vector<long long> numbers = parseTrimmedIntegers(anchor.child_value());
    // A note that stays where it was read keeps its anchor text as written.
    if (numbers.size() == 8 && (at.row != source.row || at.col != source.col)) {
      // Entries 0 and 4 are the left and right columns; the entries after them are offsets within
      // the cell and do not move. The limit is the last column, counted from 0.
      for (std::size_t i : {std::size_t{0}, std::size_t{4}})
        numbers[i] = std::clamp<long long>(numbers[i] + at.col - source.col, 0, 16'383);
      // Entries 2 and 6 are the top and bottom rows, held to the sheet's last row. A box pushed
      // against an edge can therefore come out smaller.
      for (std::size_t i : {std::size_t{2}, std::size_t{6}})
        numbers[i] = std::clamp<long long>(numbers[i] + at.row - source.row, 0, 1'048'575);
      std::string text;
      for (std::size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
      setElementText(anchor, text);
    }
  }
  // The cell the shape belongs to. A number that already agrees keeps its text as written, and a
  // missing element is not added.
  for (const auto& [name, value] : {std::pair{"Row", at.row}, std::pair{"Column", at.col}}) {
    pugi::xml_node element = firstChildElement(data, name);
    const std::vector<long long> stored = parseTrimmedIntegers(element.child_value());
    if (element && (stored.size() != 1 || stored.front() != value)) setElementText(element, std::to_string(value));
  }
}

// Rebuilds the comments part and the drawing part together: note number i in sorted order gives
// one comment and one shape. Both documents are written at the end, after the checks in the loop,
// so a note that fails leaves neither written.
void writeNoteParts(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet, std::string_view partPath,
                    const std::filesystem::path& folder, ExcelArchive& archive, pugi::xml_node relationships) {
  if (!sheet.notes || sheet.notes->empty()) {
    detachNotes(worksheet, relationships);
    return;
  }
  // `before` names the parts the sheet had at the baseline, which are reused in place. `current`
  // names the parts the sheet's notes now come from, which can serve as a starting point when the
  // baseline had none.
  const AnnotationPaths before = annotationPaths(baseline.annotationSource);
  const AnnotationPaths current = annotationPaths(sheet.annotationSource);
  std::vector<std::string> partNames;
  const bool commentsNew = !before.commentsPath;
  const bool vmlNew = !before.vmlPath;
  if (commentsNew || vmlNew) partNames = packagePartNames(folder);
  const std::string commentsPath = before.commentsPath ? *before.commentsPath : nextFreePartPath("xl/comments", ".xml", partNames);
  const std::string vmlPath = before.vmlPath ? *before.vmlPath : nextFreePartPath("xl/drawings/vmlDrawing", ".vml", partNames);

  // An existing part is loaded from the folder. Otherwise the current source is read from the
  // archive and saved under the new path, which keeps its other content; failing that, an empty
  // comments part is made.
  XmlDocument comments = before.commentsPath ? loadOrCreatePart(commentsPath, folder)
                         : current.commentsPath && archiveLists(archive, *current.commentsPath)
                             ? archivePartDocument(archive, *current.commentsPath)
                             : loadOrCreatePart(commentsPath, folder, "comments");
  pugi::xml_node commentsRoot = comments.root();
  pugi::xml_node authors = firstChildElement(commentsRoot, "authors");
  // The schema wants authors ahead of commentList, so a missing one becomes the first child and a
  // missing commentList goes right after it.
  if (!authors) {
    const std::string name = childElementName(commentsRoot, "authors");
    authors = commentsRoot.first_child() ? commentsRoot.insert_child_before(name.c_str(), commentsRoot.first_child())
                                         : commentsRoot.append_child(name.c_str());
  }
  pugi::xml_node commentList = firstChildElement(commentsRoot, "commentList");
  if (!commentList) commentList = commentsRoot.insert_child_after(childElementName(commentsRoot, "commentList").c_str(), authors);
  // The position in this list is the authorId, so it must stay in step with the author elements.
  // Existing authors are kept even if no note uses them, and new ones go at the end of both.
  std::vector<std::string> authorNames;
  for (const pugi::xml_node& author : childElements(authors, "author"))
    authorNames.push_back(decodeEscapedText(author.child_value()));
  // The old comments can go because each note brings its own kept XML or is built new.
  removeChildElements(commentList, "comment");

  XmlDocument drawing = before.vmlPath ? loadPackagePart(vmlPath, folder)
                        : current.vmlPath && archiveLists(archive, *current.vmlPath)
                            ? archivePartDocument(archive, *current.vmlPath)
                            : parseAnnotationPart(kVMLTemplate);
  pugi::xml_node vmlRoot = drawing.root();
  bool textbox = false;
  for (const pugi::xml_node& type : childElements(vmlRoot, "shapetype"))
    if (xmlAttributeString("id", type) == std::optional<std::string>(kNoteTextboxType)) textbox = true;
  // A new note's shape refers to this type, so it has to be there before the loop.
  if (!textbox) appendKeptElement(vmlRoot, kNoteShapeTypeElement);
  // Shapes are rebuilt below, one for each note, while the shapetype elements stay for the kept
  // shapes that refer to them.
  removeChildElements(vmlRoot, "shape");
  NoteShapeTypes shapeTypes(vmlRoot);

  std::vector<std::pair<Address, const CellNote*>> ordered;
  ordered.reserve(sheet.notes->size());
  // An unreadable address counts as A1 for the sorting only; the loop below refuses it. The stable
  // sort leaves notes with equal addresses in their model order.
  for (const CellNote& note : *sheet.notes) ordered.emplace_back(parseAddress(note.address).value_or(Address{0, 0}), &note);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (std::size_t i = 0; i < ordered.size(); ++i) {
    checkCancellation();
    const CellNote& note = *ordered[i].second;
    const std::optional<Address> at = parseAddress(note.address);
    if (!at) throw PackageWriteError(kNoteAddressMessage);
    pugi::xml_node comment =
        note.sourceXML ? appendKeptElement(commentList, *note.sourceXML) : appendChildElement(commentList, "comment");
    auto known = std::find(authorNames.begin(), authorNames.end(), note.author);
    if (known == authorNames.end()) {
      setElementText(appendChildElement(authors, "author"), encodeEscapedText(note.author));
      authorNames.push_back(note.author);
      // The insertion may have moved the list's storage, so the iterator is taken again before the
      // index is computed from it.
      known = authorNames.end() - 1;
    }
    setAttributeValue(comment, "ref", note.address);
    setAttributeValue(comment, "authorId", std::to_string(known - authorNames.begin()));
    // The kept rich text survives only while the note still says what it said when read. Once the
    // text is edited, the old runs no longer fit and are replaced by one plain run.
    const bool keepRichText = firstChildElement(comment, "text") && note.originalText && *note.originalText == note.text;
    if (!keepRichText) {
      removeChildElements(comment, "text");
      const std::string textName = childElementName(comment, "text");
      // The text element has to precede the comment's other children in the schema.
      pugi::xml_node text = comment.first_child() ? comment.insert_child_before(textName.c_str(), comment.first_child())
                                                  : comment.append_child(textName.c_str());
      pugi::xml_node run = appendChildElement(text, "t");
      // Without this, leading and trailing spaces in the note could be dropped by a reader.
      run.append_attribute("xml:space").set_value("preserve");
      setElementText(run, encodeEscapedText(note.text));
    }

    // A copied note's shape type goes into the drawing before its shape.
    const std::optional<std::string> typeID =
        note.shapeTypeXML ? std::optional<std::string>(shapeTypes.idFor(*note.shapeTypeXML)) : std::nullopt;
    pugi::xml_node shape = appendKeptElement(vmlRoot, note.shapeXML ? std::string_view(*note.shapeXML) : kNoteShapeTemplate);
    if (typeID) {
      setAttributeValue(shape, "type", "#" + *typeID);
    } else {
      // A kept shape that brings no type of its own must refer to one already in this drawing, or
      // it would be written with a dangling reference.
      const std::optional<std::string> type = xmlAttributeString("type", shape);
      if (type && type->starts_with("#") && !hasElementWithReferencedID(childElements(vmlRoot, "shapetype"), *type))
        throw PackageWriteError(kNoteShapeTypeMissingMessage);
    }
    // The third note gets 1027 and the id "_x0000_s1027". The numbers cannot clash among the
    // notes, as they follow the loop index and the old shapes are gone.
    const std::size_t number = 1025 + i;
    setAttributeValue(shape, "id", "_x0000_s" + std::to_string(number));
    // The attribute is optional: it is brought into line where the kept comment has it and is not
    // added elsewhere.
    if (attributeNode(comment, "shapeId")) setAttributeValue(comment, "shapeId", std::to_string(number));
    const pugi::xml_node data = firstChildElement(shape, "ClientData");
    // moveNoteAnchor writes the cell into this element, so a shape without it, or one of another
    // object type, cannot stand for a note.
    if (!data || xmlAttributeString("ObjectType", data) != std::optional<std::string>("Note"))
      throw PackageWriteError(kNoteDrawingMessage);
    moveNoteAnchor(data, *at, note);
  }

  if (commentsNew) appendRelationship("comments", absolutePartName(commentsPath), false, relationships);
  // The drawing's relationship is looked for by the part it leads to, even when the path is not
  // new, because the worksheet's legacyDrawing needs its id.
  const pugi::xml_node vmlRelationship = findVMLDrawingRelationship(relationshipElements(relationships), partPath, vmlPath);
  std::string vmlID = vmlRelationship ? annotationAttribute(vmlRelationship, "Id") : std::string();
  if (vmlID.empty()) vmlID = appendRelationship("vmlDrawing", absolutePartName(vmlPath), false, relationships);
  pugi::xml_node legacy = firstChildElement(worksheet, "legacyDrawing");
  if (!legacy) legacy = insertChildInSchemaOrder(worksheet, "legacyDrawing", worksheetChildOrder());
  setAttributeValue(legacy, "r:id", vmlID);

  writePartDocument(comments, commentsPath, folder);
  writePartDocument(drawing, vmlPath, folder);
  // New parts need a declared content type; reused ones keep the declaration they have.
  if (commentsNew) setContentTypeOverride(commentsPath, kCommentsContentType, folder);
  if (vmlNew) setContentTypeOverride(vmlPath, kVMLContentType, folder);
}

// The notes as read, when recorded, take precedence over the baseline sheet's own. Both the
// comparison and the write go through here, so they agree on what counts as changed.
const SharedOptional<std::vector<CellNote>>& notesOfBaseline(const AnnotationBaseline& baseline) {
  return baseline.notesAsRead ? *baseline.notesAsRead : baseline.sheet.notes;
}

}  // namespace

// Part names are compared without regard to case: with "xl/Comments1.xml" present, the prefix
// "xl/comments" gives "xl/comments2.xml". The name is not reserved, so asking again with the same
// list gives the same answer.
std::string nextFreePartPath(std::string_view prefix, std::string_view suffix, const std::vector<std::string>& partNames) {
  std::unordered_set<std::string> taken;
  for (const std::string& name : partNames) taken.insert(annotationLower(name));
  for (std::size_t n = 1;; ++n) {
    std::string candidate = std::string(prefix) + std::to_string(n) + std::string(suffix);
    if (!taken.contains(annotationLower(candidate))) return candidate;
  }
}

// The target must match character for character and the mode must be External, so an internal
// relationship with the same text is not taken for a link. Returns an empty node when none fits.
pugi::xml_node findHyperlinkRelationship(const std::vector<pugi::xml_node>& relationships, std::string_view target) {
  const std::string type = annotationRelType("hyperlink");
  for (const pugi::xml_node& relationship : relationships) {
    const std::optional<std::string> t = xmlAttributeString("Type", relationship);
    const std::optional<std::string> mode = xmlAttributeString("TargetMode", relationship);
    const std::optional<std::string> to = xmlAttributeString("Target", relationship);
    if (t && *t == type && mode && *mode == "External" && to && *to == target) return relationship;
  }
  return {};
}

pugi::xml_node findVMLDrawingRelationship(const std::vector<pugi::xml_node>& relationships, std::string_view partPath,
                                          std::string_view vmlPath) {
  const std::string type = annotationRelType("vmlDrawing");
  for (const pugi::xml_node& relationship : relationships) {
    const std::optional<std::string> target = xmlAttributeString("Target", relationship);
    if (!target) continue;
    // Resolved paths are compared, so from "xl/worksheets/sheet1.xml" both
    // "../drawings/vmlDrawing1.vml" and "/xl/drawings/vmlDrawing1.vml" lead to the same drawing.
    if (resolvePartPath(*target, partPath) == vmlPath &&
        xmlAttributeString("Type", relationship) == std::optional<std::string>(type))
      return relationship;
  }
  return {};
}

// Makes the same two comparisons as writeHyperlinksAndNotes, so where this gives false that
// function returns without touching the worksheet or the folder.
bool annotationsDiffer(const AnnotationBaseline& baseline, const Sheet& sheet) {
  return notesOfBaseline(baseline) != sheet.notes || baseline.sheet.hyperlinks != sheet.hyperlinks;
}

void writeHyperlinksAndNotes(const AnnotationBaseline& baseline, const Sheet& sheet, pugi::xml_node worksheet,
                             std::string_view partPath, const std::filesystem::path& folder, ExcelArchive& archive) {
  const bool linksChanged = baseline.sheet.hyperlinks != sheet.hyperlinks;
  const bool notesChanged = notesOfBaseline(baseline) != sheet.notes;
  if (!linksChanged && !notesChanged) return;
  // The refusals come before anything is loaded or changed. A kind is refused only if it changed
  // itself, so links that are not fully modeled do not stop an edit of the notes.
  if (linksChanged && (baseline.sheet.unmodeledHyperlinks == true || sheet.unmodeledHyperlinks == true))
    throw PackageWriteError(kHyperlinksUnsafeMessage);
  if (notesChanged && (baseline.sheet.unmodeledNotes == true || sheet.unmodeledNotes == true))
    throw PackageWriteError(kNotesUnsafeMessage);

  const std::string relationshipsPath = relationshipsPartPath(partPath);
  XmlDocument relationships =
      loadOrCreatePart(relationshipsPath, folder, "Relationships", kPackageRelationshipsNamespace);
  // The prefix has to be declared on the worksheet before the writers below set r:id attributes.
  declareRelationshipsNamespace(worksheet);
  if (linksChanged) writeHyperlinkElements(sheet, worksheet, relationships.root());
  if (notesChanged) writeNoteParts(baseline.sheet, sheet, worksheet, partPath, folder, archive, relationships.root());
  // Written once, after both writers have added and removed their entries in the shared tree.
  writePartDocument(relationships, relationshipsPath, folder);
}

}  // namespace tarnell
