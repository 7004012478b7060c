/*
 * Turns the table dialog's answers into a proposed table, and writes a proposed table into a copy
 * of the workbook. proposeTable parses the range text and builds or edits the table, but leaves
 * names and overlaps unchecked. updateTableLayout runs those checks through createTable, which
 * changes nothing itself, before it writes header and totals cells. The workbook comes in const
 * and a changed copy goes out, so a refusal at any step leaves the caller's book as it was. Rows
 * and columns count from zero, and become one-based only in address and formula text.
 */
#include "tables/TableLayout.h"

#include <algorithm>
#include <set>
#include <utility>

#include "calculation/TableTokens.h"
#include "model/Address.h"
#include "model/PivotChecks.h"
#include "model/Sheet.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"

namespace tarnell {

namespace {

bool tableLayoutOverlap(const MergeRange& a, const MergeRange& b) {
  // Both ends belong to a range, so sharing a single cell is an overlap: A1:B2 meets B2:C3, but
  // not C1:D2.
  return !(a.end.row < b.start.row || b.end.row < a.start.row || a.end.col < b.start.col || b.end.col < a.start.col);
}

// Trims whole code points, not bytes, so white space that takes several bytes in UTF-8 is never
// cut in half. Text made only of trimmed characters comes back empty.
std::string tableLayoutTrimmed(std::string_view text, bool lineBreaks) {
  const std::u32string points = unicode::codePoints(text);
  std::size_t first = 0;
  std::size_t last = points.size();
  const auto trims = [&](char32_t c) {
    // Line breaks are decided before the general white space test, so with lineBreaks false a
    // break stops the trimming and stays in the text, whatever isWhitespace says of it.
    if (c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029' || c == U'\u0085') return lineBreaks;
    return unicode::isWhitespace(c);
  };
  while (first < last && trims(points[first])) ++first;
  while (last > first && trims(points[last - 1])) --last;
  std::string out;
  for (std::size_t k = first; k < last; ++k) unicode::appendUtf8(out, points[k]);
  return out;
}

// The range a range text names, its corners in either order; none when the text names none.
std::optional<MergeRange> tableLayoutRangeOfText(const std::string& text) {
  const std::optional<std::pair<Address, Address>> parsed = parseTypedRange(text);
  if (!parsed) return std::nullopt;
  return Selection{parsed->first, parsed->second}.bounds();
}

// A new table needs a header row and a record row, and at most 1,024 columns.
bool tableLayoutNewShapeFits(const MergeRange& range) {
  return range.end.row > range.start.row && range.end.col - range.start.col < 1024;
}

}  // namespace

const std::vector<std::string>& builtInTableStyleNames() {
  static const std::vector<std::string> names{"Tarnell Teal", "Tarnell Blue", "Tarnell Slate"};
  return names;
}

const std::vector<std::string>& tableAggregationTitles() {
  static const std::vector<std::string> titles{"None", "Sum", "Average", "Count", "Minimum", "Maximum"};
  return titles;
}

const std::vector<std::string>& tableAggregationTotals() {
  // The order must match tableAggregationTitles, since proposeTable finds a title there and uses
  // its index here. "None" thus gives an empty string, which has no function code below.
  static const std::vector<std::string> totals{"", "sum", "average", "count", "min", "max"};
  return totals;
}

std::optional<int> totalsRowFunctionCode(std::string_view total) {
  // In the usual SUBTOTAL numbering the codes above 100 also leave out rows hidden by hand, and
  // 103 counts all cells that are not empty, not just numbers.
  if (total == "sum") return 109;
  if (total == "average") return 101;
  if (total == "count") return 103;
  if (total == "min") return 105;
  if (total == "max") return 104;
  return std::nullopt;
}

std::string defaultTableName(const Workbook& book) {
  std::set<std::string> taken;
  for (const Sheet& sheet : book.sheets)
    if (sheet.tables)
      for (const SpreadsheetTable& table : *sheet.tables) taken.insert(unicode::foldCase(table.name));
  // Gaps are reused: with Table1 and TABLE3 taken, the answer is Table2.
  for (std::int64_t n = 1;; ++n) {
    std::string name = "Table" + std::to_string(n);
    if (!taken.count(unicode::foldCase(name))) return name;
  }
}

const SpreadsheetTable* tableAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.tables) return nullptr;
  for (const SpreadsheetTable& table : *sheet.tables)
    if (table.range.contains(row, col)) return &table;
  return nullptr;
}

