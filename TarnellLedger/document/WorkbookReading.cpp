/*
 * Turns file bytes into a workbook and puts a reloaded workbook into an open document. A package
 * read takes a bounded number of bytes, checks their signature and imports them; the coordinated
 * form wraps that same read. A native snapshot is decoded and, when its markers are not the
 * current ones, written as a package, imported again and given its old sheet ids. Ordinary
 * failures come back as errors in the Outcome, while a stopped job leaves by an exception.
 * Installing swaps the book first and then records it as the saved state, so a later reload can
 * tell whether anything differs.
 */
#include "document/WorkbookReading.h"

#include <sys/stat.h>

#include <chrono>
#include <map>

#include "base/InteractionMetrics.h"
#include "base/OperationCancellation.h"
#include "document/TarnellDocument.h"
#include "model/WorkbookJSON.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"

namespace tarnell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageTooLarge = "Excel files are limited to 50 MB.";
constexpr const char* kNotAPackage = "The file is not a valid XLSX workbook. Your current workbook has been kept.";
constexpr const char* kSheetIdentities = "The legacy workbook\u2019s sheet identities could not be recovered safely.";
constexpr const char* kCancelledOpen = "The workbook was not opened because the operation was cancelled.";


// The size is tested first, so an empty or one-byte file is refused without reading past its end.
bool startsWithPK(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K'; }

// The bytes are copied, so the importer holds its own buffer and does not depend on the owner of
// the view.
SharedBytes sharedBytes(std::string_view bytes) {
  return std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end());
}

// The import as a document read sees it: a cancelled import is the user's cancellation.
Outcome<Workbook> importPackageBytes(std::string_view bytes) {
  ImportOutcome imported = importExcelWorkbook(sharedBytes(bytes));
  if (!imported) {
    if (imported.error().cancelled) {
      // A stopped job throws through all Outcome-returning callers. An import cancelled without
      // such a stop becomes an ordinary error with its own sentence.
      if (cancellationRequested()) throw UserCancelledError();
      return FileError(kCancelledOpen);
    }
    return imported.error().error;
  }
  return std::move(imported).value();
}

// An id the map does not name is kept, so a partial map changes just the sheets it lists.
std::string rekey(const std::map<std::string, std::string>& map, const std::string& id) {
  const auto found = map.find(id);
  return found == map.end() ? id : found->second;
}

}  // namespace

Outcome<PackageFileRead> readWorkbookForRefresh(const fs::path& url, double coordinationStart) {
  // `coordinationStart` is taken by the caller before it asks for coordination, so this difference
  // is the time spent waiting for the file.
  InteractionMetrics::shared().record("open.coordination_wait", (uptimeSeconds() - coordinationStart) * 1000);
  checkCancellation();
  const double readStart = uptimeSeconds();
  Outcome<BoundedRead> read = readFileUpTo(url, kPackageFileLimit);
  InteractionMetrics::shared().record("open.file_read", (uptimeSeconds() - readStart) * 1000);
  if (!read) return read.error();
  if (read->overLimit) return FileError(kPackageTooLarge);
  if (!startsWithPK(read->bytes)) return FileError(kNotAPackage);
  checkCancellation();
  const double parseStart = uptimeSeconds();
  Outcome<Workbook> book = importPackageBytes(read->bytes);
  InteractionMetrics::shared().record("open.xlsx_parse", (uptimeSeconds() - parseStart) * 1000);
  if (!book) return book.error();
  // The bytes can be moved only now: the import above read them through a view.
  PackageFileRead result{std::move(read->bytes), std::move(*book), std::nullopt};
  struct stat info {};
  // A failed stat leaves the date empty and the read still succeeds. Seconds and nanoseconds join
  // in one number: 2 s and 5 ns give 2'000'000'005.
  if (::stat(url.c_str(), &info) == 0) {
    result.modificationDate = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  }
  return result;
}

Outcome<PackageFileRead> readPackageFileCoordinated(const fs::path& url, const std::string& missing) {
  std::error_code error;
  // With the error code no exception is thrown; a path that cannot be examined counts as missing
  // too.
  if (!fs::exists(url, error)) return FileError(missing);
  Outcome<PackageFileRead> read = FileError("The workbook could not be read. Try Refresh again.");
  const double start = uptimeSeconds();
  // The block reports success even when the read failed, because the read's own result travels in
  // `read`. An error in `coordinated` therefore comes from the coordination itself and is returned
  // first.
  const Outcome<void> coordinated = coordinateFiles({url}, [&]() -> Outcome<void> {
    read = readWorkbookForRefresh(url, start);
    return {};
  });
  if (!coordinated) return coordinated.error();
  return read;
}

std::vector<std::pair<std::string, std::string>> pairSheetIdentities(const std::vector<Sheet>& fresh,
                                                                      const std::vector<Sheet>& old) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Pairing goes by position and stops at the shorter list: three fresh and two old sheets give
  // two pairs.
  for (std::size_t i = 0; i < fresh.size() && i < old.size(); ++i) pairs.emplace_back(fresh[i].id, old[i].id);
  return pairs;
}

