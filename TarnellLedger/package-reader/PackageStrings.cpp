#include "package-reader/PackageStrings.h"

#include "model/UnicodeText.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {

bool hasMacroContentType(const std::vector<pugi::xml_node>& overrides) {
  for (const pugi::xml_node& entry : overrides) {
    const std::string type = unicode::toLower(xmlAttributeString("ContentType", entry).value_or(""));
    if (type.find("macroenabled") != std::string::npos || type.find("vbaproject") != std::string::npos) return true;
  }
  return false;
}

bool hasVBAProjectPart(const std::vector<std::string>& names) {
  static constexpr std::string_view kSuffix = "/vbaproject.bin";
  for (const std::string& name : names)
    if (unicode::toLower(name).ends_with(kSuffix)) return true;
  return false;
}

Outcome<void> checkContentTypes(ExcelArchive& archive) {
  Outcome<XmlDocument> types = archive.xmlDocument(kContentTypesPartPath);
  if (!types) return types.error();
  if (hasMacroContentType(childElements(types->root(), "Override")) || hasVBAProjectPart(archive.names()))
    return FileError(kMacroEnabledMessage);
  return {};
}

Outcome<SharedStringTable> loadSharedStrings(ExcelArchive& archive) {
  SharedStringTable table;
  if (!archive.hasPart(kSharedStringsPartPath)) return table;
  Outcome<XmlDocument> document = archive.xmlDocument(kSharedStringsPartPath);
  if (!document) return document.error();
  table.document = std::move(document).value();
  table.items = childElements(table.document.root(), "si");
  return table;
}

StringItem readStringItem(pugi::xml_node item, const CellStyle& base, const ThemePalette& palette) {
  StringItem result;
  const std::vector<pugi::xml_node> runs = childElements(item, "r");
  if (!runs.empty()) {
    std::vector<RichRun> read = richTextRuns(runs, base, palette);
    for (const RichRun& run : read) result.text += run.text;
    result.runs = std::move(read);
    return result;
  }
  result.text = decodeEscapedText(xmlNodeText(firstChildElement(item, "t")));
  return result;
}

}  // namespace tarnell
