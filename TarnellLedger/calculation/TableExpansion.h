#pragma once
// Tables grow over values typed or pasted in the rows right below them, and their calculated
// columns fill the new rows.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

// Makes the cell at `at`, in a record row new to a table (rows inserted into it, or grown over
// below it), like the cell `beside` it in the same column, a record row's cell next to the new
// rows (none when the table has no other record): it takes that cell's style unless the sheet
// stores a cell of its own there (an empty cell formatted apart) or that cell has the plain
// style (the new cell then keeps its row's or column's), and, given the column's
// formula `input` ("=" first, moved to its row), that formula, as an ordinary formula where the
// cell beside holds one read so from a file (calculated with implicit intersection and saved
// without an array mark, as the rest of the column). Nothing is stored for a cell that would
// stay empty and keep the style it has.
void fillNewTableRowCell(Sheet& sheet, Address at, const Cell* beside, const std::optional<std::string>& input);

// The record row whose cells rows inserted from `firstInserted` to `lastInserted` are made like
// (fillNewTableRowCell): the record just above them, else the one just below; none when
// neither is a record row of `table`. Rows and table are as they stand after the insertion.
std::optional<std::int64_t> recordBesideInsertedRows(const SpreadsheetTable& table, std::int64_t firstInserted,
                                                     std::int64_t lastInserted);

// `sheet` already holds the changed cells; it is changed in place (table and filter ranges,
// calculated-column cells of the new rows). A table with a totals row, or one whose growth
// would overlap a pivot table's output, another table, a merged range or a legacy array
// range, keeps its size. Returns the sheet's table list.
std::vector<SpreadsheetTable> expandTablesOverNewRows(Sheet& sheet, const std::map<Address, Cell>& changes);

}  // namespace tarnell
