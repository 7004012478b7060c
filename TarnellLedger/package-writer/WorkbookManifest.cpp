#include "package-writer/WorkbookManifest.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "package-writer/CopiedTableParts.h"
#include "package-reader/PackageStrings.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetListParts.h"
#include "package-writer/SheetData.h"
#include "package-writer/WorksheetStructureEdits.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

constexpr std::string_view kManifestWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelationshipsPart = "xl/_rels/workbook.xml.rels";
// The children of a worksheet a copy gets anew from the model, with their relationships.
constexpr std::string_view kManifestRewrittenChildren[] = {"tableParts", "drawing", "hyperlinks", "legacyDrawing"};
// What a copy cannot carry yet, by the last segment of the relationship's type.
constexpr std::pair<std::string_view, std::string_view> kManifestUncopiedKinds[] = {
    {"pivotTable", "a pivot table"},
    {"queryTable", "an external data query"},
    {"ctrlProp", "a form control"},
    {"control", "an ActiveX control"},
    {"oleObject", "an embedded object"},
    {"package", "an embedded object"},
    {"slicer", "a slicer"},
    {"timeline", "a timeline"},
    {"threadedComment", "threaded comments"},
    {"namedSheetView", "a named sheet view"},
    {"tableSingleCells", "cells mapped to an XML map"},
    {"printerSettings", "printer settings linked outside the workbook"},
    {"customProperty", "a custom property linked outside the workbook"},
};
constexpr std::string_view kManifestEmptyRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)";

XmlDocument parseBytes(const SharedBytes& bytes) {
  return orThrow(makeXMLDocument(bytes->data(), bytes->size()));
}


Sheet blankBaseline(const Sheet& sheet) {
  Sheet blank;
  blank.id = sheet.id;
  blank.name = sheet.name;
  return blank;
}

void applyState(pugi::xml_node element, const Sheet* matched, const std::optional<bool>& hidden) {
  if (matched && matched->hidden) {
    if (!hidden) element.remove_attribute("state");
    else if (*hidden != *matched->hidden) {
      if (*hidden) setXmlAttribute(element, "state", "hidden");
      else element.remove_attribute("state");
    }
    return;
  }
  if (!hidden) return;
  if (*hidden) setXmlAttribute(element, "state", "hidden");
  else element.remove_attribute("state");
}

// The first free "xl/worksheets/sheet<n>.xml" (never one that differs from a part only in
// case, such as "xl/worksheets/Sheet3.xml").
std::string newWorksheetPath(const fs::path& folder) { return firstFreePartPath("xl/worksheets/sheet", ".xml", folder); }

// The relationship ids a copy of the worksheet still names: those of every element but the
// tables, drawing, hyperlinks and notes it gets anew.
std::set<std::string> manifestKeptReferences(pugi::xml_node worksheetRoot) {
  std::set<std::string> ids;
  const std::function<void(pugi::xml_node)> collect = [&](pugi::xml_node element) {
    for (const pugi::xml_attribute& attribute : element.attributes()) {
      const std::string_view name = attribute.name();
      const std::size_t colon = name.find(':');
      if (colon == std::string_view::npos || name.substr(0, colon) == "xmlns") continue;
      const std::optional<std::string> space = namespaceUriForPrefix(element, name.substr(0, colon));
      if (space && space->ends_with("/relationships")) ids.insert(attribute.value());
    }
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element) collect(child);
  };
  for (pugi::xml_node child = worksheetRoot.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = localNameOf(child);
    if (std::find(std::begin(kManifestRewrittenChildren), std::end(kManifestRewrittenChildren), name) ==
        std::end(kManifestRewrittenChildren))
      collect(child);
  }
  return ids;
}

// A name for a copy of the part `path` beside it: its name with the first free number in place
// of its own ("printerSettings1.bin" -> "printerSettings2.bin").
std::string manifestCopyPath(std::string_view path, const fs::path& folder) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::size_t stemEnd = dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? path.size() : dot;
  std::size_t digits = stemEnd;
  while (digits > (slash == std::string_view::npos ? 0 : slash + 1) && path[digits - 1] >= '0' && path[digits - 1] <= '9')
    --digits;
  return firstFreePartPath(path.substr(0, digits), path.substr(stemEnd), folder);
}

