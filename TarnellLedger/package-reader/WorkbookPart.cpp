/*
 * Turns the workbook's relationships and sheet elements into opened sheet parts, and reads the
 * small pieces of workbook and worksheet XML around the cells. A sheet's r:id is looked up in the
 * map from readRelationshipMap, the bytes at that path are read from the archive, and
 * readSheetPart locates the sheetData in them and parses the rest. The offsets it records refer to
 * the bytes kept in OpenedSheetPart, so the two must stay together. A caller that asks for a
 * guessed sheetData end must be ready to open the part again without the guess. The remaining
 * functions are independent readers that keep no state between calls.
 */
#include "package-reader/WorkbookPart.h"

#include <set>

#include "common/utf8.h"
#include "model/UnicodeText.h"
#include "model/Workbook.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Empty pieces are dropped, so "a//b/" gives "a" and "b". The pieces are views into the text and
// are valid only as long as it is.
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

// "worksheets/../styles.xml" starts as "xl", gains and loses "worksheets", and ends as
// "xl/styles.xml". "../docProps/app.xml" removes "xl" itself and gives "docProps/app.xml".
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
  // With no slash the whole path is the file name: "a.xml" gives "_rels/a.xml.rels", and an empty
  // path gives "_rels/.rels", the name of the package's own relationships.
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
    // An external target is an address outside the package; resolved as a part path it would name
    // a part that has nothing to do with it.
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
  // Two elements without a name both become "Sheet", so checkSheetNames refuses them as a repeat.
  return name ? decodeEscapedText(*name) : std::string("Sheet");
}

bool isValidSheetName(std::string_view name) {
  if (name.empty() || name.front() == '\'' || name.back() == '\'') return false;
  // The length 8 is given because the set ends with a NUL; built from the bare literal, the view
  // would stop before it and NUL would be let through.
  if (name.find_first_of(std::string_view("[]:*?/\\\0", 8)) != std::string_view::npos) return false;
  // Counted in code points, as the calculation engine counts them; no name a spreadsheet
  // program writes (at most 31 UTF-16 units) is longer.
  return unicode::codePoints(name).size() <= 31;
}

Outcome<void> checkSheetNames(const std::vector<pugi::xml_node>& sheetElements) {
  std::set<std::string> seen;
  for (const pugi::xml_node& element : sheetElements) {
    const std::string name = sheetNameOfElement(element);
    // Normalizing before folding makes a composed letter and the same letter with a combining
    // accent one name, just as "Sheet1" and "SHEET1" are one. The insertion fails on the second of
    // such a pair.
    if (!isValidSheetName(name) || !seen.insert(unicode::foldCase(unicode::nfc(name))).second)
      return FileError(kInvalidSheetsMessage);
  }
  return {};
}

bool isPlainUtf8Part(std::string_view part) {
  if (part.starts_with("\xEF\xBB\xBF")) part.remove_prefix(3);
  if (part.empty()) return false;
  const char first = part.front();
  // The byte-order marks of UTF-16 and UTF-32 fail here, and so does big-endian text without a
  // mark, which begins with a zero byte.
  if (first != '<' && first != ' ' && first != '\t' && first != '\n' && first != '\r') return false;
  // Little-endian UTF-16 without a mark passes the first test with its "<" and is told apart by
  // the zero byte after it.
  if (part.size() > 1 && part[1] == '\0') return false;
  if (!part.starts_with("<?xml")) return true;
  const std::string_view declaration = part.substr(0, part.find("?>"));
  const std::size_t named = declaration.find("encoding");
  // XML without a named encoding or a foreign byte-order mark is UTF-8 by default.
  if (named == std::string_view::npos) return true;
  // The 8 is the length of "encoding". The loop then passes over the equals sign and the white
  // space around it, up to the opening quote.
  std::size_t at = named + 8;
  while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=' || declaration[at] == '\t' ||
                                     declaration[at] == '\n' || declaration[at] == '\r'))
    ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return false;
  const std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return false;
  std::string name(declaration.substr(at + 1, close - at - 1));
  // Encoding names ignore case, so "utf-8" matches too. Another name, even that of a subset such
  // as US-ASCII, gives false and sends the part through partAsUtf8.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name == "UTF-8";
}

