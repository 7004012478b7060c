/*
 * Builds record filters from column conditions, works out which rows a sheet's filters hide, and
 * stores the outcome in a copy of the workbook. Conditions become JSON under the filter's
 * "columns" key, beside its "range". An edit first finds its target (a table at the selection
 * head, else the sheet), is checked against the target's area before a value is read, and only
 * then is evaluated and written. Reads are limited to the rows and columns gathered in a
 * FilterReads. A failure comes back as a FileError, and the workbook passed in stays unchanged.
 */
#include "tables/RecordFilterRules.h"

#include <algorithm>
#include <variant>

#include "base/OperationCancellation.h"
#include "data-tools/SortRecords.h"
#include "formatting/CellValueText.h"
#include "model/Sheet.h"
#include "model/TableShape.h"
#include "model/UnicodeText.h"
#include "model/ValueText.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

json recordFilterAddressJSON(const Address& address) { return json{{"row", address.row}, {"col", address.col}}; }

}  // namespace

// The optional parts are written only when set, so their absence in the JSON means "not given";
// "any" is written even when false.
json columnFilterJSON(const ColumnFilter& condition) {
  json out{{"column", condition.column}, {"operation", condition.operation}, {"operand", condition.operand}};
  if (condition.secondOperation) out["secondOperation"] = *condition.secondOperation;
  if (condition.secondOperand) out["secondOperand"] = *condition.secondOperand;
  out["any"] = condition.any;
  if (condition.values) out["values"] = *condition.values;
  return out;
}

RecordFilter withColumnFilters(const RecordFilter& filter, const std::vector<ColumnFilter>& conditions) {
  // A filter whose JSON is not an object starts over from an empty one, because setting a key on
  // an array or a number would throw.
  json copy = filter.json().is_object() ? filter.json() : json::object();
  json columns = json::array();
  for (const ColumnFilter& condition : conditions) columns.push_back(columnFilterJSON(condition));
  copy["columns"] = std::move(columns);
  return RecordFilter(std::move(copy));
}

RecordFilter emptyRecordFilter(const MergeRange& range) {
  return RecordFilter(json{{"range", {{"start", recordFilterAddressJSON(range.start)}, {"end", recordFilterAddressJSON(range.end)}}},
                           {"columns", json::array()}});
}

Outcome<Workbook> applyRecordFilter(const std::string& sheetID, const Workbook& book,
                                    std::shared_ptr<const KnownRecordValues> known) {
  // The reader is made inside the callback, so no value is read unless evaluateSheetRecordFilters
  // asks for it. A refused read becomes the error of the whole evaluation.
  return evaluateSheetRecordFilters(sheetID, book, [&]() -> Outcome<FilterValueReader> {
    FilterReads reads;
    for (const Sheet& sheet : book.sheets)
      if (sheet.id == sheetID) reads = sheetFilterReads(sheet);
    auto reader = recordValuesFor(book, sheetID, known, reads.top, reads.bottom, reads.columns);
    if (const Refusal* refused = std::get_if<Refusal>(&reader)) return FileError(refused->message);
    return FilterValueReader(std::get<RecordValueReader>(std::move(reader)));
  });
}

const std::vector<FilterOperation>& recordFilterDialogOperations() {
  static const std::vector<FilterOperation> operations{
      {"equal", "Equals"},         {"notEqual", "Does not equal"},        {"contains", "Contains"},
      {"greaterThan", "Greater than"}, {"greaterThanOrEqual", "At least"}, {"lessThan", "Less than"},
      {"lessThanOrEqual", "At most"},  {"blank", "Blank"},                 {"notBlank", "Not blank"}};
  return operations;
}

// Both pointers refer into `sheet`, so the target must not outlive it or be used after its tables
// change. The bounds are inclusive: with a table on rows 2 to 10, a head on row 10 still picks the
// table.
RecordFilterTarget recordFilterTarget(const Sheet& sheet, const Address& head) {
  RecordFilterTarget target;
  if (sheet.tables)
    for (const SpreadsheetTable& table : *sheet.tables)
      if (head.row >= table.range.start.row && head.row <= table.range.end.row && head.col >= table.range.start.col &&
          head.col <= table.range.end.col) {
        target.table = &table;
        target.existing = table.filter ? &*table.filter : nullptr;
        return target;
      }
  target.existing = sheet.recordFilter ? &*sheet.recordFilter : nullptr;
  return target;
}

