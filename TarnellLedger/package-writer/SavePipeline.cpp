#include "package-writer/SavePipeline.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "package/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/PackageFormulas.h"
#include "package/PartNames.h"
#include "package/XmlElements.h"
#include "package-writer/ArchiverProcess.h"
#include "package-writer/ArrayMetadata.h"
#include "package-writer/CellFormulaXML.h"
#include "package-writer/CalcChain.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/FreshPackage.h"
#include "package/PackageText.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package-writer/StyleWriter.h"
#include "package-writer/WorkbookManifest.h"
#include "platform/FileAccess.h"
#include "platform/TemporaryFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarnell {

namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kStylesPart = "xl/styles.xml";

template <typename T>
std::optional<T> plain(const SharedOptional<T>& value) {
  return value ? std::optional<T>(*value) : std::nullopt;
}

// Values of the save's one calculation, and of constants as they stand.
class SaveCalculation {
 public:
  explicit SaveCalculation(const Workbook& book) {
    if (!hasCalculableFormulas(book)) return;
    FormulaEngine engine([book] { return book; });
    engine.calculateNow();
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

std::int64_t effectiveFrozenRows(const Sheet& sheet) {
  std::int64_t rows = sheet.frozenRowCount ? std::max<std::int64_t>(*sheet.frozenRowCount, 0) : (sheet.frozenFirstRow ? 1 : 0);
  return std::min(rows, sheet.rowCount);
}
std::int64_t effectiveFrozenColumns(const Sheet& sheet) {
  std::int64_t columns = sheet.frozenColumnCount && *sheet.frozenColumnCount >= 0 ? *sheet.frozenColumnCount : 0;
  return std::min(columns, sheet.columnCount);
}

std::vector<std::int64_t> hiddenOrFilteredRows(const Sheet& sheet) {
  std::set<std::int64_t> rows;
  if (sheet.hiddenRows) rows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (std::int64_t row : filterExcludedRows(sheet)) rows.insert(row);
  return {rows.begin(), rows.end()};
}

bool layoutChanged(const Sheet& a, const Sheet& b) {
  return a.merges != b.merges || a.widths != b.widths || a.heights != b.heights ||
         effectiveFrozenRows(a) != effectiveFrozenRows(b) || effectiveFrozenColumns(a) != effectiveFrozenColumns(b) ||
         a.tables != b.tables || a.validations != b.validations || a.conditionalFormats != b.conditionalFormats ||
         a.recordFilter != b.recordFilter || hiddenOrFilteredRows(a) != hiddenOrFilteredRows(b) ||
         a.charts != b.charts || a.images != b.images || a.printSettings != b.printSettings ||
         a.rightToLeft != b.rightToLeft || a.showGridLines != b.showGridLines || a.hiddenColumns != b.hiddenColumns ||
         a.protection != b.protection || a.outlineSummaryBelow != b.outlineSummaryBelow ||
         a.rowOutlines != b.rowOutlines || a.columnOutlines != b.columnOutlines || a.notes != b.notes ||
         a.hyperlinks != b.hyperlinks;
}

bool inputsDiffer(const Sheet& a, const Sheet& b) {
  if (a.cells.sharesStorageWith(b.cells)) return false;
  for (const auto& [address, cell] : a.cells) {
    const Cell* other = b.cells.find(address);
    if (!other || other->input != cell.input || other->errorCode != cell.errorCode) return true;
  }
  for (const auto& [address, cell] : b.cells) {
    (void)cell;
    if (!a.cells.contains(address)) return true;
  }
  return false;
}

bool tablesDiffer(const Workbook& book, const ExcelSource& source) {
  if (book.sheets.size() != source.sheets.size()) return true;
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].tables != source.sheets[i].tables) return true;
  return false;
}

bool isXmlPartName(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
}

void checkLimits(const Workbook& book) {
  if (book.sheets.empty() || book.sheets.size() > kMaxSheets || book.storedCellCount() > kMaxStoredCells)
    throw PackageWriteError(kWorkbookLimitsMessage);
}

void checkPartReferences(const ExcelSource& source, const ExcelArchive& archive) {
  for (const auto& [id, path] : source.paths) {
    (void)id;
    if (std::find(archive.names().begin(), archive.names().end(), path) == archive.names().end())
      throw PackageWriteError(kInvalidPartReferenceMessage);
  }
}

void checkNameCollisions(const ExcelArchive& archive) {
  std::unordered_set<std::string> keys;
  for (const std::string& name : archive.names()) {
    if (name.ends_with("/")) continue;
    if (!keys.insert(part_names::collisionKey(name)).second) throw PackageWriteError(kCollidingNamesMessage);
  }
}

