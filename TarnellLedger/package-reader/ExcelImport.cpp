/*
 * Builds a Workbook from an opened package. The parts that cells depend on, such as styles and
 * shared strings, are loaded first, then the sheets one after another, then the names, pivots and
 * filter exclusions, which work on the finished sheets, and last the source record that keeps the
 * package bytes. A WorkbookImport carries the shared state through these steps and gathers
 * warnings and counts. The first failure ends the import, except that a failed sheet gets a second
 * reading; the public functions return failure or cancellation as an ImportFailure.
 */
#include "package-reader/ExcelImport.h"

#include <set>
#include <string>
#include <utility>

#include "base/OperationCancellation.h"
#include "package-reader/ExternalLinks.h"
#include "package-reader/ImportState.h"
#include "package-reader/KeptChartFormulas.h"
#include "package-reader/WorkbookMetadata.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {

namespace {

// Ends the enclosing step with the failure of an Outcome.
#define TARNELL_TRY(expression)                    \
  do {                                             \
    if (auto done_ = (expression); !done_) return done_.error(); \
  } while (false)

// With `guessEnd`, the part's sheetData is not read through before its rows are (see
// openSheetPart): any failure then leaves the sheet unread for the checked way.
Outcome<void> importSheetFrom(WorkbookImport& import, pugi::xml_node element, bool guessEnd) {
  checkCancellation();
  Outcome<OpenedSheetPart> part = openSheetPart(element, import.relationships, import.archive, guessEnd);
  if (!part) return part.error();
  // The sheet joins `import.sheets` at the very end, so the current size is the index it will have
  // there.
  SheetImport sheet{element, import.sheets.size(), std::move(part).value(), startSheet(element), {}, {}};
  // Takes the first imported style, so the styles must be loaded and not empty before any sheet is
  // read.
  sheet.sheet.defaultStyle = import.styles.styles.front();

  // The steps fill the same SheetImport in turn, and the first failure skips the rest. Later steps
  // may use what earlier ones stored, so their order matters.
  TARNELL_TRY(sheet_steps::readViewsAndFormat(import, sheet));
  TARNELL_TRY(sheet_steps::readProperties(import, sheet));
  TARNELL_TRY(sheet_steps::readNotesAndHyperlinks(import, sheet));
  TARNELL_TRY(sheet_steps::readColumns(import, sheet));
  TARNELL_TRY(sheet_steps::readRowsAndCells(import, sheet));
  TARNELL_TRY(sheet_steps::readArrayRanges(import, sheet));
  applySheetKind(sheet.root(), sheet.sheet);
  TARNELL_TRY(sheet_steps::readMergesAndPanes(import, sheet));
  TARNELL_TRY(sheet_steps::readConditionalFormats(import, sheet));
  TARNELL_TRY(sheet_steps::readValidationsAndFilter(import, sheet));
  TARNELL_TRY(sheet_steps::readPrintSettings(import, sheet));
  TARNELL_TRY(sheet_steps::readSparklines(import, sheet));
  TARNELL_TRY(sheet_steps::readTables(import, sheet));
  // Two-cell anchors are measured from row heights, column widths, hidden rows and columns and the
  // filter, so drawings have to come after the steps that read those.
  TARNELL_TRY(sheet_steps::readDrawings(import, sheet));
  readKeptChartFormulas(import.archive, sheet.part.path, sheet.root(), sheet.sheet);
  // The warnings form a set, so several sheets with the same problem add a single entry.
  if (sheet.sheet.unmodeledNotes == true) import.warnings.insert(import_warnings::kNotes);
  if (sheet.sheet.unmodeledHyperlinks == true) import.warnings.insert(import_warnings::kHyperlinks);
  TARNELL_TRY(sheet_steps::checkFormulas(import, sheet));
  TARNELL_TRY(sheet_steps::readUsedExtent(import, sheet));

  import.paths[sheet.sheet.id] = sheet.part.path;
  import.sheets.push_back(std::move(sheet.sheet));
  // Path and sheet are stored after the last step that can fail, so a failed attempt leaves
  // neither behind and the second reading cannot add the sheet twice.
  return {};
}

// A sheet is read once: its sheetData's end guessed, which saves reading a large sheetData
// through before its rows are read. Where that reading fails for any reason (a wrong guess, or
// a fault of the part, which the checked way meets and reports as it always has), what it
// counted and warned of is put back and the sheet is read the checked way.
Outcome<void> importSheet(WorkbookImport& import, pugi::xml_node element) {
  // Copies of the state that a failed attempt may have changed. If 500 cells were counted before
  // and the attempt adds 300 and fails, the count returns to 500, so the second reading does not
  // count those 300 again.
  const std::set<std::string> warnings = import.warnings;
  const std::size_t storedCells = import.storedCellCount;
  const std::optional<UnreadableDateCell> firstUnreadableDate = import.firstUnreadableDate;
  const std::size_t unreadableDates = import.unreadableDates;
  if (importSheetFrom(import, element, true)) return {};
  import.warnings = warnings;
  import.storedCellCount = storedCells;
  import.firstUnreadableDate = firstUnreadableDate;
  import.unreadableDates = unreadableDates;
  // The error of the first attempt is dropped; a failure here is the one the caller sees.
  return importSheetFrom(import, element, false);
}

// The hyperlink base of the extended properties part, when it has one.
Outcome<std::optional<std::string>> readHyperlinkBase(ExcelArchive& archive) {
  // No such part, or a part without the element, gives an empty result. A part that is present but
  // cannot be parsed fails the import.
  if (!archive.hasPart(kAppPropertiesPath)) return std::optional<std::string>();
  Outcome<XmlDocument> properties = archive.xmlDocument(kAppPropertiesPath);
  if (!properties) return properties.error();
  const pugi::xml_node base = firstChildElement(properties->root(), "HyperlinkBase");
  if (!base) return std::optional<std::string>();
  return std::optional<std::string>(xmlNodeText(base));
}

Outcome<Workbook> runImport(ExcelArchive& archive) {
  WorkbookImport import(archive);

  TARNELL_TRY(checkContentTypes(archive));

  Outcome<ImportedStyles> styles = importStyles(archive);
  if (!styles) return styles.error();
  import.styles = std::move(styles).value();

  Outcome<SharedStringTable> strings = loadSharedStrings(archive);
  if (!strings) return strings.error();
  import.sharedStrings = std::move(strings).value();

  Outcome<XmlDocument> workbookPart = archive.xmlDocument(kWorkbookPartPath);
  if (!workbookPart) return workbookPart.error();
  import.workbookPart = std::move(workbookPart).value();
  Outcome<XmlDocument> relationships = archive.xmlDocument(kWorkbookRelationshipsPath);
  if (!relationships) return relationships.error();
  import.workbookRelationships = std::move(relationships).value();
  // Nodes point into their document, so the root is taken after the part has moved into `import`,
  // which outlives every use of it.
  const pugi::xml_node workbookRoot = import.workbookPart.root();
  import.date1904 = readDate1904(workbookRoot).value_or(false);

  Outcome<std::set<std::int64_t>> dynamicArrays =
      readDynamicArrayCellMetadata(archive, import.workbookRelationships.root());
  if (!dynamicArrays) return dynamicArrays.error();
  import.dynamicArrayMetadataIndexes = std::move(dynamicArrays).value();

  import.relationships = readRelationshipMap(import.workbookRelationships.root());
  Outcome<std::vector<pugi::xml_node>> sheetElements = readSheetList(workbookRoot);
  if (!sheetElements) return sheetElements.error();
  // Checked before the loop, so a bad sheet name ends the import before any sheet is read.
  TARNELL_TRY(checkSheetNames(*sheetElements));

  // Sheets are appended in list order. Defined names refer to sheets by that position, so none may
  // be skipped or reordered.
  for (const pugi::xml_node& element : *sheetElements) TARNELL_TRY(importSheet(import, element));

  Outcome<std::optional<std::string>> hyperlinkBase = readHyperlinkBase(archive);
  if (!hyperlinkBase) return hyperlinkBase.error();

  Workbook workbook;
  workbook.version = 1;
  workbook.hyperlinkBase = std::move(hyperlinkBase).value();
  workbook.protection = readWorkbookProtection(workbookRoot);
  workbook.cellStyles = readNamedCellStyles(import.styles.styleSheet.root(), import.styles.palette,
                                            import.styles.numberFormatCodes);
  // From here `import.sheets` is given away; the steps below have to work on `workbook.sheets`.
  workbook.sheets = std::move(import.sheets);
  TARNELL_TRY(workbook_steps::readDefinedNames(import, workbook));
  TARNELL_TRY(workbook_steps::readPivotsAndFilterExclusions(import, workbook));

  // The notice describes the first unreadable date and gives the number of others, hence the minus
  // one: 4 in all means the first and 3 more.
  if (import.firstUnreadableDate)
    import.warnings.insert(dateCellNotice(*import.firstUnreadableDate, import.unreadableDates - 1, import.date1904));
  if (archive.strictForm()) import.warnings.insert(import_warnings::kStrictForm);
  if (archive.repairedText()) import.warnings.insert(import_warnings::kRepairedText);

  ExcelSource source;
  source.schemaRevision = 1;
  source.scenarioMetadataLoaded = true;
  source.metadataRevision = 5;
  // The bytes the archive parsed: the package is read once and never copied.
  source.archive = PackageBytes(archive.packageBytes());
  // A copy, not a move: the workbook keeps its own sheets. It is taken after the names, pivots and
  // filter exclusions are read, so it includes what those steps changed.
  source.sheets = workbook.sheets;
  source.paths = std::move(import.paths);
  source.styles = std::move(import.styles.styles);
  // Copying from the set gives a sorted list without duplicates. Warnings must be inserted before
  // this point to reach the workbook.
  source.warnings.assign(import.warnings.begin(), import.warnings.end());
  // Kept without the default used for the cells above, so a workbook that does not state the
  // setting stays distinct from one that says false.
  source.date1904 = readDate1904(workbookRoot);
  source.iterate = readIterate(workbookRoot);
  source.externalBooks = readExternalBooks(archive, workbookRoot, import.relationships);
  source.names = workbook.names;
  source.cellStyles = workbook.cellStyles;
  source.protection = workbook.protection;
  workbook.source = std::move(source);
  return workbook;
}

#undef TARNELL_TRY

// The false marks a failure with a sentence to show, as opposed to a cancellation.
ImportOutcome finish(Outcome<Workbook> imported) {
  if (!imported) return ImportFailure{imported.error(), false};
  return std::move(imported).value();
}

// Opening runs inside the try block together with the import, so a cancellation raised in either
// ends as the same cancelled result. Other exceptions pass through to the caller.
template <typename Open>
ImportOutcome importWith(Open&& open) {
  try {
    Outcome<ExcelArchive> archive = open();
    if (!archive) return ImportFailure{archive.error(), false};
    return finish(runImport(*archive));
  } catch (const UserCancelledError&) {
    return ImportFailure::cancelledByUser();
  }
}

}  // namespace

ImportOutcome importExcelWorkbook(const std::string& path) {
  return importWith([&] { return ExcelArchive::open(path); });
}

ImportOutcome importExcelWorkbook(SharedBytes packageBytes) {
  // The bytes are moved out, which is sound because importWith calls the lambda once.
  return importWith([&] { return ExcelArchive::fromBytes(std::move(packageBytes)); });
}

}  // namespace tarnell
