// Tables, filters and hidden rows of the calculation request, read from the sheet's table and
// filter records.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "calculation/CalculationRequest.h"
#include "model/TableShape.h"
#include "model/Address.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A table's corners when they lie on the sheet with the end not above or left of the start.
bool validTableRange(const MergeRange& range) {
  auto onSheet = [](const Address& a) { return a.row >= 0 && a.row < kMaxRows && a.col >= 0 && a.col < kMaxColumns; };
  return onSheet(range.start) && onSheet(range.end) && range.end.row >= range.start.row &&
         range.end.col >= range.start.col;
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
    if (!validTableRange(table.range)) continue;
    areas.push_back(TableArea{table.name, table.range.start, table.range.end});
  }
  return areas;
}

std::vector<CalculationTable> calculationTables(const std::vector<const Sheet*>& sheets) {
  std::vector<CalculationTable> tables;
  for (const Sheet* sheet : sheets) {
    if (!sheet->tables) continue;
    for (const SpreadsheetTable& table : *sheet->tables) {
      // The engine could not place it; a damaged table would stop the whole calculation.
      if (!validTableRange(table.range) || tableShapeFault(table)) continue;
      CalculationTable out;
      out.name = table.name;
      out.sheet = sheet->name;
      out.reference = rangeReference(table.range);
      out.headers = std::max<std::int64_t>(0, table.headerRows);
      out.totals = table.totals ? 1 : 0;
      for (const TableColumn& column : table.columns) out.columns.push_back(column.name);
      if (table.filter) {
        const json* criteria = member(table.filter->json(), "columns");
        // A criterion the reader keeps only as the file wrote it (an icon, colour, top ten or
        // dynamic filter) still filters the table: the rows it hides are not hidden by hand.
        const json* unsupported = member(table.filter->json(), "hasUnsupportedCriteria");
        out.filtered = (criteria != nullptr && criteria->is_array() && !criteria->empty()) ||
                       (unsupported != nullptr && unsupported->is_boolean() && unsupported->get<bool>());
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
    for (const SpreadsheetTable& table : *sheet.tables)
      if (table.filter) appendExcludedRows(table.filter->json(), rows);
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
