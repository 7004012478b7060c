/*
 * Carries notes, hyperlinks and sparklines along when cells are copied, pasted over or moved to
 * other rows. copiedCellObjects stores them as JSON entries placed by position within the copied
 * area; pasteAnnotations clears the destination cells and then puts those entries there.
 * reorderAnnotations clears the affected rows and puts the original's objects back at their mapped
 * rows. Both work on a copy of the sheet and return an error instead of a half-changed one. The
 * unmodeled flags mark objects the model does not hold, and an operation that would have to change
 * such a kind is refused.
 */
#include "data-tools/PasteAnnotations.h"
#include "data-tools/PasteRanges.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "calculation/FormulaReferences.h"
#include "editing/NoteCopy.h"
#include "model/Annotations.h"
#include "model/UnicodeText.h"
#include "protection/ProtectionGate.h"
#include "model/RecordFields.h"
#include "model/Uuid.h"
#include "model/WorkbookJSON.h"
#include "package-reader/SheetLayout.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {

namespace {

using json = nlohmann::json;
namespace sp = sparklines;

// These limits apply to the sheet's total after the change, existing objects included, and not to
// the pasted part alone.
constexpr std::size_t kPasteNoteLimit = 100'000;
constexpr std::size_t kPasteHyperlinkLimit = 100'000;
constexpr std::size_t kPasteSparklineGroupLimit = 1'000;
constexpr std::size_t kPasteSparklineLineLimit = 10'000;

// The smallest rectangle holding every cell of a set; none for an empty set.
std::optional<MergeRange> annotationBounds(const PastedAddressSet& cells) {
  if (cells.empty()) return std::nullopt;
  // Both corners start at a cell of the set and not at zero, which would pull A1 into every box.
  // The set's order does not matter.
  MergeRange box{*cells.begin(), *cells.begin()};
  for (const Address& at : cells) {
    box.start.row = std::min(box.start.row, at.row);
    box.start.col = std::min(box.start.col, at.col);
    box.end.row = std::max(box.end.row, at.row);
    box.end.col = std::max(box.end.col, at.col);
  }
  return box;
}

// Takes the larger starts and the smaller ends: A1:C3 and B2:D5 share B2:C3. For A1:A2 and C1:C2
// the start column lands past the end column, which means no overlap. Ends are inclusive, so
// ranges that share a single cell do overlap.
std::optional<MergeRange> annotationOverlap(const MergeRange& a, const MergeRange& b) {
  const MergeRange both{{std::max(a.start.row, b.start.row), std::max(a.start.col, b.start.col)},
                        {std::min(a.end.row, b.end.row), std::min(a.end.col, b.end.col)}};
  if (both.start.row > both.end.row || both.start.col > both.end.col) return std::nullopt;
  return both;
}

std::int64_t annotationArea(const MergeRange& range) {
  // Ends are inclusive, hence the added ones: B2:C4 is 3 rows by 2 columns, 6 cells.
  return (range.end.row - range.start.row + 1) * (range.end.col - range.start.col + 1);
}

bool annotationContains(const MergeRange& range, const Address& at) {
  return at.row >= range.start.row && at.row <= range.end.row && at.col >= range.start.col && at.col <= range.end.col;
}

// Starts from the link's whole JSON record, so members other than the range and the ID pass
// through untouched. A fresh ID is asked for when the result stands beside another link made from
// the same record, since two links must not share one.
CellHyperlink annotationLinkOver(const CellHyperlink& link, const MergeRange& range, bool freshID) {
  json copy = link.json();
  copy["range"] = json{{"start", addressRecord(range.start)}, {"end", addressRecord(range.end)}};
  if (freshID) copy["id"] = newUUIDText();
  return CellHyperlink(std::move(copy));
}

// The pieces of a link's range that the covered cells (by row, columns ascending) leave,
// row-wise from the top: whole rows between covered ones, then the uncovered runs of each
// covered row.
std::vector<MergeRange> annotationRemainingPieces(const MergeRange& range,
                                                  const std::map<std::int64_t, std::vector<std::int64_t>>& covered) {
  // For A1:C3 with only B2 covered the pieces are A1:C1, A2, C2 and A3:C3. first is the top row
  // not yet dealt with, and from is the first column of the current row not yet dealt with.
  std::vector<MergeRange> pieces;
  std::int64_t first = range.start.row;
  for (const auto& [row, columns] : covered) {
    if (first < row) pieces.push_back(MergeRange{{first, range.start.col}, {row - 1, range.end.col}});
    std::int64_t from = range.start.col;
    for (std::int64_t column : columns) {
      // Neighbouring covered columns give no piece, because from already equals the next column.
      // This holds only for ascending columns; unsorted ones would produce overlapping pieces.
      if (from < column) pieces.push_back(MergeRange{{row, from}, {row, column - 1}});
      from = column + 1;
    }
    if (from <= range.end.col) pieces.push_back(MergeRange{{row, from}, {row, range.end.col}});
    first = row + 1;
  }
  if (first <= range.end.row) pieces.push_back(MergeRange{{first, range.start.col}, {range.end.row, range.end.col}});
  return pieces;
}

// The group's stored element without its list of sparklines; text that does not read stays.
std::optional<std::string> annotationGroupXMLWithoutLines(const std::optional<std::string>& sourceXML) {
  if (!sourceXML) return sourceXML;
  Outcome<XmlDocument> parsed =
      makeXMLDocument(reinterpret_cast<const std::uint8_t*>(sourceXML->data()), sourceXML->size());
  if (!parsed || !parsed->root()) return sourceXML;
  pugi::xml_node root = parsed->root();
  // The lists are collected before they are removed, since removing a node during the walk would
  // cut off the step to its next sibling.
  std::vector<pugi::xml_node> lists;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && xmlLocalName(child.name()) == "sparklines") lists.push_back(child);
  for (const pugi::xml_node& list : lists) root.remove_child(list);
  return xmlText(root);
}

