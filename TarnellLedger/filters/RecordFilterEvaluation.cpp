/*
 * Recomputes which rows a sheet's own filter and its table filters hide, and returns the result in
 * a copy of the workbook. evaluateSheetRecordFilters finds the sheet, asks for a value reader only
 * if some filter is live, then takes each filter's range, collects the failing rows and stores
 * them in the filter's JSON. The tests for a live filter are repeated in sheetHasLiveRecordFilter,
 * sheetFilterReads and the evaluator; they must agree, or the reported reads would miss cells the
 * evaluator asks for.
 */
#include "filters/RecordFilterEvaluation.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "model/RecordFields.h"
#include "model/TableShape.h"

namespace tarnell {

MergeRange tableFilterRange(const SpreadsheetTable& table) {
  MergeRange range = table.range;
  // Rows 5 to 9 with a totals row become 5 to 8. A one-row range is left alone, so the end never
  // moves above the start.
  if (table.totals && range.end.row > range.start.row) --range.end.row;
  return range;
}

Outcome<std::vector<std::int64_t>> recordFilterExcludedRows(const MergeRange& range,
                                                           const std::vector<ColumnFilter>& conditions,
                                                           const FilterValueReader& value) {
  if (range.end.row <= range.start.row || conditions.size() > 64) return FileError(kRecordFilterColumnsMessage);
  for (const ColumnFilter& condition : conditions)
    if (condition.column < range.start.col || condition.column > range.end.col) return FileError(kRecordFilterColumnsMessage);
  std::vector<std::int64_t> excluded;
  for (std::int64_t row = range.start.row + 1; row <= range.end.row; ++row) {
    checkCancellation();
    for (const ColumnFilter& condition : conditions)
      if (!columnFilterMatches(condition, value(row, condition.column))) {
        excluded.push_back(row);
        // One failed condition is enough; stopping here keeps a row from being listed twice.
        break;
      }
  }
  return excluded;
}

RecordFilter recordFilterWithExcluded(const RecordFilter& filter, const MergeRange& range,
                                      const std::vector<std::int64_t>& excluded) {
  // Starting from the existing JSON carries over the criteria and the other keys; only the range
  // and the excluded rows are replaced.
  nlohmann::json copy = filter.json().is_object() ? filter.json() : nlohmann::json::object();
  copy["range"] = nlohmann::json{{"start", addressRecord(range.start)}, {"end", addressRecord(range.end)}};
  if (excluded.empty())
    copy.erase("excluded");
  else
    copy["excluded"] = excluded;
  return RecordFilter(std::move(copy));
}

bool sheetHasLiveRecordFilter(const Sheet& sheet) {
  if (sheet.recordFilter && !recordFilterUnsupported(*sheet.recordFilter)) return true;
  if (sheet.tables)
    for (const SpreadsheetTable& table : *sheet.tables)
      if (table.filter && !recordFilterUnsupported(*table.filter) && !tableShapeFault(table)) return true;
  return false;
}

void FilterReads::add(const MergeRange& range, const std::vector<ColumnFilter>& conditions) {
  if (conditions.empty() || range.end.row <= range.start.row) return;
  // The first add must not take the minimum with the initial 0. A header at row 4 ending at 9
  // gives 5 to 9; adding a header at 2 ending at 6 widens that to 3 to 9.
  top = bottom < top ? range.start.row + 1 : std::min(top, range.start.row + 1);
  bottom = std::max(bottom, range.end.row);
  for (const ColumnFilter& condition : conditions)
    if (std::find(columns.begin(), columns.end(), condition.column) == columns.end()) columns.push_back(condition.column);
}

FilterReads sheetFilterReads(const Sheet& sheet) {
  FilterReads reads;
  // A filter without a range adds nothing here, while evaluateSheetRecordFilters answers the same
  // case with an error.
  if (sheet.recordFilter && !recordFilterUnsupported(*sheet.recordFilter))
    if (const std::optional<MergeRange> range = recordFilterRange(*sheet.recordFilter))
      reads.add(*range, columnFiltersOf(*sheet.recordFilter));
  if (sheet.tables)
    for (const SpreadsheetTable& table : *sheet.tables)
      if (table.filter && !recordFilterUnsupported(*table.filter) && !tableShapeFault(table))
        reads.add(tableFilterRange(table), columnFiltersOf(*table.filter));
  return reads;
}

Outcome<Workbook> evaluateSheetRecordFilters(const std::string& sheetID, const Workbook& book,
                                            const std::function<Outcome<FilterValueReader>()>& value) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError(kRecordFilterSheetMissingMessage);
  const Sheet& sheet = *found;
  if (!sheetHasLiveRecordFilter(sheet)) return book;
  Outcome<FilterValueReader> reader = value();
  if (!reader) return reader.error();

  Sheet changed = sheet;
  if (sheet.recordFilter && !recordFilterUnsupported(*sheet.recordFilter)) {
    const std::optional<MergeRange> range = recordFilterRange(*sheet.recordFilter);
    if (!range) return FileError(kRecordFilterColumnsMessage);
    Outcome<std::vector<std::int64_t>> excluded =
        recordFilterExcludedRows(*range, columnFiltersOf(*sheet.recordFilter), *reader);
    if (!excluded) return excluded.error();
    changed.recordFilter = recordFilterWithExcluded(*sheet.recordFilter, *range, *excluded);
  }
  if (sheet.tables) {
    for (SpreadsheetTable& table : changed.tables.edit()) {
      if (!table.filter || recordFilterUnsupported(*table.filter) || tableShapeFault(table)) continue;
      const MergeRange range = tableFilterRange(table);
      // With one header row, a range from row 4 to 4 gives 0 < 1. It is handled here because
      // recordFilterExcludedRows would return an error and end the evaluation of the whole sheet.
      if (range.end.row - range.start.row < table.headerRows) {
        // Nothing but the header and totals rows: no record to hide.
        table.filter = recordFilterWithExcluded(*table.filter, range, {});
        continue;
      }
      Outcome<std::vector<std::int64_t>> excluded = recordFilterExcludedRows(range, columnFiltersOf(*table.filter), *reader);
      if (!excluded) return excluded.error();
      table.filter = recordFilterWithExcluded(*table.filter, range, *excluded);
    }
  }
  Workbook result = book;
  // `found` points into `book`, so its offset is used to reach the same sheet in the copy.
  result.sheets[static_cast<std::size_t>(found - book.sheets.begin())] = std::move(changed);
  return result;
}

}  // namespace tarnell