// The table's own shape is checked first, then its name across the workbook, then its neighbours
// on the sheet. Tables with the proposed id are skipped, so an edited table does not clash with
// its own stored version.
Outcome<void> createTable(const SpreadsheetTable& table, const Sheet& sheet, const Workbook& book) {
  const MergeRange& range = table.range;
  // The limits are zero-based: row 99,999 is the 100,000th and column 16,383 the 16,384th. With
  // totals the range needs three rows (header, record, totals), so the end must lie at least 2
  // below the start, otherwise 1.
  bool valid = isValidDefinedNameText(table.name) && table.name.find('\\') == std::string::npos &&
               table.headerRows == 1 && range.start.row >= 0 && range.start.col >= 0 && range.end.row <= 99'999 &&
               range.end.row - range.start.row >= (table.totals ? 2 : 1) && range.end.col < 16'384 &&
               range.end.col >= range.start.col &&
               static_cast<std::int64_t>(table.columns.size()) == range.end.col - range.start.col + 1;
  std::set<std::string> names;
  // Stops at the first bad name. insert reports false for a name already in the set, so "Qty" and
  // "QTY" together are refused.
  for (std::size_t k = 0; valid && k < table.columns.size(); ++k) {
    const std::string& name = table.columns[k].name;
    valid = !name.empty() && unicode::characterCount(name) <= 255 && name.find('\n') == std::string::npos &&
            names.insert(unicode::foldCase(name)).second;
  }
  if (!valid) return FileError(kTableInvalidMessage);

  const std::string folded = unicode::foldCase(table.name);
  for (const Sheet& other : book.sheets)
    if (other.tables)
      for (const SpreadsheetTable& existing : *other.tables)
        if (existing.id != table.id && unicode::foldCase(existing.name) == folded) return FileError(kTableNameTakenMessage);
  // Tables and defined names share one set of names, so a table may not take the name of either.
  if (book.names)
    for (const DefinedName& name : *book.names)
      if (unicode::foldCase(name.name) == folded) return FileError(kTableNameTakenMessage);

  if (sheet.pivots)
    for (const WorkbookPivot& pivot : *sheet.pivots)
      if (const std::optional<MergeRange> output = pivotOutput(pivot); output && tableLayoutOverlap(*output, range))
        return FileError(kTablePivotOverlapMessage);

  if (sheet.tables)
    for (const SpreadsheetTable& other : *sheet.tables)
      if (other.id != table.id && tableLayoutOverlap(other.range, range)) return FileError(kTableOverlapMessage);
  if (sheet.merges)
    for (const MergeRange& merge : *sheet.merges)
      if (tableLayoutOverlap(merge, range)) return FileError(kTableOverlapMessage);
  if (sheet.arrayRanges)
    for (const auto& [key, text] : *sheet.arrayRanges) {
      (void)key;
      if (const auto parsed = parseRange(text); parsed && tableLayoutOverlap(MergeRange{parsed->first, parsed->second}, range))
        return FileError(kTableOverlapMessage);
    }
  return {};
}

