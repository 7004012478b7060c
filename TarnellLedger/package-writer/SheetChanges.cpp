/*
 * Compares an edited workbook or sheet with the baseline it was read from, at several depths:
 * whole book, sheet list, tables, fields around the cells, inputs, and single cells. The functions
 * hold no state, change none of their arguments and can be called in any order. The walks over
 * whole sheets go through `forEachDifference`, whose callback gets a null pointer for the side
 * that lacks a cell and returns false to end the walk. The variants given keys or addresses look
 * up just those cells in both sheets.
 */
#include "package-writer/SheetChanges.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "calculation/CalculationRequest.h"
#include "model/Queries.h"

namespace tarnell {

// Collecting into a set both sorts the rows and merges duplicates: hidden rows 7 and 2 with
// filtered rows 7 and 9 give 2, 7, 9. `worksheetFieldsDiffer` compares this list, so a row that
// passes from hidden by hand to excluded by a filter counts as no change.
std::vector<std::int64_t> hiddenOrFilteredRows(const Sheet& sheet) {
  std::set<std::int64_t> rows;
  if (sheet.hiddenRows) rows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (std::int64_t row : filterExcludedRows(sheet)) rows.insert(row);
  return {rows.begin(), rows.end()};
}

namespace {

// What the worksheet part says about a sheet outside its cells: fields compared as they are
// stored, and the frozen panes and hidden rows as they will be written. A new field the part
// carries joins this list.
constexpr auto kWorksheetFields = std::tuple{
    &Sheet::merges, &Sheet::widths, &Sheet::heights, &Sheet::tables, &Sheet::validations,
    &Sheet::conditionalFormats, &Sheet::recordFilter, &Sheet::charts, &Sheet::images, &Sheet::printSettings,
    &Sheet::rightToLeft, &Sheet::showGridLines, &Sheet::hiddenColumns, &Sheet::protection,
    &Sheet::outlineSummaryBelow, &Sheet::rowOutlines, &Sheet::rowStyles, &Sheet::columnOutlines, &Sheet::notes, &Sheet::hyperlinks,
    &Sheet::watchedCells, &Sheet::scenarios, &Sheet::sparklines, &Sheet::defaultColumnWidth,
    &Sheet::defaultRowHeight, &effectiveFrozenRows, &effectiveFrozenColumns, &hiddenOrFilteredRows};

}  // namespace

bool worksheetFieldsDiffer(const Sheet& sheet, const Sheet& baseline) {
  // `std::invoke` reads a data member or calls a free function alike, which lets computed values
  // stand in the same list as stored fields. The fold stops at the first difference.
  return std::apply(
      [&](const auto&... field) { return ((std::invoke(field, sheet) != std::invoke(field, baseline)) || ...); },
      kWorksheetFields);
}

bool inputsDiffer(const Sheet& a, const Sheet& b) {
  return !a.cells.forEachDifference(b.cells, [](const Address&, const Cell* mine, const Cell* theirs) {
    // A cell that differs in something else, such as its style, passes as equal here and the walk
    // goes on.
    return mine && theirs && mine->input == theirs->input && mine->errorCode() == theirs->errorCode();
  });
}

bool tablesDiffer(const Workbook& book, const ExcelSource& source) {
  // Equal counts also keep the index below within both lists.
  if (book.sheets.size() != source.sheets.size()) return true;
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].tables != source.sheets[i].tables) return true;
  return false;
}

bool sheetStructureChanged(const Workbook& book, const ExcelSource& source) {
  if (book.sheets.size() != source.sheets.size()) return true;
  // Sheets are matched by position, so two that swapped places differ even though the same ids are
  // still present.
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].id != source.sheets[i].id || book.sheets[i].name != source.sheets[i].name) return true;
  for (const Sheet& sheet : book.sheets)
    if (sheet.structureEdits && !sheet.structureEdits->empty()) return true;
  return false;
}

bool unchangedBook(const Workbook& book, const ExcelSource& source) {
  return source.sheets == book.sheets && source.names == book.names &&
         source.cellStyles == book.cellStyles && source.protection == book.protection;
}

std::optional<std::string> sheetIndexText(const std::optional<std::string>& sheetID, const Workbook& book) {
  if (!sheetID) return std::nullopt;
  for (std::size_t i = 0; i < book.sheets.size(); ++i)
    if (book.sheets[i].id == *sheetID) return std::to_string(i);
  return std::nullopt;
}

