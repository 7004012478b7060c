#include "package-writer/SavePipeline.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/FreshPackage.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SaveCalculation.h"
#include "package-writer/SaveSteps.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/TransitionalPackage.h"
#include "package/ExcelArchive.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarnell {
namespace {

void checkLimits(const Workbook& book) {
  if (book.sheets.empty() || book.sheets.size() > kMaxSheets || book.storedCellCount() > kMaxStoredCells)
    throw PackageWriteError(kWorkbookLimitsMessage);
}

// A package in the Strict form is read with its namespaces mapped; its parts are never patched
// as they stand (they would mix both forms): the save converts them to the transitional form
// first. A Strict namespace met in any part is noted by the import; the workbook part is asked
// too, for a source the import did not make.
bool sourceInStrictForm(const ExcelSource& source) {
  if (std::find(source.warnings.begin(), source.warnings.end(), import_warnings::kStrictForm) != source.warnings.end())
    return true;
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
  if (!archive || !archive->hasPart(kWorkbookPartPath)) return false;
  return archive->xmlDocument(kWorkbookPartPath) && archive->strictForm();
}

SharedBytes saveFreshBook(const Workbook& book, const SaveOptions& options, SaveReport& report) {
  report.freshPackage = true;
  TemporaryFolder temporary = orThrow(TemporaryFolder::create("tarnell-xlsx-"));
  const fs::path fresh = temporary.path() / "fresh.xlsx";
  const Clock::time_point start = Clock::now();
  const SaveCalculation calculation(book, false, options.calculated);
  writeFreshPackage(book, calculation.source(), fresh);
  report.rewrite = Clock::now() - start;
  if (options.importer) {
    Workbook readBack = orThrow(options.importer(fresh));
    if (!readBack.source) throw PackageWriteError(kMissingWorkbookPartMessage);
    ExcelSource adopted = *readBack.source;
    adopted.paths.clear();
    for (std::size_t i = 0; i < readBack.sheets.size() && i < book.sheets.size(); ++i) {
      const auto path = readBack.source->paths.find(readBack.sheets[i].id);
      if (path != readBack.source->paths.end()) adopted.paths[book.sheets[i].id] = path->second;
    }
    for (std::size_t i = 0; i < adopted.sheets.size() && i < book.sheets.size(); ++i)
      adopted.sheets[i].id = book.sheets[i].id;
    Workbook patched = book;
    patched.source = SharedOptional<ExcelSource>(std::move(adopted));
    // The fresh package was written from the model as it stands: rows and columns inserted or
    // deleted since the book was read are already in its parts, and a duplicated sheet has its
    // own part there. Replaying the edits on those parts would move their cells a second time.
    for (Sheet& sheet : patched.sheets) {
      sheet.structureEdits.reset();
      sheet.sourceSheetID.reset();
    }
    // The fresh package already holds a cell format for every style of the book: cells the
    // patch rewrites reuse it rather than adding a copy read against another package's list.
    // The patched book has another source (its date system among what the calculation reads):
    // a calculation given for the book does not stand for it.
    SaveOptions patchOptions = options;
    patchOptions.calculated.reset();
    return patchSourcePackage(patched, *patched.source, patchOptions, report, freshStyleRecords(freshStyleList(book)));
  }
  // Without the importer the fresh package is the result: checked like any other, then written.
  SharedBytes bytes = readPackedResult(fresh);
  checkPacked(PackedPackage{bytes, nullptr, {}}, options, report);
  return bytes;
}

}  // namespace

Outcome<Workbook> importSavedPackage(const fs::path& package) {
  ImportOutcome imported = importExcelWorkbook(package.string());
  if (imported) return std::move(imported).value();
  if (imported.error().cancelled || imported.error().error.message.empty()) return FileError(kResultDoesNotOpenMessage);
  return imported.error().error;
}

Outcome<SharedBytes> encodeWorkbookPackage(const Workbook& book, const SaveOptions& options) {
  SaveReport scratch;
  SaveReport& report = options.report ? *options.report : scratch;
  report = SaveReport{};
  try {
    checkLimits(book);
    if (!book.source) return saveFreshBook(book, options, report);
    if (sourceInStrictForm(*book.source)) {
      // Every part is kept, converted; the save then patches the converted package as any other
      // (even without an edit: the file is written in the transitional form).
      Outcome<std::optional<SharedBytes>> converted = transitionalPackage(book.source->archive.shared());
      if (!converted) return converted.error();
      if (*converted) {
        ExcelSource transitional = *book.source;
        transitional.archive = PackageBytes(std::move(**converted));
        Workbook onTransitional = book;
        onTransitional.source = SharedOptional<ExcelSource>(std::move(transitional));
        return patchSourcePackage(onTransitional, *onTransitional.source, options, report);
      }
    }
    const ExcelSource& source = *book.source;
    if (unchangedBook(book, source)) {
      report.unchangedShortcut = true;
      return source.archive.shared();
    }
    return patchSourcePackage(book, source, options, report);
  } catch (const PackageWriteError& failure) {
    return failure.error();
  } catch (const std::bad_alloc&) {
    return FileError(kSaveOutOfMemoryMessage);
  }
}

Outcome<void> writeWorkbookPackage(const Workbook& book, const fs::path& destination, const SaveOptions& options) {
  // The package is checked while its file is written; the file replaces the destination only
  // once the check has accepted it.
  PackageCheck check;
  SaveOptions checkedBesideWrite = options;
  checkedBesideWrite.checkBesideWrite = &check;
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(book, checkedBesideWrite);
  if (!bytes) return bytes.error();
  return replaceFileAtomically(destination, packageText(**bytes), [&check] { return check.result(); });
}

Outcome<void> saveWorkbook(const Workbook& book, const fs::path& destination,
                           std::shared_ptr<const CalculationSnapshot> calculated) {
  SaveOptions options;
  options.importer = importSavedPackage;
  options.calculated = std::move(calculated);
  return writeWorkbookPackage(book, destination, options);
}

}  // namespace tarnell
