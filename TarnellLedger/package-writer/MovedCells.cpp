/*
 * Finds the original `c` elements of moved cells in the source package's worksheets and carries
 * along the relationships they name. A packed location is unpacked to a sheet position and an
 * address, then matched against a scan of that worksheet's bytes. The check made at a move stops
 * at a cached index of addresses, while the copy made at a save goes on to parse and keep the
 * elements. Relationship copying runs on the result of that copy and turns the elements it edits
 * into trees. Templates hold views and pointers, so the source must outlive them.
 */
#include "package-writer/MovedCells.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "base/OperationCancellation.h"
#include "model/Address.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetDataLayout.h"

namespace tarnell {

namespace {

// The cell addresses one source worksheet holds (row and column packed, sorted). The source's
// bytes never change, so a package's index is made once: the check made at every cell move
// otherwise inflated and scanned the whole worksheet again.
struct MovedCellIndex {
  // Whether the part's root is a worksheet. The index is kept even when it is not, and the caller
  // turns false into its error.
  bool worksheet = false;
  // Keys from `movedCellKey`, sorted because the check searches them by bisection.
  std::vector<std::uint64_t> cells;
};

// Packs an address so that keys sort by row and then by column. The column must fit in 14 bits (0
// to 16383) or it would run into the row: row 2, column 3 gives 2 * 16384 + 3 = 32771. A negative
// row or column must not come here, since the cast would turn it into a huge number.
std::uint64_t movedCellKey(std::int64_t row, std::int64_t col) {
  return (static_cast<std::uint64_t>(row) << 14) | static_cast<std::uint64_t>(col);
}

// Returns the address index of one source worksheet, from the cache or by inflating and scanning
// the part. `position` must be a valid index into `source.sheets`; the caller tests it against the
// sheet count first. Failures return before the cache is filled, so a failed read is tried again
// on the next call.
Outcome<std::shared_ptr<const MovedCellIndex>> movedCellIndex(const ExcelSource& source, std::int64_t position) {
  static std::mutex lock;
  // An entry is known by the identity of the package's buffer and the sheet position. The weak
  // pointer lets a closed package's bytes go, and the index itself is shared, so a caller's copy
  // survives the entry's removal.
  static std::vector<std::tuple<std::weak_ptr<const ByteBuffer>, std::int64_t, std::shared_ptr<const MovedCellIndex>>>
      cache;
  const SharedBytes& bytes = source.archive.shared();
  {
    std::lock_guard<std::mutex> held(lock);
    // Expired entries go first, which also releases the indexes of packages no longer open.
    std::erase_if(cache, [](const auto& entry) { return std::get<0>(entry).expired(); });
    for (const auto& entry : cache)
      if (std::get<1>(entry) == position && std::get<0>(entry).lock() == bytes) return std::get<2>(entry);
  }
  // The lock is not held while the part is inflated and scanned, so other lookups need not wait
  // for it. Two threads may therefore build the same index; both get added, and a later lookup
  // takes the first.
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(bytes);
  if (!archive) return archive.error();
  const Sheet& sheet = source.sheets[static_cast<std::size_t>(position)];
  const auto path = source.paths.find(sheet.id);
  if (path == source.paths.end()) return FileError(kMovedCellWorksheetMessage);
  Outcome<SharedBytes> part = archive->partData(path->second);
  if (!part) return part.error();
  Outcome<SheetDataLayout> layout = scanSheetDataLayout(packageText(**part));
  if (!layout) return layout.error();
  auto index = std::make_shared<MovedCellIndex>();
  index->worksheet = layout->rootIsWorksheet;
  index->cells.reserve(layout->cells.size());
  // A negative row marks an entry without a usable address, and it must be left out before the key
  // is made.
  for (const SheetDataLayout::Cell& cell : layout->cells)
    if (cell.row >= 0) index->cells.push_back(movedCellKey(cell.row, cell.col));
  std::sort(index->cells.begin(), index->cells.end());
  std::lock_guard<std::mutex> held(lock);
  // At 16 entries the one added first makes room. A hit does not move an entry back, so this is
  // order of arrival, not of last use.
  if (cache.size() >= 16) cache.erase(cache.begin());
  cache.emplace_back(bytes, position, index);
  return std::shared_ptr<const MovedCellIndex>(index);
}

// A copy of an element's bytes in the templates' blocks, which never move.
std::string_view movedCellKeepBytes(MovedCellTemplates& templates, std::string_view bytes) {
  // One block is 1 MiB. An element larger than that gets a block of its own size.
  constexpr std::size_t kBlockSize = std::size_t(1) << 20;
  // A new block is started when the rest of the last one is too small, because growing a string
  // past its capacity would move its bytes and leave the earlier views dangling. Adding a block is
  // harmless to them: a deque does not move its elements when it grows at the end.
  if (templates.blocks.empty() || templates.blocks.back().capacity() - templates.blocks.back().size() < bytes.size()) {
    templates.blocks.emplace_back().reserve(std::max(kBlockSize, bytes.size()));
  }
  std::string& block = templates.blocks.back();
  const std::size_t at = block.size();
  block.append(bytes);
  return std::string_view(block).substr(at, bytes.size());
}

// Finds the elements; `parse` false only counts them (the check made when cells move).
Outcome<MovedCellTemplates> findMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict, bool parse, const KnownSourcePart* known) {
  // This path answers from the indexes alone and returns empty templates; its result is just
  // success or the error.
  if (!parse && strict) {
    // The check made when cells move reads each location against its worksheet's index, with
    // no map of the (often many thousand) moved cells: every location is read first, then each
    // worksheet in order with its cells.
    std::vector<SourceCellLocation> cells;
    // A set, so that a worksheet holding many moved cells is looked up once, and the sheets are
    // taken in ascending position.
    std::set<std::int64_t> positions;
    cells.reserve(locations.size());
    for (std::uint64_t location : locations) {
      if (location == 0 || location == ~std::uint64_t{0}) continue;
      const std::optional<SourceCellLocation> at =
          SourceCellLocation::isValid(location) ? SourceCellLocation::unpack(location) : std::nullopt;
      // Identities are tested for the whole list before a worksheet is read, so an invalid
      // location is reported ahead of a missing element, wherever it stands in the list.
      if (!at || at->sheetPosition >= static_cast<std::int64_t>(source.sheets.size()))
        return FileError(kMovedCellIdentityMessage);
      cells.push_back(*at);
      positions.insert(at->sheetPosition);
    }
    for (std::int64_t position : positions) {
      // Cancellation is looked at once per worksheet, ahead of the costly inflate and scan.
      checkCancellation();
      Outcome<std::shared_ptr<const MovedCellIndex>> index = movedCellIndex(source, position);
      if (!index) return index.error();
      if (!(*index)->worksheet) return FileError(kMovedCellWorksheetMessage);
      for (const SourceCellLocation& cell : cells)
        if (cell.sheetPosition == position &&
            !std::binary_search((*index)->cells.begin(), (*index)->cells.end(), movedCellKey(cell.row, cell.col)))
          return FileError(kMovedCellXMLMessage);
    }
    return MovedCellTemplates{};
  }
  // Each sheet's wanted cells, sorted by address (a moved cell's location once).
  std::map<std::int64_t, std::vector<std::pair<Address, std::uint64_t>>> bySheet;
  for (std::uint64_t location : locations) {
    if (location == 0 || location == ~std::uint64_t{0}) continue;
    const std::optional<SourceCellLocation> at =
        SourceCellLocation::isValid(location) ? SourceCellLocation::unpack(location) : std::nullopt;
    if (!at || at->sheetPosition >= static_cast<std::int64_t>(source.sheets.size())) {
      if (strict) return FileError(kMovedCellIdentityMessage);
      continue;
    }
    bySheet[at->sheetPosition].emplace_back(Address{at->row, at->col}, location);
  }
  // The number of distinct addresses asked for, counted after duplicates are dropped. A strict
  // search compares it with the number of templates at the end.
  std::size_t wanted = 0;
  for (auto& [position, cells] : bySheet) {
    // The first location given for an address stands for it.
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // `unique` keeps the first of equal neighbours, which is the first one given just because the
    // sort above is stable.
    cells.erase(std::unique(cells.begin(), cells.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                cells.end());
    wanted += cells.size();
  }
  MovedCellTemplates templates;
  // With nothing to look for, the package is not opened.
  if (bySheet.empty()) return templates;
  templates.templates.reserve(wanted);
  // One scratch document, reset for each element, serves only to prove that the element parses.
  pugi::xml_document check;
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
  if (!archive) {
    if (strict) return archive.error();
    return templates;
  }
  for (const auto& [position, cells] : bySheet) {
    checkCancellation();
    const Sheet& sheet = source.sheets[static_cast<std::size_t>(position)];
    const auto path = source.paths.find(sheet.id);
    // The part is scanned as bytes, and only the wanted elements are parsed; a part the caller
    // holds scanned already is taken as it is.
    Outcome<SharedBytes> bytes = FileError(kMovedCellWorksheetMessage);
    // Both results start as failures. A sheet without a path leaves `bytes` failed, and that error
    // passes into `layout`. For the caller's known part `layout` stays failed on purpose of the
    // flow below: that is how the loop tells that the element need not be copied.
    Outcome<SheetDataLayout> layout = FileError(kMovedCellWorksheetMessage);
    std::string_view part;
    const SheetDataLayout* scanned = nullptr;
    // `known->layout` must not be null here, since the loop below follows it without a test.
    if (known && path != source.paths.end() && path->second == known->path) {
      part = known->bytes;
      scanned = known->layout;
    } else {
      if (path != source.paths.end()) bytes = archive->partData(path->second);
      layout = bytes ? scanSheetDataLayout(packageText(**bytes)) : Outcome<SheetDataLayout>(bytes.error());
      if (!layout || !layout->rootIsWorksheet) {
        // A scan that failed gives its own error; a part that scanned well but has another root
        // gives the worksheet sentence. Without `strict` the sheet's cells are left without
        // templates.
        if (strict) return layout ? FileError(kMovedCellWorksheetMessage) : layout.error();
        continue;
      }
      part = packageText(**bytes);
      scanned = &*layout;
    }
    for (const SheetDataLayout::Cell& cell : scanned->cells) {
      if (cell.row < 0) continue;
      const Address address{cell.row, cell.col};
      // The scan runs through the part's cells and looks each up in the sorted wanted list. A part
      // that repeats a reference yields several templates for one location, which are thinned out
      // after the loop.
      const auto found = std::lower_bound(cells.begin(), cells.end(), address,
                                          [](const auto& entry, const Address& at) { return entry.first < at; });
      if (found == cells.end() || found->first != address) continue;
      if (!parse) {
        templates.templates.push_back(MovedCellTemplate{found->second, {}, {}, nullptr});
        continue;
      }
      // Each element is read once here, so one that does not parse has no template; the
      // rewrite reads it again from its bytes.
      const std::string_view element = part.substr(cell.begin, cell.end - cell.begin);
      check.reset();
      if (Outcome<pugi::xml_node> parsed = appendXmlFragment(check, element); !parsed) {
        if (strict) return parsed.error();
        continue;
      }
      // The pointer goes to the source's own cell when it stores one. Otherwise the cell is built
      // and put in `absent`, a deque, so that pointers taken earlier stay valid as more are added.
      const Cell* stored = sheet.cells.find(Address{cell.row, cell.col});
      if (!stored) stored = &templates.absent.emplace_back(sheet.cellAt(cell.row, cell.col));
      // The caller's part outlives the templates: its elements are not copied.
      templates.templates.push_back(
          MovedCellTemplate{found->second, layout ? movedCellKeepBytes(templates, element) : element, {}, stored});
    }
  }
  // By location; of elements with the same reference, the last in the part counts.
  std::stable_sort(templates.templates.begin(), templates.templates.end(),
                   [](const MovedCellTemplate& a, const MovedCellTemplate& b) { return a.location < b.location; });
  // Compacts in place, keeping an entry when the next has another location. Locations 5, 5, 7 keep
  // the second 5 and the 7, so `kept` ends at 2. The stable sort has left equal locations in part
  // order, which makes the kept one the last.
  std::vector<MovedCellTemplate>& found = templates.templates;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (i + 1 == found.size() || found[i + 1].location != found[i].location) found[kept++] = found[i];
  found.resize(kept);
  // Repeats are gone by now, so they cannot make up the number for an element that was not found.
  if (strict && templates.templates.size() != wanted) return FileError(kMovedCellXMLMessage);
  return templates;
}

// The element and every element inside it, depth first in document order.
std::vector<pugi::xml_node> movedCellElementsWithin(pugi::xml_node element) {
  // Walks with its own stack, so deep nesting costs heap memory and not call depth.
  std::vector<pugi::xml_node> found;
  std::vector<pugi::xml_node> pending{element};
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    found.push_back(node);
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element) children.push_back(child);
    // Children go on in reverse because the stack is taken from its end: for children f and v it
    // holds v, f, and f comes off first.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return found;
}

// The prefixes a worksheet's start tag binds to the relationships namespace.
std::set<std::string> movedCellRelationshipPrefixes(std::string_view part) {
  std::set<std::string> prefixes;
  // The search is textual and covers what stands before `<sheetData`, or the whole part when that
  // is not found.
  const std::size_t rootEnd = part.find("<sheetData");
  const std::string_view head = part.substr(0, rootEnd);
  const std::string quoted = std::string("\"") + kRelationshipsNamespace + "\"";
  // The 6 is the length of `xmlns:`. In `xmlns:r="..."` found at 0 the equals sign is at 7, so the
  // prefix is the 7 - 0 - 6 = 1 character from offset 6, "r".
  for (std::size_t at = head.find("xmlns:"); at != std::string_view::npos; at = head.find("xmlns:", at + 6)) {
    const std::size_t equals = head.find('=', at);
    if (equals == std::string_view::npos) break;
    std::string_view value = head.substr(equals + 1);
    if (value.starts_with(quoted) || value.starts_with("'" + std::string(kRelationshipsNamespace) + "'"))
      prefixes.emplace(head.substr(at + 6, equals - at - 6));
  }
  return prefixes;
}

// The attributes of the element and its descendants whose prefix is one of `prefixes` or one the
// element binds to the relationships namespace itself.
std::vector<pugi::xml_attribute> movedCellRelationshipAttributes(pugi::xml_node element, std::set<std::string> prefixes) {
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    const std::string_view name = attribute.name();
    if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == kRelationshipsNamespace)
      prefixes.emplace(name.substr(6));
  }
  std::vector<pugi::xml_attribute> found;
  if (prefixes.empty()) return found;
  const auto visit = [&](pugi::xml_node node) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      const std::string_view name = attribute.name();
      const std::size_t colon = name.find(':');
      // Declarations are passed over, since they bind a prefix and carry no relationship id. For
      // `r:id` the colon is at 1 and the prefix looked up is "r".
      if (colon != std::string_view::npos && !name.starts_with("xmlns:") &&
          prefixes.count(std::string(name.substr(0, colon))))
        found.push_back(attribute);
    }
  };
  for (pugi::xml_node node : movedCellElementsWithin(element)) visit(node);
  return found;
}

}  // namespace

