#pragma once
// The working state of one package import, and the steps that readers of sheet content and
// workbook features plug into. Everything here lives for one import call only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "package-reader/DateCells.h"
#include "package-reader/PackageStrings.h"
#include "package-reader/StylesImport.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"

namespace tarnell {

// Import warnings: one sentence per kind, however many sheets raise it.
namespace import_warnings {
inline constexpr const char* kArrayRanges =
    "Some array ranges exceed Tarnell\u2019s supported limits and remain read-only.";
inline constexpr const char* kConditionalRules =
    "Some conditional rules use unsupported formulas or effects. Their original definitions are preserved.";
inline constexpr const char* kSparklines =
    "Some sparkline definitions remain preserved; their groups cannot yet be edited or moved safely.";
inline constexpr const char* kTableStyles =
    "Some imported table styles are preserved; their table shading is not previewed. Cell formatting remains "
    "visible.";
inline constexpr const char* kDrawings = "Some drawing objects or chart effects are preserved but cannot be previewed or edited.";
inline constexpr const char* kNotes =
    "Threaded discussions or unsupported legacy drawing objects are preserved; their definitions cannot be edited.";
inline constexpr const char* kHyperlinks = "Some hyperlink definitions are preserved but cannot be edited safely.";
// A typed-over member of a shared formula leaves its group when saved, so only legacy arrays
// keep their contents; both still keep rows and columns from being inserted or deleted.
inline constexpr const char* kSharedFormulas =
    "Shared and legacy array formulas are preserved. Cells of a shared formula can be edited; legacy array contents "
    "remain protected, and rows and columns cannot be inserted or deleted while either is present.";
inline constexpr const char* kSavedResults =
    "Some formulas use Excel\u2019s saved results. After changing inputs, these results require recalculation in "
    "Excel and are marked #RECALC! in Tarnell.";
inline constexpr const char* kPivots =
    "Some pivot tables use unsupported grouping, calculations, external data or layouts. Their definitions and "
    "cached cells remain preserved.";
// The package-level notices: the Strict form is read but written back in the transitional form
// (every part kept, converted), and text that is not UTF-8 is read with U+FFFD in place of what
// cannot be read.
inline constexpr const char* kStrictForm =
    "This workbook uses the Strict form of the Excel format; saving writes it in the standard form, with all of its "
    "parts.";
inline constexpr const char* kRepairedText =
    "Some text in this workbook was not valid UTF-8; each unreadable sequence is shown as \uFFFD.";
}  // namespace import_warnings

struct WorkbookImport {
  explicit WorkbookImport(ExcelArchive& opened) : archive(opened) {}

  ExcelArchive& archive;
  ImportedStyles styles;               // palette, number format codes, cell styles, styles part
  SharedStringTable sharedStrings;
  XmlDocument workbookPart;
  XmlDocument workbookRelationships;
  std::map<std::string, std::string> relationships;  // relationship Id to part path
  std::set<std::int64_t> dynamicArrayMetadataIndexes;
  bool date1904 = false;               // the workbook's date system, which date cells are read in
  std::set<std::string> warnings;      // sorted by plain text comparison
  std::size_t storedCellCount = 0;     // cells stored so far in the whole workbook
  // Date cells shown as their text: the first, for the one notice, and how many there are.
  std::optional<UnreadableDateCell> firstUnreadableDate;
  std::size_t unreadableDates = 0;
  std::vector<Sheet> sheets;           // finished sheets, in workbook order
  std::map<std::string, std::string> paths;  // sheet id to sheet part path
  // The interned box of each entry of styles.styles, made on first use: a workbook of many
  // cells interns each of its few styles once.
  std::vector<std::optional<CellStyleBox>> styleBoxes;

  const CellStyleBox& styleBox(std::size_t index);
};

struct SheetImport {
  pugi::xml_node element;   // the workbook's `sheet` element
  std::size_t position = 0; // 0-based position in the workbook
  OpenedSheetPart part;     // path and parsed document
  Sheet sheet;              // being built
  // Column styles by 0-based column, as indexes into the style list (-1: none); left by the
  // columns step for the cells step.
  std::vector<std::int32_t> columnStyleIndexes;
  // The addresses of the array formulas met while reading cells, for the array step.
  std::vector<Address> arrayAnchors;

  pugi::xml_node root() const { return part.document.root(); }
};

// Steps of one sheet that belong to the readers of sheet content and sheet features. Each
// runs in the pipeline at its place (see ExcelImport.cpp); a failure ends the import.
namespace sheet_steps {
Outcome<void> readViewsAndFormat(WorkbookImport& import, SheetImport& sheet);      // views, format defaults
Outcome<void> readProperties(WorkbookImport& import, SheetImport& sheet);          // properties, protection, outline
Outcome<void> readNotesAndHyperlinks(WorkbookImport& import, SheetImport& sheet);  // notes and hyperlinks
Outcome<void> readColumns(WorkbookImport& import, SheetImport& sheet);             // widths, hidden, styles
Outcome<void> readRowsAndCells(WorkbookImport& import, SheetImport& sheet);        // sheetData
Outcome<void> readArrayRanges(WorkbookImport& import, SheetImport& sheet);         // array ranges and members
Outcome<void> readMergesAndPanes(WorkbookImport& import, SheetImport& sheet);
Outcome<void> readConditionalFormats(WorkbookImport& import, SheetImport& sheet);  // with reserved priorities
Outcome<void> readValidationsAndFilter(WorkbookImport& import, SheetImport& sheet);
Outcome<void> readPrintSettings(WorkbookImport& import, SheetImport& sheet);
Outcome<void> readSparklines(WorkbookImport& import, SheetImport& sheet);
Outcome<void> readTables(WorkbookImport& import, SheetImport& sheet);
Outcome<void> readDrawings(WorkbookImport& import, SheetImport& sheet);
Outcome<void> checkFormulas(WorkbookImport& import, SheetImport& sheet);           // shared formulas, saved results
Outcome<void> readUsedExtent(WorkbookImport& import, SheetImport& sheet);          // rowCount and columnCount
}  // namespace sheet_steps

// Steps of the whole workbook that run after every sheet has been read.
namespace workbook_steps {
// Defined names of the workbook part (absent `definedNames`: no names).
Outcome<void> readDefinedNames(WorkbookImport& import, Workbook& workbook);
// Pivot parts, then the rows that filters exclude, then the pivot warning.
Outcome<void> readPivotsAndFilterExclusions(WorkbookImport& import, Workbook& workbook);
}  // namespace workbook_steps

}  // namespace tarnell
