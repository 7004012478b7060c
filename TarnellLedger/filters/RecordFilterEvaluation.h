#pragma once
// Which data rows a record filter hides, recomputed from the cells' current values: a sheet's
// own filter and every table filter of the sheet. The values come from the caller (one
// calculation can serve every sheet); the rows are evaluated here. A filter read with criteria
// the model cannot express is never re-evaluated and keeps the rows it hid as read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "filters/ColumnFilters.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kRecordFilterSheetMissingMessage = "The worksheet is missing.";
inline constexpr const char* kRecordFilterColumnsMessage = "Choose filter columns within a header and data range.";

// The value of a cell of the sheet being filtered, as the filter compares it.
using FilterValueReader = std::function<Value(std::int64_t row, std::int64_t col)>;

// The range a table's filter covers: the header row to the last data row, every column.
MergeRange tableFilterRange(const SpreadsheetTable& table);

// The data rows of `range` (below its header row) that fail a condition, in order. Fails with
// kRecordFilterColumnsMessage without a data row, with more than 64 conditions or with a
// condition outside the range's columns; checks cancellation once per row.
Outcome<std::vector<std::int64_t>> recordFilterExcludedRows(const MergeRange& range,
                                                           const std::vector<ColumnFilter>& conditions,
                                                           const FilterValueReader& value);

// The filter over `range` storing the rows it hides (none stored when it hides none).
RecordFilter recordFilterWithExcluded(const RecordFilter& filter, const MergeRange& range,
                                      const std::vector<std::int64_t>& excluded);

// True when the sheet has a filter that evaluation would change (supported criteria, and for
// a table a sound shape).
bool sheetHasLiveRecordFilter(const Sheet& sheet);

// The cells filters read: data rows top..bottom of the columns their conditions name.
struct FilterReads {
  std::int64_t top = 0;
  std::int64_t bottom = -1;  // below top: nothing
  std::vector<std::int64_t> columns;
  // Adds the data rows of `range` (below its header row) in the conditions' columns.
  void add(const MergeRange& range, const std::vector<ColumnFilter>& conditions);
};
// What evaluateSheetRecordFilters reads of the sheet.
FilterReads sheetFilterReads(const Sheet& sheet);

// The workbook with the sheet's filters evaluated again on `value`; `value` is asked for only
// when some filter is live.
Outcome<Workbook> evaluateSheetRecordFilters(const std::string& sheetID, const Workbook& book,
                                            const std::function<Outcome<FilterValueReader>()>& value);

}  // namespace tarnell