Outcome<Workbook> updateTableLayout(const SpreadsheetTable& proposed, const std::string& sheetID, const Workbook& book) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError(kTableWorksheetMissingMessage);
  if (Outcome<void> checked = createTable(proposed, *found, book); !checked) return checked.error();

  Sheet sheet = *found;
  std::optional<SpreadsheetTable> old;
  // Stays at the list's size, which means append, unless the loop below finds the proposed id.
  std::size_t position = sheet.tables ? sheet.tables->size() : 0;
  if (sheet.tables) {
    for (std::size_t i = 0; i < sheet.tables->size(); ++i)
      if ((*sheet.tables)[i].id == proposed.id) {
        old = (*sheet.tables)[i];
        position = i;
        break;
      }
  }
  if (old) {
    // Header cells are written below only for a new table. A changed column name or starting cell
    // let through here would leave the table and its header cells disagreeing.
    bool same = old->name == proposed.name && old->range.start == proposed.range.start &&
                old->columns.size() == proposed.columns.size();
    for (std::size_t k = 0; same && k < proposed.columns.size(); ++k) same = old->columns[k].name == proposed.columns[k].name;
    if (!same) return FileError(kTableKeepIdentityMessage);
  }

  // The old totals row is abandoned when totals go or the range's end moves.
  const bool abandoned = old && old->totals && (!proposed.totals || !(proposed.range.end == old->range.end));
  if (abandoned) {
    // Clearing the row would lose a custom total, so one such column refuses the whole change
    // before any cell is touched.
    for (const TableColumn& column : old->columns)
      if (column.totalFormula || column.total == std::optional<std::string>("custom"))
        return FileError(kTableCustomTotalsMessage);
    for (std::int64_t col = old->range.start.col; col <= old->range.end.col; ++col) {
      // Cells that do not exist are passed over so that clearing does not create them. Those that
      // do exist lose only their input, cached value and type.
      if (!sheet.cells.find(Address{old->range.end.row, col})) continue;
      Cell cell = sheet.cellAt(old->range.end.row, col);
      cell.input.clear();
      cell.cachedValue.reset();
      cell.setCachedType(std::nullopt);
      sheet.setCell(old->range.end.row, col, std::move(cell));
    }
  }

  // A moved end column also counts as new, even on the same row. The old row was cleared above,
  // before the busy check below, so the table's own former totals do not block it.
  const bool totalsRowIsNew = !old || !old->totals || !(old->range.end == proposed.range.end);
  const std::set<std::string> tableNames = tableTokenMapFor(book.sheets).tableNames;
  const std::int64_t firstRecord = proposed.range.start.row + proposed.headerRows;
  const std::int64_t totalsRow = proposed.range.end.row;
  for (std::size_t k = 0; k < proposed.columns.size(); ++k) {
    const TableColumn& column = proposed.columns[k];
    const std::int64_t col = proposed.range.start.col + static_cast<std::int64_t>(k);
    if (!old) {
      Cell header = sheet.cellAt(proposed.range.start.row, col);
      // The leading apostrophe is the usual spreadsheet mark for text, so a column named 2024 is
      // not entered as a number.
      header.retype("'" + column.name);
      sheet.setCell(proposed.range.start.row, col, std::move(header));
    }
    if (!proposed.totals) continue;
    Cell cell = sheet.cellAt(totalsRow, col);
    // Only input counts as busy, so a cell that has nothing but formatting passes. Columns already
    // written are lost with the local sheet copy when this refuses.
    if (totalsRowIsNew && !cell.input.empty()) return FileError(kTableTotalsRowBusyMessage);
    // A totals cell that keeps its function and reads the table by name already follows the
    // table; written again over plain cells it would stop following it.
    if (!totalsRowIsNew && column.total && k < old->columns.size() && old->columns[k].total == column.total &&
        formulaNamesTable(cell.input, tableNames))
      continue;
    // A known function wins over a formula, a formula over a kept custom cell, and that over a
    // label. When none applies the input stays empty, which empties the cell of a column whose
    // total was set to "None".
    std::string input;
    if (const std::optional<int> code = column.total ? totalsRowFunctionCode(*column.total) : std::nullopt) {
      const std::string letters = columnLetters(col);
      // For B2:B12 with a header and totals, firstRecord is 2 and totalsRow is 11, so a sum
      // becomes =SUBTOTAL(109,B3:B11). The zero-based totals row equals the one-based number of
      // the row above it, so the formula does not include itself.
      input = "=SUBTOTAL(" + std::to_string(*code) + "," + letters + std::to_string(firstRecord + 1) + ":" + letters +
              std::to_string(totalsRow) + ")";
    } else if (column.totalFormula) {
      input = column.totalFormula->starts_with("=") ? *column.totalFormula : "=" + *column.totalFormula;
    } else if (column.total == std::optional<std::string>("custom") && old && k < old->columns.size() &&
               old->columns[k].total == std::optional<std::string>("custom")) {
      continue;  // a custom totals cell keeps what it holds
    } else if (column.label) {
      input = "'" + *column.label;
    }
    cell.retype(std::move(input));
    sheet.setCell(totalsRow, col, std::move(cell));
  }

  auto& tables = sheet.tables.editOrCreate();
  if (position < tables.size())
    tables[position] = proposed;
  else
    tables.push_back(proposed);
  Workbook result = book;
  // found points into book, not into result; its distance from the start gives the index that
  // holds in both.
  result.sheets[static_cast<std::size_t>(found - book.sheets.begin())] = std::move(sheet);
  result.calculationChanged = true;
  return result;
}

