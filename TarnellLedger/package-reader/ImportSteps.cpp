// The sheet and workbook steps of the import. Steps whose readers are not part of the import
// yet leave the sheet or workbook as the earlier steps made it: a sheet keeps what
// defaultSheet gave it and the package keeps the XML of everything unread, so saving loses
// nothing. Such a step still looks for its feature and raises the feature's warning, so the
// user learns that it is kept but not shown. A reader that arrives replaces its step's body.
#include "package-reader/AutoFilterImport.h"
#include "package-reader/ConditionalFormattingImport.h"
#include "package-reader/DefinedNames.h"
#include "package-reader/DrawingCharts.h"
#include "package-reader/FeaturePresence.h"
#include "package-reader/FilterExclusions.h"
#include "package-reader/ImportState.h"
#include "package-reader/CellWatchesImport.h"
#include "package-reader/NotesImport.h"
#include "package-reader/PageSetupImport.h"
#include "package-reader/PivotImport.h"
#include "package-reader/ScenarioImport.h"
#include "package-reader/SheetCells.h"
#include "package-reader/SheetLayout.h"
#include "package-reader/SparklineImport.h"
#include "package-reader/TableParts.h"
#include "package-reader/ValidationImport.h"
#include "package-reader/WorkbookPart.h"
#include "package/XmlElements.h"

#include <cstddef>
#include <optional>
#include <system_error>
#include <thread>

