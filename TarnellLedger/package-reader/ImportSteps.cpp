// The sheet and workbook steps of the import. Steps whose readers are not part of the import
// yet leave the sheet or workbook as the earlier steps made it: a sheet keeps what
// defaultSheet gave it and the package keeps the XML of everything unread, so saving loses
// nothing. A reader that arrives replaces its step's body here.
#include "package-reader/ConditionalFormattingImport.h"
#include "package-reader/ImportState.h"

namespace tarnell {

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

Outcome<void> readViewsAndFormat(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readProperties(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readNotesAndHyperlinks(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readColumns(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readRowsAndCells(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readArrayRanges(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readMergesAndPanes(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readValidationsAndFilter(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readPrintSettings(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readSparklines(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readTables(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readDrawings(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> checkFormulas(WorkbookImport&, SheetImport&) { return {}; }
Outcome<void> readUsedExtent(WorkbookImport&, SheetImport&) { return {}; }
}  // namespace sheet_steps

namespace workbook_steps {
Outcome<void> readDefinedNames(WorkbookImport&, Workbook&) { return {}; }
Outcome<void> readPivotsAndFilterExclusions(WorkbookImport&, Workbook&) { return {}; }
}  // namespace workbook_steps

}  // namespace tarnell
