/*
 * Checks a source archive by its member names, unpacks it into a folder and then edits the
 * workbook part there. The checks touch no file. Each later function loads the workbook part from
 * the folder, changes its own elements and writes the part back, so these functions share state
 * only through that file and must run one after another, once the members are unpacked. Failures
 * leave as exceptions, which can leave the folder partly written.
 */
#include "package-writer/SaveParts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "package-reader/PackageFormulas.h"
#include "package-writer/CalcChain.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/WorkbookManifest.h"
#include "package/PackageText.h"
#include "package/PartNames.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";

}  // namespace

void checkPartReferences(const ExcelSource& source, const ExcelArchive& archive) {
  // Paths must equal a member name exactly; one that differs only in case counts as missing.
  for (const auto& [id, path] : source.paths) {
    (void)id;
    if (std::find(archive.names().begin(), archive.names().end(), path) == archive.names().end())
      throw PackageWriteError(kInvalidPartReferenceMessage);
  }
}

void checkNameCollisions(const ExcelArchive& archive) {
  std::unordered_set<std::string> keys;
  for (const std::string& name : archive.names()) {
    // Folder entries end in a slash and are skipped here and in `unpack`, so both look at the same
    // members.
    if (name.ends_with("/")) continue;
    // `insert` reports false for a key already present, so an exact repeat of a name is refused
    // too.
    if (!keys.insert(part_names::collisionKey(name)).second) throw PackageWriteError(kCollidingNamesMessage);
  }
}

void unpack(ExcelArchive& archive, const fs::path& folder) {
  for (const std::string& name : archive.names()) {
    if (name.ends_with("/")) continue;
    // Holding the shared bytes keeps the buffer alive while the view below points into it.
    const SharedBytes bytes = orThrow(archive.partData(name));
    orThrow(writeFileInside(folder, name,
                            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  }
}

void writeWorkbookProtection(const Workbook& book, const fs::path& folder) {
  XmlDocument workbook = loadPackagePart(kWorkbookPart, folder);
  // Unset means no element, which differs from protection whose attribute map is empty.
  std::optional<std::map<std::string, std::string>> attributes;
  if (book.protection) attributes = book.protection->attributes;
  replaceChildInSchemaOrder(attributes, "workbookProtection", workbook.root(), true);
  writePackagePart(workbook, kWorkbookPart, folder);
}

void writeDefinedNames(const Workbook& book, const ExcelSource& source, const fs::path& folder) {
  XmlDocument workbook = loadPackagePart(kWorkbookPart, folder);
  pugi::xml_node root = workbook.root();
  // Collected before the new list is inserted, so the removal at the end takes only the old ones.
  const std::vector<pugi::xml_node> oldLists = childElements(root, "definedNames");
  const std::vector<pugi::xml_node> existing =
      oldLists.empty() ? std::vector<pugi::xml_node>{} : childElements(oldLists.front(), "definedName");
  std::map<std::string, std::size_t> positions;
  // Ties each source name to the element at the same index; for a repeated id the first position
  // stays.
  if (source.names)
    for (std::size_t p = 0; p < source.names->size(); ++p) positions.emplace((*source.names)[p].id, p);

  if (book.names && !book.names->empty()) {
    static constexpr std::string_view kFollowers[] = {"calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
                                                       "smartTagPr", "smartTagTypes", "webPublishing",
                                                       "fileRecoveryPr", "webPublishObjects", "extLst"};
    pugi::xml_node before;
    // Stops at the first child that must follow the names: with sheets, calcPr, extLst the list
    // goes before calcPr.
    for (pugi::xml_node child = root.first_child(); child && !before; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      for (std::string_view follower : kFollowers)
        if (localNameOf(child) == follower) before = child;
    }
    const std::string listName = childElementName(root, "definedNames");
    pugi::xml_node list = before ? root.insert_child_before(listName.c_str(), before) : root.append_child(listName.c_str());
    for (const DefinedName& name : *book.names) {
      const std::string& key = name.sourceNameID ? *name.sourceNameID : name.id;
      const auto position = positions.find(key);
      // An index past the elements gets a new one: with three source names but two elements,
      // position 2 fails 2 < 2.
      pugi::xml_node element = position != positions.end() && position->second < existing.size()
                                   ? list.append_copy(existing[position->second])
                                   : appendChildElement(list, "definedName");
      setXmlAttribute(element, "name", name.name);
      // A copied element brings its old attributes, so each unset value is removed explicitly. The
      // index is worked out from the book's present sheets, not kept from the copy.
      if (const std::optional<std::string> index = sheetIndexText(name.sheetID, book)) setXmlAttribute(element, "localSheetId", *index);
      else element.remove_attribute("localSheetId");
      if (name.hidden) setXmlAttribute(element, "hidden", *name.hidden ? "1" : "0");
      else element.remove_attribute("hidden");
      if (name.comment) setXmlAttribute(element, "comment", *name.comment);
      else element.remove_attribute("comment");
      setXmlFormulaText(element, formulaForPackage(name.formula));
    }
  }
  // Last, because the copies above are taken from these elements; it also runs when the book has
  // no names.
  for (pugi::xml_node old : oldLists) root.remove_child(old);
  writePackagePart(workbook, kWorkbookPart, folder);
}

void requestFullCalculation(const fs::path& folder) {
  removeCalcChain(folder);
  XmlDocument workbook = loadPackagePart(kWorkbookPart, folder);
  // An existing element is reused, so its other attributes stay.
  pugi::xml_node calcPr = findOrCreateChildInOrder(workbook.root(), "calcPr", workbookChildOrder());
  setXmlAttribute(calcPr, "fullCalcOnLoad", "1");
  setXmlAttribute(calcPr, "forceFullCalc", "1");
  writePackagePart(workbook, kWorkbookPart, folder);
}

}  // namespace tarnell