// The destination cell of a copied object at (row, column) of its area's grid.
std::optional<Address> annotationTarget(const json& entry, const PastedAreaPlacement& placement, bool transpose,
                                        const PastedAddressMap& moved) {
  const json* row = recordMember(entry, "row");
  const json* column = recordMember(entry, "column");
  if (!row || !column || !row->is_number_integer() || !column->is_number_integer()) return std::nullopt;
  const std::int64_t r = row->get<std::int64_t>(), c = column->get<std::int64_t>();
  // Transposing swaps the two offsets. An entry at row 0, column 2 of an area placed at B5 lands
  // on D5 normally and on B7 when transposed.
  Address at = transpose ? Address{placement.destination.row + c, placement.destination.col + r}
                         : Address{placement.destination.row + r, placement.destination.col + c};
  // The paste may have sent a cell somewhere other than its plain grid position; the map holds
  // those cells, and the others keep the computed address.
  if (const auto found = moved.find(at); found != moved.end()) at = found->second;
  return at;
}

// A range text moved by an offset with the paste's reference rule; unchanged at no offset.
std::string annotationMovedRange(const std::string& text, std::int64_t rows, std::int64_t columns) {
  if (rows == 0 && columns == 0) return text;
  // The leading "=" lets a bare range be handled as a formula, and substr(1) takes it off again.
  return offsetFormulaReferences("=" + text, static_cast<int>(rows), static_cast<int>(columns)).substr(1);
}

// Every readable group's lines through `visit`, which may rewrite a line (setting `changed`)
// and answers whether it stays. A group none of whose lines changed keeps its record as it
// came, an emptied group goes, and a record that does not read stays. Null when nothing changed.
std::optional<std::vector<SparklineGroup>> annotationRewriteLines(
    const std::vector<SparklineGroup>& records, const std::function<bool(sp::CellSparkline&, bool& changed)>& visit) {
  std::vector<SparklineGroup> kept;
  kept.reserve(records.size());
  bool changed = false;
  for (const SparklineGroup& record : records) {
    Outcome<sp::SparklineGroup> group = sp::sparklineFromRecord(record);
    if (!group) {
      kept.push_back(record);
      continue;
    }
    bool groupChanged = false;
    std::vector<sp::CellSparkline> lines;
    lines.reserve(group->lines.size());
    for (sp::CellSparkline& line : group->lines) {
      // Dropping a line counts as a change even if visit did not set the flag; otherwise the old
      // record would be kept with the line still in it.
      if (visit(line, groupChanged)) lines.push_back(std::move(line));
      else groupChanged = true;
    }
    if (!groupChanged) {
      kept.push_back(record);
      continue;
    }
    // Set before the empty test, so that a group that disappears entirely is also reported as a
    // change.
    changed = true;
    if (lines.empty()) continue;
    // Only here is the record written anew from the decoded group; the paths above push the stored
    // record itself, so nothing in it is lost by decoding and encoding.
    group->lines = std::move(lines);
    kept.push_back(sp::sparklineRecord(*group));
  }
  if (!changed) return std::nullopt;
  return kept;
}

// A note, thread or link of the package that the model does not hold, and the cells it covers.
struct UncarriedObject {
  // An inclusive range, a single cell for notes and threads.
  MergeRange place;
  // The opening words of the message's object, such as "the note". The pointer refers to string
  // literals and owns nothing.
  const char* what;
};

// The relationships of a part that point inside the package: (type, target part).
std::vector<std::pair<std::string, std::string>> annotationPartRelationships(ExcelArchive& archive,
                                                                             const std::string& part) {
  std::vector<std::pair<std::string, std::string>> found;
  const std::string path = relationshipsPartPath(part);
  // A part without relationships simply has no such file, so this is an empty answer and not an
  // error.
  if (!archive.hasPart(path)) return found;
  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return found;
  for (const pugi::xml_node& relationship : childElements(document->root(), "Relationship")) {
    if (xmlAttributeString("TargetMode", relationship) == std::optional<std::string>("External")) continue;
    const std::optional<std::string> target = xmlAttributeString("Target", relationship);
    // Targets can be relative to the part that names them, so they are resolved against it before
    // use as archive paths.
    if (target) found.emplace_back(xmlAttributeString("Type", relationship).value_or(""), resolvePartPath(*target, part));
  }
  return found;
}

