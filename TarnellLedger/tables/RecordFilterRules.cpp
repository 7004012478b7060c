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

std::optional<std::string> recordFilterText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Address> recordFilterAddress(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto row = value.find("row");
  const auto col = value.find("col");
  if (row == value.end() || col == value.end() || !row->is_number_integer() || !col->is_number_integer())
    return std::nullopt;
  return Address{row->get<std::int64_t>(), col->get<std::int64_t>()};
}

json recordFilterAddressJSON(const Address& address) { return json{{"row", address.row}, {"col", address.col}}; }

// The rows a filter over `range` hides, its conditions read through `value`.
Outcome<std::vector<std::int64_t>> recordFilterExcluded(const MergeRange& range, const std::vector<ColumnFilter>& conditions,
                                                        const std::function<Value(std::int64_t, std::int64_t)>& value) {
  if (range.end.row <= range.start.row || conditions.size() > 64) return FileError(kRecordFilterColumnsMessage);
  for (const ColumnFilter& condition : conditions)
    if (condition.column < range.start.col || condition.column > range.end.col) return FileError(kRecordFilterColumnsMessage);
  std::vector<std::int64_t> excluded;
  for (std::int64_t row = range.start.row + 1; row <= range.end.row; ++row) {
    checkCancellation();
    for (const ColumnFilter& condition : conditions)
      if (!columnFilterMatches(condition, value(row, condition.column))) {
        excluded.push_back(row);
        break;
      }
  }
  return excluded;
}

RecordFilter recordFilterWithExcluded(const RecordFilter& filter, const MergeRange& range,
                                      const std::vector<std::int64_t>& excluded) {
  json copy = filter.json();
  copy["range"] = json{{"start", recordFilterAddressJSON(range.start)}, {"end", recordFilterAddressJSON(range.end)}};
  if (excluded.empty())
    copy.erase("excluded");
  else
    copy["excluded"] = excluded;
  return RecordFilter(std::move(copy));
}

int recordFilterCompare(const std::string& a, const std::string& b) {
  const std::string x = unicode::foldCase(a);
  const std::string y = unicode::foldCase(b);
  return x < y ? -1 : (x == y ? 0 : 1);
}

}  // namespace

std::vector<ColumnFilter> columnFiltersOf(const RecordFilter& filter) {
  std::vector<ColumnFilter> conditions;
  const json& object = filter.json();
  if (!object.is_object()) return conditions;
  const auto columns = object.find("columns");
  if (columns == object.end() || !columns->is_array()) return conditions;
  for (const json& entry : *columns) {
    if (!entry.is_object()) continue;
    const auto column = entry.find("column");
    if (column == entry.end() || !column->is_number_integer()) continue;
    ColumnFilter condition;
    condition.column = column->get<std::int64_t>();
    condition.operation = recordFilterText(entry, "operation").value_or("");
    condition.operand = recordFilterText(entry, "operand").value_or("");
    condition.secondOperation = recordFilterText(entry, "secondOperation");
    condition.secondOperand = recordFilterText(entry, "secondOperand");
    const auto any = entry.find("any");
    condition.any = any != entry.end() && any->is_boolean() && any->get<bool>();
    const auto values = entry.find("values");
    if (values != entry.end() && values->is_array()) {
      std::vector<std::string> texts;
      for (const json& text : *values)
        if (text.is_string()) texts.push_back(text.get<std::string>());
      condition.values = std::move(texts);
    }
    conditions.push_back(std::move(condition));
  }
  return conditions;
}

json columnFilterJSON(const ColumnFilter& condition) {
  json out{{"column", condition.column}, {"operation", condition.operation}, {"operand", condition.operand}};
  if (condition.secondOperation) out["secondOperation"] = *condition.secondOperation;
  if (condition.secondOperand) out["secondOperand"] = *condition.secondOperand;
  out["any"] = condition.any;
  if (condition.values) out["values"] = *condition.values;
  return out;
}

