/*
 * Runs the commands that work on a table's records: listing a column's values for filtering,
 * setting or clearing a column's condition, sorting, and filling a calculated column. Each command
 * that takes a table id looks the table up first and refuses a table whose shape has a fault. The
 * changing commands work on a copy of the workbook and finish with applyRecordFilter, so that the
 * hidden rows match the records after the change. Errors come back as sentences, and the caller's
 * workbook stays untouched.
 */
#include "tables/TableRecords.h"

#include <algorithm>
#include <unordered_map>

#include "base/OperationCancellation.h"
#include "calculation/FormulaPattern.h"
#include "calculation/FormulaReferences.h"
#include "data-tools/CellChangeSet.h"
#include "data-tools/SortRecords.h"
#include "editing/ClosingParentheses.h"
#include "formatting/CellValueText.h"
#include "model/Orderings.h"
#include "model/Sheet.h"
#include "model/TableShape.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

// The sheet and the table of the command, or the sentence refusing it.
struct TableRecordsTarget {
  // Indexes rather than pointers, because the commands copy the workbook and must reach the same
  // table in the copy.
  std::size_t sheetIndex = 0;
  std::size_t tableIndex = 0;
};

Outcome<TableRecordsTarget> tableRecordsTarget(const std::string& sheetID, const std::string& tableID, const Workbook& book) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (book.sheets[s].id != sheetID) continue;
    const Sheet& sheet = book.sheets[s];
    // A missing sheet, a sheet without tables and an unknown table id all end in the same refusal.
    if (!sheet.tables) break;
    for (std::size_t t = 0; t < sheet.tables->size(); ++t)
      if ((*sheet.tables)[t].id == tableID) return TableRecordsTarget{s, t};
    break;
  }
  return FileError(kTableColumnChoiceMessage);
}

}  // namespace

const std::vector<FilterOperation>& filterOperationCodes() {
  static const std::vector<FilterOperation> codes{
      {"equal", "Equals"},          {"notEqual", "Does not equal"},
      {"contains", "Contains"},     {"beginsWith", "Begins with"},
      {"endsWith", "Ends with"},    {"greaterThan", "Greater than"},
      {"greaterThanOrEqual", "At least"}, {"lessThan", "Less than"},
      {"lessThanOrEqual", "At most"}, {"blank", "Blank"},
      {"notBlank", "Not blank"}};
  return codes;
}

const SpreadsheetTable* tableWithID(const Sheet& sheet, const std::string& id) {
  if (!sheet.tables) return nullptr;
  for (const SpreadsheetTable& table : *sheet.tables)
    if (table.id == id) return &table;
  return nullptr;
}

std::int64_t tableFirstRecordRow(const SpreadsheetTable& table) { return table.range.start.row + table.headerRows; }
// For rows 0 to 10 with one header row and totals, the records are rows 1 to 9. A table without
// records gives a last row before the first, so loops over it do not run and callers with other
// needs must test for it.
std::int64_t tableLastRecordRow(const SpreadsheetTable& table) { return table.range.end.row - (table.totals ? 1 : 0); }

std::optional<std::string> tableCommandRefusal(const SpreadsheetTable& table) { return tableShapeFault(table); }

std::variant<std::vector<std::string>, FilterValuesTooMany, Refusal> distinctFilterValues(
    std::int64_t column, const SpreadsheetTable& table, const std::string& sheetID, const Workbook& book) {
  if (std::optional<std::string> refused = tableCommandRefusal(table)) return Refusal{*refused};
  auto reader = calculatedRecordValues(book, sheetID);
  if (const Refusal* refused = std::get_if<Refusal>(&reader)) return *refused;
  const RecordValueReader& value = std::get<RecordValueReader>(reader);
  std::unordered_map<std::string, std::size_t> keys;
  std::vector<std::string> spellings;
  for (std::int64_t row = tableFirstRecordRow(table); row <= tableLastRecordRow(table); ++row) {
    checkCancellation();
    std::string text = generalText(value(row, column));
    // Values that differ only in letter case are one entry, shown in the spelling met first: "Red"
    // then "red" lists "Red".
    if (!keys.emplace(unicode::toLower(text), spellings.size()).second) continue;
    // Tested after the duplicate check, so exactly kMaxFilterValues distinct values still pass,
    // and only a further new one gives up.
    if (spellings.size() == kMaxFilterValues) return FilterValuesTooMany{};
    spellings.push_back(std::move(text));
  }
  sortStringsLocalizedStandard(spellings);
  return spellings;
}

Outcome<nlohmann::json> filterValuesAnswer(std::int64_t column, const std::string& tableID, const std::string& sheetID,
                                           const Workbook& book) {
  Outcome<TableRecordsTarget> target = tableRecordsTarget(sheetID, tableID, book);
  if (!target) return target.error();
  const SpreadsheetTable& table = (*book.sheets[target->sheetIndex].tables)[target->tableIndex];
  auto read = distinctFilterValues(column, table, sheetID, book);
  if (const Refusal* refused = std::get_if<Refusal>(&read)) return FileError(refused->message);
  const std::vector<std::string>* values = std::get_if<std::vector<std::string>>(&read);
  // Too many values are answered with null, which the receiver can tell apart from the empty list
  // of a table without records.
  return nlohmann::json{{kFilterValuesKey, values ? nlohmann::json(*values) : nlohmann::json()},
                        {"sheet", sheetID},
                        {"table", tableID},
                        {"column", column}};
}