// Missing and unreadable parts give the same empty answer, which lets the caller pass over either
// with one test.
std::optional<XmlDocument> annotationPartDocument(ExcelArchive& archive, const std::string& path) {
  if (!archive.hasPart(path)) return std::nullopt;
  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The notes and threads the model misses: every thread; a comment or a note shape at a cell
// without a note of the model, or a second one at a cell; every comment of a part whose
// extension list the model does not read.
void uncarriedNotes(ExcelArchive& archive, const std::string& part, const Sheet& sheet,
                    std::vector<UncarriedObject>& found) {
  std::set<Address> modelled;
  if (sheet.notes)
    for (const CellNote& note : *sheet.notes)
      if (const std::optional<Address> at = parseAddress(note.address)) modelled.insert(*at);
  // Holds the cells whose modelled note has already been matched by one comment, so that a second
  // comment at the cell can be told from the first.
  std::set<Address> seen;
  const auto note = [&](const std::optional<Address>& at, bool whole) {
    // With a modelled note at B2, the first comment at B2 enters seen and is accepted, and a
    // second one there fails to insert and is reported. A comment at a cell without a modelled
    // note is reported at once, and whole reports a comment whatever the model holds.
    if (at && (whole || !modelled.contains(*at) || !seen.insert(*at).second)) found.push_back({{*at, *at}, "the note"});
  };
  for (const auto& [type, target] : annotationPartRelationships(archive, part)) {
    const std::optional<XmlDocument> document = annotationPartDocument(archive, target);
    if (!document) continue;
    // Matching the end of the type accepts both namespaces in which Office Open XML defines this
    // relationship.
    if (type.ends_with("/comments")) {
      // An extension list in the comments part concerns the part as a whole, so its comments are
      // all treated as not carried.
      const bool whole = static_cast<bool>(firstChildElement(document->root(), "extLst"));
      for (const pugi::xml_node& comment : descendantElements(document->root(), "comment"))
        note(parseAddress(xmlAttributeString("ref", comment).value_or("")), whole);
    } else if (unicode::foldCase(type).find("threadedcomment") != std::string::npos) {
      for (const pugi::xml_node& thread : descendantElements(document->root(), "threadedComment"))
        if (const std::optional<Address> at = parseAddress(xmlAttributeString("ref", thread).value_or("")))
          found.push_back({{*at, *at}, "the threaded comment"});
    } else if (type.ends_with("/vmlDrawing")) {
      for (const pugi::xml_node& shape : descendantElements(document->root(), "shape")) {
        const pugi::xml_node data = firstChildElement(shape, "ClientData");
        // Legacy drawings hold other shapes too, such as form controls; only those typed as notes
        // count here.
        if (xmlAttributeString("ObjectType", data) != std::optional<std::string>("Note")) continue;
        const std::string row = xmlNodeText(firstChildElement(data, "Row"));
        const std::string column = xmlNodeText(firstChildElement(data, "Column"));
        const std::optional<std::int64_t> r = readIntegerText(row), c = readIntegerText(column);
        // Row and Column in the drawing count from 0, as Address does, so they are used without
        // conversion. seen is left out of this test, because a comment and its shape stand at the
        // same cell and would be taken for two notes.
        if (r && c && *r >= 0 && *r < kMaxRows && *c >= 0 && *c < kMaxColumns && !modelled.contains(Address{*r, *c}))
          found.push_back({{{*r, *c}, {*r, *c}}, "the note"});
      }
    }
  }
}

// The links the model misses: one whose range it does not hold, and the cells two links cover.
void uncarriedLinks(ExcelArchive& archive, const std::string& part, const Sheet& sheet, const MergeRange& box,
                    std::vector<UncarriedObject>& found) {
  Outcome<SharedBytes> bytes = archive.partData(part);
  if (!bytes) return;
  Outcome<OpenedSheetPart> opened = readSheetPart(archive, part, std::move(bytes).value());
  if (!opened) return;
  // Links are matched by their exact corners: a file link over A1:B2 does not count as held if the
  // model has only A1:A2.
  std::set<std::pair<Address, Address>> modelled;
  if (sheet.hyperlinks)
    for (const CellHyperlink& link : *sheet.hyperlinks)
      if (const std::optional<MergeRange> range = hyperlinkRange(link)) modelled.emplace(range->start, range->end);
  std::vector<MergeRange> near;  // the links' ranges that reach the copied cells
  for (const pugi::xml_node& list : childElements(opened->document.root(), "hyperlinks"))
    for (const pugi::xml_node& link : childElements(list, "hyperlink")) {
      const std::optional<std::pair<Address, Address>> range = parseRange(xmlAttributeString("ref", link).value_or(""));
      if (!range) continue;
      const MergeRange place{range->first, range->second};
      // Links away from the copied rectangle cannot matter to this copy, and leaving them out also
      // keeps the pairwise comparison below short.
      if (!annotationOverlap(place, box)) continue;
      if (!modelled.contains(*range)) found.push_back({place, "the hyperlink"});
      near.push_back(place);
    }
  // Compares each pair once. Links over A1:B2 and B2:C3 report B2, even if the model holds both,
  // as a copied cell carries one link at most.
  for (std::size_t i = 0; i < near.size(); ++i)
    for (std::size_t j = i + 1; j < near.size(); ++j)
      if (const std::optional<MergeRange> both = annotationOverlap(near[i], near[j]))
        found.push_back({*both, "the second hyperlink"});
}

}  // namespace

std::string pasteUncarriedAnnotationSentence(std::string_view what) {
  return "The copied cells hold " + std::string(what) +
         ", which this program keeps only as the file stored it. Paste Values or Formatting, or copy the cells "
         "without it.";
}

