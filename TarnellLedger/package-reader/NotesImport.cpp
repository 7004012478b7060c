/*
 * Turns a worksheet's comments, legacy drawing shapes and link elements into note and hyperlink
 * records on the sheet. The relationships come first, because they lead to the other two parts.
 * The drawing is read before the comments, since its shapes are gathered by cell key and then
 * attached to the note with the same key. Hyperlinks come last, from the worksheet's own XML plus
 * the same relationship list. Through the note steps one flag travels by reference; it is raised,
 * and not lowered, when something is skipped, while the rest is still read. An error return can
 * leave the sheet partly filled.
 */
#include "package-reader/NotesImport.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/Annotations.h"
#include "model/Uuid.h"
#include "package-reader/WorkbookPart.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {

namespace {

constexpr std::string_view kNotesRelationshipStem = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Applies separately to comments and to hyperlinks, and counts source elements, skipped ones
// included. Exactly 100,000 pass; with one more, the first 100,000 are still read and the marker
// is set.
constexpr std::size_t kMostAnnotationItems = 100'000;

// The optional members keep a missing attribute apart from an empty one. A missing Type is stored
// as empty text and so matches none of the types looked for.
struct NotesImportRelationship {
  std::optional<std::string> id;
  std::string type;
  std::optional<std::string> target;
  std::optional<std::string> targetMode;

