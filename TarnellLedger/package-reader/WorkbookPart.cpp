#include "package-reader/WorkbookPart.h"

#include <set>

#include "model/UnicodeText.h"
#include "model/Workbook.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

std::vector<std::string_view> pathComponents(std::string_view text) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) components.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

std::string normalizePackagePath(std::string_view target) {
  std::vector<std::string_view> path;
  if (!target.starts_with('/')) path.push_back("xl");
  for (const std::string_view component : pathComponents(target)) {
    if (component == ".") continue;
    if (component == "..") {
      if (!path.empty()) path.pop_back();
      continue;
    }
    path.push_back(component);
  }
  std::string joined;
  for (const std::string_view component : path) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

std::string relationshipsPartPath(std::string_view partPath) {
  const std::size_t slash = partPath.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : partPath.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? partPath : partPath.substr(slash + 1);
  // A part at the package root has its relationships in "_rels/" at the root.
  std::string path(folder);
  path += folder.empty() ? "_rels/" : "/_rels/";
  path += file;
  path += ".rels";
  return path;
}

std::map<std::string, std::string> readRelationshipMap(pugi::xml_node relationshipsRoot) {
  std::map<std::string, std::string> map;
  for (const pugi::xml_node& relationship : childElements(relationshipsRoot, "Relationship")) {
    if (xmlAttributeString("TargetMode", relationship) == std::optional<std::string>("External")) continue;
    std::optional<std::string> id = xmlAttributeString("Id", relationship);
    const std::optional<std::string> target = xmlAttributeString("Target", relationship);
    if (!id || !target) continue;
    map[std::move(*id)] = resolvePartPath(*target, kWorkbookPartPath);
  }
  return map;
}

Outcome<std::vector<pugi::xml_node>> readSheetList(pugi::xml_node workbookRoot) {
  std::vector<pugi::xml_node> sheets = childElements(firstChildElement(workbookRoot, "sheets"), "sheet");
  if (sheets.empty() || sheets.size() > kMaxSheets) return FileError(kSheetCountMessage);
  return sheets;
}

std::string sheetNameOfElement(pugi::xml_node sheetElement) {
  const std::optional<std::string> name = xmlAttributeString("name", sheetElement);
  return name ? decodeEscapedText(*name) : std::string("Sheet");
}

bool isValidSheetName(std::string_view name) {
  if (name.empty() || name.front() == '\'' || name.back() == '\'') return false;
  if (name.find_first_of(std::string_view("[]:*?/\\\0", 8)) != std::string_view::npos) return false;
  // Counted in code points, as the calculation engine counts them; no name a spreadsheet
  // program writes (at most 31 UTF-16 units) is longer.
  return unicode::codePoints(name).size() <= 31;
}

Outcome<void> checkSheetNames(const std::vector<pugi::xml_node>& sheetElements) {
  std::set<std::string> seen;
  for (const pugi::xml_node& element : sheetElements) {
    const std::string name = sheetNameOfElement(element);
    if (!isValidSheetName(name) || !seen.insert(unicode::foldCase(unicode::nfc(name))).second)
      return FileError(kInvalidSheetsMessage);
  }
  return {};
}

Outcome<OpenedSheetPart> openSheetPart(pugi::xml_node sheetElement, const std::map<std::string, std::string>& relationships,
                                       ExcelArchive& archive) {
  const std::optional<std::string> id = xmlAttributeString("r:id", sheetElement);
  if (!id) return FileError(kMissingSheetMessage);
  const auto found = relationships.find(*id);
  if (found == relationships.end()) return FileError(kMissingSheetMessage);
  Outcome<XmlDocument> document = archive.xmlDocument(found->second);
  if (!document) return document.error();
  if (!document->root()) return FileError(kMissingSheetMessage);
  return OpenedSheetPart{found->second, std::move(document).value()};
}

Sheet startSheet(pugi::xml_node sheetElement) {
  Sheet sheet = defaultSheet();
  sheet.name = sheetNameOfElement(sheetElement);
  const std::optional<std::string> state = xmlAttributeString("state", sheetElement);
  sheet.hidden = state.has_value() && *state != "visible";
  return sheet;
}

void applySheetKind(pugi::xml_node sheetRoot, Sheet& sheet) {
  const std::string_view local = xmlLocalName(sheetRoot.name());
  const std::string_view kind = local.empty() ? std::string_view(sheetRoot.name()) : local;
  if (kind != "worksheet") sheet.readOnlyReason = kReadOnlySheetReason;
}

std::map<std::string, std::string> attributeDictionary(pugi::xml_node element) {
  std::map<std::string, std::string> attributes;
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name.empty() || name == "xmlns" || name.starts_with("xmlns:")) continue;
    attributes.emplace(std::string(name), attribute.value());
  }
  return attributes;
}

std::optional<EditingProtection> readWorkbookProtection(pugi::xml_node workbookRoot) {
  const pugi::xml_node protection = firstChildElement(workbookRoot, "workbookProtection");
  if (!protection) return std::nullopt;
  return EditingProtection{attributeDictionary(protection)};
}

std::optional<bool> readDate1904(pugi::xml_node workbookRoot) {
  const pugi::xml_node properties = firstChildElement(workbookRoot, "workbookPr");
  if (!properties) return std::nullopt;
  return xmlFlagAttribute("date1904", properties);
}

}  // namespace tarnell