RecordFilter withColumnFilters(const RecordFilter& filter, const std::vector<ColumnFilter>& conditions) {
  json copy = filter.json().is_object() ? filter.json() : json::object();
  json columns = json::array();
  for (const ColumnFilter& condition : conditions) columns.push_back(columnFilterJSON(condition));
  copy["columns"] = std::move(columns);
  return RecordFilter(std::move(copy));
}

std::optional<MergeRange> recordFilterRange(const RecordFilter& filter) {
  const json& object = filter.json();
  if (!object.is_object() || !object.contains("range") || !object["range"].is_object()) return std::nullopt;
  const std::optional<Address> start = recordFilterAddress(object["range"].value("start", json()));
  const std::optional<Address> end = recordFilterAddress(object["range"].value("end", json()));
  if (!start || !end) return std::nullopt;
  return MergeRange{*start, *end};
}

bool recordFilterUnsupported(const RecordFilter& filter) {
  const json& object = filter.json();
  if (!object.is_object()) return false;
  const auto flag = object.find("hasUnsupportedCriteria");
  return flag != object.end() && flag->is_boolean() && flag->get<bool>();
}

RecordFilter emptyRecordFilter(const MergeRange& range) {
  return RecordFilter(json{{"range", {{"start", recordFilterAddressJSON(range.start)}, {"end", recordFilterAddressJSON(range.end)}}},
                           {"columns", json::array()}});
}

bool criterionMatches(const std::string& operation, const std::string& operand, const Value& value) {
  const std::string text = generalText(value);
  if (operation == "contains") return unicode::foldCase(text).find(unicode::foldCase(operand)) != std::string::npos;
  if (operation == "beginsWith") return unicode::toLower(text).starts_with(unicode::toLower(operand));
  if (operation == "endsWith") return unicode::toLower(text).ends_with(unicode::toLower(operand));
  if (operation == "blank") return text.empty();
  if (operation == "notBlank") return !text.empty();
  const auto* number = std::get_if<Value::Number>(&value.kind);
  const std::optional<double> bound = number ? doubleFromString(operand) : std::nullopt;
  if (number && bound) {
    const double v = number->value;
    const double n = *bound;
    if (operation == "equal") return v == n;
    if (operation == "notEqual") return v != n;
    if (operation == "greaterThan") return v > n;
    if (operation == "lessThan") return v < n;
    if (operation == "greaterThanOrEqual") return v >= n;
    if (operation == "lessThanOrEqual") return v <= n;
    // One operand: "between" reads it as the upper bound from zero.
    if (operation == "between") return v >= std::min(0.0, n) && v <= std::max(0.0, n);
    if (operation == "notBetween") return !(v >= std::min(0.0, n) && v <= std::max(0.0, n));
    return false;
  }
  const int order = recordFilterCompare(text, operand);
  if (operation == "equal") return order == 0;
  if (operation == "notEqual") return order != 0;
  if (operation == "greaterThan") return order > 0;
  if (operation == "lessThan") return order < 0;
  if (operation == "greaterThanOrEqual") return order >= 0;
  if (operation == "lessThanOrEqual") return order <= 0;
  return false;
}

bool columnFilterMatches(const ColumnFilter& condition, const Value& value) {
  if (condition.values) {
    const std::string text = unicode::foldCase(generalText(value));
    return std::any_of(condition.values->begin(), condition.values->end(),
                       [&](const std::string& listed) { return unicode::foldCase(listed) == text; });
  }
  const bool first = criterionMatches(condition.operation, condition.operand, value);
  if (!condition.secondOperation) return first;
  const bool second = criterionMatches(*condition.secondOperation, condition.secondOperand.value_or(""), value);
  return condition.any ? (first || second) : (first && second);
}

MergeRange tableFilterRange(const SpreadsheetTable& table) {
  MergeRange range = table.range;
  if (table.totals && range.end.row > range.start.row) --range.end.row;
  return range;
}