Outcome<Workbook> applyTableColumnFilter(const std::string& sheetID, const std::string& tableID, std::int64_t column,
                                         const std::optional<ColumnFilter>& condition, const Workbook& book,
                                         std::shared_ptr<const KnownRecordValues> known) {
  Outcome<TableRecordsTarget> target = tableRecordsTarget(sheetID, tableID, book);
  if (!target) return target.error();
  const SpreadsheetTable& table = (*book.sheets[target->sheetIndex].tables)[target->tableIndex];
  if (std::optional<std::string> refused = tableCommandRefusal(table)) return FileError(*refused);
  if (table.filter && recordFilterUnsupported(*table.filter)) return FileError(kTableFilterUnsupportedMessage);
  if (column < table.range.start.col || column > table.range.end.col) return FileError(kTableColumnChoiceMessage);
  RecordFilter filter = table.filter ? *table.filter : emptyRecordFilter(tableFilterRange(table));
  std::vector<ColumnFilter> conditions = columnFiltersOf(filter);
  // The column's old condition goes before the new one is added, so a column holds at most one.
  // Passing no condition therefore clears the column's filter and leaves the other columns'
  // conditions alone.
  std::erase_if(conditions, [&](const ColumnFilter& c) { return c.column == column; });
  if (condition) {
    ColumnFilter added = *condition;
    // The column argument wins over whatever column the condition names.
    added.column = column;
    conditions.push_back(std::move(added));
  }
  nlohmann::json json = withColumnFilters(filter, conditions).json();
  // The "excluded" entry came with the old conditions, so it is not carried over to the new ones.
  json.erase("excluded");
  Workbook changed = book;
  Sheet& sheet = changed.sheets[target->sheetIndex];
  sheet.tables.edit()[target->tableIndex].filter = RecordFilter(std::move(json));
  return applyRecordFilter(sheetID, changed, std::move(known));
}

Outcome<Workbook> sortTableRecords(const std::string& sheetID, const std::string& tableID, std::int64_t column,
                                   bool ascending, const Workbook& book) {
  Outcome<TableRecordsTarget> target = tableRecordsTarget(sheetID, tableID, book);
  if (!target) return target.error();
  const Sheet& sheet = book.sheets[target->sheetIndex];
  const SpreadsheetTable& table = (*sheet.tables)[target->tableIndex];
  if (std::optional<std::string> refused = tableCommandRefusal(table)) return FileError(*refused);
  if (column < table.range.start.col || column > table.range.end.col) return FileError(kTableColumnChoiceMessage);
  // The header and totals rows lie outside this range, so they keep their places while the records
  // move.
  const RecordRange range{tableFirstRecordRow(table), table.range.start.col, tableLastRecordRow(table), table.range.end.col};
  // With no records there is nothing to move, but the filter is still applied, as after a real
  // sort.
  if (range.r2 < range.r1) return applyRecordFilter(sheetID, book);
  // The records move as Sort Rows moves them, notes, links and sparklines along.
  Outcome<Workbook> moved = sortWorksheetRows(sheetID, range, {SortLevel{column, ascending}}, book);
  if (!moved) return moved.error();
  // Rows have changed places, so the filter has to be worked out again on the moved workbook.
  return applyRecordFilter(sheetID, *moved);
}

Outcome<Workbook> fillCalculatedColumn(const std::string& typed, std::int64_t column, const std::string& tableID,
                                       const std::string& sheetID, const Workbook& book) {
  Outcome<TableRecordsTarget> target = tableRecordsTarget(sheetID, tableID, book);
  if (!target) return target.error();
  const Sheet& sheet = book.sheets[target->sheetIndex];
  const SpreadsheetTable& table = (*sheet.tables)[target->tableIndex];
  if (std::optional<std::string> refused = tableCommandRefusal(table)) return FileError(*refused);
  const std::int64_t k = column - table.range.start.col;
  const std::int64_t first = tableFirstRecordRow(table);
  const std::int64_t last = tableLastRecordRow(table);
  // A span of 99,999 allows 100,000 records, which also keeps the row offset below within int. The
  // length limit counts bytes, the equals sign included.
  if (k < 0 || k >= static_cast<std::int64_t>(table.columns.size()) || last < first || last - first > 99'999 ||
      !typed.starts_with("=") || typed.size() > 16'384)
    return FileError(kCalculatedColumnFormulaMessage);
  // Stored as the first record's cell would store it typed: closed, without white space after it.
  const std::string formula = formulaEntryToStore(typed, book, sheet, Address{first, column});

  Workbook changed = book;
  // The column definition keeps the formula without its equals sign, while the cells keep it with
  // the sign.
  changed.sheets[target->sheetIndex].tables.edit()[target->tableIndex].columns[static_cast<std::size_t>(k)].formula =
      formula.substr(1);
  checkCancellation();
  CellChangeSet changes;
  for (std::int64_t row = first; row <= last; ++row) {
    Cell cell = sheet.cellAt(row, column);
    // Each row is offset from the first record's formula, not from the row above. With =B2*C2 in
    // the first record, the third gets =B4*C4.
    cell.retype(row == first ? formula
                             : offsetReferencesOutsideQuotes(formula, referenceOffsetPattern(), static_cast<int>(row - first), 0));
    cell.setFormulaKind(std::nullopt);
    changes.emplace(Address{row, column}, std::move(cell));
    checkCancellation();
  }
  // The cells go into changed, not book, so the result holds both the column's formula and its
  // filled cells.
  Outcome<Workbook> filled = applyCellChangeSet(changes, sheetID, changed);
  if (!filled) return filled.error();
  return applyRecordFilter(sheetID, *filled);
}

}  // namespace tarnell