void unpack(ExcelArchive& archive, const fs::path& folder) {
  for (const std::string& name : archive.names()) {
    if (name.ends_with("/")) continue;
    const SharedBytes bytes = orThrow(archive.partData(name));
    orThrow(writeFileInside(folder, name,
                            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  }
}

void writeWorkbookProtection(const Workbook& book, const fs::path& folder) {
  XmlDocument workbook = loadPackagePart(kWorkbookPart, folder);
  std::optional<std::map<std::string, std::string>> attributes;
  if (book.protection) attributes = book.protection->attributes;
  replaceChildInSchemaOrder(attributes, "workbookProtection", workbook.root(), true);
  writePackagePart(workbook, kWorkbookPart, folder);
}

void writeDefinedNames(const Workbook& book, const ExcelSource& source, const fs::path& folder) {
  XmlDocument workbook = loadPackagePart(kWorkbookPart, folder);
  pugi::xml_node root = workbook.root();
  const std::vector<pugi::xml_node> oldLists = childElements(root, "definedNames");
  const std::vector<pugi::xml_node> existing =
      oldLists.empty() ? std::vector<pugi::xml_node>{} : childElements(oldLists.front(), "definedName");
  std::map<std::string, std::size_t> positions;
  if (source.names)
    for (std::size_t p = 0; p < source.names->size(); ++p) positions.emplace((*source.names)[p].id, p);

  if (book.names && !book.names->empty()) {
    static constexpr std::string_view kFollowers[] = {"calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
                                                       "smartTagPr", "smartTagTypes", "webPublishing",
                                                       "fileRecoveryPr", "webPublishObjects", "extLst"};
    pugi::xml_node before;
    for (pugi::xml_node child = root.first_child(); child && !before; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      for (std::string_view follower : kFollowers)
        if (localNameOf(child) == follower) before = child;
    }
    const std::string listName = childElementName(root, "definedNames");
    pugi::xml_node list = before ? root.insert_child_before(listName.c_str(), before) : root.append_child(listName.c_str());
    for (const DefinedName& name : *book.names) {
      const std::string& key = name.sourceNameID ? *name.sourceNameID : name.id;
      const auto position = positions.find(key);
      pugi::xml_node element = position != positions.end() && position->second < existing.size()
                                   ? list.append_copy(existing[position->second])
                                   : appendChildElement(list, "definedName");
      setXmlAttribute(element, "name", name.name);
      if (const std::optional<std::string> index = sheetIndexText(name.sheetID, book)) setXmlAttribute(element, "localSheetId", *index);
      else element.remove_attribute("localSheetId");
      if (name.hidden) setXmlAttribute(element, "hidden", *name.hidden ? "1" : "0");
      else element.remove_attribute("hidden");
      if (name.comment) setXmlAttribute(element, "comment", *name.comment);
      else element.remove_attribute("comment");
      setXmlText(element, formulaForPackage(name.formula));
    }
  }
  for (pugi::xml_node old : oldLists) root.remove_child(old);
  writePackagePart(workbook, kWorkbookPart, folder);
}

void requestFullCalculation(const fs::path& folder) {
  removeCalcChain(folder);
  XmlDocument workbook = loadPackagePart(kWorkbookPart, folder);
  pugi::xml_node calcPr = findOrCreateChildInOrder(workbook.root(), "calcPr", workbookChildOrder());
  setXmlAttribute(calcPr, "fullCalcOnLoad", "1");
  setXmlAttribute(calcPr, "forceFullCalc", "1");
  writePackagePart(workbook, kWorkbookPart, folder);
}

bool unchangedBook(const Workbook& book, const ExcelSource& source) {
  return source.sheets == book.sheets && source.names == plain(book.names) &&
         source.cellStyles == plain(book.cellStyles) && source.protection == book.protection;
}

void patchSourcePackage(const Workbook& book, const ExcelSource& source, const fs::path& destination,
                        SaveReport& report) {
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

  bool structureChanged = book.sheets.size() != source.sheets.size();
  for (std::size_t i = 0; !structureChanged && i < book.sheets.size(); ++i)
    structureChanged = book.sheets[i].id != source.sheets[i].id || book.sheets[i].name != source.sheets[i].name;
  for (const Sheet& sheet : book.sheets)
    if (sheet.structureEdits && !sheet.structureEdits->empty()) structureChanged = true;

  if (!packagePartExists(kStylesPart, package)) throw PackageWriteError(kMissingWorkbookPartMessage);
  XmlDocument stylesDocument = loadPackagePart(kStylesPart, package);
  ExcelStyleWriter styles(stylesDocument.root(), source.styles);
  writeNamedCellStyles(plain(book.cellStyles), source.cellStyles, styles);

  const SaveCalculation calculation(book);
  const CellValueSource values = calculation.source();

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
    const bool rewrite = !changedKeys.empty() || entry.moved || layoutChanged(sheet, baseline) ||
                         sheet.watchedCells != baseline.watchedCells || sheet.scenarios != baseline.scenarios ||
                         sheet.sparklines != baseline.sparklines ||
                         sheet.defaultColumnWidth != baseline.defaultColumnWidth ||
                         sheet.defaultRowHeight != baseline.defaultRowHeight || formulaContextChanged;
    if (!rewrite) continue;

    XmlDocument worksheet = loadPackagePart(entry.path, package);
    const std::string before = serializeDocument(worksheet.document());
    if (!worksheet.root() || localNameOf(worksheet.root()) != "worksheet") continue;
    ExcelSheetData sheetData(worksheet.root());
    const CellRewriteResult cells = rewriteWorksheetCells(baseline, sheet, changedKeys, sheetData, styles, values);
    if (cells.recalculationNeeded) recalculationNeeded = true;
    writeCellFormulaXML(baseline, sheet, calculation.snapshot(), metadata, formulaContextChanged, sheetData);
    sheetData.finishRows();
    const std::string after = serializeDocument(worksheet.document());
    if (after != before) orThrow(writeFileInside(package, entry.path, after));
  }

  metadata.save();
  if (styles.changed()) writePackagePart(stylesDocument, kStylesPart, package);
  const bool namesChanged = plain(book.names) != source.names;
  if (namesChanged || structureChanged) writeDefinedNames(book, source, package);
  if (namesChanged || structureChanged || recalculationNeeded) requestFullCalculation(package);
  report.rewrite = Clock::now() - start;

  const Clock::time_point packStart = Clock::now();
  orThrow(packPackageFolder(package, result));
  report.pack = Clock::now() - packStart;

  const Clock::time_point checkStart = Clock::now();
  const std::string packed = orThrow(readFileBytes(result, 64'000'000));
  const SharedBytes packedBytes = std::make_shared<const ByteBuffer>(packed.begin(), packed.end());
  report.rewrittenParts = orThrow(verifyWrittenPackage(packedBytes, source.archive.shared()));
  report.check = Clock::now() - checkStart;
  orThrow(replaceFileAtomically(destination, packed));
}

void saveFreshBook(const Workbook& book, const fs::path& destination, const SaveOptions& options, SaveReport& report) {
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
    patchSourcePackage(patched, *patched.source, destination, report);
    return;
  }
  // Without the importer the fresh package is the result: checked like any other, then written.
  const std::string bytes = orThrow(readFileBytes(fresh, 64'000'000));
  const Clock::time_point checkStart = Clock::now();
  report.rewrittenParts =
      orThrow(verifyWrittenPackage(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()), nullptr));
  report.check = Clock::now() - checkStart;
  orThrow(replaceFileAtomically(destination, bytes));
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