// Works from cheap tests to costly ones: a colon in the bytes, a prefixed attribute in the parsed
// element, a source worksheet other than the target, and then the relationship attributes
// themselves. The archive, the prefixes, the relationship parts and the target part are opened at
// first need and reused for later cells. The target part is written once, after the loop.
void copyMovedCellRelationships(MovedCellTemplates& templates, const ExcelSource& source, std::string_view targetPath,
                                pugi::xml_node targetRoot, const std::filesystem::path& folder) {
  // Most cells carry no prefixed attribute at all: nothing is read for them.
  const auto prefixed = [](pugi::xml_node element) {
    const auto check = [](pugi::xml_node node) {
      for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
        if (std::string_view(attribute.name()).find(':') != std::string_view::npos) return true;
      return false;
    };
    const std::vector<pugi::xml_node> nodes = movedCellElementsWithin(element);
    return std::any_of(nodes.begin(), nodes.end(), check);
  };
  std::optional<ExcelArchive> archive;
  std::map<std::string, std::set<std::string>> sourcePrefixes;  // by source worksheet path
  std::map<std::string, XmlDocument> sourceRelationships;        // by source worksheet path
  std::optional<XmlDocument> target;
  std::map<std::string, std::string> mapped;  // source path, line feed, old id -> new id
  bool changed = false;
  for (MovedCellTemplate& entry : templates.templates) {
    // An element without a colon has no prefixed attribute: it is not read at all.
    if (entry.bytes.find(':') == std::string_view::npos) continue;
    XmlDocument parsed;
    const Outcome<pugi::xml_node> read = appendXmlFragment(parsed.document(), entry.bytes);
    if (!read) continue;
    pugi::xml_node element = *read;
    if (!prefixed(element)) continue;
    const std::optional<SourceCellLocation> at = SourceCellLocation::unpack(entry.location);
    if (!at || at->sheetPosition < 0 || at->sheetPosition >= static_cast<std::int64_t>(source.sheets.size())) continue;
    const auto path = source.paths.find(source.sheets[static_cast<std::size_t>(at->sheetPosition)].id);
    // Within its own worksheet a cell's ids still point to the right relationships.
    if (path == source.paths.end() || path->second == targetPath) continue;
    const std::string& sourcePath = path->second;
    if (!archive) archive = orThrow(ExcelArchive::fromBytes(source.archive.shared()));
    auto prefixes = sourcePrefixes.find(sourcePath);
    if (prefixes == sourcePrefixes.end()) {
      const SharedBytes bytes = orThrow(archive->partData(sourcePath));
      prefixes = sourcePrefixes.emplace(sourcePath, movedCellRelationshipPrefixes(packageText(*bytes))).first;
    }
    const std::vector<pugi::xml_attribute> attributes = movedCellRelationshipAttributes(element, prefixes->second);
    if (attributes.empty()) continue;
    // Its ids are rewritten: the element is held as its tree from here on.
    entry.tree = element;
    // `entry.tree` is only a handle, so the document that owns its nodes must be kept with the
    // templates. `entry.bytes` still holds the unedited text, so a set tree has to take precedence
    // over it.
    templates.documents.push_back(std::move(parsed));
    auto relationships = sourceRelationships.find(sourcePath);
    if (relationships == sourceRelationships.end()) {
      const std::string relsPath = relationshipsPartPath(sourcePath);
      if (!archive->hasPart(relsPath)) throw PackageWriteError(kMovedCellRelationshipMessage);
      relationships = sourceRelationships.emplace(sourcePath, orThrow(archive->xmlDocument(relsPath))).first;
    }
    if (!target)
      target = loadOrCreatePart(relationshipsPartPath(targetPath), folder, "Relationships", kPackageRelationshipsNamespace);
    for (pugi::xml_attribute attribute : attributes) {
      const std::string oldID = attribute.value();
      if (oldID.empty()) continue;
      // The path is part of the key because ids are unique within one relationships part: "rId1"
      // of two worksheets may be two different relationships. Cells of one worksheet that name the
      // same id share a single copy.
      const std::string key = sourcePath + "\n" + oldID;
      if (const auto known = mapped.find(key); known != mapped.end()) {
        attribute.set_value(known->second.c_str());
        continue;
      }
      pugi::xml_node found;
      for (pugi::xml_node relationship : childElements(relationships->second.root(), "Relationship"))
        if (oldID == relationship.attribute("Id").value()) {
          found = relationship;
          break;
        }
      if (!found || !found.attribute("Target")) throw PackageWriteError(kMovedCellRelationshipMessage);
      // The id is chosen before the copy is appended, while the copy's old id is not yet in the
      // target. Appending it before the next round makes the new id count as taken.
      const std::string newID = nextRelationshipID(target->root());
      pugi::xml_node copy = target->root().append_copy(found);
      setXmlAttribute(copy, "Id", newID);
      // A missing `TargetMode` reads as an empty string and so counts as internal. An internal
      // target is resolved against the source worksheet's path, as a relative one would mean
      // something else from the target's folder; an external one is copied unchanged.
      if (std::string_view(found.attribute("TargetMode").value()) != "External") {
        const std::string resolved = resolvePartPath(found.attribute("Target").value(), sourcePath);
        if (!archive->hasPart(resolved)) throw PackageWriteError(kMovedCellRelatedPartMessage);
        setXmlAttribute(copy, "Target", absolutePartName(resolved));
      }
      mapped.emplace(key, newID);
      attribute.set_value(newID.c_str());
      changed = true;
    }
    // The attributes' prefix means the relationships namespace in the target too.
    for (const pugi::xml_attribute& attribute : attributes) {
      const std::string_view name = attribute.name();
      // For `r:id` this looks for `xmlns:r`. A second attribute with the same prefix finds the
      // declaration just added to the element, so it is not declared twice.
      const std::string declaration = "xmlns:" + std::string(name.substr(0, name.find(':')));
      if (std::string_view(targetRoot.attribute(declaration.c_str()).value()) != kRelationshipsNamespace &&
          !element.attribute(declaration.c_str()))
        element.append_attribute(declaration.c_str()).set_value(kRelationshipsNamespace);
    }
  }
  // `changed` is set after a relationship was copied, so `target` is loaded whenever this runs.
  // Attributes with empty ids alone do not cause a write.
  if (changed) writePartDocument(*target, relationshipsPartPath(targetPath), folder);
}

// Bisects, so `templates` must stay sorted by location as the search left it. The pointer is into
// the vector and ends with a change to its size.
const MovedCellTemplate* MovedCellTemplates::find(std::uint64_t location) const {
  const auto found = std::lower_bound(templates.begin(), templates.end(), location,
                                      [](const MovedCellTemplate& entry, std::uint64_t at) { return entry.location < at; });
  return found != templates.end() && found->location == location ? &*found : nullptr;
}

// The result's `cell` pointers may lead into `source`, and its views into its own `blocks`, so
// neither may go away while the templates are used.
Outcome<MovedCellTemplates> copyMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict, const KnownSourcePart* known) {
  return findMovedCellXML(source, locations, strict, true, known);
}

// Looks up addresses without parsing the elements, which keeps it cheap enough to run at each
// move.
Outcome<void> checkMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations) {
  Outcome<MovedCellTemplates> found = findMovedCellXML(source, locations, true, false, nullptr);
  if (!found) return found.error();
  return {};
}

}  // namespace tarnell