std::set<std::string> changedCellKeys(const Sheet& baseline, const Sheet& sheet) {
  std::set<std::string> changed;
  sheet.cells.forEachDifference(baseline.cells, [&](const Address& address, const Cell* now, const Cell* before) {
    // Addresses count rows from zero and keys from one, so row 4 is written as 5.
    if (!now || !before || !(*before == *now)) changed.insert(columnLetters(address.col) + std::to_string(address.row + 1));
    return true;
  });
  return changed;
}

std::vector<Address> changedCellAddresses(const Sheet& baseline, const Sheet& sheet) {
  std::vector<Address> changed;
  sheet.cells.forEachDifference(baseline.cells, [&](const Address& address, const Cell* now, const Cell* before) {
    if (!now || !before || !(*before == *now)) changed.push_back(address);
    return true;
  });
  // Callers rely on address order, and checking first spares a sort when the walk already gave it.
  if (!std::is_sorted(changed.begin(), changed.end())) std::sort(changed.begin(), changed.end());
  return changed;
}

bool anyCellChanged(const Sheet& baseline, const Sheet& sheet) {
  return !sheet.cells.forEachDifference(baseline.cells, [](const Address&, const Cell* now, const Cell* before) {
    return now && before && *before == *now;
  });
}

std::set<std::string> changedCellKeys(const std::set<std::string>& keys, const Sheet& baseline, const Sheet& sheet) {
  std::set<std::string> changed;
  // A key that does not parse, or that names a cell neither sheet holds, is skipped. The others
  // are returned in the spelling they came in.
  for (const std::string& key : keys) {
    const std::optional<Address> address = parseAddress(key);
    if (!address) continue;
    const Cell* before = baseline.cells.find(*address);
    const Cell* after = sheet.cells.find(*address);
    if (!before && !after) continue;
    if (!before || !after || !(*before == *after)) changed.insert(key);
  }
  return changed;
}

std::vector<std::uint64_t> movedCellSourceLocations(const std::set<std::string>& keys, const Sheet& sheet,
                                                    const Sheet& baseline) {
  std::vector<std::uint64_t> locations;
  for (const std::string& key : keys) {
    const std::optional<Address> address = parseAddress(key);
    if (!address) continue;
    const Cell* edited = sheet.cells.find(*address);
    const Cell* before = baseline.cells.find(*address);
    // A missing cell counts as location 0, so a deleted cell adds nothing, while a cell with
    // location 52 over an empty baseline cell adds 52. A location shared by several edited cells
    // is listed once for each.
    const std::uint64_t location = edited ? edited->sourceCellLocation : 0;
    const std::uint64_t baseLocation = before ? before->sourceCellLocation : 0;
    if (location != baseLocation && location != 0 && location != ~std::uint64_t{0}) locations.push_back(location);
  }
  return locations;
}

std::vector<std::uint64_t> movedCellSourceLocations(const std::vector<Address>& cells, const Sheet& sheet,
                                                    const Sheet& baseline) {
  std::vector<std::pair<std::string, std::uint64_t>> moved;  // by key, as the keys' list gives them
  for (const Address& address : cells) {
    const Cell* edited = sheet.cells.find(address);
    const Cell* before = baseline.cells.find(address);
    const std::uint64_t location = edited ? edited->sourceCellLocation : 0;
    const std::uint64_t baseLocation = before ? before->sourceCellLocation : 0;
    if (location != baseLocation && location != 0 && location != ~std::uint64_t{0})
      moved.emplace_back(cellKey(address), location);
  }
  // Text order is not address order: "A10" sorts before "A2". Sorting by key gives the same
  // sequence as the overload that walks a set of keys.
  std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint64_t> locations;
  locations.reserve(moved.size());
  for (const auto& entry : moved) locations.push_back(entry.second);
  return locations;
}

Cell storedCellOrEmpty(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (const Cell* stored = sheet.cells.find(Address{row, col})) return *stored;
  return Cell{};
}

Value literalCellValue(const Cell& cell) {
  // The error code goes first, so the input of a cell that has one is not interpreted.
  if (cell.errorCode()) return Value::error(*cell.errorCode());
  return literalInputValue(cell.input);
}

}  // namespace tarnell