Outcome<Workbook> importSavedPackage(const fs::path& package) {
  ImportOutcome imported = importExcelWorkbook(package.string());
  if (imported) return std::move(imported).value();
  if (imported.error().cancelled || imported.error().error.message.empty()) return FileError(kResultDoesNotOpenMessage);
  return imported.error().error;
}

Outcome<void> writeWorkbookPackage(const Workbook& book, const fs::path& destination, const SaveOptions& options) {
  SaveReport scratch;
  SaveReport& report = options.report ? *options.report : scratch;
  report = SaveReport{};
  try {
    checkLimits(book);
    if (!book.source) {
      saveFreshBook(book, destination, options, report);
      return {};
    }
    const ExcelSource& source = *book.source;
    if (unchangedBook(book, source)) {
      report.unchangedShortcut = true;
      return replaceFileAtomically(destination, std::string_view(reinterpret_cast<const char*>(source.archive.bytes().data()),
                                                                 source.archive.size()));
    }
    patchSourcePackage(book, source, destination, report);
    return {};
  } catch (const PackageWriteError& failure) {
    return failure.error();
  } catch (const std::bad_alloc&) {
    return FileError("There is not enough memory to save this workbook. The original file has not been changed.");
  }
}

Outcome<void> saveWorkbook(const Workbook& book, const fs::path& destination) {
  SaveOptions options;
  options.importer = importSavedPackage;
  return writeWorkbookPackage(book, destination, options);
}

}  // namespace tarnell