  // A missing TargetMode counts as internal, and so does any value other than the exact text
  // "External".
  bool internal() const { return targetMode != std::optional<std::string>("External"); }
};

std::string notesImportType(std::string_view word) { return std::string(kNotesRelationshipStem) + "/" + std::string(word); }

std::string notesImportStandalone(pugi::xml_node element) {
  const XmlDocument copy = copyElementWithNamespaces(element);
  return xmlText(copy.root());
}

// Decimal text with an optional sign and nothing else, within 64 bits.
std::optional<long long> notesImportInteger(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus, so the plus is taken off here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, so "12a" and "12 " give no value; the error check
  // covers text without digits and values beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string notesImportLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The shapes and shape types of the legacy drawing's note shapes, by the normal key of their cell.
struct NotesImportShapes {
  // A cell can have an entry here and none in shapeTypes, when the shape's type reference finds no
  // match.
  std::unordered_map<std::string, std::string> shapes;
  std::unordered_map<std::string, std::string> shapeTypes;
};

// Keeps each usable note shape as XML text under its cell. Whatever is passed over raises the
// marker, which is never reset here, so a value set by the caller survives.
void readNoteShapes(pugi::xml_node root, NotesImportShapes& out, bool& marker) {
  const std::vector<pugi::xml_node> shapeTypes = childElements(root, "shapetype");
  for (const pugi::xml_node& shape : childElements(root, "shape")) {
    const pugi::xml_node data = firstChildElement(shape, "ClientData");
    if (!data || xmlAttributeString("ObjectType", data) != std::optional<std::string>("Note")) {
      marker = true;
      continue;
    }
    const std::optional<long long> row = notesImportInteger(xmlNodeText(firstChildElement(data, "Row")));
    const std::optional<long long> col = notesImportInteger(xmlNodeText(firstChildElement(data, "Column")));
    // Rows and columns count from zero: row 99,999 is accepted and 100,000 is not. The optionals
    // must be tested before they are dereferenced further along the condition.
    if (!firstChildElement(data, "Row") || !firstChildElement(data, "Column") || !row || !col || *row < 0 ||
        *row >= 100'000 || *col < 0 || *col >= 16'384) {
      marker = true;
      continue;
    }
    const std::string key = cellKey(*row, *col);
    // The first shape for a cell wins; a second one is dropped and marked.
    if (out.shapes.contains(key)) {
      marker = true;
      continue;
    }
    // Stored before the type lookup, so a shape whose type is not found still reaches its note.
    out.shapes.emplace(key, notesImportStandalone(shape));
    const std::optional<std::string> type = xmlAttributeString("type", shape);
    pugi::xml_node referenced;
    // The reference is a fragment: type="#abc" looks for the shapetype whose id is "abc". The
    // first match is taken.
    if (type && !type->empty() && type->front() == '#') {
      const std::string_view id = std::string_view(*type).substr(1);
      for (const pugi::xml_node& candidate : shapeTypes)
        if (xmlAttributeString("id", candidate) == std::optional<std::string>(std::string(id))) {
          referenced = candidate;
          break;
        }
    }
    if (referenced) out.shapeTypes.emplace(key, notesImportStandalone(referenced));
    else marker = true;
  }
  // An element of another kind, such as a group, is not read and raises the marker. Text and XML
  // comments between the elements are ignored.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = xmlLocalName(child.name());
    if (local != "shapelayout" && local != "shapetype" && local != "shape") marker = true;
  }
}

// Builds one note for each comment that has a readable cell, a listed author and a text element,
// and whose cell is not already taken. The shapes must have been collected before this call.
Outcome<void> readCommentsPart(Sheet& sheet, ExcelArchive& archive, const std::string& path,
                               const NotesImportShapes& shapes, bool& marker) {
  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return document.error();
  const pugi::xml_node root = document->root();
  // A comment names its author by position in this list, so an author with empty text must still
  // take up a place.
  std::vector<std::string> authors;
  for (const pugi::xml_node& author : childElements(firstChildElement(root, "authors"), "author"))
    authors.push_back(decodeEscapedText(xmlNodeText(author)));
  const std::vector<pugi::xml_node> comments = childElements(firstChildElement(root, "commentList"), "comment");
  std::vector<CellNote> notes;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < comments.size() && i < kMostAnnotationItems; ++i) {
    const pugi::xml_node comment = comments[i];
    const std::optional<Address> at = parseAddress(xmlAttributeString("ref", comment).value_or(""));
    if (!at) {
      marker = true;
      continue;
    }
    const std::string key = cellKey(*at);
    const std::optional<long long> authorID = notesImportInteger(xmlAttributeString("authorId", comment).value_or(""));
    // With no authors listed, even authorId 0 is out of range and the comment is skipped.
    if (!authorID || *authorID < 0 || *authorID >= static_cast<long long>(authors.size())) {
      marker = true;
      continue;
    }
    // Placed after the author check, so a comment refused for its author does not claim the cell:
    // if the first of two comments on A1 has a bad authorId, the second is still read.
    if (!seen.insert(key).second) {
      marker = true;
      continue;
    }
    const pugi::xml_node text = firstChildElement(comment, "text");
    if (!text) {
      marker = true;
      continue;
    }
    // Rich text runs are flattened into one string here; their formatting survives in sourceXML.
    std::string joined;
    for (const std::string& piece : xmlNodeTexts(descendantElements(text, "t"))) joined += piece;
    const std::string plain = decodeEscapedText(joined);
    CellNote note;
    note.id = newUUIDText();
    note.address = key;
    note.author = authors[static_cast<std::size_t>(*authorID)];
    // Text and original text start out equal, as do address and source address, so the note
    // carries the state as read beside its current one.
    note.text = plain;
    note.originalText = plain;
    note.sourceXML = notesImportStandalone(comment);
    // A comment without a shape is accepted and raises no marker; a shape without a comment does
    // raise it, further down.
    if (const auto shape = shapes.shapes.find(key); shape != shapes.shapes.end()) note.shapeXML = shape->second;
    if (const auto type = shapes.shapeTypes.find(key); type != shapes.shapeTypes.end()) note.shapeTypeXML = type->second;
    note.sourceAddress = key;
    notes.push_back(std::move(note));
  }
  // Past the limit the shapes are not compared, since the unread comments never entered the set.
  // Otherwise a shape whose cell has no comment raises the marker: with shapes on B2 and C3 and a
  // comment on B2 alone, C3 does.
  if (comments.size() > kMostAnnotationItems) marker = true;
  else if (std::any_of(shapes.shapes.begin(), shapes.shapes.end(),
                       [&seen](const auto& entry) { return !seen.contains(entry.first); }))
    marker = true;
  else if (firstChildElement(root, "extLst"))
    marker = true;
  if (!notes.empty()) sheet.notes = std::move(notes);
  return {};
}

