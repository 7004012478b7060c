#pragma once
// Clean Data (trim or collapse white space, convert values to text or text to numbers) and
// Text to Columns: the selected cells rewritten in place, formula cells never touched. Pure
// functions on values, safe on any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "data-tools/CellChangeSet.h"
#include "delimited/ImportColumnType.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr const char* kCleanMessage = "Formula cells stay formulas. Review text/number conversion before applying.";
inline constexpr const char* kSplitOneColumnMessage = "Select one source column for Text to Columns.";
inline constexpr const char* kSplitDelimiterMessage = "Enter one delimiter character.";
inline constexpr const char* kSplitFormulaMessage =
    "Text to Columns needs text values; copy formula results as Values first.";
inline constexpr const char* kSplitOneRecordMessage = "Each source cell must contain one delimited record.";
inline constexpr const char* kSplitLastColumnMessage = "The split exceeds the last supported column.";

enum class CleanOperation { trim, collapse, toText, toNumber };
// The menu item's title for a tag (clamped to 0…3), which also names the undo step.
const char* cleanOperationTitle(int tag);
CleanOperation cleanOperationForTag(int tag);

// The value a cell shows (its calculated value); used by "to text".
using CleanValueReader = std::function<Value(const Address&)>;

// The rewritten cells. Trim and collapse change only cells whose value is text (a number stays
// a number); "to text" writes the value's general text ('42, not '42.0); "to number" fails
// the whole run with the typed-value sentence on a text that is not a number. Formula cells,
// empty cells and cells holding only an apostrophe are left out.
Outcome<CellChangeSet> cleanCells(const Sheet& sheet, const std::vector<Address>& addresses, CleanOperation operation,
                                  const CleanValueReader& value);

// Each selected cell's one delimited record split into its cell and the cells to its right,
// typed as `types` says per field (text for fields without a type).
Outcome<CellChangeSet> splitCellsToColumns(const Sheet& sheet, const std::vector<Address>& addresses,
                                           const std::string& delimiter,
                                           const std::map<std::size_t, ImportColumnType>& types, bool date1904);

}  // namespace tarnell
