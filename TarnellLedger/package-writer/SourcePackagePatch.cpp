#include "package-writer/SaveSteps.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "package-writer/ChartPartWriter.h"
#include "package-writer/ConditionalFormattingWriter.h"
#include "package-writer/ConnectionParameters.h"
#include "package-writer/DrawingWriter.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/ArchiverProcess.h"
#include "package-writer/ArchiveUpdate.h"
#include "model/Queries.h"
#include "package-writer/AnnotationWriter.h"
#include "package-writer/ArrayMetadata.h"
#include "package-writer/CellFormulaXML.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/KeptChartParts.h"
#include "package-writer/MovedCells.h"
#include "package-writer/PartAccess.h"
#include "package-writer/PivotParts.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/SheetData.h"
#include "package-writer/PageSetupWriter.h"
#include "package-writer/ScenarioWriter.h"
#include "package-writer/SheetLayoutWriter.h"
#include "package-writer/SheetListParts.h"
#include "package-writer/SparklineWriter.h"
#include "package-writer/CellWatchesWriter.h"
#include "package-writer/TablePartWriter.h"
#include "package-writer/StyleWriter.h"
#include "package-writer/WorkbookManifest.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"
#include "package-writer/RenamedSheetReferences.h"
#include "package-writer/SaveCalculation.h"
#include "package-writer/SheetPartReadAhead.h"
#include "package-writer/WrittenPartsCheckAhead.h"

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

// What the save does with one sheet's part, decided from the workbook alone.
struct SheetRewritePlan {
  bool cellsChanged = false;
  bool rewrite = false;
};

SheetRewritePlan planSheetRewrite(const Sheet& sheet, const ExcelPreparedSheet& entry, const ExcelSource& source,
                                  bool formulaContextChanged, bool revisionUIDsInUse) {
  SheetRewritePlan plan;
  const Sheet& baseline = entry.baseline;
  plan.cellsChanged = anyCellChanged(baseline, sheet);
  // Inserted rows and columns move the baseline's notes but not the comments part: the notes
  // are compared with what the part holds.
  const std::optional<Sheet> asRead = entry.moved ? std::nullopt : sheetWithID(source.sheets, sheet.id);
  const AnnotationBaseline annotationBaseline{baseline, asRead ? &asRead->notes : nullptr};
  plan.rewrite = plan.cellsChanged || entry.moved || worksheetFieldsDiffer(sheet, baseline) ||
                 formulaContextChanged || annotationsDiffer(annotationBaseline, sheet) ||
                 sparklinesNeedRevisionUID(sheet, revisionUIDsInUse);
  return plan;
}

// Parts smaller than this are read where the save needs them: a thread of their own would cost
// about what it saves.
constexpr std::uint64_t kReadAheadPartBytes = std::uint64_t(1) << 20;

// The largest part among the sheets the save rewrites, when it is large enough to read ahead and
// still the source's; nothing otherwise.
std::optional<std::string> partToReadAhead(const Workbook& book, const std::map<std::string, ExcelPreparedSheet>& prepared,
                                           const std::vector<SheetRewritePlan>& plans, const ExcelArchive& archive,
                                           const fs::path& folder) {
  std::optional<std::string> chosen;
  std::uint64_t largest = kReadAheadPartBytes - 1;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].rewrite) continue;
    const std::string& path = prepared.at(book.sheets[i].id).path;
    const NativeArchive::Entry* entry = archive.native().entry(path);
    if (!entry || entry->size <= largest || !partStillAsInSource(path, folder)) continue;
    largest = entry->size;
    chosen = path;
  }
  return chosen;
}