// Writes the relationships part of a duplicated worksheet `path` (whose tree is `copyRoot`) for
// what it kept of its source `sourcePath`: each relationship one of its elements names, under
// the same id, printer settings and custom properties pointing at copies of their parts of
// their own, a picture at its image, anything else as written. Later writers add the copy's
// tables, drawing, notes and hyperlinks under ids of their own.
void writeCarriedRelationships(pugi::xml_node copyRoot, pugi::xml_node sourceRelationships, std::string_view sourcePath,
                               std::string_view path, const fs::path& folder, ExcelArchive& archive) {
  const std::set<std::string> named = manifestKeptReferences(copyRoot);
  XmlDocument relationships = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(kManifestEmptyRelationships.data()),
                                                      kManifestEmptyRelationships.size()));
  std::optional<XmlDocument> types;
  bool any = false;
  for (const pugi::xml_node& relationship : childElements(sourceRelationships, "Relationship")) {
    if (!named.count(relationship.attribute("Id").value())) continue;
    pugi::xml_node copy = relationships.root().append_copy(relationship);
    any = true;
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    const std::string_view kind = relationshipKind(relationship);
    std::string target = resolvePartPath(relationship.attribute("Target").value(), sourcePath);
    if ((kind == "printerSettings" || kind == "customProperty") && archive.hasPart(target)) {
      const std::string copied = manifestCopyPath(target, folder);
      const SharedBytes bytes = orThrow(archive.partData(target));
      orThrow(writeFileInside(folder, copied, packageText(*bytes)));
      if (!types && packagePartExists(kContentTypesPartPath, folder)) types = loadPackagePart(kContentTypesPartPath, folder);
      if (types && !declaredContentType(types->root(), copied))
        if (const std::optional<std::string> type = declaredContentType(types->root(), target))
          setContentTypeOverride(copied, *type, folder);
      target = copied;
    }
    if (kind != "hyperlink") setXmlAttribute(copy, "Target", absolutePartName(target));
  }
  if (any) writePartDocument(relationships, relationshipsPartPath(path), folder);
}

// The first sheet view of a worksheet tree, where a program marks its tab selected.
pugi::xml_node manifestFirstSheetView(pugi::xml_node worksheetRoot) {
  return firstChildElement(firstChildElement(worksheetRoot, "sheetViews"), "sheetView");
}

// Marks the worksheet part at `path` as the selected tab or not, in its first sheet view; the
// part is written again only where that changes, and then true.
bool manifestMarkTabSelected(const std::string& path, bool selected, const fs::path& folder) {
  if (!packagePartExists(path, folder)) return false;
  XmlDocument part = loadPackagePart(path, folder);
  pugi::xml_node view = manifestFirstSheetView(part.root());
  const std::string_view now = view.attribute("tabSelected").value();
  if (!view || (now == "1" || now == "true") == selected) return false;
  if (selected) setXmlAttribute(view, "tabSelected", "1");
  else view.remove_attribute("tabSelected");
  writePartDocument(part, path, folder);
  return true;
}

// The place in the new sheet list of the sheet at `sourceIndex` of the list as read, when it is
// still there and shown.
std::optional<std::size_t> manifestShownPlace(const Workbook& book, const ExcelSource& source, long long sourceIndex) {
  if (sourceIndex < 0 || static_cast<std::size_t>(sourceIndex) >= source.sheets.size()) return std::nullopt;
  const std::string& id = source.sheets[static_cast<std::size_t>(sourceIndex)].id;
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].id == id) return book.sheets[i].hidden == true ? std::nullopt : std::optional<std::size_t>(i);
  return std::nullopt;
}

