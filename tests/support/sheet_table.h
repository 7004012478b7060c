#pragma once
// A table over a range of a sheet, as tests build them: its id, name, range and columns.
#include <string>
#include <utility>
#include <vector>

#include "model/FeatureTypes.h"

namespace tarnell {

inline SpreadsheetTable sheetTable(std::string id, std::string name, MergeRange range, std::vector<TableColumn> columns,
                                   bool totals = false) {
  SpreadsheetTable table;
  table.id = std::move(id);
  table.name = std::move(name);
  table.range = range;
  table.columns = std::move(columns);
  table.totals = totals;
  return table;
}

}  // namespace tarnell
