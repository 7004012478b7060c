#pragma once
// Saving a workbook as a round trip: the source package stays the base, only the parts the
// edits touched are rewritten, every other part keeps its bytes, and the result is packed,
// checked and only then written to the destination, in one atomic step.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "package/NativeArchive.h"

namespace tarnell {

inline constexpr const char* kWorkbookLimitsMessage = "Workbooks are limited to 100 sheets and 200,000 stored cells.";
inline constexpr const char* kInvalidPartReferenceMessage =
    "A workbook source part reference is invalid. The original file remains unchanged.";
inline constexpr const char* kCollidingNamesMessage =
    "This archive contains file names that collide when unpacked. The original workbook remains unchanged.";
inline constexpr const char* kMissingSourceWorksheetMessage = "Missing source worksheet.";
// A written package that the importer refused without a sentence of its own.
inline constexpr const char* kResultDoesNotOpenMessage =
    "The saved workbook could not be opened again. The original file has not been changed.";

// What one save did, for measurements and tests.
struct SaveReport {
  std::chrono::nanoseconds rewrite{0};  // unpacking and patching the parts
  std::chrono::nanoseconds pack{0};     // the zip tool
  std::chrono::nanoseconds check{0};    // reading the result back
  bool unchangedShortcut = false;       // the source bytes were written as they were
  bool freshPackage = false;            // the book had no source package
  std::vector<std::string> rewrittenParts;  // parts whose bytes differ from the source's
};

// Reads a package file back into a workbook (the package importer). The save uses it for a
// book without a source: its fresh package is read back and then patched like any other.
using PackageImporter = std::function<Outcome<Workbook>(const std::filesystem::path&)>;

struct SaveOptions {
  PackageImporter importer;      // empty: a book without a source is saved as its fresh package
  SaveReport* report = nullptr;  // filled when given
};

// Writes the book as a complete .xlsx package at `destination`. On failure the destination is
// untouched and the sentence says why; the book is never changed.
Outcome<void> writeWorkbookPackage(const Workbook& book, const std::filesystem::path& destination,
                                   const SaveOptions& options = {});
// The package importer as the save uses it: the file read back into a workbook, or the
// importer's sentence.
Outcome<Workbook> importSavedPackage(const std::filesystem::path& package);
// The entry the document layer and workbook-probe call: a book without a source is written as
// a fresh package, read back through the importer and patched like any other.
Outcome<void> saveWorkbook(const Workbook& book, const std::filesystem::path& destination);

// Opens the packed result as the reader does and parses every part whose bytes differ from
// the source package's (every part when there is no source), then imports the whole result as
// a workbook: every rewritten part must be well-formed XML and the result must import. Returns
// the names of the rewritten parts, or the reader's or importer's sentence.
Outcome<std::vector<std::string>> verifyWrittenPackage(const SharedBytes& result, const SharedBytes& source);

}  // namespace tarnell
