#include "package-writer/SaveVerification.h"

#include <optional>
#include <string_view>
#include <utility>

#include "package-reader/ExcelImport.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"

namespace tarnell {

namespace {

bool isXmlPartName(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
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
  for (const std::string& name : opened->names()) {
    if (name.ends_with("/")) continue;
    const NativeArchive::Entry* entry = written->entry(name);
    const NativeArchive::Entry* before = original ? original->entry(name) : nullptr;
    if (entry && before && entry->crc == before->crc && entry->size == before->size) continue;
    rewritten.push_back(name);
    Outcome<SharedBytes> bytes = opened->partData(name);
    if (!bytes) return std::move(bytes).error();
    if (!isXmlPartName(name)) continue;
    Outcome<XmlDocument> document = makeXMLDocument((*bytes)->data(), (*bytes)->size());
    if (!document) return std::move(document).error();
  }
  // Well-formed parts are not enough: the result must open as a workbook again, exactly as
  // the application will open it, or the save is refused with the importer's sentence.
  ImportOutcome reimported = importExcelWorkbook(result);
  if (!reimported) {
    if (reimported.error().cancelled || reimported.error().error.message.empty())
      return FileError(kResultDoesNotOpenMessage);
    return reimported.error().error;
  }
  return rewritten;
}

}  // namespace tarnell