// The views of the workbook follow their sheets through a change of the list of sheets: each
// window opens on the sheet it opened on, wherever that sheet now stands, and shows the tabs
// from the first one it showed. Where that sheet was deleted or hidden, it opens on the first
// visible sheet, which the file then marks as the selected tab in its place; a custom view whose
// sheet was deleted opens on that sheet too. A hidden sheet is never a selected tab: its
// selection goes to the sheet the file opens on, so that the file opens with one selected tab,
// the one it shows (other programs take two selected tabs for a group of sheets, where typing
// edits both). `elements` are the sheet elements in model order, `paths` the worksheet parts by
// sheet id.
void manifestViewsFollowSheets(pugi::xml_node workbookRoot, const Workbook& book, const ExcelSource& source,
                               const std::vector<pugi::xml_node>& elements,
                               const std::map<std::string, std::string>& paths, const fs::path& folder) {
  std::size_t firstVisible = 0;
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].hidden != true) {
      firstVisible = i;
      break;
    }
  const auto readIndex = [](pugi::xml_node view, const char* name) {
    const std::vector<long long> read = attributeIntegers({view}, name);
    return read.empty() ? 0LL : read.front();
  };
  const auto placeOf = [&](pugi::xml_node view, const char* name) {
    return manifestShownPlace(book, source, readIndex(view, name));
  };
  bool firstView = true;
  std::size_t opensOn = firstVisible;  // the sheet the first window opens on
  bool selectionMoves = false;
  for (pugi::xml_node view : childElements(firstChildElement(workbookRoot, "bookViews"), "workbookView")) {
    const std::optional<std::size_t> active = placeOf(view, "activeTab");
    const std::size_t activeTab = active.value_or(firstVisible);
    const std::size_t firstSheet = std::min(placeOf(view, "firstSheet").value_or(firstVisible), activeTab);
    for (const auto& [name, value] : {std::pair{"activeTab", activeTab}, std::pair{"firstSheet", firstSheet}})
      if (view.attribute(name) || value != 0) setXmlAttribute(view, name, std::to_string(value));
    if (firstView) {
      opensOn = activeTab;
      selectionMoves = !active;  // the window's sheet went: the one it opens on now is selected
    }
    firstView = false;
  }
  for (const Sheet& sheet : book.sheets)
    if (sheet.hidden == true)
      if (const auto path = paths.find(sheet.id); path != paths.end())
        selectionMoves = manifestMarkTabSelected(path->second, false, folder) || selectionMoves;
  if (selectionMoves && opensOn < book.sheets.size())
    if (const auto now = paths.find(book.sheets[opensOn].id); now != paths.end())
      manifestMarkTabSelected(now->second, true, folder);
  if (firstVisible >= elements.size()) return;
  const std::string shown = elements[firstVisible].attribute("sheetId").value();
  std::set<std::string> kept;
  for (const pugi::xml_node& element : elements) kept.insert(element.attribute("sheetId").value());
  for (pugi::xml_node view : childElements(firstChildElement(workbookRoot, "customWorkbookViews"), "customWorkbookView"))
    if (pugi::xml_attribute sheet = view.attribute("activeSheetId"); sheet && !kept.count(sheet.value()))
      sheet.set_value(shown.c_str());
}

}  // namespace

std::optional<UncopiedRelationship> uncopiedRelationship(pugi::xml_node worksheetRoot, pugi::xml_node relationshipsRoot) {
  const std::set<std::string> kept = manifestKeptReferences(worksheetRoot);
  for (const pugi::xml_node& relationship : childElements(relationshipsRoot, "Relationship")) {
    const std::string_view kind = relationshipKind(relationship);
    const bool external = std::string_view(relationship.attribute("TargetMode").value()) == "External";
    const bool named = kept.count(relationship.attribute("Id").value()) != 0;
    if (kind == "hyperlink") continue;
    if (kind == "table" || kind == "drawing" || kind == "comments" || kind == "vmlDrawing") {
      if (named && kind == "vmlDrawing") return UncopiedRelationship{"pictures in its header or footer"};
      if (named || external) return UncopiedRelationship{};
      continue;  // made anew from the model
    }
    if (kind == "image" && (external || !named)) continue;
    if ((kind == "printerSettings" || kind == "customProperty" || kind == "image") && !external) continue;
    for (const auto& [known, what] : kManifestUncopiedKinds)
      if (kind == known) return UncopiedRelationship{std::string(what)};
    return UncopiedRelationship{"related objects"};
  }
  return std::nullopt;
}