void readHyperlinkElements(Sheet& sheet, pugi::xml_node root, const std::vector<NotesImportRelationship>& relationships,
                           bool hasRelationships) {
  // Only the first hyperlinks element is read, so a second one means links were left out.
  bool marker = childElements(root, "hyperlinks").size() >= 2;
  const std::vector<pugi::xml_node> elements = childElements(firstChildElement(root, "hyperlinks"), "hyperlink");
  const std::string hyperlinkType = notesImportType("hyperlink");
  std::vector<CellHyperlink> links;
  std::vector<MergeRange> ranges;
  for (std::size_t i = 0; i < elements.size() && i < kMostAnnotationItems; ++i) {
    const pugi::xml_node element = elements[i];
    const std::optional<std::pair<Address, Address>> parsed = parseRange(xmlAttributeString("ref", element).value_or(""));
    // A range whose second corner lies above or left of the first is refused. This also gives the
    // overlap test the ordered corners it relies on.
    if (!parsed || parsed->second.row < parsed->first.row || parsed->second.col < parsed->first.col) {
      marker = true;
      continue;
    }
    HyperlinkFields fields;
    fields.id = newUUIDText();
    fields.range = MergeRange{parsed->first, parsed->second};
    // A link with an r:id needs a relationship with that id, the hyperlink type and the mode
    // "External". Without one, or without a target on it, the whole link is left out even if it
    // also has a location.
    if (const std::optional<std::string> rid = xmlAttributeString("r:id", element)) {
      const NotesImportRelationship* found = nullptr;
      if (hasRelationships)
        for (const NotesImportRelationship& relationship : relationships)
          if (relationship.id == rid && relationship.type == hyperlinkType &&
              relationship.targetMode == std::optional<std::string>("External")) {
            found = &relationship;
            break;
          }
      if (!found || !found->target) {
        marker = true;
        continue;
      }
      fields.target = found->target;
    }
    // A link with neither a relationship nor a location (a tooltip over a header, say) is
    // held as read: its element is kept and written back unchanged.
    fields.location = xmlAttributeString("location", element);
    fields.display = xmlAttributeString("display", element);
    fields.tooltip = xmlAttributeString("tooltip", element);
    fields.sourceXML = notesImportStandalone(element);
    ranges.push_back(fields.range);
    links.push_back(hyperlinkRecord(fields));
  }
  if (elements.size() > kMostAnnotationItems) marker = true;
  // The sweep is skipped when the marker is already up, as its answer could not change the
  // outcome. Overlapping links are still stored.
  if (!marker && anyRangesOverlap(ranges)) marker = true;
  if (!links.empty()) sheet.hyperlinks = std::move(links);
  if (marker) sheet.unmodeledHyperlinks = true;
}

}  // namespace

// Taken by value because the sweep sorts its own copy. Each range must have its start at or before
// its end in both directions.
bool anyRangesOverlap(std::vector<MergeRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const MergeRange& a, const MergeRange& b) {
    return a.start.row != b.start.row ? a.start.row < b.start.row : a.start.col < b.start.col;
  });
  // The ranges open at the sweep row all hold that row, so while none overlap, their columns
  // are disjoint: start column -> (end column, end row).
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> open;
  using Closing = std::pair<std::int64_t, std::int64_t>;  // end row, start column
  // With std::greater the queue yields the smallest end row first, so finished ranges can be
  // removed from the front.
  std::priority_queue<Closing, std::vector<Closing>, std::greater<>> closing;
  for (const MergeRange& range : ranges) {
    // Strictly less: a range ending in row 5 still shares that row with one starting there.
    // Erasing by start column removes the right range because open ranges have distinct start
    // columns.
    while (!closing.empty() && closing.top().first < range.start.row) {
      open.erase(closing.top().second);
      closing.pop();
    }
    // Finds the open range with the largest start column not past this one's end. Those further
    // left end before it starts, so one check is enough. With columns 1-3 and 6-8 open, 4-5 meets
    // the range ending at 3 and is clear, while 3-5 overlaps it.
    auto after = open.upper_bound(range.end.col);
    if (after != open.begin()) {
      const auto before = std::prev(after);
      if (before->second.first >= range.start.col) return true;
    }
    open.emplace(range.start.col, std::make_pair(range.end.col, range.end.row));
    closing.emplace(range.end.row, range.start.col);
  }
  return false;
}

