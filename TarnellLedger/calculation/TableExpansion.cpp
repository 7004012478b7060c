/*
 * Grows a sheet's tables downwards over rows filled right below them, and makes cells in new
 * record rows look and calculate like the records beside them. Expansion goes through the tables
 * in list order: it finds how far the changed rows run on from the last row, gives up if the
 * larger range would meet something else, then moves the table's range and filter and fills its
 * calculated columns. The sheet must already hold the changed cells, because the fill skips cells
 * that have input.
 */
#include "calculation/TableExpansion.h"

#include "model/TableShape.h"

#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "calculation/FormulaReferences.h"
#include "calculation/LegacyFormula.h"

namespace tarnell {

namespace {

// Both ends of a range are inclusive, so with shared columns rows 2 to 5 and rows 5 to 9 overlap,
// while rows 2 to 5 and rows 6 to 9 do not.
bool tableRangesOverlap(const MergeRange& a, const MergeRange& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// The extended range covers the old rows as well as the new ones, so a merge or array range
// already inside the table blocks growth just as one below it does.
bool tableGrowthBlocked(const Sheet& sheet, const SpreadsheetTable& table, const MergeRange& extended) {
  if (sheet.pivots) {
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      const std::optional<MergeRange> output = pivotOutput(pivot);
      if (output && tableRangesOverlap(*output, extended)) return true;
    }
  }
  if (sheet.tables) {
    // The table itself is in this list at its old size and would always overlap its own extension,
    // so it is left out by id.
    for (const SpreadsheetTable& other : *sheet.tables)
      if (other.id != table.id && tableRangesOverlap(other.range, extended)) return true;
  }
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges)
      if (tableRangesOverlap(merge, extended)) return true;
  }
  if (sheet.arrayRanges) {
    for (const auto& [key, value] : *sheet.arrayRanges) {
      (void)value;
      // A key that does not parse as a range blocks nothing.
      if (const std::optional<std::pair<Address, Address>> range = parseRange(key);
          range && tableRangesOverlap(MergeRange{range->first, range->second}, extended))
        return true;
    }
  }
  return false;
}

}  // namespace

void fillNewTableRowCell(Sheet& sheet, Address at, const Cell* beside, const std::optional<std::string>& input) {
  // Looked up before cellAt, which gives a cell to work on even where the sheet stores none; only
  // a stored cell counts as having a style of its own.
  const bool stored = sheet.cells.find(at) != nullptr;
  Cell cell = sheet.cellAt(at.row, at.col);
  // A record in the plain style shows its row's or column's look: the new cell keeps it too.
  const bool restyled = !stored && beside && !beside->style().isDefault() && !(cell.style() == beside->style());
  if (!input && !restyled) return;
  if (restyled) cell.styleBox = internStyle(beside->style());
  if (input) {
    cell.retype(*input);
    if (beside && isLegacyFormula(*beside)) cell.setFormulaKind(std::string(kOrdinaryFormulaKind));
  }
  sheet.setCell(at.row, at.col, std::move(cell));
}

std::optional<std::int64_t> recordBesideInsertedRows(const SpreadsheetTable& table, std::int64_t firstInserted,
                                                     std::int64_t lastInserted) {
  // With the header in row 0, a totals row in row 5 and one header row, the records are rows 1 to
  // 4. Rows inserted at 1 to 2 have the header above them, so the answer is row 3, just below.
  const std::int64_t firstRecord = table.range.start.row + table.headerRows;
  const std::int64_t lastRecord = table.range.end.row - (table.totals ? 1 : 0);
  const auto isRecord = [&](std::int64_t row) { return row >= firstRecord && row <= lastRecord; };
  if (isRecord(firstInserted - 1)) return firstInserted - 1;
  if (isRecord(lastInserted + 1)) return lastInserted + 1;
  return std::nullopt;
}

std::vector<SpreadsheetTable> expandTablesOverNewRows(Sheet& sheet, const std::map<Address, Cell>& changes) {
  if (!sheet.tables || sheet.tables->empty()) return sheet.tables ? *sheet.tables : std::vector<SpreadsheetTable>{};
  std::vector<SpreadsheetTable> tables = *sheet.tables;
  for (SpreadsheetTable& table : tables) {
    // A damaged table stays exactly as read.
    if (table.totals || tableShapeFault(table)) continue;
    // Rows where a changed cell inside the table's columns has input; clearing a cell or typing
    // beside the table does not make its row count.
    std::set<std::int64_t> candidates;
    for (const auto& [address, cell] : changes)
      if (!cell.input.empty() && address.col >= table.range.start.col && address.col <= table.range.end.col)
        candidates.insert(address.row);
    const std::int64_t oldLast = table.range.end.row;
    // Growth stops at the first gap: with the last row at 9 and input in rows 10, 11 and 13, the
    // table ends at 11.
    std::int64_t last = oldLast;
    while (last + 1 <= kMaxRows - 1 && candidates.count(last + 1)) ++last;
    if (last == oldLast) continue;
    MergeRange extended = table.range;
    extended.end.row = last;
    // The sheet's current list, with the tables grown so far, decides overlaps.
    sheet.tables = tables;
    if (tableGrowthBlocked(sheet, table, extended)) continue;
    table.range = extended;
    if (table.filter) {
      nlohmann::json filter = table.filter->json();
      // The filter carries its own end row, which has to follow the table's; a filter without that
      // entry is kept unchanged.
      if (filter.contains("range") && filter["range"].contains("end") && filter["range"]["end"].contains("row")) {
        filter["range"]["end"]["row"] = last;
        table.filter = RecordFilter(std::move(filter));
      }
    }
    // The shift is counted from the first record row, not from the old last row: with records in
    // rows 1 to 3, the formula for new row 4 moves down by 3.
    const std::int64_t firstRecordRow = table.range.start.row + table.headerRows;
    for (std::int64_t row = oldLast + 1; row <= last; ++row) {
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const TableColumn& column = table.columns[i];
        const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(i);
        // Input already in the new row wins over the column's formula.
        if (!column.formula || !sheet.cellAt(row, col).input.empty()) continue;
        const Cell beside = sheet.cellAt(oldLast, col);
        fillNewTableRowCell(sheet, Address{row, col}, &beside,
                            offsetFormulaReferences("=" + *column.formula, static_cast<int>(row - firstRecordRow), 0));
      }
    }
  }
  // The assignment inside the loop came before the last growth, so the finished list is stored
  // once more.
  sheet.tables = tables;
  return tables;
}

}  // namespace tarnell