std::string tableRangeText(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

std::string tableSelectionRangeText(const MergeRange& range) {
  if (range.start == range.end) return cellKey(range.start);
  return tableRangeText(range);
}

std::vector<std::string> newTableColumnNames(const MergeRange& range, const TableHeaderText& headerText) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (std::int64_t col = range.start.col; col <= range.end.col; ++col) {
    // An unset headerText function counts as blank headers, so the names become Column1, Column2
    // and so on.
    std::string candidate = tableLayoutTrimmed(headerText ? headerText(range.start.row, col) : std::string(), true);
    if (candidate.empty()) candidate = "Column" + std::to_string(col - range.start.col + 1);
    std::string name = candidate;
    // The number is added to the candidate, not to the last attempt, and each attempt is tested
    // again. Headers Qty, Qty, Qty2 give Qty, Qty2, Qty22.
    for (int n = 2; taken.count(unicode::toLower(name)); ++n) name = candidate + std::to_string(n);
    taken.insert(unicode::toLower(name));
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> tableTotalsColumnNames(const SpreadsheetTable* existing, const std::string& rangeText,
                                                const TableHeaderText& headerText) {
  std::vector<std::string> names;
  if (existing) {
    for (const TableColumn& column : existing->columns) names.push_back(column.name);
    return names;
  }
  const std::optional<MergeRange> range = tableLayoutRangeOfText(rangeText);
  if (!range || !tableLayoutNewShapeFits(*range)) return names;
  return newTableColumnNames(*range, headerText);
}

Outcome<SpreadsheetTable> proposeTable(const TableDialogAnswers& answers, const SpreadsheetTable* existing,
                                       const TableHeaderText& headerText) {
  const std::optional<MergeRange> typed = tableLayoutRangeOfText(answers.rangeText);
  if (!typed) return FileError(kTableRangeTextMessage);
  SpreadsheetTable table;
  table.range = *typed;
  if (existing) {
    // Saved because copying the existing table, which brings its id, name, columns and filter,
    // also overwrites the typed range.
    const MergeRange range = table.range;
    const std::map<std::string, TablePaint>* paints = existing->paints ? &*existing->paints : nullptr;
    table = *existing;
    table.range = range;
    // tableCellPaint prefers imported paints to the built-in style, so they must go when another
    // style is chosen or the choice would not show.
    if (!paints || answers.styleName != existing->styleName) table.paints.reset();
  } else {
    if (!tableLayoutNewShapeFits(table.range)) return FileError(kTableNewShapeMessage);
    for (std::string& name : newTableColumnNames(table.range, headerText))
      table.columns.push_back(TableColumn{std::move(name), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    table.id = newUUIDText();
    table.name = tableLayoutTrimmed(answers.name, false);
    table.headerRows = 1;
    table.filterEnabled = true;
  }

  table.totals = answers.showTotals;
  if (answers.showTotals) {
    // An untouched range has no room for totals yet, so A1:D10 grows to A1:D11. A range the user
    // edited is taken to include the totals row already.
    if ((!existing || !existing->totals) && answers.rangeText == answers.initialRangeText) ++table.range.end.row;
    // A label does not displace a function or formula in the same column, since updateTableLayout
    // looks at those first.
    if (!table.columns.empty() && !table.columns.front().label) table.columns.front().label = "Total";
  }
  if (answers.totalsColumn != "Keep column totals") {
    const auto& titles = tableAggregationTitles();
    const auto aggregation = std::find(titles.begin(), titles.end(), answers.aggregation);
    for (TableColumn& column : table.columns)
      if (column.name == answers.totalsColumn) {
        // A title that is not in the list is treated like "None". This runs after the "Total"
        // label is set, so choosing the first column here drops that label again.
        column.total = aggregation == titles.end() ? std::string() : tableAggregationTotals()[aggregation - titles.begin()];
        column.totalFormula.reset();
        column.label.reset();
        break;
      }
  }
  table.stripes = answers.bandedRows;
  table.styleName = answers.styleName.empty() ? (existing ? existing->styleName : std::string("Tarnell Teal")) : answers.styleName;
  return table;
}

}  // namespace tarnell