// Has three answers. No value means that none was found over the copied cells, a filled text names
// the object and its cell, and an empty text means that the flags are set but the source package
// is not there to name one. A caller must therefore test for a value and not for an empty text.
std::optional<std::string> uncarriedCellObject(const Workbook& book, const Sheet& sheet,
                                               const std::vector<std::int64_t>& rows,
                                               const std::vector<std::int64_t>& columns) {
  const bool notes = sheet.unmodeledNotes.value_or(false);
  const bool links = sheet.unmodeledHyperlinks.value_or(false);
  if ((!notes && !links) || rows.empty() || columns.empty()) return std::nullopt;
  const auto part = book.source ? book.source->paths.find(sheet.id) : std::map<std::string, std::string>::const_iterator();
  // The source is tested first because the iterator has a meaningful value only when there is a
  // source to search.
  if (!book.source || part == book.source->paths.end()) return std::string();
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(book.source->archive.shared());
  if (!archive) return std::string();
  const auto [top, bottom] = std::minmax_element(rows.begin(), rows.end());
  const auto [left, right] = std::minmax_element(columns.begin(), columns.end());
  const MergeRange box{{*top, *left}, {*bottom, *right}};
  std::vector<UncarriedObject> found;
  // Notes are collected from the whole sheet and links only near the box; the loop below narrows
  // both to cells that were really copied.
  if (notes) uncarriedNotes(*archive, part->second, sheet, found);
  if (links) uncarriedLinks(*archive, part->second, sheet, box, found);
  // The first copied cell, in row order, that one of them covers.
  std::vector<std::int64_t> sortedRows(rows), sortedColumns(columns);
  std::sort(sortedRows.begin(), sortedRows.end());
  std::sort(sortedColumns.begin(), sortedColumns.end());
  std::optional<std::pair<Address, const char*>> first;
  for (const UncarriedObject& object : found) {
    // Finds the first copied row at or after the object's top. With copied rows 2, 5 and 9, an
    // object over rows 3 to 6 gives 5, while one over rows 6 to 8 gives 9, which lies past its
    // end, so it misses the copied cells although it is inside the box.
    const auto row = std::lower_bound(sortedRows.begin(), sortedRows.end(), object.place.start.row);
    const auto column = std::lower_bound(sortedColumns.begin(), sortedColumns.end(), object.place.start.col);
    if (row == sortedRows.end() || *row > object.place.end.row || column == sortedColumns.end() ||
        *column > object.place.end.col)
      continue;
    const Address at{*row, *column};
    // On the same cell the object found earlier wins, so a note is named before a link.
    if (!first || at < first->first) first = std::make_pair(at, object.what);
  }
  if (!first) return std::nullopt;
  return std::string(first->second) + " in " + sheetReferencePrefix(sheet.name) + cellKey(first->first);
}

// Entries record the index in rows and columns, not the sheet's own position. If rows 4 and 9 are
// copied, their objects are stored at rows 0 and 1, which closes gaps such as filtered rows, and
// annotationTarget later adds those indexes to the destination.
CopiedCellObjects copiedCellObjects(const Sheet& sheet, const std::vector<std::int64_t>& rows,
                                    const std::vector<std::int64_t>& columns) {
  CopiedCellObjects out;
  if (rows.empty() || columns.empty()) return out;
  const auto [topRow, bottomRow] = std::minmax_element(rows.begin(), rows.end());
  const auto [leftColumn, rightColumn] = std::minmax_element(columns.begin(), columns.end());
  const MergeRange box{{*topRow, *leftColumn}, {*bottomRow, *rightColumn}};

  // Notes by their address text, a later one winning.
  std::unordered_map<std::string, const CellNote*> notes;
  if (sheet.notes)
    for (const CellNote& note : *sheet.notes) notes[note.address] = &note;
  // The links that reach the copied rectangle, in list order; the first over a cell is its link.
  std::vector<std::pair<MergeRange, const CellHyperlink*>> links;
  if (sheet.hyperlinks)
    for (const CellHyperlink& link : *sheet.hyperlinks)
      if (const std::optional<MergeRange> range = hyperlinkRange(link))
        if (const std::optional<MergeRange> inside = annotationOverlap(*range, box)) links.emplace_back(*inside, &link);
  std::unordered_map<Address, const CellHyperlink*, AddressHash> linkAt;
  // A few links are scanned for each cell; with more than 16 they are spread into a map by cell,
  // so that the lookup no longer grows with the number of links.
  const bool indexed = links.size() > 16;
  if (indexed) {
    const std::int64_t boxCells = annotationArea(box);
    for (const auto& [range, link] : links) {
      if (static_cast<std::int64_t>(linkAt.size()) >= boxCells) break;  // every cell has its link
      // emplace leaves an existing entry alone, so the first link in list order wins, just as in
      // the scan below.
      for (std::int64_t r = range.start.row; r <= range.end.row; ++r)
        for (std::int64_t c = range.start.col; c <= range.end.col; ++c) linkAt.emplace(Address{r, c}, link);
    }
  }
  const auto linkOf = [&](const Address& at) -> const CellHyperlink* {
    if (indexed) {
      const auto found = linkAt.find(at);
      return found == linkAt.end() ? nullptr : found->second;
    }
    for (const auto& [range, link] : links)
      if (annotationContains(range, at)) return link;
    return nullptr;
  };

  if (!notes.empty() || !links.empty()) {
    json annotations = json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = 0; j < columns.size(); ++j) {
        const Address at{rows[i], columns[j]};
        const CellNote* note = nullptr;
        if (!notes.empty()) {
          const auto found = notes.find(cellKey(at));
          if (found != notes.end()) note = found->second;
        }
        const CellHyperlink* link = links.empty() ? nullptr : linkOf(at);
        if (!note && !link) continue;
        json entry{{"row", i}, {"column", j}};
        if (note)
          if (Outcome<json> coded = toJSONValue(*note)) entry["note"] = std::move(*coded);
        if (link) entry["hyperlink"] = link->json();
        annotations.push_back(std::move(entry));
      }
    }
    // The member stays unset when no copied cell has an object, so a paste can tell at once that
    // there is nothing to place.
    if (!annotations.empty()) out.annotations = std::move(annotations);
  }

  if (sheet.sparklines && !sheet.sparklines->empty()) {
    const std::vector<sp::SparklineGroup> groups = sp::sheetSparklineGroups(sheet);
    const sp::SparklineLocations locations = sp::sparklineLocationMap(groups);
    std::unordered_map<std::size_t, std::optional<std::string>> strippedXML;  // by group index, made once
    json copied = json::array();
    for (std::size_t i = 0; i < rows.size() && !locations.empty(); ++i) {
      for (std::size_t j = 0; j < columns.size(); ++j) {
        const auto found = locations.find(Address{rows[i], columns[j]});
        if (found == locations.end()) continue;
        const auto [groupIndex, lineIndex] = found->second;
        // One entry holds the group's settings with this cell's line alone, so it can be pasted
        // without its neighbours. The group's ID stays in it, and pasteSparklines uses that to
        // join the lines again.
        sp::SparklineGroup reduced = groups[groupIndex];
        reduced.lines = {groups[groupIndex].lines[lineIndex]};
        auto xml = strippedXML.find(groupIndex);
        if (xml == strippedXML.end())
          xml = strippedXML.emplace(groupIndex, annotationGroupXMLWithoutLines(reduced.sourceXML)).first;
        // The stored XML would otherwise still list the group's other lines. Parsing it is the
        // costly step, hence the cache by group index.
        reduced.sourceXML = xml->second;
        copied.push_back(json{{"row", i}, {"column", j}, {"group", sp::sparklineGroupJSON(reduced)}});
      }
    }
    if (!copied.empty()) out.sparklines = std::move(copied);
  }
  return out;
}

