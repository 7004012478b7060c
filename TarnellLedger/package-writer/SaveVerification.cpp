#include "package-writer/SaveVerification.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "package-reader/PackageStrings.h"
#include "package-reader/StylesImport.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kVerifiedStylesPart = "xl/styles.xml";

bool isXmlPartName(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
}

// Whether a written part is well-formed XML, and has a root. A worksheet's sheetData, nearly
// all of a large sheet, is checked by the scanner the open reads it with, which holds no tree;
// only the rest of the part is parsed, as the open parses it.
Outcome<bool> checkWrittenXmlPart(const SharedBytes& bytes) {
  const std::string_view text = packageText(*bytes);
  if (isPlainUtf8Part(text) && text.find("sheetData") != std::string_view::npos) {
    SheetDataScanner scanner(text);
    if (scanner.skipToEnd()) {
      const XmlByteRange content = scanner.bounds().content();
      std::string rest;
      rest.reserve(text.size() - content.size());
      rest.append(text.substr(0, content.begin)).append(text.substr(content.end));
      return checkXmlPart(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    }
    if (scanner.found()) return FileError(std::string(kUnreadableXmlMessage) + scanner.error() + ".");
  }
  return checkXmlPart(bytes->data(), bytes->size());
}

// What the importer reads before any sheet's cells, and where it finds each sheet: the content
// types, the styles when the save rewrote them, the workbook part, its relationships and the
// sheet list, and every sheet's part through its relationship. A failure carries the
// importer's sentence for the same fault. Parts the save did not rewrite were read when the
// source was opened and keep their bytes; they are not parsed again (`empty` holds the rewritten
// XML parts that have no root element, which the importer refuses as sheets).
Outcome<void> checkWorkbookStructure(ExcelArchive& archive, const std::set<std::string>& rewritten,
                                     const std::set<std::string>& empty) {
  if (Outcome<void> types = checkContentTypes(archive); !types) return types.error();
  if (rewritten.count(std::string(kVerifiedStylesPart)) != 0) {
    Outcome<ImportedStyles> styles = importStyles(archive);
    if (!styles) return styles.error();
  }
  Outcome<XmlDocument> workbook = archive.xmlDocument(kWorkbookPartPath);
  if (!workbook) return workbook.error();
  Outcome<XmlDocument> relationships = archive.xmlDocument(kWorkbookRelationshipsPath);
  if (!relationships) return relationships.error();
  const std::map<std::string, std::string> targets = readRelationshipMap(relationships->root());
  Outcome<std::vector<pugi::xml_node>> sheets = readSheetList(workbook->root());
  if (!sheets) return sheets.error();
  if (Outcome<void> names = checkSheetNames(*sheets); !names) return names.error();
  for (const pugi::xml_node& sheet : *sheets) {
    const Outcome<std::string> path = sheetPartPath(sheet, targets);
    if (!path) return path.error();
    if (!archive.hasPart(*path)) return FileError(std::string(archive_messages::kMissingPart) + *path);
    if (empty.count(*path) != 0) return FileError(kMissingSheetMessage);
  }
  return {};
}

}  // namespace

Outcome<std::vector<std::string>> verifyWrittenPackage(const SharedBytes& result, const SharedBytes& source) {
  if (result && result->size() > zip_limits::kMaximumFileSize) return FileError(archive_messages::kFileTooLarge);
  Outcome<ExcelArchive> opened = ExcelArchive::fromBytes(result);
  if (!opened) return std::move(opened).error();
  std::optional<NativeArchive> original;
  if (source && !source->empty()) {
    Outcome<NativeArchive> parsed = NativeArchive::fromBytes(source);
    if (parsed) original = std::move(parsed).value();
  }
  Outcome<NativeArchive> written = NativeArchive::fromBytes(result);
  if (!written) return std::move(written).error();
  std::vector<std::string> rewritten;
  std::set<std::string> rewrittenNames;
  std::set<std::string> empty;
  for (const std::string& name : opened->names()) {
    if (name.ends_with("/")) continue;
    const NativeArchive::Entry* entry = written->entry(name);
    const NativeArchive::Entry* before = original ? original->entry(name) : nullptr;
    if (entry && before && entry->crc == before->crc && entry->size == before->size) {
      // A part the save kept: its bytes are the source's, and only their integrity is checked
      // (inflated through a small window, never held or parsed), so that a damaged part is
      // not delivered as if it were sound.
      if (Outcome<void> intact = written->checkEntry(name); !intact) return intact.error();
      continue;
    }
    rewritten.push_back(name);
    rewrittenNames.insert(name);
    // Inflated (and so checked against its size and checksum) and, when XML, parsed.
    Outcome<SharedBytes> bytes = opened->partData(name);
    if (!bytes) return std::move(bytes).error();
    if (!isXmlPartName(name)) continue;
    Outcome<bool> hasRoot = checkWrittenXmlPart(*bytes);
    if (!hasRoot) return std::move(hasRoot).error();
    if (!*hasRoot) empty.insert(name);
  }
  // Well-formed parts are not enough: the result must open as a workbook again. What the save
  // can have changed about that is checked; the rest of the package is the source's, byte for
  // byte, and opened before.
  if (Outcome<void> structure = checkWorkbookStructure(*opened, rewrittenNames, empty); !structure) {
    if (structure.error().message.empty()) return FileError(kResultDoesNotOpenMessage);
    return structure.error();
  }
  return rewritten;
}

std::optional<std::string> firstDifferingPart(const SharedBytes& first, const SharedBytes& second) {
  Outcome<NativeArchive> one = NativeArchive::fromBytes(first);
  Outcome<NativeArchive> other = NativeArchive::fromBytes(second);
  if (!one || !other) return std::string("(archive)");
  for (const std::string& name : one->names()) {
    Outcome<ByteBuffer> a = one->readEntry(name);
    Outcome<ByteBuffer> b = other->readEntry(name);
    if (!a && !b) {
      // A part neither inflates (a damaged part carried over as it is) is compared as stored.
      const NativeArchive::Entry* first = one->entry(name);
      const NativeArchive::Entry* second = other->entry(name);
      if (!first || !second || first->crc != second->crc || first->size != second->size ||
          first->compressed != second->compressed || first->method != second->method)
        return name;
      continue;
    }
    if (!a || !b || *a != *b) return name;
  }
  for (const std::string& name : other->names())
    if (!one->contains(name)) return name;
  return std::nullopt;
}

}  // namespace tarnell
