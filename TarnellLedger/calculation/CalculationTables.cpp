// Tables, filters and hidden rows of the calculation request, read from the sheet's table and
// filter records.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "calculation/CalculationRequest.h"
#include "model/Address.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::int64_t> integerMember(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return value->get<std::int64_t>();
}

std::optional<Address> addressMember(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int64_t> row = integerMember(*value, "row");
  const std::optional<std::int64_t> col = integerMember(*value, "col");
  if (!row || !col || *row < 0 || *row >= kMaxRows || *col < 0 || *col >= kMaxColumns) return std::nullopt;
  return Address{*row, *col};
}

// A table's corners when they lie on the sheet with the end not above or left of the start.
std::optional<MergeRange> tableRange(const json& table) {
  const json* range = member(table, "range");
  if (range == nullptr) return std::nullopt;
  const std::optional<Address> start = addressMember(*range, "start");
  const std::optional<Address> end = addressMember(*range, "end");
  if (!start || !end || end->row < start->row || end->col < start->col) return std::nullopt;
  return MergeRange{*start, *end};
}

std::optional<std::string> tableName(const json& table) {
  const json* name = member(table, "name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// The excluded rows a filter record lists (whole numbers only).
void appendExcludedRows(const json& filter, std::vector<std::int64_t>& rows) {
  const json* excluded = member(filter, "excluded");
  if (excluded == nullptr || !excluded->is_array()) return;
  for (const json& row : *excluded) {
    if (!row.is_number_integer()) continue;
    if (row.is_number_unsigned() && row.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
    rows.push_back(row.get<std::int64_t>());
  }
}

void sortUnique(std::vector<std::int64_t>& rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

std::string rangeReference(const MergeRange& range) {
  return columnLetters(range.start.col) + std::to_string(range.start.row + 1) + ":" + columnLetters(range.end.col) +
         std::to_string(range.end.row + 1);
}

}  // namespace

std::vector<TableArea> sheetTableAreas(const Sheet& sheet) {
  std::vector<TableArea> areas;
  if (!sheet.tables) return areas;
  for (const SpreadsheetTable& table : *sheet.tables) {
    std::optional<std::string> name = tableName(table.json());
    std::optional<MergeRange> range = tableRange(table.json());
    if (!name || !range) continue;
    areas.push_back(TableArea{std::move(*name), range->start, range->end});
  }
  return areas;
}

std::vector<CalculationTable> calculationTables(const std::vector<const Sheet*>& sheets) {
  std::vector<CalculationTable> tables;
  for (const Sheet* sheet : sheets) {
    if (!sheet->tables) continue;
    for (const SpreadsheetTable& record : *sheet->tables) {
      const json& table = record.json();
      std::optional<std::string> name = tableName(table);
      std::optional<MergeRange> range = tableRange(table);
      if (!name || !range) continue;  // the engine could not place it
      CalculationTable out;
      out.name = std::move(*name);
      out.sheet = sheet->name;
      out.reference = rangeReference(*range);
      out.headers = std::max<std::int64_t>(0, integerMember(table, "headerRows").value_or(1));
      const json* totals = member(table, "totals");
      out.totals = totals != nullptr && totals->is_boolean() && totals->get<bool>() ? 1 : 0;
      if (const json* columns = member(table, "columns"); columns != nullptr && columns->is_array()) {
        for (const json& column : *columns) {
          const json* columnName = member(column, "name");
          out.columns.push_back(columnName != nullptr && columnName->is_string() ? columnName->get<std::string>() : "");
        }
      }
      if (const json* filter = member(table, "filter")) {
        const json* criteria = member(*filter, "columns");
        out.filtered = criteria != nullptr && criteria->is_array() && !criteria->empty();
      }
      tables.push_back(std::move(out));
    }
  }
  return tables;
}

std::string encodeCalculationTables(const std::vector<CalculationTable>& tables) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const CalculationTable& table : tables) {
    nlohmann::ordered_json object;
    object["name"] = table.name;
    object["sheet"] = table.sheet;
    object["reference"] = table.reference;
    object["headers"] = table.headers;
    object["totals"] = table.totals;
    object["columns"] = table.columns;
    object["filtered"] = table.filtered;
    array.push_back(std::move(object));
  }
  // Text that is not UTF-8 cannot be sent; its bad bytes become U+FFFD.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<std::int64_t> filterExcludedRows(const Sheet& sheet) {
  std::vector<std::int64_t> rows;
  if (sheet.recordFilter) appendExcludedRows(sheet.recordFilter->json(), rows);
  if (sheet.tables) {
    for (const SpreadsheetTable& table : *sheet.tables) {
      if (const json* filter = member(table.json(), "filter")) appendExcludedRows(*filter, rows);
    }
  }
  sortUnique(rows);
  return rows;
}

std::vector<std::int64_t> calculationHiddenRows(const Sheet& sheet) {
  std::vector<std::int64_t> rows = filterExcludedRows(sheet);
  if (sheet.hiddenRows) rows.insert(rows.end(), sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  std::erase_if(rows, [](std::int64_t row) { return row < 0 || row >= kMaxRows; });
  sortUnique(rows);
  return rows;
}

}  // namespace tarnell