// Takes notes off the given cells and cuts the cells out of links. A sheet with unmodelled notes
// or links is refused outright; pasteAnnotations switches those flags off on its copy first and
// compares the result itself.
Outcome<Sheet> clearCellAnnotations(const Sheet& sheet, const PastedAddressSet& cells) {
  if (sheet.unmodeledNotes.value_or(false) || sheet.unmodeledHyperlinks.value_or(false))
    return FileError(kPasteDestinationUnsupportedAnnotations);
  Sheet out = sheet;
  const std::optional<MergeRange> box = annotationBounds(cells);
  if (!box) return out;
  if (sheet.notes) {
    std::vector<CellNote> kept;
    kept.reserve(sheet.notes->size());
    for (const CellNote& note : *sheet.notes) {
      const std::optional<Address> at = parseAddress(note.address);
      // A note whose address cannot be read stays, since nothing shows that it lies on a cleared
      // cell.
      if (at && cells.contains(*at)) continue;
      kept.push_back(note);
    }
    if (kept.size() != sheet.notes->size()) {
      // An emptied list is dropped and not stored as an empty one, so a sheet without notes has
      // one form.
      if (kept.empty()) out.notes.reset();
      else out.notes = std::move(kept);
    }
  }
  if (sheet.hyperlinks) {
    const std::vector<CellHyperlink>& links = *sheet.hyperlinks;
    std::vector<CellHyperlink> kept;
    kept.reserve(links.size());
    bool changed = false;
    for (std::size_t index = 0; index < links.size(); ++index) {
      const CellHyperlink& link = links[index];
      const std::optional<MergeRange> range = hyperlinkRange(link);
      const std::optional<MergeRange> inside = range ? annotationOverlap(*range, *box) : std::nullopt;
      if (!inside) {
        kept.push_back(link);
        continue;
      }
      // The covered cells by row, found from whichever side is smaller.
      std::map<std::int64_t, std::vector<std::int64_t>> covered;
      std::int64_t coveredCount = 0;
      // Walks the smaller side. For a link over a whole column and three pasted cells that is
      // three tests and not one per row of the column.
      if (annotationArea(*inside) <= static_cast<std::int64_t>(cells.size())) {
        for (std::int64_t r = inside->start.row; r <= inside->end.row; ++r)
          for (std::int64_t c = inside->start.col; c <= inside->end.col; ++c)
            if (cells.contains(Address{r, c})) {
              covered[r].push_back(c);
              ++coveredCount;
            }
      } else {
        for (const Address& at : cells)
          if (annotationContains(*inside, at)) {
            covered[at.row].push_back(at.col);
            ++coveredCount;
          }
        // The set gives its cells in no useful order, and annotationRemainingPieces needs
        // ascending columns. The branch above produces them in order already.
        for (auto& entry : covered) std::sort(entry.second.begin(), entry.second.end());
      }
      // The link can reach the bounding box and still touch none of the cells, as when the set is
      // A1 and C3 and the link lies on B2.
      if (coveredCount == 0) {
        kept.push_back(link);
        continue;
      }
      changed = true;
      // Compared with the link's whole range and not with the part inside the box, since cells
      // outside the box survive.
      if (coveredCount == annotationArea(*range)) continue;  // wholly pasted over
      const std::vector<MergeRange> pieces = annotationRemainingPieces(*range, covered);
      // The first piece keeps the link's ID and the others get new ones, so the IDs stay distinct
      // after a split.
      for (std::size_t p = 0; p < pieces.size(); ++p) kept.push_back(annotationLinkOver(link, pieces[p], p > 0));
      // Counts the links still to come as well, because each stands for at least its own slot
      // unless it is wholly covered. The test runs during the loop so that splitting stops early.
      if (kept.size() + (links.size() - index - 1) > kPasteHyperlinkLimit) return FileError(kPasteHyperlinkSplitLimit);
    }
    if (changed) {
      if (kept.empty()) out.hyperlinks.reset();
      else out.hyperlinks = std::move(kept);
    }
  }
  return out;
}

Outcome<Sheet> clearCellSparklines(const Sheet& sheet, const PastedAddressSet& cells) {
  if (sheet.unmodeledSparklines.value_or(false)) return FileError(kPasteDestinationUnsupportedSparklines);
  Sheet out = sheet;
  if (!sheet.sparklines) return out;
  std::optional<std::vector<SparklineGroup>> kept =
      annotationRewriteLines(*sheet.sparklines, [&](sp::CellSparkline& line, bool& changed) {
        const std::optional<Address> at = parseAddress(line.location);
        // A line without a readable location goes too, as it could not be matched to a cell.
        if (!at || cells.contains(*at)) return false;
        std::string plain = cellKey(*at);
        if (plain != line.location) {
          // The location is stored in the plain form cellKey writes; a different spelling counts
          // as a change, so that the group is written anew.
          line.location = std::move(plain);
          changed = true;
        }
        return true;
      });
  if (kept) {
    if (kept->empty()) out.sparklines.reset();
    else out.sparklines = std::move(*kept);
  }
  return out;
}

