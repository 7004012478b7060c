#include "package-writer/WorkbookManifest.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "common/number_text.h"
#include "package-writer/CopiedTableParts.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package-writer/WorksheetStructureEdits.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/PartNames.h"
#include "package/XmlElements.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

constexpr std::string_view kManifestWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelationshipsPart = "xl/_rels/workbook.xml.rels";
constexpr std::string_view kRelationshipTypePrefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kHyperlinkType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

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

// The first free "xl/worksheets/sheet<n>.xml". Part names are compared as the package format
// compares them (case-insensitive, canonically composed), so a new part never takes the name of
// one that differs only in case, such as "xl/worksheets/Sheet3.xml".
std::string newWorksheetPath(const fs::path& folder) {
  std::set<std::string> taken;
  for (const std::string& name : packagePartNames(folder)) taken.insert(part_names::collisionKey(name));
  for (std::size_t n = 1;; ++n) {
    std::string path = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
    if (!taken.count(part_names::collisionKey(path))) return path;
  }
}

}  // namespace

bool duplicableRelationship(pugi::xml_node relationship) {
  std::string type = relationship.attribute("Type").value();
  const bool external = std::string_view(relationship.attribute("TargetMode").value()) == "External";
  if (type == kHyperlinkType) return external;
  for (std::size_t at = type.find(kRelationshipTypePrefix); at != std::string::npos;
       at = type.find(kRelationshipTypePrefix))
    type.erase(at, kRelationshipTypePrefix.size());
  const bool listed = type == "table" || type == "drawing" || type == "comments" || type == "vmlDrawing";
  return listed && !external;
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
        for (std::string_view name : {"tableParts", "drawing", "hyperlinks", "legacyDrawing"})
          removeChildElements(copy.root(), name);
        const std::string relsPath = relationshipsPartPath(originPath->second);
        if (std::find(archive.names().begin(), archive.names().end(), relsPath) != archive.names().end()) {
          const XmlDocument sourceRelationships = parseBytes(orThrow(archive.partData(relsPath)));
          for (const pugi::xml_node& relationship : childElements(sourceRelationships.root(), "Relationship"))
            if (!duplicableRelationship(relationship)) throw PackageWriteError(kUnsafeDuplicateMessage);
        }
        writePartDocument(copy, path, folder);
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
    if (!existing) writeCopiedTableParts(sheet, path, folder);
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
  if (pugi::xml_node views = firstChildElement(workbook.root(), "bookViews")) {
    std::size_t firstVisible = 0;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      if (book.sheets[i].hidden != true) {
        firstVisible = i;
        break;
      }
    }
    for (pugi::xml_node view : childElements(views, "workbookView")) {
      setXmlAttribute(view, "activeTab", std::to_string(firstVisible));
      setXmlAttribute(view, "firstSheet", std::to_string(firstVisible));
    }
  }
  writePartDocument(workbook, kManifestWorkbookPart, folder);
  writePartDocument(relationships, kWorkbookRelationshipsPart, folder);
  return prepared;
}

}  // namespace tarnell