std::string unsafeDuplicateSentence(std::string_view sheetName, const UncopiedRelationship& uncopied) {
  if (uncopied.what.empty()) return kUnsafeDuplicateMessage;
  return "The sheet \u201c" + std::string(sheetName) + "\u201d holds " + uncopied.what +
         ", which a copy cannot carry yet. Copy the sheet\u2019s cells to a new sheet instead.";
}

std::map<std::string, ExcelPreparedSheet> writeWorkbookManifest(const Workbook& book, const ExcelSource& source,
                                                                const fs::path& folder, ExcelArchive& archive) {
  if (!packagePartExists(kManifestWorkbookPart, folder)) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument workbook = loadPackagePart(kManifestWorkbookPart, folder);
  pugi::xml_node sheetsElement = firstChildElement(workbook.root(), "sheets");
  if (!packagePartExists(kWorkbookRelationshipsPart, folder)) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument relationships = loadPackagePart(kWorkbookRelationshipsPart, folder);
  pugi::xml_node relationshipsRoot = relationships.root();
  if (!sheetsElement || !relationshipsRoot) throw PackageWriteError(kManifestInconsistentMessage);

  const std::vector<pugi::xml_node> sheetElements = childElements(sheetsElement, "sheet");
  if (sheetElements.size() != source.sheets.size()) throw PackageWriteError(kManifestInconsistentMessage);
  std::map<std::string, pugi::xml_node> elementByID;
  for (std::size_t i = 0; i < sheetElements.size(); ++i) elementByID.emplace(source.sheets[i].id, sheetElements[i]);
  long long counter = 0;
  for (long long id : attributeIntegers(sheetElements, "sheetId")) counter = std::max(counter, id);

  const auto modelByID = [&](const std::string& id) -> const Sheet* {
    for (const Sheet& sheet : book.sheets)
      if (sheet.id == id) return &sheet;
    return nullptr;
  };
  const auto sourceByID = [&](const std::string& id) -> const Sheet* {
    for (const Sheet& sheet : source.sheets)
      if (sheet.id == id) return &sheet;
    return nullptr;
  };

  bool changed = book.sheets.size() != source.sheets.size();
  for (std::size_t i = 0; !changed && i < book.sheets.size(); ++i) {
    const Sheet& a = book.sheets[i];
    const Sheet& b = source.sheets[i];
    changed = a.id != b.id || a.name != b.name || a.hidden != b.hidden;
  }

  std::map<std::string, ExcelPreparedSheet> prepared;
  std::vector<pugi::xml_node> modelElements;
  std::map<std::string, std::string> modelPaths;
  for (const Sheet& sheet : book.sheets) {
    const std::string origin = sheet.sourceSheetID.value_or(sheet.id);
    const Sheet* matched = sourceByID(origin);
    const bool existing = sourceByID(sheet.id) != nullptr;
    std::string path;
    pugi::xml_node element;
    if (existing) {
      const auto pathFound = source.paths.find(sheet.id);
      const auto elementFound = elementByID.find(sheet.id);
      if (pathFound == source.paths.end() || elementFound == elementByID.end())
        throw PackageWriteError(kMissingSheetIdentityMessage);
      path = pathFound->second;
      element = elementFound->second;
    } else {
      path = newWorksheetPath(folder);
      const auto originElement = elementByID.find(origin);
      element = originElement != elementByID.end() ? sheetsElement.append_copy(originElement->second)
                                                   : appendChildElement(sheetsElement, "sheet");
      ++counter;
      setXmlAttribute(element, "sheetId", std::to_string(counter));
      setAttributeValue(element, "r:id", nextRelationshipID(relationshipsRoot));
      pugi::xml_node relationship = appendChildElement(relationshipsRoot, "Relationship");
      setXmlAttribute(relationship, "Id", attributeNode(element, "r:id").value());
      setXmlAttribute(relationship, "Type", kWorksheetRelationshipType);
      setXmlAttribute(relationship, "Target", absolutePartName(path));

      const auto originPath = source.paths.find(origin);
      if (originPath != source.paths.end()) {
        XmlDocument copy = parseBytes(orThrow(archive.partData(originPath->second)));
        const std::string relsPath = relationshipsPartPath(originPath->second);
        std::optional<XmlDocument> sourceRelationships;
        if (archive.hasPart(relsPath)) {
          sourceRelationships = parseBytes(orThrow(archive.partData(relsPath)));
          if (const std::optional<UncopiedRelationship> uncopied =
                  uncopiedRelationship(copy.root(), sourceRelationships->root())) {
            const Sheet* originSheet = modelByID(origin);
            const std::string& name = originSheet ? originSheet->name : matched ? matched->name : sheet.name;
            throw PackageWriteError(unsafeDuplicateSentence(name, *uncopied));
          }
        }
        for (std::string_view name : kManifestRewrittenChildren) removeChildElements(copy.root(), name);
        // The copy is not the sheet the file opens on, nor selected with it.
        if (pugi::xml_node view = manifestFirstSheetView(copy.root())) view.remove_attribute("tabSelected");
        writePartDocument(copy, path, folder);
        if (sourceRelationships)
          writeCarriedRelationships(copy.root(), sourceRelationships->root(), originPath->second, path, folder, archive);
      } else {
        XmlDocument blank = loadOrCreatePart(path, folder, "worksheet");
        pugi::xml_node format = firstChildElement(blank.root(), "sheetFormatPr");
        if (!format) format = appendChildElement(blank.root(), "sheetFormatPr");
        setXmlAttribute(format, "defaultRowHeight",
                        sheet.defaultRowHeight ? packageNumberText(*sheet.defaultRowHeight * 0.75) : "21.75");
        setXmlAttribute(format, "defaultColWidth",
                        sheet.defaultColumnWidth ? packageNumberText((*sheet.defaultColumnWidth - 5) / 7)
                                                 : packageNumberText((136.0 - 5) / 7));
        if (!firstChildElement(blank.root(), "sheetData")) appendChildElement(blank.root(), "sheetData");
        writePartDocument(blank, path, folder);
      }
      setContentTypeOverride(path, kWorksheetContentType, folder);
    }
    setXmlAttribute(element, "name", sheet.name);
    applyState(element, matched, sheet.hidden);
    modelElements.push_back(element);
    modelPaths.emplace(sheet.id, path);
    if (changed) {
      // Moving an element keeps it in the same document; pugixml moves it in place.
      sheetsElement.append_move(element);
    }

    ExcelPreparedSheet entry;
    entry.path = path;
    entry.baseline = matched ? *matched : blankBaseline(sheet);
    if (!existing) {
      entry.baseline.tables.reset();
      entry.baseline.tables.editOrCreate();
      entry.baseline.charts.reset();
      entry.baseline.charts.editOrCreate();
      entry.baseline.images.reset();
      entry.baseline.images.editOrCreate();
      entry.baseline.drawingUnmodeledCount = 0;
      entry.baseline.notes.reset();
      entry.baseline.hyperlinks.reset();
      entry.baseline.annotationSource.reset();
    }
    entry.moved = !existing;
    // Rows and columns inserted or deleted since the package was read: the part and the
    // baseline move the same way, so only what really changed is written anew.
    replaySheetStructureEdits(sheet, path, entry.baseline, folder);
    // A duplicated sheet's tables get parts of their own (the copied part dropped its links).
    if (!existing) writeCopiedTableParts(sheet, path, folder, archive);
    prepared.emplace(sheet.id, std::move(entry));
  }

  if (!changed) return prepared;
  for (std::size_t i = 0; i < source.sheets.size(); ++i) {
    const std::string& id = source.sheets[i].id;
    const bool kept = std::any_of(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == id; });
    if (kept) continue;
    pugi::xml_node element = sheetElements[i];
    const pugi::xml_attribute rid = attributeNode(element, "r:id");
    if (rid) {
      for (pugi::xml_node relationship : childElements(relationshipsRoot, "Relationship"))
        if (relationship.attribute("Id") && std::string_view(relationship.attribute("Id").value()) == rid.value())
          relationshipsRoot.remove_child(relationship);
    }
    sheetsElement.remove_child(element);
  }
  manifestViewsFollowSheets(workbook.root(), book, source, modelElements, modelPaths, folder);
  writePartDocument(workbook, kManifestWorkbookPart, folder);
  writePartDocument(relationships, kWorkbookRelationshipsPart, folder);
  return prepared;
}

}  // namespace tarnell