// Clears the sparklines under the pasted cells, then adds the copied ones as new groups.
// References in a line's formula and in the group's date range move by the distance between the
// copied cell and its new place. Entries that cannot be read or placed fail the whole paste, so no
// part of the sparklines is dropped without notice.
Outcome<Sheet> pasteSparklines(const ClipboardCells& payload, const Sheet& sheet, std::int64_t row,
                               std::int64_t column, const PastedAddressSet& pasted, bool transpose,
                               const PastedAddressMap& moved) {
  // The mark may stand on the main grid or on one of several areas; either refuses the paste
  // before anything is changed.
  bool foreign = payload.grid.sparklineForeign.value_or(false);
  if (payload.areas)
    for (const ClipboardArea& area : *payload.areas) foreign = foreign || area.sparklineForeign.value_or(false);
  if (foreign) return FileError(kPasteForeignSparklines);
  Outcome<Sheet> cleared = clearCellSparklines(sheet, pasted);
  if (!cleared) return cleared;
  Sheet out = std::move(*cleared);

  std::vector<sp::SparklineGroup> created;
  std::unordered_map<std::string, std::size_t> createdByKey;  // source group id "|" moved dates
  for (const PastedAreaPlacement& placement : pastedAreaPlacements(payload, row, column, transpose)) {
    const std::optional<json>& copied = placement.area->sparklines;
    if (!copied || !copied->is_array()) continue;
    for (const json& entry : *copied) {
      const json* groupValue = recordMember(entry, "group");
      Outcome<sp::SparklineGroup> group =
          groupValue ? sp::sparklineGroupFromJSON(*groupValue) : Outcome<sp::SparklineGroup>(FileError(""));
      if (!group || group->lines.empty()) return FileError(kPasteUnsafeSparkline);
      const sp::CellSparkline& first = group->lines.front();
      const std::optional<Address> source = parseAddress(first.location);
      if (!source) return FileError(kPasteUnsafeSparkline);
      // A group with settings kept as read: named by the copied cell that shows it.
      if (group->unsupported)
        return FileError(pasteUncarriedAnnotationSentence(
            "the sparkline in " + (payload.sourceSheet ? sheetReferencePrefix(*payload.sourceSheet) : std::string()) +
            cellKey(*source)));
      const std::optional<Address> cell = annotationTarget(entry, placement, transpose, moved);
      // A target outside the pasted cells would place a sparkline on a cell that was never cleared
      // and is not part of this paste.
      if (!cell || !pasted.contains(*cell)) return FileError(kPasteSparklinesMismatch);
      // From C3 to F5 the offsets are 2 rows and 3 columns.
      const std::int64_t rowOffset = cell->row - source->row, columnOffset = cell->col - source->col;
      std::optional<std::string> dates = group->dates;
      if (dates) dates = annotationMovedRange(*dates, rowOffset, columnOffset);
      // Lines of one copied group meet again under this key. Without a date range, four cells of a
      // group become one new group of four lines; with a relative date range, cells moved by
      // different distances need different ranges and so get separate groups.
      const std::string key = group->id + "|" + dates.value_or("");
      auto target = createdByKey.find(key);
      if (target == createdByKey.end()) {
        sp::SparklineGroup renewed = sp::duplicateSparklineGroup(*group);
        // The duplicate still holds the entry's own line at its old cell; lines are added below
        // with new IDs and addresses.
        renewed.lines.clear();
        renewed.dates = dates;
        created.push_back(std::move(renewed));
        // The index is stored and not a pointer, since created may reallocate as more groups are
        // added.
        target = createdByKey.emplace(key, created.size() - 1).first;
      }
      created[target->second].lines.push_back(
          sp::CellSparkline{newUUIDText(), cellKey(*cell), annotationMovedRange(first.formula, rowOffset, columnOffset)});
    }
  }
  if (created.empty()) return out;
  std::vector<SparklineGroup> records = out.sparklines ? *out.sparklines : std::vector<SparklineGroup>{};
  for (const sp::SparklineGroup& group : created) records.push_back(sp::sparklineRecord(group));
  std::size_t lines = 0;
  // Lines are counted in the stored records, so groups that do not decode are counted as well.
  for (const SparklineGroup& record : records)
    if (const json* list = recordMember(record.json(), "lines"); list && list->is_array()) lines += list->size();
  if (records.size() > kPasteSparklineGroupLimit || lines > kPasteSparklineLineLimit)
    return FileError(kPasteSparklineLimits);
  out.sparklines = std::move(records);
  return out;
}

