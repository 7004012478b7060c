#pragma once
// Creating and changing a table: the checks a proposed table must pass, the cells its layout
// writes (header texts of a new table, the totals row and its SUBTOTAL formulas, the clearing
// of an abandoned totals row), and the proposal the table dialog's answers make.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kTableInvalidMessage =
    "Use a valid unique table name, a header row, at least one data row, and unique column names.";
inline constexpr const char* kTableNameTakenMessage = "That table or range name is already in use.";
inline constexpr const char* kTablePivotOverlapMessage = "A spreadsheet table cannot overlap generated pivot results.";
inline constexpr const char* kTableOverlapMessage = "Tables cannot overlap another table, merged cells, or an array formula.";
inline constexpr const char* kTableWorksheetMissingMessage = "Worksheet is missing.";
inline constexpr const char* kTableKeepIdentityMessage =
    "Keep an existing table\u2019s name, headers and starting cell. Its range, style and totals can be changed safely.";
inline constexpr const char* kTableCustomTotalsMessage =
    "Keep custom totals in their current row. Their formulas are preserved when changing the table style.";
inline constexpr const char* kTableTotalsRowBusyMessage = "Leave the new totals row empty before enabling totals.";
inline constexpr const char* kTableRangeTextMessage = "Enter a cell range such as A1:D20.";
inline constexpr const char* kTableNewShapeMessage =
    "Select headers and at least one data row, with at most 1,024 columns when creating a table.";
inline constexpr const char* kTableViewFilterMessage = "Clear the view filter and select a worksheet range first.";

// The built-in table styles, in menu order, and the dialog's aggregation items with the
// `total` each sets (index-aligned).
const std::vector<std::string>& builtInTableStyleNames();
const std::vector<std::string>& tableAggregationTitles();
const std::vector<std::string>& tableAggregationTotals();
// The SUBTOTAL function number of a totals function that becomes a formula; none otherwise.
std::optional<int> totalsRowFunctionCode(std::string_view total);


// "Table" and the smallest n from 1 whose name no table of the workbook has (case ignored).
std::string defaultTableName(const Workbook& book);

// The first table of the sheet whose range holds the cell; null when none.
const SpreadsheetTable* tableAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col);

// Checks a proposed table against its sheet and workbook; the first failing check's sentence.
Outcome<void> createTable(const SpreadsheetTable& table, const Sheet& sheet, const Workbook& book);

// The workbook with the table added (new id) or replacing the table of the same id, and its
// header and totals cells written; the workbook is marked for calculation.
Outcome<Workbook> updateTableLayout(const SpreadsheetTable& table, const std::string& sheetID, const Workbook& book);

// What the table dialog answered.
struct TableDialogAnswers {
  std::string name;                    // "Table name"
  std::string rangeText;               // "Range", as typed
  std::string initialRangeText;        // what the range field started with
  std::string styleName;               // "Style"
  std::string totalsColumn = "Keep column totals";  // "Totals column"
  std::string aggregation = "None";    // "Aggregation"
  bool showTotals = false;             // "Show totals row"
  bool bandedRows = true;              // "Banded rows"
};

// The header text of a cell as the dialog reads it: its calculated value as general text.
using TableHeaderText = std::function<std::string(std::int64_t row, std::int64_t col)>;

// The range text the dialog proposes: one cell as its address, else both corners with a colon.
std::string tableSelectionRangeText(const MergeRange& range);
// The table text of a range, always with the colon ("B2:B2").
std::string tableRangeText(const MergeRange& range);

// The column names a new table over `range` gets: each header's text trimmed, "Column" and the
// column's place for an empty one, and 2, 3 ... added to a name an earlier column has (letter
// case ignored).
std::vector<std::string> newTableColumnNames(const MergeRange& range, const TableHeaderText& headerText);
// The columns the dialog offers under "Totals column": the existing table's, else those a new
// table over the range text would have (none while the text names no range a table can take).
std::vector<std::string> tableTotalsColumnNames(const SpreadsheetTable* existing, const std::string& rangeText,
                                                const TableHeaderText& headerText);

// The proposed table from the dialog's answers: `existing` is the table being edited, or null
// for a new one. Fails with the range and shape sentences.
Outcome<SpreadsheetTable> proposeTable(const TableDialogAnswers& answers, const SpreadsheetTable* existing,
                                       const TableHeaderText& headerText);

}  // namespace tarnell
