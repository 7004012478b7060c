#pragma once
// Tables grow over values typed or pasted in the rows right below them, and their calculated
// columns fill the new rows.
#include <map>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

// `sheet` already holds the changed cells; it is changed in place (table and filter ranges,
// calculated-column cells of the new rows). A table with a totals row, or one whose growth
// would overlap a pivot table's output, another table, a merged range or a legacy array
// range, keeps its size. Returns the sheet's table list.
std::vector<SpreadsheetTable> expandTablesOverNewRows(Sheet& sheet, const std::map<Address, Cell>& changes);

}  // namespace tarnell
