#pragma once
// The record filter's conditions as values, the rule that decides which rows a filter keeps,
// and the re-evaluation of every filter of a sheet on freshly calculated values. A filter read
// with criteria the model cannot express is never re-evaluated: it keeps the rows it hid as
// read, and the other filters of the sheet are evaluated all the same.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "data-tools/SortRecords.h"
#include "filters/ColumnFilters.h"
#include "filters/RecordFilterEvaluation.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"

namespace tarnell {

// A condition operation: its code and the title a dialog shows.
struct FilterOperation {
  const char* code;
  const char* title;
};
// The nine operations of the sheet's "Filter Records" dialog, in menu order.
const std::vector<FilterOperation>& recordFilterDialogOperations();

nlohmann::json columnFilterJSON(const ColumnFilter& condition);
// The filter with its conditions replaced (everything else kept).
RecordFilter withColumnFilters(const RecordFilter& filter, const std::vector<ColumnFilter>& conditions);
// A new filter over a range with no conditions.
RecordFilter emptyRecordFilter(const MergeRange& range);

// The workbook with the sheet's record filter and every table filter of the sheet evaluated
// again: each stores the rows it hides as `excluded` (none stored when it hides none).
// Filters with unsupported criteria and tables whose shape is damaged stay as read.
// `known`: values the command read from the document's calculation (see KnownRecordValues).
Outcome<Workbook> applyRecordFilter(const std::string& sheetID, const Workbook& book,
                                    std::shared_ptr<const KnownRecordValues> known = nullptr);

// What "Filter Records" edits at the selection head: the first table holding it (even one
// without a filter), else the sheet's own filter. `existing` is that table's or sheet's filter.
struct RecordFilterTarget {
  const SpreadsheetTable* table = nullptr;
  const RecordFilter* existing = nullptr;
};
RecordFilterTarget recordFilterTarget(const Sheet& sheet, const Address& head);

// True when the dialog can show the filter: supported criteria, at most three conditions,
// each one criterion of the dialog's nine operations.
bool recordFilterIsSimple(const RecordFilter& filter);

// The sentence refusing the conditions for the target of `head` over `range` (no data row,
// more than 64 conditions, a column outside the range), told before any value is read; none
// when they may be applied.
std::optional<std::string> recordFilterRefusal(const Sheet& sheet, const Address& head, const MergeRange& range,
                                               const std::vector<ColumnFilter>& conditions);

// The workbook with the target's filter set to the conditions over `range`, the rows it hides
// computed on freshly calculated values; no other filter changes. A table keeps its filter
// (over the table's filter range) also when the list is empty; the sheet's filter goes then.
Outcome<Workbook> setRecordFilter(const std::string& sheetID, const Workbook& book, const Address& head,
                                  const MergeRange& range, const std::vector<ColumnFilter>& conditions,
                                  std::shared_ptr<const KnownRecordValues> known = nullptr);

}  // namespace tarnell
