#include "package-writer/SavePipeline.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/ArchiverProcess.h"
#include "package-writer/ArrayMetadata.h"
#include "package-writer/CellFormulaXML.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/FreshPackage.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/SheetData.h"
#include "package-writer/StyleWriter.h"
#include "package-writer/WorkbookManifest.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarnell {

namespace {

constexpr std::string_view kStylesPart = "xl/styles.xml";
constexpr std::string_view kStylesRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kStylesContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
// The styles part a package without one is read as having: one default cell format, in the
// font other programs show such a package in. A save that needs styles starts from it.
constexpr std::string_view kDefaultStylesPart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";

XmlDocument loadStyles(bool present, const fs::path& package) {
  if (present) return loadPackagePart(kStylesPart, package);
  return orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(kDefaultStylesPart.data()), kDefaultStylesPart.size()));
}

// Values of the save's one calculation, and of constants as they stand.
class SaveCalculation {
 public:
  explicit SaveCalculation(const Workbook& book) {
    if (!hasCalculableFormulas(book)) return;
    FormulaEngine engine([book] { return book; });
    engine.calculateNow();
    // Without the calculation every formula would be written without its result, and other
    // programs would show them empty: the save stops instead of reporting success.
    if (!engine.prepared()) throw PackageWriteError(kCalculationFailedMessage);
    snapshot_ = engine.prepared();
  }

  const std::optional<CalculationSnapshot>& snapshot() const { return snapshot_; }

  CellValueSource source() const {
    return [this](const Sheet& sheet, std::int64_t row, std::int64_t col) -> Value {
      if (snapshot_) {
        if (const CalculatedCell* calculated = snapshot_->find(CellKey{sheet.id, Address{row, col}}))
          return calculated->value;
      }
      const Cell* cell = sheet.cells.find(Address{row, col});
      if (!cell) return Value::blank();
      // A formula the calculation did not reach has no value to keep.
      if (!cell->input.empty() && cell->input.front() == '=') return Value::blank();
      return literalCellValue(*cell);
    };
  }

 private:
  std::optional<CalculationSnapshot> snapshot_;
};

void checkLimits(const Workbook& book) {
  if (book.sheets.empty() || book.sheets.size() > kMaxSheets || book.storedCellCount() > kMaxStoredCells)
    throw PackageWriteError(kWorkbookLimitsMessage);
}

std::string patchSourcePackage(const Workbook& book, const ExcelSource& source, SaveReport& report) {
  const Clock::time_point start = Clock::now();
  TemporaryFolder temporary = orThrow(TemporaryFolder::create("tarnell-xlsx-"));
  const fs::path package = temporary.path() / "package";
  const fs::path result = temporary.path() / "result.xlsx";

  ExcelArchive archive = orThrow(ExcelArchive::fromBytes(source.archive.shared()));
  checkPartReferences(source, archive);
  checkNameCollisions(archive);
  unpack(archive, package);

  if (book.protection != source.protection) writeWorkbookProtection(book, package);
  const std::map<std::string, ExcelPreparedSheet> prepared = writeWorkbookManifest(book, source, package, archive);

  const bool structureChanged = sheetStructureChanged(book, source);

  // The styles part is optional: a package without one gains it only when the save needs it.
  const bool stylesPresent = packagePartExists(kStylesPart, package);
  XmlDocument stylesDocument = loadStyles(stylesPresent, package);
  ExcelStyleWriter styles(stylesDocument.root(), source.styles);
  writeNamedCellStyles(plain(book.cellStyles), source.cellStyles, styles);

  // Held only for the rewrite: the check below opens the whole result again.
  std::optional<SaveCalculation> calculation(std::in_place, book);
  const CellValueSource values = calculation->source();

  bool formulaContextChanged = structureChanged || plain(book.names) != source.names || tablesDiffer(book, source);
  for (std::size_t i = 0; !formulaContextChanged && i < std::min(book.sheets.size(), source.sheets.size()); ++i)
    formulaContextChanged = inputsDiffer(book.sheets[i], source.sheets[i]);

  ExcelArrayMetadata metadata(package);
  bool recalculationNeeded = false;
  for (const Sheet& sheet : book.sheets) {
    const auto found = prepared.find(sheet.id);
    if (found == prepared.end()) throw PackageWriteError(kMissingSourceWorksheetMessage);
    const ExcelPreparedSheet& entry = found->second;
    const Sheet& baseline = entry.baseline;
    if (sheet.charts != baseline.charts) recalculationNeeded = true;
    const std::set<std::string> changedKeys = changedCellKeys(baseline, sheet);
    const bool rewrite =
        !changedKeys.empty() || entry.moved || worksheetFieldsDiffer(sheet, baseline) || formulaContextChanged;
    if (!rewrite) continue;

    // The part is edited as its bytes: only the cells that change are read and written anew.
    ExcelSheetData sheetData(orThrow(readFileBytes(package / fs::path(entry.path), 150'000'000)));
    if (!sheetData.isWorksheet()) continue;
    const CellRewriteResult cells = rewriteWorksheetCells(baseline, sheet, changedKeys, sheetData, styles, values);
    if (cells.recalculationNeeded) recalculationNeeded = true;
    writeCellFormulaXML(baseline, sheet, calculation->snapshot(), metadata, formulaContextChanged, sheetData);
    if (const std::optional<std::string> after = sheetData.rewrittenPart())
      orThrow(writeFileInside(package, entry.path, *after));
  }

  metadata.save();
  if (styles.changed()) {
    writePartDocument(stylesDocument, kStylesPart, package);
    if (!stylesPresent) linkWorkbookPart(kStylesPart, kStylesRelationshipType, kStylesContentType, "tarnellStyles", package);
  }
  const bool namesChanged = plain(book.names) != source.names;
  if (namesChanged || structureChanged) writeDefinedNames(book, source, package);
  if (namesChanged || structureChanged || recalculationNeeded) requestFullCalculation(package);
  calculation.reset();
  report.rewrite = Clock::now() - start;

  const Clock::time_point packStart = Clock::now();
  orThrow(packPackageFolder(package, result));
  report.pack = Clock::now() - packStart;

  const Clock::time_point checkStart = Clock::now();
  const std::string packed = orThrow(readFileBytes(result, 64'000'000));
  const SharedBytes packedBytes = std::make_shared<const ByteBuffer>(packed.begin(), packed.end());
  report.rewrittenParts = orThrow(verifyWrittenPackage(packedBytes, source.archive.shared()));
  report.check = Clock::now() - checkStart;
  return packed;
}

