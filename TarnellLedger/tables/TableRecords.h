#pragma once
// What a table column's filter and its calculated column do to the workbook: the distinct
// values a column shows, a column's condition written into the table's filter, the table's
// records sorted by one column, and one formula filled into every record of a column. Each
// works on values and returns a new workbook or the refusal sentence.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "commands/CellChanges.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"
#include "tables/RecordFilterRules.h"

namespace tarnell {

inline constexpr const char* kTableColumnChoiceMessage = "Choose a table column.";
inline constexpr const char* kTableFilterUnsupportedMessage =
    "This imported filter cannot be safely replaced through the common filter editor.";
inline constexpr const char* kTableFilterCellMessage = "Select a cell inside the table column to filter.";
inline constexpr const char* kCalculatedColumnCellMessage = "Select a cell inside a table column first.";
inline constexpr const char* kCalculatedColumnFormulaMessage =
    "Enter a formula beginning with = for a data column of up to 100,000 records.";
inline constexpr const char* kFilterValuesChangedMessage = "The workbook changed while filter values were read. Try again.";
inline constexpr std::size_t kMaxFilterValues = 2048;
// The answers' key of a column's distinct values read before its filter is shown (null: more
// than the checklist holds).
inline constexpr const char* kFilterValuesKey = "filter values";

// The eleven condition operations: code and the title the dialog shows, in menu order.
const std::vector<FilterOperation>& filterOperationCodes();

// The table of a sheet by id; null when none.
const SpreadsheetTable* tableWithID(const Sheet& sheet, const std::string& id);

// The first and last record rows of a table (last < first when it has none).
std::int64_t tableFirstRecordRow(const SpreadsheetTable& table);
std::int64_t tableLastRecordRow(const SpreadsheetTable& table);

// More than kMaxFilterValues distinct values: the dialog offers conditions only.
struct FilterValuesTooMany {};

// The distinct values of a table column's records, calculated on a private engine over `book`:
// each spelled as first met from the top, values equal ignoring case counted once, sorted by
// the localized standard comparison (case ignored, digit runs by value). Checks the running
// job's cancellation once per row.
std::variant<std::vector<std::string>, FilterValuesTooMany, Refusal> distinctFilterValues(
    std::int64_t column, const SpreadsheetTable& table, const std::string& sheetID, const Workbook& book);
// The same values as the filter's read gives them to its dialog, under kFilterValuesKey, with
// the "sheet", "table" and "column" they were read from.
Outcome<nlohmann::json> filterValuesAnswer(std::int64_t column, const std::string& tableID, const std::string& sheetID,
                                           const Workbook& book);
// The table's filter with the column's conditions replaced by `condition` (removed for none),
// then every filter of the sheet evaluated again (on `known` values where they serve).
Outcome<Workbook> applyTableColumnFilter(const std::string& sheetID, const std::string& tableID, std::int64_t column,
                                         const std::optional<ColumnFilter>& condition, const Workbook& book,
                                         std::shared_ptr<const KnownRecordValues> known = nullptr);

// The table's records (header and totals rows stay) sorted by one column, then the sheet's
// filters evaluated again.
Outcome<Workbook> sortTableRecords(const std::string& sheetID, const std::string& tableID, std::int64_t column,
                                   bool ascending, const Workbook& book);

// The formula (beginning with "=") stored as the column's calculated formula and filled into
// every record row of the column, relative row references moved down row by row.
Outcome<Workbook> fillCalculatedColumn(const std::string& formula, std::int64_t column, const std::string& tableID,
                                       const std::string& sheetID, const Workbook& book);

// The sentence refusing a table command on this table (damaged shape), or none.
std::optional<std::string> tableCommandRefusal(const SpreadsheetTable& table);

}  // namespace tarnell