bool recordFilterIsSimple(const RecordFilter& filter) {
  if (recordFilterUnsupported(filter)) return false;
  const json& object = filter.json();
  // A filter without a "columns" key counts as having no conditions, which the dialog can show.
  const json columns = object.is_object() ? object.value("columns", json::array()) : json::array();
  // The sizes are compared below because an entry that does not decode shortens this list: three
  // entries with two decoded conditions are not simple.
  const std::vector<ColumnFilter> conditions = columnFiltersOf(filter);
  // A condition that does not decode is beyond the dialog too.
  if (!columns.is_array() || columns.size() != conditions.size() || conditions.size() > 3) return false;
  const auto& operations = recordFilterDialogOperations();
  return std::all_of(conditions.begin(), conditions.end(), [&](const ColumnFilter& condition) {
    return !condition.secondOperation && !condition.values &&
           std::any_of(operations.begin(), operations.end(),
                       [&](const FilterOperation& operation) { return condition.operation == operation.code; });
  });
}

std::optional<std::string> recordFilterRefusal(const Sheet& sheet, const Address& head, const MergeRange& range,
                                               const std::vector<ColumnFilter>& conditions) {
  const RecordFilterTarget target = recordFilterTarget(sheet, head);
  const MergeRange area = target.table ? tableFilterRange(*target.table) : range;
  // The first row of the area is its header, so rows 4 to 4 are refused while rows 4 to 5 hold one
  // record.
  if (area.end.row <= area.start.row || conditions.size() > 64) return kRecordFilterColumnsMessage;
  // Condition columns are sheet columns, not offsets into the area: in an area of columns 3 to 5,
  // column 0 is refused.
  for (const ColumnFilter& condition : conditions)
    if (condition.column < area.start.col || condition.column > area.end.col) return kRecordFilterColumnsMessage;
  return std::nullopt;
}

Outcome<Workbook> setRecordFilter(const std::string& sheetID, const Workbook& book, const Address& head,
                                  const MergeRange& range, const std::vector<ColumnFilter>& conditions,
                                  std::shared_ptr<const KnownRecordValues> known) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError(kRecordFilterSheetMissingMessage);
  const RecordFilterTarget target = recordFilterTarget(*found, head);
  // For a table the caller's range is ignored. recordFilterRefusal picks the area the same way,
  // and the two must agree or the check would cover other cells than the evaluation.
  const MergeRange area = target.table ? tableFilterRange(*target.table) : range;
  if (std::optional<std::string> refused = recordFilterRefusal(*found, head, range, conditions))
    return FileError(*refused);

  std::vector<std::int64_t> excluded;
  // Without conditions no row is hidden, so reading values is skipped and the excluded list stays
  // empty.
  if (!conditions.empty()) {
    FilterReads reads;
    reads.add(area, conditions);
    auto reader = recordValuesFor(book, sheetID, known, reads.top, reads.bottom, reads.columns);
    if (const Refusal* refused = std::get_if<Refusal>(&reader)) return FileError(refused->message);
    Outcome<std::vector<std::int64_t>> rows = recordFilterExcludedRows(area, conditions, std::get<RecordValueReader>(reader));
    if (!rows) return rows.error();
    excluded = std::move(*rows);
  }
  // The filter is built from an empty one, so nothing of the target's former filter is carried
  // over.
  const RecordFilter filter = recordFilterWithExcluded(withColumnFilters(emptyRecordFilter(area), conditions), area, excluded);
  Workbook result = book;
  // `found` and `target` point into `book`, not into the copy. The sheet is therefore found again
  // by its position and the table by its id.
  Sheet& sheet = result.sheets[static_cast<std::size_t>(found - book.sheets.begin())];
  if (target.table) {
    for (SpreadsheetTable& table : sheet.tables.edit())
      if (table.id == target.table->id) {
        table.filter = filter;
        table.filterEnabled = true;  // a filter the package would otherwise not carry
      }
  } else if (conditions.empty()) {
    sheet.recordFilter.reset();
  } else {
    sheet.recordFilter = filter;
  }
  return result;
}

}  // namespace tarnell
