#pragma once
// Saving a workbook as a round trip: the source package stays the base, only the parts the
// edits touched are rewritten, every other part keeps its bytes, and the result is packed,
// checked and only then written to the destination, in one atomic step. What changed is
// decided in SheetChanges, the parts outside the worksheets are written by SaveParts and the
// result is checked by SaveVerification; SavePipeline.cpp runs the steps in order (the patch of
// a source package is SourcePackagePatch.cpp, the check of the packed result
// PackedPackageCheck.cpp).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "model/Workbook.h"
#include "package-writer/SaveParts.h"
#include "package-writer/SaveVerification.h"
#include "package/NativeArchive.h"
#include "platform/TemporaryFolder.h"

namespace tarnell {

inline constexpr const char* kWorkbookLimitsMessage = "Workbooks are limited to 100 sheets and 200,000 stored cells.";
inline constexpr const char* kMissingSourceWorksheetMessage = "Missing source worksheet.";
inline constexpr const char* kCalculationFailedMessage =
    "The workbook was not saved because its formulas could not be calculated; the original file has not been changed.";

// What one save did, for measurements and tests.
struct SaveReport {
  std::chrono::nanoseconds rewrite{0};  // unpacking and patching the parts
  std::chrono::nanoseconds pack{0};     // the zip tool
  std::chrono::nanoseconds check{0};    // reading the result back
  std::chrono::nanoseconds checkWaited{0};  // of the check beside the write: what the writer waited
  bool unchangedShortcut = false;       // the source bytes were written as they were
  bool packedFromSource = false;        // the archiver updated a copy of the source package
  bool freshPackage = false;            // the book had no source package
  std::vector<std::string> rewrittenParts;  // parts whose bytes differ from the source's
};

// Reads a package file back into a workbook (the package importer). The save uses it for a
// book without a source: its fresh package is read back and then patched like any other.
using PackageImporter = std::function<Outcome<Workbook>(const std::filesystem::path&)>;

class PackageCheck;

// Gives the written parts checked before their package was packed (see verifyWrittenPackage),
// waiting for checks still running; called once, on the check's thread.
using CheckedAhead = std::function<std::vector<CheckedWrittenPart>()>;

struct SaveOptions {
  PackageImporter importer;      // empty: a book without a source is saved as its fresh package
  SaveReport* report = nullptr;  // filled when given
  // Given: the packed package is checked there, on a thread of its own, while the caller writes
  // it; the bytes may be written but never put in place before its `result` accepts them.
  PackageCheck* checkBesideWrite = nullptr;
  // Given: the finished calculation of exactly the book being saved (its owner's current
  // result, see TarnellDocument::currentCalculation), which the save reads instead of
  // calculating the book again. It must never be given for any other book: the formulas'
  // saved values come from it.
  std::shared_ptr<const CalculationSnapshot> calculated;
};

// The check of a packed package run beside the writing of its file. The check's bytes are
// shared, so the caller may drop its own; the destructor waits for the check.
class PackageCheck {
 public:
  PackageCheck() = default;
  PackageCheck(const PackageCheck&) = delete;
  PackageCheck& operator=(const PackageCheck&) = delete;
  ~PackageCheck();
  // Starts checking `packed` against `source` (null for a fresh package); `report`, when
  // given, receives the rewritten parts and the check's time from `result`. `checkedAhead`:
  // written parts checked before packing (see verifyWrittenPackage).
  void start(SharedBytes packed, SharedBytes source, SaveReport* report, CheckedAhead checkedAhead = {});
  // Waits for the check: accepted, or the sentence that refuses the package. Accepted when no
  // check was started (an unchanged book's own bytes).
  Outcome<void> result();
  // Removes the save's working folder on a thread of its own, beside the check and the write;
  // the destructor waits for it, so the folder never outlives the save.
  void removeBesideWrite(TemporaryFolder folder) noexcept;

 private:
  SaveReport* report_ = nullptr;
  std::vector<std::string> rewrittenParts_;
  std::chrono::nanoseconds took_{0};
  Outcome<void> outcome_;
  std::thread worker_;
  std::thread remover_;
};

// The book as the bytes of a complete, checked .xlsx package (the working files live in a
// private folder that is removed on every path). The bytes are shared, not copied: an unchanged
// book gives its source package's own buffer. The book is never changed.
Outcome<SharedBytes> encodeWorkbookPackage(const Workbook& book, const SaveOptions& options = {});
// Writes the book as a complete .xlsx package at `destination`. On failure the destination is
// untouched and the sentence says why; the book is never changed.
Outcome<void> writeWorkbookPackage(const Workbook& book, const std::filesystem::path& destination,
                                   const SaveOptions& options = {});
// The package importer as the save uses it: the file read back into a workbook, or the
// importer's sentence.
Outcome<Workbook> importSavedPackage(const std::filesystem::path& package);
// The entry the document layer and workbook-probe call: a book without a source is written as
// a fresh package, read back through the importer and patched like any other.
// `calculated`: as SaveOptions::calculated.
Outcome<void> saveWorkbook(const Workbook& book, const std::filesystem::path& destination,
                           std::shared_ptr<const CalculationSnapshot> calculated = nullptr);

}  // namespace tarnell