namespace tarnell {

namespace {
// A sheet with this many cells has its two formula checks run side by side.
constexpr std::size_t kImportStepsBesideCells = 50'000;
}  // namespace

namespace sheet_steps {

Outcome<void> readConditionalFormats(WorkbookImport& import, SheetImport& sheet) {
  const pugi::xml_node root = sheet.root();
  std::vector<ConditionalStyleRule> rules =
      readConditionalFormatting(root, import.styles.styleSheet.root(), import.styles.palette);
  // Rules created later must avoid the priorities of the cfRule elements left in the package.
  sheet.sheet.conditionalReservedPriorities = unmodeledRulePriorities(root, rules);
  if (conditionalRulesNeedWarning(root, rules)) import.warnings.insert(import_warnings::kConditionalRules);
  sheet.sheet.conditionalFormats = std::move(rules);
  return {};
}

Outcome<void> readViewsAndFormat(WorkbookImport&, SheetImport& sheet) {
  readViewFlagsAndFormat(sheet.root(), sheet.sheet);
  return {};
}

Outcome<void> readColumns(WorkbookImport& import, SheetImport& sheet) {
  readColumnLayout(sheet.root(), sheet.sheet, import.styles.styles.size(), import.styles.styles,
                   sheet.columnStyleIndexes);
  return {};
}

Outcome<void> readRowsAndCells(WorkbookImport& import, SheetImport& sheet) {
  Outcome<void> read = readSheetCells(import, sheet);
  // The part's bytes were kept for the cells alone; a large part is let go here (a small one
  // stays in the archive's cache).
  sheet.part.bytes.reset();
  sheet.part.sheetData.reset();
  return read;
}

Outcome<void> readArrayRanges(WorkbookImport& import, SheetImport& sheet) {
  settleArrayRanges(import, sheet);
  return {};
}

Outcome<void> readMergesAndPanes(WorkbookImport&, SheetImport& sheet) {
  tarnell::readMergesAndPanes(sheet.root(), sheet.sheet);
  return {};
}

Outcome<void> checkFormulas(WorkbookImport& import, SheetImport& sheet) {
  // Both checks only read the cells: on a large sheet the first runs on a thread of its own
  // while the second (itself in shares) runs here.
  const Sheet& cells = sheet.sheet;
  bool sharedOrLegacy = false;
  std::optional<std::thread> beside;
  if (cells.cells.size() >= kImportStepsBesideCells) {
    try {
      beside.emplace([&] { sharedOrLegacy = hasSharedOrLegacyArrayFormula(cells); });
    } catch (const std::system_error&) {
      // No thread to be had: both run here.
    }
  }
  struct Joined {
    std::optional<std::thread>& thread;
    ~Joined() {
      if (thread && thread->joinable()) thread->join();
    }
  } joined{beside};
  // The warning stands once per import: a later sheet need not be parsed for it again.
  const bool savedResults =
      import.warnings.count(import_warnings::kSavedResults) == 0 && needsSavedResultsWarning(cells);
  if (beside) {
    beside->join();
  } else {
    sharedOrLegacy = hasSharedOrLegacyArrayFormula(cells);
  }
  if (sharedOrLegacy) import.warnings.insert(import_warnings::kSharedFormulas);
  if (savedResults) import.warnings.insert(import_warnings::kSavedResults);
  return {};
}

Outcome<void> readUsedExtent(WorkbookImport&, SheetImport& sheet) {
  applyUsedExtent(sheet.sheet);
  return {};
}

Outcome<void> readProperties(WorkbookImport&, SheetImport& sheet) {
  sheet.sheet.protection = readSheetProtection(sheet.root());
  readCellWatches(sheet.sheet, sheet.root());
  readOutlineProperties(sheet.root(), sheet.sheet);
  readWorksheetScenarios(sheet.sheet, sheet.root());
  return {};
}
Outcome<void> readValidationsAndFilter(WorkbookImport&, SheetImport& sheet) {
  std::vector<ValidationRule> rules = readDataValidations(sheet.root());
  if (!rules.empty()) sheet.sheet.validations = std::move(rules);
  sheet.sheet.recordFilter = readAutoFilter(firstChildElement(sheet.root(), "autoFilter"));
  return {};
}
Outcome<void> readPrintSettings(WorkbookImport&, SheetImport& sheet) {
  sheet.sheet.printSettings = readPageSetup(sheet.root());
  return {};
}

Outcome<void> readNotesAndHyperlinks(WorkbookImport& import, SheetImport& sheet) {
  return tarnell::readNotesAndHyperlinks(sheet.sheet, import.archive, sheet.part.path, sheet.root());
}

Outcome<void> readSparklines(WorkbookImport& import, SheetImport& sheet) {
  readSparklineGroups(sheet.sheet, sheet.root(), import.styles.palette);
  if (sheet.sheet.unmodeledSparklines.value_or(false)) import.warnings.insert(import_warnings::kSparklines);
  return {};
}

Outcome<void> readTables(WorkbookImport& import, SheetImport& sheet) {
  Outcome<std::vector<SpreadsheetTable>> tables = readTableParts(
      import.archive, sheet.part.path, sheet.root(), import.styles.styleSheet.root(), import.styles.palette);
  if (!tables) return tables.error();
  for (const SpreadsheetTable& table : *tables)
    if (tableStyleIsUnpreviewed(table)) import.warnings.insert(import_warnings::kTableStyles);
  if (!tables->empty()) sheet.sheet.tables = std::move(tables).value();
  return {};
}

// Charts and pictures become editable values; a chart kept read-only, and every drawing object the model
// does not hold (pictures, shapes), raise the drawing warning.
// A chart sheet's drawing is read the same way, so that its chart is drawn; the sheet stays
// read-only and the save keeps its parts as they were.
Outcome<void> readDrawings(WorkbookImport& import, SheetImport& sheet) {
  Outcome<charts::DrawingChartsRead> read =
      charts::readDrawingCharts(import.archive, sheet.part.path, sheet.root(), sheet.sheet, import.styles.palette);
  if (!read) return read.error();
  bool warn = read->unmodeledCount >= 1;
  if (!read->charts.empty()) {
    std::vector<WorkbookChart> records;
    for (const charts::WorkbookChart& chart : read->charts) {
      if (chart.unsupported) warn = true;
      records.push_back(charts::chartRecord(chart));
    }
    sheet.sheet.charts = std::move(records);
  }
  if (!read->images.empty()) {
    std::vector<WorkbookImage> records;
    for (const charts::WorkbookImage& image : read->images) {
      if (image.unsupported) warn = true;
      records.push_back(charts::imageRecord(image));
    }
    sheet.sheet.images = std::move(records);
  }
  if (read->unmodeledCount >= 1) sheet.sheet.drawingUnmodeledCount = read->unmodeledCount;
  if (warn) import.warnings.insert(import_warnings::kDrawings);
  return {};
}
}  // namespace sheet_steps

namespace workbook_steps {
Outcome<void> readDefinedNames(WorkbookImport& import, Workbook& workbook) {
  const pugi::xml_node names = firstChildElement(import.workbookPart.root(), "definedNames");
  if (!names) return {};
  workbook.names = tarnell::readDefinedNames(childElements(names, "definedName"), workbook.sheets);
  return {};
}
// Pivot parts; a pivot kept read-only raises the pivot warning.
Outcome<void> readPivotsAndFilterExclusions(WorkbookImport& import, Workbook& workbook) {
  Outcome<bool> unsupported = readPivotParts(import.archive, import.paths, import.styles.numberFormatCodes, workbook);
  if (!unsupported) return unsupported.error();
  if (*unsupported) import.warnings.insert(import_warnings::kPivots);
  resolveFilterExclusions(workbook);
  return {};
}
}  // namespace workbook_steps

}  // namespace tarnell
