#pragma once
// What differs between a sheet and the baseline its worksheet part describes, and where
// calculated values come from when cells are written.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Cell.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// The decimal position of the first sheet with that id, or nothing.
std::optional<std::string> sheetIndexText(const std::optional<std::string>& sheetID, const Workbook& book);

// The keys of either sheet whose stored cells differ (a key on one side only differs).
std::set<std::string> changedCellKeys(const Sheet& baseline, const Sheet& sheet);
// The same cells as addresses, in address order: a save that moves every formula of a large
// sheet would otherwise hold a text for each.
std::vector<Address> changedCellAddresses(const Sheet& baseline, const Sheet& sheet);
// Whether `changedCellKeys` would name any cell; stops at the first.
bool anyCellChanged(const Sheet& baseline, const Sheet& sheet);
// Among `keys`, those whose stored cells differ between the two sheets.
std::set<std::string> changedCellKeys(const std::set<std::string>& keys, const Sheet& baseline, const Sheet& sheet);
// The source locations of edited cells that came from another place (neither 0 nor all ones,
// and different from the baseline cell's), in key order.
std::vector<std::uint64_t> movedCellSourceLocations(const std::set<std::string>& keys, const Sheet& sheet,
                                                    const Sheet& baseline);
// The same for cells given by address (in address order); the locations come in the order of
// the cells' keys all the same.
std::vector<std::uint64_t> movedCellSourceLocations(const std::vector<Address>& cells, const Sheet& sheet,
                                                    const Sheet& baseline);

// The rows the part writes hidden: those hidden by hand and those a filter excludes, ascending.
std::vector<std::int64_t> hiddenOrFilteredRows(const Sheet& sheet);

// True when a field of the sheet that its worksheet part carries outside the cells differs
// (merges, sizes, frozen panes, tables, rules, hidden and filtered rows, charts, notes...).
bool worksheetFieldsDiffer(const Sheet& sheet, const Sheet& baseline);
// True when a stored input or error code differs, or a cell exists on one side only.
bool inputsDiffer(const Sheet& a, const Sheet& b);
// True when the sheet count differs or a sheet's tables do.
bool tablesDiffer(const Workbook& book, const ExcelSource& source);
// True when sheets were added, removed, reordered or renamed, or a sheet records structure
// edits (inserted or deleted rows and columns).
bool sheetStructureChanged(const Workbook& book, const ExcelSource& source);
// True when the book is what was read from the source: its bytes can be written as they are.
bool unchangedBook(const Workbook& book, const ExcelSource& source);

// The stored cell at an address, or the empty cell (no input, the default style, location 0).
Cell storedCellOrEmpty(const Sheet& sheet, std::int64_t row, std::int64_t col);

// The value of a cell as the save writes it: the calculation's result, else what its input
// means as a constant.
using CellValueSource = std::function<Value(const Sheet& sheet, std::int64_t row, std::int64_t col)>;
// A constant cell's value without calculation: its error, a number, TRUE/FALSE, else text
// (a leading apostrophe dropped); an empty input is blank.
Value literalCellValue(const Cell& cell);

}  // namespace tarnell