// A package in the Strict form is read with its namespaces mapped; its parts are never patched
// (they would mix both forms) and the workbook is saved as a new transitional package instead.
bool sourceInStrictForm(const ExcelSource& source) {
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
  if (!archive || !archive->hasPart(kWorkbookPartPath)) return false;
  return archive->xmlDocument(kWorkbookPartPath) && archive->strictForm();
}

std::string saveFreshBook(const Workbook& book, const SaveOptions& options, SaveReport& report) {
  report.freshPackage = true;
  TemporaryFolder temporary = orThrow(TemporaryFolder::create("tarnell-xlsx-"));
  const fs::path fresh = temporary.path() / "fresh.xlsx";
  const Clock::time_point start = Clock::now();
  const SaveCalculation calculation(book);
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
    return patchSourcePackage(patched, *patched.source, report);
  }
  // Without the importer the fresh package is the result: checked like any other, then written.
  const std::string bytes = orThrow(readFileBytes(fresh, 64'000'000));
  const Clock::time_point checkStart = Clock::now();
  report.rewrittenParts =
      orThrow(verifyWrittenPackage(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()), nullptr));
  report.check = Clock::now() - checkStart;
  return bytes;
}

}  // namespace

Outcome<Workbook> importSavedPackage(const fs::path& package) {
  ImportOutcome imported = importExcelWorkbook(package.string());
  if (imported) return std::move(imported).value();
  if (imported.error().cancelled || imported.error().error.message.empty()) return FileError(kResultDoesNotOpenMessage);
  return imported.error().error;
}

Outcome<std::string> encodeWorkbookPackage(const Workbook& book, const SaveOptions& options) {
  SaveReport scratch;
  SaveReport& report = options.report ? *options.report : scratch;
  report = SaveReport{};
  try {
    checkLimits(book);
    if (!book.source) return saveFreshBook(book, options, report);
    if (sourceInStrictForm(*book.source)) {
      Workbook transitional = book;
      transitional.source = SharedOptional<ExcelSource>();
      return saveFreshBook(transitional, options, report);
    }
    const ExcelSource& source = *book.source;
    if (unchangedBook(book, source)) {
      report.unchangedShortcut = true;
      return std::string(reinterpret_cast<const char*>(source.archive.bytes().data()), source.archive.size());
    }
    return patchSourcePackage(book, source, report);
  } catch (const PackageWriteError& failure) {
    return failure.error();
  } catch (const std::bad_alloc&) {
    return FileError("There is not enough memory to save this workbook. The original file has not been changed.");
  }
}

Outcome<void> writeWorkbookPackage(const Workbook& book, const fs::path& destination, const SaveOptions& options) {
  Outcome<std::string> bytes = encodeWorkbookPackage(book, options);
  if (!bytes) return bytes.error();
  return replaceFileAtomically(destination, *bytes);
}

Outcome<void> saveWorkbook(const Workbook& book, const fs::path& destination) {
  SaveOptions options;
  options.importer = importSavedPackage;
  return writeWorkbookPackage(book, destination, options);
}

}  // namespace tarnell
