#pragma once
// Tables and record filters under an inserted, deleted or moved rectangle of cells: each table
// and filter is placed where its cells go, or the edit is refused when that would break one.
// Also the finishing step after the formulas are rewritten: inserted table rows receive their
// calculated columns, and the filters of the edited sheets hide their rows again on the new
// values.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "structure/CellGeometry.h"

namespace tarnell {

// A table column formula that follows the edit: the calculated formula written for one cell,
// or the totals formula.
struct GeometryTableReference {
  std::string oldOwner;
  std::string newOwner;
  std::string tableID;
  std::size_t column = 0;  // in the table after the edit
  bool total = false;
  std::string formula;  // with "="
  Address oldAnchor;
  Address newAnchor;
};

struct GeometryTableResult {
  Workbook book;
  std::vector<GeometryTableReference> references;
  std::set<std::string> deletedTables;                          // lower-cased names
  std::map<std::string, std::set<std::string>> deletedColumns;  // lower-cased table -> lower-cased columns
};

// Where a table or filter range lies after the edit (sheet id and range); none when the edit
// removes all of it. Refused when the pieces change sheet apart or do not form one rectangle.
Outcome<std::optional<std::pair<std::string, MergeRange>>> tableRangeAfterGeometryEdit(const MergeRange& range,
                                                                                     const std::string& sheetID,
                                                                                     const CellGeometryEdit& edit);

// Rebuilds every sheet's tables and record filter of `working` from `before`.
Outcome<GeometryTableResult> moveTablesAndFilters(const CellGeometryEdit& edit, const Workbook& before, Workbook working);

// Inserted table rows (cells inserted down inside a table) get the calculated-column formulas,
// then every filter of the source and destination sheets hides its rows again, all on one
// calculation of the result (none when those sheets have no filter to evaluate).
Outcome<Workbook> refreshTablesAfterGeometryEdit(const CellGeometryEdit& edit, Workbook book);

}  // namespace tarnell