namespace {

// A part in another encoding, parsed whole and written out again as UTF-8 (without its
// declaration, which names the old encoding) for the scanner.
Outcome<SharedBytes> partAsUtf8(ExcelArchive& archive, std::string_view part) {
  // No content range is passed, so the tree holds the sheetData as well and the text written from
  // it is complete.
  Outcome<XmlDocument> document = archive.xmlDocumentOf(part);
  if (!document) return document.error();
  if (!document->root()) return FileError(kMissingSheetMessage);
  pugi::xml_document& tree = document->document();
  for (pugi::xml_node node = tree.first_child(); node;) {
    // The next sibling is fetched before the removal, since a removed node can no longer lead to
    // it.
    const pugi::xml_node next = node.next_sibling();
    if (node.type() == pugi::node_declaration) tree.remove_child(node);
    node = next;
  }
  struct Collect : pugi::xml_writer {
    ByteBuffer bytes;
    // The document may arrive in several chunks, so each call appends to the bytes already
    // collected.
    void write(const void* data, std::size_t size) override {
      const auto* begin = static_cast<const std::uint8_t*>(data);
      bytes.insert(bytes.end(), begin, begin + size);
    }
  } collect;
  // Raw format adds no indentation or line breaks, which would otherwise become extra text between
  // the elements.
  tree.save(collect, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return SharedBytes(std::make_shared<const ByteBuffer>(std::move(collect.bytes)));
}

}  // namespace

Outcome<std::string> sheetPartPath(pugi::xml_node sheetElement, const std::map<std::string, std::string>& relationships) {
  const std::optional<std::string> id = xmlAttributeString("r:id", sheetElement);
  if (!id) return FileError(kMissingSheetMessage);
  const auto found = relationships.find(*id);
  // External relationships were left out of the map, so a sheet that points to one ends here too.
  if (found == relationships.end()) return FileError(kMissingSheetMessage);
  return found->second;
}

Outcome<OpenedSheetPart> openSheetPart(pugi::xml_node sheetElement, const std::map<std::string, std::string>& relationships,
                                       ExcelArchive& archive, bool guessEnd) {
  Outcome<std::string> path = sheetPartPath(sheetElement, relationships);
  if (!path) return path.error();
  Outcome<SharedBytes> bytes = archive.partData(*path);
  if (!bytes) return bytes.error();
  return readSheetPart(archive, std::move(path).value(), std::move(bytes).value(), guessEnd);
}

namespace {

// The sheetData of a part as its start tag and the last end tag of the same name after it, or
// nothing when there is no such pair. The scanner reads only up to the start tag.
std::optional<SheetDataBounds> guessedSheetDataBounds(std::string_view text) {
  SheetDataScanner scanner(text);
  // A self-closed sheetData has no end tag to look for and is left to the full scan.
  if (!scanner.start() || scanner.bounds().selfClosed) return std::nullopt;
  const XmlByteRange start = scanner.bounds().startTag;
  // The name is taken as written, prefix included, because the end tag must repeat it:
  // "<x:sheetData>" leads to a search for "</x:sheetData". The closing ">" is left out since white
  // space may stand before it.
  std::size_t nameEnd = start.begin + 1;
  while (nameEnd < start.end && text[nameEnd] != '>' && text[nameEnd] != '/' && text[nameEnd] != ' ' &&
         text[nameEnd] != '\t' && text[nameEnd] != '\n' && text[nameEnd] != '\r')
    ++nameEnd;
  const std::string endTag = "</" + std::string(text.substr(start.begin + 1, nameEnd - start.begin - 1));
  // The last match can be a wrong one, for instance inside a later comment. That is why the result
  // counts as a guess until the rows have been read.
  const std::size_t at = text.rfind(endTag);
  if (at == std::string_view::npos || at < start.end) return std::nullopt;
  std::size_t p = at + endTag.size();
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
  // A longer name that merely begins the same way, such as "</sheetDataX>", has no ">" here and is
  // turned down.
  if (p >= text.size() || text[p] != '>') return std::nullopt;
  SheetDataBounds bounds = scanner.bounds();
  bounds.endTag = {at, p + 1};
  return bounds;
}

}  // namespace

Outcome<OpenedSheetPart> readSheetPart(ExcelArchive& archive, std::string path, SharedBytes bytes, bool guessEnd) {
  OpenedSheetPart opened{std::move(path), XmlDocument(), std::move(bytes), std::nullopt, false};
  bool validUtf8 = false;  // known to be, from the check below
  if (!isPlainUtf8Part(opened.text())) {
    // The converted bytes replace the part's own, so the offsets found below count in the
    // converted text. Its validUtf8 stays false because the check in the other branch is not run
    // on it.
    Outcome<SharedBytes> converted = partAsUtf8(archive, opened.text());
    if (!converted) return converted.error();
    opened.bytes = std::move(converted).value();
  } else {
    opened.repairUtf8 = !utf8::is_valid(opened.text());
    validUtf8 = !opened.repairUtf8;
  }

  // A guess that turns out wrong is only a cost: the part is then opened again the checked way.
  // The guess is left to parts whose parse has no effect on the archive beyond the document
  // (their own bytes, valid UTF-8 throughout, no Strict namespaces), so that a wrong one leaves
  // nothing behind.
  if (guessEnd && validUtf8 && opened.text().find(kStrictNamespaceStem) == std::string_view::npos) {
    if (const std::optional<SheetDataBounds> guessed = guessedSheetDataBounds(opened.text())) {
      // A failed parse is not reported here. The fields of `opened` are set only on success, so
      // control drops to the full scan, which decides whether the part is really unreadable.
      Outcome<XmlDocument> document = archive.xmlDocumentOf(opened.text(), guessed->content(), true);
      if (document && document->root()) {
        opened.sheetData = *guessed;
        opened.sheetDataEndGuessed = true;
        opened.document = std::move(document).value();
        return opened;
      }
    }
  }

  SheetDataScanner scanner(opened.text());
  const bool scanned = scanner.skipToEnd();
  // A sheetData that starts but cannot be read to its end makes the part unreadable, as there is
  // no known range to keep out of the parse.
  if (!scanned && scanner.found()) return FileError(std::string(kUnreadableXmlMessage) + scanner.error() + ".");
  if (scanned) opened.sheetData = scanner.bounds();
  // The content range keeps rows and cells out of the tree; an empty range has the part parsed
  // whole.
  Outcome<XmlDocument> document =
      archive.xmlDocumentOf(opened.text(), scanned ? scanner.bounds().content() : XmlByteRange{}, validUtf8);
  if (!document) return document.error();
  if (!document->root()) return FileError(kMissingSheetMessage);
  // Where the scanner found no sheetData the whole part was parsed, and the parser must agree.
  if (!scanned && firstChildElement(document->root(), "sheetData"))
    return FileError(std::string(kUnreadableXmlMessage) + scanner.error() + ".");
  opened.document = std::move(document).value();
  return opened;
}

Sheet startSheet(pugi::xml_node sheetElement) {
  Sheet sheet = defaultSheet();
  sheet.name = sheetNameOfElement(sheetElement);
  const std::optional<std::string> state = xmlAttributeString("state", sheetElement);
  // A missing state means visible. Other values hide the sheet, so "hidden" and "veryHidden" are
  // not told apart here.
  sheet.hidden = state.has_value() && *state != "visible";
  return sheet;
}

void applySheetKind(pugi::xml_node sheetRoot, Sheet& sheet) {
  // The local name is compared so that a prefixed "x:worksheet" still counts as a worksheet; a
  // "chartsheet" root gets the reason. A reason already set is not cleared for a worksheet.
  const std::string_view local = xmlLocalName(sheetRoot.name());
  const std::string_view kind = local.empty() ? std::string_view(sheetRoot.name()) : local;
  if (kind != "worksheet") sheet.readOnlyReason = kReadOnlySheetReason;
}

std::map<std::string, std::string> attributeDictionary(pugi::xml_node element) {
  std::map<std::string, std::string> attributes;
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name.empty() || name == "xmlns" || name.starts_with("xmlns:")) continue;
    // Names keep their prefix, as in "r:id", and emplace keeps the first value should a name come
    // twice.
    attributes.emplace(std::string(name), attribute.value());
  }
  return attributes;
}