// Whether the archiver did exactly what was asked of it: the source's entries in their order,
// less the removed ones, each untouched one with its checksum and sizes, and the new parts
// after them. Anything else (a name the tool stored differently, an entry it dropped) sends
// the save to packing the whole folder instead.
bool holdsSourceWithChanges(const SharedBytes& packed, const SharedBytes& source,
                            const SourceBackedFolder::Changes& changes) {
  Outcome<NativeArchive> before = NativeArchive::fromBytes(source);
  Outcome<NativeArchive> after = NativeArchive::fromBytes(packed);
  if (!before || !after) return false;
  const std::set<std::string> removed(changes.removed.begin(), changes.removed.end());
  const std::set<std::string> written(changes.written.begin(), changes.written.end());
  const std::set<std::string> sourceNames(before->names().begin(), before->names().end());
  std::vector<std::string> expected;
  expected.reserve(before->names().size() + written.size());
  for (const std::string& name : before->names())
    if (removed.count(name) == 0) expected.push_back(name);
  for (const std::string& name : changes.written)
    if (sourceNames.count(name) == 0) expected.push_back(name);
  if (after->names() != expected) return false;
  for (const std::string& name : expected) {
    if (written.count(name) != 0) continue;
    const NativeArchive::Entry* was = before->entry(name);
    const NativeArchive::Entry* is = after->entry(name);
    if (!was || !is || was->crc != is->crc || was->size != is->size || was->compressed != is->compressed ||
        was->method != is->method)
      return false;
  }
  return true;
}

// The source package with the folder's written parts put in and the removed ones left out,
// made in memory; null when a member cannot be carried over as it stands. `pieces` receives the
// pieces of the written parts deflated in more than one.
SharedBytes updateSourceInMemory(const ExcelArchive& archive, const fs::path& package,
                                 const SourceBackedFolder::Changes& changes, std::vector<DeflatedMemberPieces>& pieces) {
  std::vector<WrittenMember> written;
  written.reserve(changes.written.size());
  for (const std::string& name : changes.written) {
    std::optional<WrittenMember> member = writtenMemberFromFile(name, package / name);
    if (!member) return nullptr;
    written.push_back(std::move(*member));
  }
  Outcome<ByteBuffer> updated = updateArchiveInMemory(archive.native(), written, changes.removed, &pieces);
  if (!updated) return nullptr;
  return std::make_shared<const ByteBuffer>(std::move(updated).value());
}

}  // namespace