Outcome<void> readNotesAndHyperlinks(Sheet& sheet, ExcelArchive& archive, std::string_view partPath,
                                     pugi::xml_node root) {
  const std::string relationshipsPath = relationshipsPartPath(partPath);
  std::vector<NotesImportRelationship> relationships;
  // Without this part no notes are found and links with an r:id are refused, but links that need
  // no relationship are still read.
  const bool hasRelationships = archive.hasPart(relationshipsPath);
  if (hasRelationships) {
    Outcome<XmlDocument> document = archive.xmlDocument(relationshipsPath);
    if (!document) return document.error();
    for (const pugi::xml_node& element : childElements(document->root(), "Relationship"))
      relationships.push_back(NotesImportRelationship{xmlAttributeString("Id", element),
                                                      xmlAttributeString("Type", element).value_or(""),
                                                      xmlAttributeString("Target", element),
                                                      xmlAttributeString("TargetMode", element)});
  }

  const std::string commentsType = notesImportType("comments");
  const std::string vmlType = notesImportType("vmlDrawing");
  const std::size_t commentRelationships = static_cast<std::size_t>(std::count_if(
      relationships.begin(), relationships.end(), [&](const NotesImportRelationship& r) { return r.type == commentsType; }));
  // Several comments relationships raise the marker because just one is followed. Threaded
  // comments are recognised by a piece of the type in any letter case, whatever namespace it
  // stands under.
  bool marker = commentRelationships >= 2 ||
                std::any_of(relationships.begin(), relationships.end(), [](const NotesImportRelationship& r) {
                  return notesImportLower(r.type).find("threadedcomment") != std::string::npos;
                });

  AnnotationPaths paths;
  for (const NotesImportRelationship& relationship : relationships)
    if (relationship.type == commentsType && relationship.internal()) {
      if (relationship.target) paths.commentsPath = resolvePartPath(*relationship.target, partPath);
      // Stops at the first internal comments relationship even if it has no target; later ones are
      // not tried.
      break;
    }
  // The drawing is reached through this element, not by type alone, so a VML part used for header
  // and footer pictures is not mistaken for the notes' drawing.
  if (const pugi::xml_node legacy = firstChildElement(root, "legacyDrawing")) {
    const std::optional<std::string> rid = xmlAttributeString("r:id", legacy);
    for (const NotesImportRelationship& relationship : relationships)
      if (relationship.id == rid && relationship.type == vmlType && relationship.internal()) {
        if (relationship.target) paths.vmlPath = resolvePartPath(*relationship.target, partPath);
        break;
      }
  }
  // Recorded before either part is opened, and also when neither path was found.
  sheet.annotationSource = annotationSourceRecord(paths);

  NotesImportShapes shapes;
  if (paths.vmlPath) {
    Outcome<XmlDocument> drawing = archive.xmlDocument(*paths.vmlPath);
    if (!drawing) return drawing.error();
    readNoteShapes(drawing->root(), shapes, marker);
  }
  if (paths.commentsPath) {
    Outcome<void> read = readCommentsPart(sheet, archive, *paths.commentsPath, shapes, marker);
    if (!read) return read;
  } else if (!shapes.shapes.empty()) {
    // Note shapes exist, but there is no comments part to give them text.
    marker = true;
  }
  if (marker) sheet.unmodeledNotes = true;

  readHyperlinkElements(sheet, root, relationships, hasRelationships);
  return {};
}

}  // namespace tarnell