Outcome<Workbook> applyRecordFilter(const std::string& sheetID, const Workbook& book) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError(kRecordFilterSheetMissingMessage);
  const Sheet& sheet = *found;
  const bool sheetFilterLive = sheet.recordFilter && !recordFilterUnsupported(*sheet.recordFilter);
  bool tableFilterLive = false;
  if (sheet.tables)
    for (const SpreadsheetTable& table : *sheet.tables)
      tableFilterLive = tableFilterLive || (table.filter && !recordFilterUnsupported(*table.filter) && !tableShapeFault(table));
  if (!sheetFilterLive && !tableFilterLive) return book;

  auto reader = calculatedRecordValues(book, sheetID);
  if (const Refusal* refused = std::get_if<Refusal>(&reader)) return FileError(refused->message);
  const RecordValueReader& value = std::get<RecordValueReader>(reader);

  Sheet changed = sheet;
  if (sheetFilterLive) {
    const std::optional<MergeRange> range = recordFilterRange(*sheet.recordFilter);
    if (!range) return FileError(kRecordFilterColumnsMessage);
    Outcome<std::vector<std::int64_t>> excluded = recordFilterExcluded(*range, columnFiltersOf(*sheet.recordFilter), value);
    if (!excluded) return excluded.error();
    changed.recordFilter = recordFilterWithExcluded(*sheet.recordFilter, *range, *excluded);
  }
  if (tableFilterLive) {
    auto& tables = changed.tables.edit();
    for (SpreadsheetTable& table : tables) {
      if (!table.filter || recordFilterUnsupported(*table.filter) || tableShapeFault(table)) continue;
      const MergeRange range = tableFilterRange(table);
      if (range.end.row - range.start.row < table.headerRows) {
        // Nothing but the header and totals rows: no record to hide.
        table.filter = recordFilterWithExcluded(*table.filter, range, {});
        continue;
      }
      Outcome<std::vector<std::int64_t>> excluded = recordFilterExcluded(range, columnFiltersOf(*table.filter), value);
      if (!excluded) return excluded.error();
      table.filter = recordFilterWithExcluded(*table.filter, range, *excluded);
    }
  }
  Workbook result = book;
  result.sheets[static_cast<std::size_t>(found - book.sheets.begin())] = std::move(changed);
  return result;
}

const std::vector<FilterOperation>& recordFilterDialogOperations() {
  static const std::vector<FilterOperation> operations{
      {"equal", "Equals"},         {"notEqual", "Does not equal"},        {"contains", "Contains"},
      {"greaterThan", "Greater than"}, {"greaterThanOrEqual", "At least"}, {"lessThan", "Less than"},
      {"lessThanOrEqual", "At most"},  {"blank", "Blank"},                 {"notBlank", "Not blank"}};
  return operations;
}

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
  const json columns = object.is_object() ? object.value("columns", json::array()) : json::array();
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

Outcome<Workbook> setRecordFilter(const std::string& sheetID, const Workbook& book, const Address& head,
                                  const MergeRange& range, const std::vector<ColumnFilter>& conditions) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError(kRecordFilterSheetMissingMessage);
  const RecordFilterTarget target = recordFilterTarget(*found, head);
  const MergeRange area = target.table ? tableFilterRange(*target.table) : range;
  if (area.end.row <= area.start.row || conditions.size() > 64) return FileError(kRecordFilterColumnsMessage);
  for (const ColumnFilter& condition : conditions)
    if (condition.column < area.start.col || condition.column > area.end.col) return FileError(kRecordFilterColumnsMessage);

  std::vector<std::int64_t> excluded;
  if (!conditions.empty()) {
    auto reader = calculatedRecordValues(book, sheetID);
    if (const Refusal* refused = std::get_if<Refusal>(&reader)) return FileError(refused->message);
    Outcome<std::vector<std::int64_t>> rows = recordFilterExcluded(area, conditions, std::get<RecordValueReader>(reader));
    if (!rows) return rows.error();
    excluded = std::move(*rows);
  }
  const RecordFilter filter = recordFilterWithExcluded(withColumnFilters(emptyRecordFilter(area), conditions), area, excluded);
  Workbook result = book;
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
