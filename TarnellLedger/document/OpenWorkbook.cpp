/*
 * Picks an importer by the path's extension and turns an importer's failure into the error its
 * caller shows. Package import is an entry of its own, so a caller can bypass the extension test.
 */
#include "document/OpenWorkbook.h"

#include "base/AsciiText.h"

#include <filesystem>
#include <utility>

#include "delimited/DelimitedFile.h"
#include "package-reader/ExcelImport.h"

namespace tarnell {

namespace {

constexpr const char* kUnsupportedFileType =
    "Open XLSX, CSV, or TSV. Legacy XLS and macro-enabled XLSM remain unsupported.";
constexpr const char* kSnapshotNotAvailable = "Opening Tarnell workbook snapshots is not available in this version.";
constexpr const char* kCancelled = "The workbook was not opened because the operation was cancelled.";

}  // namespace

Outcome<Workbook> openWorkbookPackage(const std::string& path) {
  ImportOutcome imported = importExcelWorkbook(path);
  if (!imported) {
    // Tested first, so a cancelled import gives the fixed sentence and not the importer's own
    // message.
    if (imported.error().cancelled) return FileError(kCancelled);
    return FileError(imported.error().error.message);
  }
  return std::move(imported).value();
}

Outcome<Workbook> openWorkbook(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Drops the leading dot: "Book.XLSX" goes from ".XLSX" to "XLSX" to "xlsx". A name without an
  // extension stays empty and is refused as unsupported.
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = ascii::toLower(c);
  if (extension == "csv" || extension == "tsv") return importDelimitedFile(path);
  if (extension == "tarnell") return FileError(kSnapshotNotAvailable);
  if (extension != "xlsx") return FileError(kUnsupportedFileType);
  return openWorkbookPackage(path);
}

}  // namespace tarnell
