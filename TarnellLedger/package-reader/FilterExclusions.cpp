/*
 * Splits a sheet's hidden rows between the filters that explain them and the rest, by testing the
 * conditions of each filter again on those rows. The sheet's own filter is settled first and its
 * tables' filters after it, all against the same starting set, so two filters can both claim a
 * row. The rows the filters exclude are then taken out of the sheet's list.
 */
#include "package-reader/FilterExclusions.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "filters/ColumnFilters.h"
#include "model/ValueText.h"

namespace tarnell {
namespace {

// A filter with no readable column conditions still counts when it is unsupported, because it then
// claims every hidden row in its range.
bool filterHasCriteria(const RecordFilter& filter) {
  return !columnFiltersOf(filter).empty() || recordFilterUnsupported(filter);
}

// The value a filter compares: what the file cached for a formula or spilled cell, else the
// evaluator's value.
Value filterValue(FormulaEngine& engine, const Sheet& sheet, std::int64_t row, std::int64_t col) {
  const Cell cell = sheet.cellAt(row, col);
  // Constants skip the cache and go to the engine; only formulas and spilled cells can differ from
  // their input.
  const bool calculated = (!cell.input.empty() && cell.input.front() == '=') || cell.spillParent().has_value();
  if (calculated && cell.cachedValue.has_value()) {
    const std::string cached(*cell.cachedValue);
    const std::string type = cell.cachedType().has_value() ? std::string(*cell.cachedType()) : std::string();
    if (type == "b") return Value::boolean(cached == "1");
    if (type == "e") return Value::error(cached);
    if (type == "str" || type == "inlineStr" || type == "s") return Value::text(cached);
    // Reached for any other type, or none: "12.5" becomes the number 12.5, while text that is no
    // number falls through to the engine.
    if (const std::optional<double> number = doubleFromString(cached)) return Value::number(*number);
  }
  return engine.cellValue(sheet.id, Address{row, col});
}

// The hidden rows below the filter's header, inside its range, that it accounts for.
// A table's filter without a range of its own covers the table's header and records.
std::vector<std::int64_t> hiddenRowsExcludedByFilter(const std::set<std::int64_t>& hidden, const RecordFilter& filter,
                                                     FormulaEngine& engine, const Sheet& sheet,
                                                     const SpreadsheetTable* table = nullptr) {
  std::vector<std::int64_t> excluded;
  std::optional<MergeRange> range = recordFilterRange(filter);
  if (!range && table) {
    range = table->range;
    // The totals row is not a record: a table on rows 0 to 10 with totals is tested up to row 9.
    // The check keeps a one-row range from ending before its start.
    if (table->totals && range->end.row > range->start.row) --range->end.row;
  }
  if (!range) return excluded;
  const bool unsupported = recordFilterUnsupported(filter);
  const std::vector<ColumnFilter> conditions = columnFiltersOf(filter);
  // upper_bound steps past the header row. With a range of rows 4 to 9 and hidden rows 4, 6 and
  // 12, only row 6 is tested.
  for (auto row = hidden.upper_bound(range->start.row); row != hidden.end() && *row <= range->end.row; ++row) {
    const bool passes = !unsupported && std::all_of(conditions.begin(), conditions.end(), [&](const ColumnFilter& c) {
      return columnFilterMatches(c, filterValue(engine, sheet, *row, c.column));
    });
    if (!passes) excluded.push_back(*row);
  }
  return excluded;
}

RecordFilter filterWithExcluded(const RecordFilter& filter, const std::vector<std::int64_t>& excluded) {
  // Only the "excluded" key is replaced, so whatever else the filter's JSON holds is carried over.
  nlohmann::json copy = filter.json();
  copy["excluded"] = excluded;
  return RecordFilter(std::move(copy));
}

}  // namespace

void resolveFilterExclusions(Workbook& workbook) {
  // The engine works on a copy taken before the loop, so replacing filters and hidden rows below
  // does not change what it evaluates.
  const auto held = std::make_shared<const Workbook>(workbook);
  FormulaEngine engine([held] { return *held; });
  for (Sheet& sheet : workbook.sheets) {
    checkCancellation();
    const std::set<std::int64_t> hidden =
        sheet.hiddenRows ? std::set<std::int64_t>(sheet.hiddenRows->begin(), sheet.hiddenRows->end())
                         : std::set<std::int64_t>{};
    if (sheet.recordFilter && filterHasCriteria(*sheet.recordFilter))
      sheet.recordFilter = filterWithExcluded(*sheet.recordFilter,
                                              hiddenRowsExcludedByFilter(hidden, *sheet.recordFilter, engine, sheet));
    if (sheet.tables) {
      std::vector<SpreadsheetTable> tables = *sheet.tables;
      bool changed = false;
      for (SpreadsheetTable& table : tables) {
        if (!table.filter || !filterHasCriteria(*table.filter)) continue;
        table.filter = filterWithExcluded(*table.filter, hiddenRowsExcludedByFilter(hidden, *table.filter, engine, sheet, &table));
        changed = true;
      }
      if (changed) sheet.tables = std::move(tables);
    }
    // Written back sorted and without duplicates, and as an empty list when no rows remain or the
    // sheet had no list.
    std::set<std::int64_t> remaining = hidden;
    for (std::int64_t row : filterExcludedRows(sheet)) remaining.erase(row);
    sheet.hiddenRows = std::vector<std::int64_t>(remaining.begin(), remaining.end());
  }
}

}  // namespace tarnell