SharedBytes patchSourcePackage(const Workbook& book, const ExcelSource& source, const SaveOptions& options,
                               SaveReport& report,
                               std::unordered_map<CellStyle, std::int64_t, CellStyleHash> freshRecords) {
  const Clock::time_point start = Clock::now();
  // Declared first, the working folder goes last, once every object working in it is gone. A
  // large written part makes its removal take several milliseconds: a check beside the write
  // removes it there, beside the write, rather than before the write starts.
  struct WorkingFolder {
    PackageCheck* check;
    TemporaryFolder folder;
    ~WorkingFolder() {
      if (check) check->removeBesideWrite(std::move(folder));
    }
  } working{options.checkBesideWrite, orThrow(TemporaryFolder::create("tarnell-xlsx-"))};
  const TemporaryFolder& temporary = working.folder;
  const fs::path package = temporary.path() / "package";
  const fs::path result = temporary.path() / "result.xlsx";

  ExcelArchive archive = orThrow(ExcelArchive::fromBytes(source.archive.shared()));
  checkPartReferences(source, archive);
  checkNameCollisions(archive);
  // Nothing is unpacked: a writer that asks for a part reads it from the source.
  SourceBackedFolder parts(package, archive);

  if (book.protection != source.protection) writeWorkbookProtection(book, package);
  std::map<std::string, ExcelPreparedSheet> prepared = writeWorkbookManifest(book, source, package, archive);
  // What deleted sheets reached in the source: once every writer is done, what nothing kept
  // reaches any more leaves the package.
  std::set<std::string> removalCandidates = removedSheetParts(book, source, archive);

  const bool structureChanged = sheetStructureChanged(book, source);

  // The styles part is optional: a package without one gains it only when the save needs it.
  const bool stylesPresent = packagePartExists(kStylesPart, package);
  XmlDocument stylesDocument = loadStyles(stylesPresent, package);
  ExcelStyleWriter styles(stylesDocument.root(), source.styles);
  styles.adoptRecords(std::move(freshRecords));
  writeNamedCellStyles(book.cellStyles, source.cellStyles, styles);

  // The charts of a sheet kept read-only (a chart sheet) are drawn, never written: their parts
  // stay as they were read.
  const auto writesCharts = [](const Sheet& sheet) {
    return !sheet.readOnlyReason && sheet.charts && !sheet.charts->empty();
  };
  const bool anyCharts = std::any_of(book.sheets.begin(), book.sheets.end(), writesCharts);
  bool formulaContextChanged = structureChanged || book.names != source.names || tablesDiffer(book, source);
  for (std::size_t i = 0; !formulaContextChanged && i < std::min(book.sheets.size(), source.sheets.size()); ++i)
    formulaContextChanged = inputsDiffer(book.sheets[i], source.sheets[i]);
  const bool revisionUIDsInUse = sheetsUseRevision2Uids(book);
  const std::vector<std::pair<std::string, std::string>> renamed = renamedSheets(book, source.sheets);

  // Which parts the save rewrites is known before the calculation (up to the first sheet without
  // a part, where the save stops).
  std::vector<SheetRewritePlan> plans;
  plans.reserve(book.sheets.size());
  for (const Sheet& sheet : book.sheets) {
    const auto found = prepared.find(sheet.id);
    if (found == prepared.end()) break;
    plans.emplace_back(planSheetRewrite(sheet, found->second, source, formulaContextChanged, revisionUIDsInUse));
  }
  // Made before the parts it reads: unless handed to the check, it waits for its threads before
  // they go.
  auto checkAhead = std::make_shared<WrittenPartsCheckAhead>();
  // Chart writers may write a sheet's part before it is read: then every part is read in turn.
  std::optional<SheetPartReadAhead> readAhead;
  if (!anyCharts)
    if (std::optional<std::string> path = partToReadAhead(book, prepared, plans, archive, package))
      readAhead.emplace(std::move(*path), package);
  const std::function<void()> answered = [&readAhead] {
    if (readAhead) readAhead->start();
  };

  // Held only for the rewrite: the check below opens the whole result again.
  std::optional<SaveCalculation> calculation(std::in_place, book, anyCharts, options.calculated, answered);
  if (readAhead) readAhead->finish();

  const CellValueSource values = calculation->source();
  ExcelArrayMetadata metadata(package);
  bool recalculationNeeded = false;
  bool tableStylesAdded = false;  // also differential formats of conditional rules
  // Chart caches read the save's calculation; made only for a workbook with charts.
  std::unique_ptr<FormulaEngine> chartEngine;
  std::set<std::string> drawingRemovals;  // chart and media parts of deleted objects, removed with the above
  const std::set<std::string> namesOfOneValue = singleValueNames(book);
  for (const Sheet& sheet : book.sheets) {
    const auto found = prepared.find(sheet.id);
    if (found == prepared.end()) throw PackageWriteError(kMissingSourceWorksheetMessage);
    const ExcelPreparedSheet& entry = found->second;
    const Sheet& baseline = entry.baseline;
    if (sheet.charts != baseline.charts) recalculationNeeded = true;
    if (writesCharts(sheet)) {
      if (!chartEngine) {
        chartEngine = std::make_unique<FormulaEngine>([&book] { return book; });
        chartEngine->adoptPrepared(calculation->snapshotCopy());
      }
      charts::writeSheetCharts(sheet, baseline, book, package, chartEngine.get(), formulaContextChanged);
    }
    // Charts kept as read whose formulas a structure edit rewrote get them in their parts.
    if (sheet.keptChartFormulas) {
      const std::string& key = sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id;
      const auto asRead = std::find_if(source.sheets.begin(), source.sheets.end(),
                                       [&key](const Sheet& candidate) { return candidate.id == key; });
      writeKeptChartFormulas(sheet, asRead == source.sheets.end() ? nullptr : &*asRead, package);
    }
    const SheetRewritePlan& plan = plans[static_cast<std::size_t>(&sheet - book.sheets.data())];
    if (!plan.rewrite) continue;
    // The keys and the sheet as read are made here, one sheet at a time, not held by the plan
    // through the calculation.
    std::vector<Address> changedCells = plan.cellsChanged ? changedCellAddresses(baseline, sheet) : std::vector<Address>();
    const bool cellsChanged = plan.cellsChanged;
    const std::optional<Sheet> asRead = entry.moved ? std::nullopt : sheetWithID(source.sheets, sheet.id);
    const AnnotationBaseline annotationBaseline{baseline, asRead ? &asRead->notes : nullptr};

    // The part is edited as its bytes: only the cells that change are read and written anew.
    const bool partAsInSource = partStillAsInSource(entry.path, package);
    std::unique_ptr<ExcelSheetData> heldSheetData = readAhead ? readAhead->take(entry.path, package) : nullptr;
    if (!heldSheetData) heldSheetData = std::make_unique<ExcelSheetData>(loadPackagePartBytes(entry.path, package));
    ExcelSheetData& sheetData = *heldSheetData;
    if (!sheetData.isWorksheet()) continue;
    // Cells moved within the sheet are found in the part just read, when it is the source's.
    std::optional<KnownSourcePart> known;
    if (const auto given = sheetData.givenPart(); given && partAsInSource)
      known = KnownSourcePart{entry.path, given->first, given->second};
    MovedCellTemplates moved = orThrow(copyMovedCellXML(
        source, movedCellSourceLocations(changedCells, sheet, baseline), false, known ? &*known : nullptr));
    copyMovedCellRelationships(moved, source, entry.path, sheetData.worksheetRoot(), package);
    // The rewrite takes the changed keys and lets them go once it has read them.
    CellRewriteResult cells =
        rewriteWorksheetCells(baseline, sheet, std::move(changedCells), sheetData, styles, values, moved);
    if (cells.recalculationNeeded) recalculationNeeded = true;
    // Nothing reads the moved cells' source elements again (the rewritten cells hold copies):
    // they go before the formulas' results are written.
    moved = MovedCellTemplates();
    writeCellFormulaXML(baseline, sheet, calculation->sheetCells(sheet.id), cells.formulaValuesWritten, metadata,
                        formulaContextChanged, namesOfOneValue, sheetData);
    std::vector<Address>().swap(cells.formulaValuesWritten);
    // Nothing after this reads the sheet's results again (unless a later sheet shares its id):
    // they go before the part is spliced and written, the save's largest moment.
    const bool lastOfItsID = std::none_of(std::next(book.sheets.begin(), &sheet - book.sheets.data() + 1),
                                          book.sheets.end(), [&sheet](const Sheet& later) { return later.id == sheet.id; });
    if (lastOfItsID) calculation->releaseSheet(sheet.id);
    writeWorksheetLayout(baseline, sheet, sheetData);
    writeRowStyles(baseline, sheet, sheetData, styles);
    orThrow(writeScenarios(baseline, sheet, sheetData.worksheetRoot()));
    writeSheetAutoFilter(baseline, sheet, sheetData.worksheetRoot());
    if (writeConditionalFormatting(baseline, sheet, sheetData.worksheetRoot(), stylesDocument.root()))
      tableStylesAdded = true;
    writeDataValidations(baseline, sheet, sheetData.worksheetRoot());
    renameSheetsInWorksheetExtensions(sheetData.worksheetRoot(), renamed);
    writeCellWatches(baseline, sheet, sheetData.worksheetRoot());
    writeHyperlinksAndNotes(annotationBaseline, sheet, sheetData.worksheetRoot(), entry.path, package, archive);
    if (sheet.printSettings != baseline.printSettings)
      orThrow(writePageSetup(baseline.printSettings, sheet.printSettings, sheetData.worksheetRoot()));
    writeSparklineGroups(baseline, sheet, sheetData.worksheetRoot(), revisionUIDsInUse);
    if (sheet.tables != baseline.tables &&
        writeTables(baseline, sheet, sheetData.worksheetRoot(), entry.path, package, stylesDocument.root(), entry.moved))
      tableStylesAdded = true;
    if (sheet.charts != baseline.charts || sheet.images != baseline.images)
      drawingRemovals.merge(writeDrawings(baseline, sheet, sheetData.worksheetRoot(), entry.path, package, archive, book,
                                          chartEngine.get(), formulaContextChanged));
    writeWorksheetDimension(baseline, cellsChanged, entry.moved, sheetData);
    // Nor are the cells of the sheet as its part held them read again; those a row or column
    // edit moved are a copy of their own, as large as the sheet's moved part.
    if (lastOfItsID) found->second.baseline.cells = CellStore();
    // Written as it is made: a large part is never held whole beside its source.
    if (const std::optional<ExcelSheetData::Rewrite> after = sheetData.rewrite()) {
      orThrow(writeFileInsideInPieces(package, entry.path, [&after](const PieceSink& put) { return after->writeTo(put); }));
      checkAhead->start(entry.path, package / entry.path);
    }
  }
  chartEngine.reset();
  readAhead.reset();
  calculation.reset();
  writePivots(book, source, prepared, package, archive, styles);

  metadata.save();
  if (styles.changed() || tableStylesAdded) {
    writePartDocument(stylesDocument, kStylesPart, package);
    if (!stylesPresent) linkWorkbookPart(kStylesPart, kStylesRelationshipType, kStylesContentType, "tarnellStyles", package);
  }
  const bool namesChanged = book.names != source.names;
  if (namesChanged || structureChanged) writeDefinedNames(book, source, package);
  if (namesChanged || structureChanged || recalculationNeeded) requestFullCalculation(package);
  removalCandidates.merge(drawingRemovals);
  removeUnreachedParts(removalCandidates, package);
  // The places the hyperlinks of drawing objects go to follow a renamed sheet; the cells data
  // connections read their parameters from follow their sheet's name and its rows and columns.
  renameSheetsInHyperlinkTargets(renamed, package);
  moveConnectionParameterCells(book, source, package);
  // The texts only a deleted sheet's cells showed leave the shared strings, every item keeping
  // its place for the cells that stay.
  std::vector<std::string> sheetParts;
  for (const auto& [id, entry] : prepared) sheetParts.push_back(entry.path);
  emptyUnreferencedSharedStrings(book, source, sheetParts, package);
  if (structureChanged) writeSheetTitles(book, source, package);
  // Relationship parts the save added (a copied sheet's, a new drawing's) get a content type
  // where the source declares relationship parts by name rather than by extension.
  std::vector<std::string> addedParts;
  for (std::string& name : packagePartNames(package))
    if (!archive.hasPart(name)) addedParts.push_back(std::move(name));
  declareRelationshipParts(addedParts, package);
  report.rewrite = Clock::now() - start;

  // Packing starts from the source's own bytes: the archiver replaces and adds only the parts
  // written and deletes the removed ones, and every other entry keeps its compressed bytes.
  const Clock::time_point packStart = Clock::now();
  const SourceBackedFolder::Changes changes = parts.changes();
  const SharedBytes& sourceBytes = source.archive.shared();
  std::vector<DeflatedMemberPieces> pieces;
  SharedBytes packed = updateSourceInMemory(archive, package, changes, pieces);
  CheckedAhead checkedAhead;
  if (packed && holdsSourceWithChanges(packed, sourceBytes, changes)) {
    report.packedFromSource = true;
    checkedAhead = WrittenPartsCheckAhead::handOver(std::move(checkAhead), std::move(pieces));
  } else if (writeFileInside(temporary.path(), result.filename().string(), packageText(*sourceBytes)) &&
             updatePackageArchive(result, package, changes.written, changes.removed)) {
    // What the in-memory update could not carry over as it stands, the zip tool may.
    packed = readPackedResult(result);
    if (holdsSourceWithChanges(packed, sourceBytes, changes)) report.packedFromSource = true;
  }
  if (!report.packedFromSource) {
    // A source the archiver cannot update in place is packed as a whole folder instead.
    packed.reset();
    parts.unpackRemaining();
    orThrow(packPackageFolder(package, result));
    packed = readPackedResult(result);
  }
  report.pack = Clock::now() - packStart;
  checkPacked(PackedPackage{packed, sourceBytes, std::move(checkedAhead)}, options, report);
  return packed;
}

}  // namespace tarnell
