#pragma once
// Print areas and manual page breaks. A print area is the sheet-scoped defined name
// "_xlnm.Print_Area" (matched ignoring letter case, as every defined name is; an existing
// name keeps its spelling and id); breaks are the lists of the sheet's print settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::string_view kPrintAreaName = "_xlnm.Print_Area";
inline constexpr std::string_view kPageBreakFirstCellMessage =
    "Choose a cell below the first row or after the first column.";
inline constexpr std::string_view kUnsupportedPrintAreaMessage =
    "This imported print area uses unsupported references. Choose a worksheet range with Set Print Area before "
    "previewing it in Tarnell. The original definition remains preserved.";

// The text without white space and line breaks at either end.
std::string trimmedPrintText(std::string_view text);
// 'Sheet name' with inner apostrophes doubled, as every printing name's formula writes it.
std::string quotedPrintSheetName(std::string_view sheetName);
// 'Sheet name'!$B$2:$H$40 (always quoted, a single cell still written as a range).
std::string printAreaRangeText(std::string_view sheetName, const MergeRange& range);
// Sets the formula of the sheet's print area name, adding a hidden one when missing.
void setPrintAreaName(Workbook& book, std::string_view sheetID, std::string_view rangeText);
// Removes every print area name of that sheet, keeping the others in order.
void removePrintAreaNames(std::vector<DefinedName>& names, std::string_view sheetID);
// The sheet's print areas in formula order, or nothing without a print area name.
Outcome<std::optional<std::vector<MergeRange>>> resolvePrintAreas(const Workbook& book, const Sheet& sheet);

// A formula's comma-separated parts; commas inside apostrophes do not split. An empty
// text gives one empty part.
std::vector<std::string> splitNameFormulaParts(std::string_view formula);
// A part "'Sheet'!$A$1:$B$2", "Sheet!A1" or "A1:B2": its sheet name (unquoted) and range
// text, or nothing for the sheet when it names none.
struct SheetQualifiedRange {
  std::optional<std::string> sheetName;
  std::string range;
};
SheetQualifiedRange splitSheetQualifiedRange(std::string_view part);

// Inserts a manual break above row (left of column) `index` of the sheet, replacing any break
// with that id; the sheet gains default settings when it has none.
Outcome<Workbook> insertPageBreak(const Workbook& book, std::string_view sheetID, bool row, std::int64_t index);
// Drops every manual break of the sheet, keeping the automatic ones.
Workbook removeManualPageBreaks(const Workbook& book, std::string_view sheetID);

}  // namespace tarnell