// Places copied notes, links and sparklines, which travel only with a full paste; in the other
// modes the sheet comes back unchanged. The order matters: refusals from the payload, clearing,
// sparklines, then notes and links, and last the comparison with the original sheet and the
// limits. Since all of this happens on copies, an error at the end costs nothing in the caller's
// sheet.
Outcome<Sheet> pasteAnnotations(const ClipboardCells& payload, const Sheet& sheet, std::int64_t row,
                                std::int64_t column, const PastedAddressSet& pasted, PasteMode mode, bool transpose,
                                const PastedAddressMap& moved) {
  if (mode != PasteMode::cellsAndFormatting) return sheet;
  for (const PastedAreaPlacement& placement : pastedAreaPlacements(payload, row, column, transpose)) {
    if (!placement.area->annotationUnsupported.value_or(false)) continue;
    if (placement.area->uncarriedAnnotation)
      return FileError(pasteUncarriedAnnotationSentence(*placement.area->uncarriedAnnotation));
    return FileError(kPasteCopiedUnsupportedNotes);
  }
  // The destination's notes and links kept as read stop the paste only where it would change
  // its notes or links, which the save could not then write beside them; the same for its
  // sparklines.
  Sheet open = sheet;
  open.unmodeledNotes.reset();
  open.unmodeledHyperlinks.reset();
  open.unmodeledSparklines.reset();
  Outcome<Sheet> cleared = clearCellAnnotations(open, pasted);
  if (!cleared) return cleared;
  Outcome<Sheet> placed = pasteSparklines(payload, *cleared, row, column, pasted, transpose, moved);
  if (!placed) return placed;
  Sheet out = std::move(*placed);
  // The flags must come back, as the objects they stand for are still in the source and have not
  // been touched.
  out.unmodeledNotes = sheet.unmodeledNotes;
  out.unmodeledHyperlinks = sheet.unmodeledHyperlinks;
  out.unmodeledSparklines = sheet.unmodeledSparklines;
  if (sheet.unmodeledSparklines.value_or(false) && !(out.sparklines == sheet.sparklines))
    return FileError(kPasteDestinationUnsupportedSparklines);

  std::vector<CellNote> notes;
  std::vector<CellHyperlink> links;
  for (const PastedAreaPlacement& placement : pastedAreaPlacements(payload, row, column, transpose)) {
    const std::optional<json>& copied = placement.area->annotations;
    if (!copied || !copied->is_array()) continue;
    for (const json& entry : *copied) {
      const std::optional<Address> cell = annotationTarget(entry, placement, transpose, moved);
      if (!cell || !pasted.contains(*cell)) return FileError(kPasteAnnotationsMismatch);
      // An entry may hold a note, a link or both, so the two are tested independently.
      if (const json* noteValue = recordMember(entry, "note")) {
        Outcome<CellNote> note = fromJSONValue<CellNote>(*noteValue);
        if (!note) return FileError(kPasteAnnotationsMismatch);
        CellNote renewed = refreshRevisionUIDs(std::move(*note));
        // The copied note still names the cell it came from.
        renewed.address = cellKey(*cell);
        notes.push_back(std::move(renewed));
      }
      if (const json* linkValue = recordMember(entry, "hyperlink")) {
        if (!linkValue->is_object()) return FileError(kPasteAnnotationsMismatch);
        // A link is stored once per copied cell, so one over A1:C1 is pasted as three links of one
        // cell, and each needs its own ID.
        links.push_back(annotationLinkOver(CellHyperlink(*linkValue), MergeRange{*cell, *cell}, true));
      }
    }
  }
  // The new notes are appended after clearing, so a pasted cell does not end up with both its old
  // and its new note. editOrCreate supplies the list when clearing left none.
  if (!notes.empty()) {
    std::vector<CellNote>& list = out.notes.editOrCreate();
    list.insert(list.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
  }
  if (!links.empty()) {
    std::vector<CellHyperlink>& list = out.hyperlinks.editOrCreate();
    list.insert(list.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
  }
  // A paste over cells without notes or links that brings none leaves the lists equal and is
  // allowed despite the flags; a difference in a flagged kind is refused.
  if ((sheet.unmodeledNotes.value_or(false) && !(out.notes == sheet.notes)) ||
      (sheet.unmodeledHyperlinks.value_or(false) && !(out.hyperlinks == sheet.hyperlinks)))
    return FileError(kPasteDestinationUnsupportedAnnotations);
  if ((out.notes && out.notes->size() > kPasteNoteLimit) || (out.hyperlinks && out.hyperlinks->size() > kPasteHyperlinkLimit))
    return FileError(kPasteAnnotationLimits);
  return out;
}

namespace {

// An explicit row list can name more rows than the mapping: those without a target are records
// that were removed. Without a list only the mapped rows are affected.
std::vector<std::int64_t> reorderedRows(const std::map<std::int64_t, std::int64_t>& mapping,
                                        const std::optional<std::vector<std::int64_t>>& rows) {
  if (rows) return *rows;
  std::vector<std::int64_t> keys;
  keys.reserve(mapping.size());
  for (const auto& entry : mapping) keys.push_back(entry.first);
  return keys;
}

}  // namespace

// Completes a row move whose cells are already in place: moved has the new cells, while original
// still has the objects at their old rows. The objects are computed from the original sheet, and
// only the three object lists are put into the moved one, so its changed cells stay as they are.
Outcome<Workbook> withReorderedAnnotations(Workbook moved, const std::string& sheetID, const Workbook& original,
                                           const std::map<std::int64_t, std::int64_t>& mapping,
                                           std::int64_t firstColumn, std::int64_t lastColumn,
                                           const std::optional<std::vector<std::int64_t>>& rows) {
  const Sheet* before = nullptr;
  for (const Sheet& sheet : original.sheets)
    if (sheet.id == sheetID) before = &sheet;
  Sheet* after = nullptr;
  for (Sheet& sheet : moved.sheets)
    if (sheet.id == sheetID) after = &sheet;
  // With a sheet missing on either side, or no objects to carry, the moved workbook passes through
  // as it came.
  if (!before || !after || !sheetHasCellObjects(*before)) return moved;
  Outcome<Sheet> objects = reorderAnnotations(mapping, firstColumn, lastColumn, *before, rows);
  if (!objects) return objects.error();
  after->notes = std::move(objects->notes);
  after->hyperlinks = std::move(objects->hyperlinks);
  after->sparklines = std::move(objects->sparklines);
  // Protection is tested last, on the workbook with its objects in place, so that changes to
  // notes, links and sparklines are judged too.
  if (std::optional<std::string> refused = checkProtection(original, moved, false)) return FileError(*refused);
  return moved;
}

// The unmodeled flags count as objects: they lead a reorder into the functions below, which refuse
// it, where a plain false would let the rows move away from objects the model does not hold.
bool sheetHasCellObjects(const Sheet& sheet) {
  return (sheet.notes && !sheet.notes->empty()) || (sheet.hyperlinks && !sheet.hyperlinks->empty()) ||
         (sheet.sparklines && !sheet.sparklines->empty()) || sheet.unmodeledNotes.value_or(false) ||
         sheet.unmodeledHyperlinks.value_or(false) || sheet.unmodeledSparklines.value_or(false);
}

// The outer result carries a refusal; the inner optional is the new list, and no value there means
// that the sheet ends with no sparklines. An unchanged list is returned in full, so the caller can
// assign the answer without comparing.
Outcome<std::optional<std::vector<SparklineGroup>>> reorderSparklines(
    const std::map<std::int64_t, std::int64_t>& mapping, std::int64_t firstColumn, std::int64_t lastColumn,
    const Sheet& sheet, const std::optional<std::vector<std::int64_t>>& rows) {
  if (sheet.unmodeledSparklines.value_or(false)) return FileError(kReorderUnsupportedSparklines);
  using Groups = std::optional<std::vector<SparklineGroup>>;
  if (!sheet.sparklines) return Groups{};
  const std::vector<std::int64_t> rewritten = reorderedRows(mapping, rows);
  const std::unordered_set<std::int64_t> affected(rewritten.begin(), rewritten.end());
  std::optional<std::vector<SparklineGroup>> kept =
      annotationRewriteLines(*sheet.sparklines, [&](sp::CellSparkline& line, bool& changed) {
        const std::optional<Address> at = parseAddress(line.location);
        if (!at) return false;
        if (at->col < firstColumn || at->col > lastColumn || !affected.contains(at->row)) return true;
        const auto target = mapping.find(at->row);
        // The row is affected but has no target, so its record was removed and its sparkline goes
        // with it. For rows 2, 3, 5 and the mapping 2 to 2 and 5 to 3, the line on row 3 goes and
        // the one on row 5 moves to row 3.
        if (target == mapping.end()) return false;
        changed = true;
        line.location = cellKey(target->second, at->col);
        // Columns do not change in a reorder; from row 5 to row 3 the formula's references move by
        // minus 2 rows.
        line.formula = annotationMovedRange(line.formula, target->second - at->row, 0);
        return true;
      });
  if (!kept) return Groups{*sheet.sparklines};
  if (kept->empty()) return Groups{};
  return Groups{std::move(*kept)};
}

// Clears the objects of the affected cells, then puts copies back at the mapped rows. Everything
// is read from the original sheet, since out has already lost those objects. Objects outside the
// columns or rows stay, and those on affected rows without a target are not put back.
Outcome<Sheet> reorderAnnotations(const std::map<std::int64_t, std::int64_t>& mapping, std::int64_t firstColumn,
                                  std::int64_t lastColumn, const Sheet& sheet,
                                  const std::optional<std::vector<std::int64_t>>& rows) {
  const std::int64_t width = lastColumn - firstColumn + 1;
  // Bounds the mapped cells: 10,000 rows of 10 columns are exactly 100,000 and still pass.
  if (static_cast<std::int64_t>(mapping.size()) * width > 100'000) return FileError(kReorderAnnotationsLimit);
  PastedAddressSet affected;
  // Uses the full row list, so the rows of removed records are cleared as well.
  for (std::int64_t row : reorderedRows(mapping, rows))
    for (std::int64_t column = firstColumn; column <= lastColumn; ++column) affected.insert(Address{row, column});
  Outcome<Sheet> cleared = clearCellAnnotations(sheet, affected);
  if (!cleared) return cleared;
  Sheet out = std::move(*cleared);
  Outcome<std::optional<std::vector<SparklineGroup>>> groups = reorderSparklines(mapping, firstColumn, lastColumn, sheet, rows);
  if (!groups) return std::move(groups).error();
  if (*groups) out.sparklines = std::move(**groups);
  else out.sparklines.reset();

  if (sheet.notes) {
    for (const CellNote& note : *sheet.notes) {
      const std::optional<Address> at = parseAddress(note.address);
      if (!at || at->col < firstColumn || at->col > lastColumn) continue;
      const auto target = mapping.find(at->row);
      if (target == mapping.end()) continue;
      CellNote moved = note;
      moved.address = cellKey(target->second, at->col);
      // The original is added again even when its row maps to itself, because clearing has taken
      // it out of out.
      out.notes.editOrCreate().push_back(std::move(moved));
    }
  }
  if (sheet.hyperlinks) {
    for (const CellHyperlink& link : *sheet.hyperlinks) {
      const std::optional<MergeRange> range = hyperlinkRange(link);
      if (!range || range->end.col < firstColumn || range->start.col > lastColumn) continue;
      // Only the part of the link within the moved columns travels; clearCellAnnotations has left
      // the rest in place as separate pieces.
      const std::int64_t left = std::max(range->start.col, firstColumn), right = std::min(range->end.col, lastColumn);
      // The mapping is ordered by old row, so lower_bound starts at the link's first mapped row
      // and the walk stops after its last one.
      for (auto entry = mapping.lower_bound(range->start.row); entry != mapping.end() && entry->first <= range->end.row;
           ++entry) {
        out.hyperlinks.editOrCreate().push_back(
            annotationLinkOver(link, MergeRange{{entry->second, left}, {entry->second, right}}, true));
        // Tested after each addition, so a tall link stops at the limit and does not build its
        // full list first.
        if (out.hyperlinks->size() > kPasteHyperlinkLimit) return FileError(kReorderHyperlinkSplitLimit);
      }
    }
  }
  return out;
}

}  // namespace tarnell