void rekeySheetIdentities(Workbook& result, const std::map<std::string, std::string>& identities) {
  for (Sheet& sheet : result.sheets) {
    sheet.id = rekey(identities, sheet.id);
    if (sheet.sourceSheetID) sheet.sourceSheetID = rekey(identities, *sheet.sourceSheetID);
  }
  if (result.source) {
    ExcelSource& source = result.source.edit();
    for (Sheet& sheet : source.sheets) {
      sheet.id = rekey(identities, sheet.id);
      if (sheet.sourceSheetID) sheet.sourceSheetID = rekey(identities, *sheet.sourceSheetID);
    }
    std::map<std::string, std::string> paths;
    // Map keys cannot be changed in place, so the part paths are collected in a new map under the
    // kept ids.
    for (const auto& [id, path] : source.paths) paths[rekey(identities, id)] = path;
    source.paths = std::move(paths);
    // Names stored apart from the workbook's are rekeyed here, shared ones just once below. A
    // second pass could undo the first: with a map of A to B and B to A, an A would end as A
    // again.
    if (source.names && !source.names.sharesStorageWith(result.names)) {
      for (DefinedName& name : source.names.edit()) {
        if (name.sheetID) name.sheetID = rekey(identities, *name.sheetID);
      }
    }
  }
  // Sharing is noted before the names are edited, since editing may give them storage of their
  // own.
  const bool namesShared = result.source && result.source->names.sharesStorageWith(result.names);
  if (result.names) {
    for (DefinedName& name : result.names.edit()) {
      if (name.sheetID) name.sheetID = rekey(identities, *name.sheetID);
    }
  }
  // Names the package record shared with the workbook stay shared after the rekeying.
  if (namesShared) result.source.edit().names = result.names;
}

Outcome<Workbook> migrateNativeWorkbook(const Workbook& workbook) {
  if (!workbook.source) return workbook;
  // The revision check comes before the markers are compared, so a refused snapshot is neither
  // returned as current nor converted.
  if (Outcome<void> revisions = checkSourceRevisions(workbook); !revisions) return revisions.error();
  const ExcelSource& marks = *workbook.source;
  if (marks.schemaRevision == 1 && marks.scenarioMetadataLoaded == true && marks.metadataRevision == 5) return workbook;

  // Older model: written as a package and read back, so that later saves patch that package.
  SaveOptions options;
  options.importer = importSavedPackage;
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(workbook, options);
  if (!bytes) return bytes.error();
  Outcome<Workbook> reread = importPackageBytes(packageText(**bytes));
  if (!reread) return reread.error();
  Workbook result = std::move(*reread);

  // Identities are paired by position, which is right only when count, names and order all agree.
  // Any difference ends the conversion, so no sheet receives another sheet's id.
  if (result.sheets.size() != workbook.sheets.size()) return FileError(kSheetIdentities);
  for (std::size_t i = 0; i < result.sheets.size(); ++i) {
    if (result.sheets[i].name != workbook.sheets[i].name) return FileError(kSheetIdentities);
  }
  std::map<std::string, std::string> identities;
  for (const auto& [fresh, old] : pairSheetIdentities(result.sheets, workbook.sheets)) identities[fresh] = old;
  rekeySheetIdentities(result, identities);
  // This flag is carried over from the snapshot, as the reread book was built from package bytes.
  result.calculationChanged = workbook.calculationChanged;
  return result;
}

Outcome<Workbook> openNativeSnapshot(std::string_view bytes) {
  Outcome<Workbook> decoded = decodeNativeWorkbook(bytes);
  if (!decoded) return decoded.error();
  return migrateNativeWorkbook(*decoded);
}

// --- Installing into a document -----------------------------------------------------------

bool TarnellDocument::installReloadedBook(Workbook book, std::optional<std::string> packageBytes) {
  {
    // Equal package bytes and a book equal to its saved snapshot mean there is nothing to install.
    // The undo history and generations then stay, and false is returned.
    std::unique_lock<std::mutex> guard(snapshotLock_);
    if (savedContents_ == packageBytes && savedSnapshot_ && *savedSnapshot_ == book_) {
      guard.unlock();
      lastSaveError.reset();
      return false;
    }
  }
  replaceBook(std::move(book));
  ++renderGeneration;
  ++editGeneration;
  ++clipboardStyleEpoch;
  example = false;
  if (engine_) engine_->invalidate(false);
  // The recorded steps belong to the book just replaced and could not be applied to the new one.
  undoManager_.removeAllActions();
  {
    std::lock_guard<std::mutex> guard(snapshotLock_);
    savedContents_ = std::move(packageBytes);
    // Taken from `book_` after the replacement, so the saved snapshot equals the installed book
    // and the document counts as unedited.
    savedSnapshot_ = book_;
  }
  lastSaveError.reset();
  requiresSaveAs = false;
  changeDone_ = false;
  if (!closed && !windows_.empty()) {
    // The callback holds a weak reference, so a pending calculation neither keeps a closed
    // document alive nor refreshes one that is gone.
    const std::weak_ptr<TarnellDocument> weak = weak_from_this();
    engine().scheduleCalculation(book_, [weak] {
      if (const auto document = weak.lock()) document->refreshAllWindows();
    });
    engine_->calculatedRevision = bookRevision_;
    prepareReadIndex();
  }
  updateStatusInAllWindows();
  return true;
}

}  // namespace tarnell