// An element without attributes gives a protection with an empty map, which is not the same as no
// protection element.
std::optional<EditingProtection> readProtectionElement(pugi::xml_node root, const char* name) {
  const pugi::xml_node protection = firstChildElement(root, name);
  if (!protection) return std::nullopt;
  return EditingProtection{attributeDictionary(protection)};
}

std::optional<EditingProtection> readWorkbookProtection(pugi::xml_node workbookRoot) {
  return readProtectionElement(workbookRoot, "workbookProtection");
}

std::optional<EditingProtection> readSheetProtection(pugi::xml_node worksheetRoot) {
  return readProtectionElement(worksheetRoot, "sheetProtection");
}

std::optional<bool> readIterate(pugi::xml_node workbookRoot) {
  const pugi::xml_node calculation = firstChildElement(workbookRoot, "calcPr");
  // A workbook without calcPr gives nothing, which stays distinct from an iterate written as
  // false.
  if (!calculation) return std::nullopt;
  return xmlFlagAttribute("iterate", calculation);
}

std::optional<bool> readDate1904(pugi::xml_node workbookRoot) {
  const pugi::xml_node properties = firstChildElement(workbookRoot, "workbookPr");
  // The flag selects the 1904 date system, under which the same serial number means a different
  // day; a missing workbookPr is reported as nothing, not as false.
  if (!properties) return std::nullopt;
  return xmlFlagAttribute("date1904", properties);
}

}  // namespace tarnell
