/*
 * Adds and removes summary rows on one worksheet, working on a copy of the workbook so that a
 * refusal leaves the input as it was. Adding runs in a fixed order: check the rectangle, sort the
 * records if asked, calculate once to find the runs of equal values, insert the rows in one
 * structure change, then write labels, formulas, outline levels and validation ranges at the
 * shifted row numbers. Removing finds the rows again from their cell text, since nothing else
 * marks them, and deletes them in one change. Row numbers count from 0 and gain 1 when put into
 * formula text.
 */
#include "outline/Subtotals.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "data-tools/SortRecords.h"
#include "formatting/CellValueText.h"
#include "model/OutlineState.h"
#include "model/PivotModel.h"
#include "model/SheetHelpers.h"
#include "model/ValueText.h"
#include "outline/OutlineChange.h"
#include "package-writer/StructureShift.h"
#include "structure/StructureEdits.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Counts the cells of the record rows without the header: 20,000 records across 5 columns make
// exactly 100,000 and pass, while a sixth column is refused.
constexpr std::int64_t kSubtotalCellLimit = 100'000;

// The pointer leads into the given book, so it has to be fetched again once that book is replaced
// or moved. Null when no sheet has the id.
Sheet* subtotalSheet(Workbook& book, const std::string& sheetID) {
  for (Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return &sheet;
  return nullptr;
}

// Both ends are inclusive, so rectangles that share a single cell overlap and ones that merely
// touch side by side do not.
bool subtotalRangesOverlap(const MergeRange& a, const MergeRange& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

// A text label on a subtotal row: a constant whose value reads as text (not a number, truth
// value or formula).
bool subtotalLabelInput(const std::string& input) {
  if (input.empty() || input.front() == '=') return false;
  return std::holds_alternative<Value::Text>(literalInputValue(input).kind);
}

// The workbook with the records sorted ascending by the grouping column (header row kept).
Outcome<Workbook> subtotalSortedBook(const SubtotalOptions& options, const std::string& sheetID, Workbook book) {
  // Not tested for null: insertSubtotals has found the sheet before it calls this.
  Sheet* sheet = subtotalSheet(book, sheetID);
  // Starting one row down keeps the header out of the sort.
  const RecordRange records{options.range.start.row + 1, options.range.start.col, options.range.end.row,
                            options.range.end.col};
  const std::vector<SortLevel> levels{SortLevel{options.groupColumn, true}};
  if (std::optional<std::string> refused = sortRangeRefusal(*sheet, records, levels)) return FileError(*refused);
  // The sort takes its values from a calculation, so records grouped by a formula column go by the
  // formula's result and not its text.
  auto values = calculatedRecordValues(book, sheetID);
  if (const Refusal* refused = std::get_if<Refusal>(&values)) return FileError(refused->message);
  auto sorted = sortRecords(*sheet, records, levels, std::get<RecordValueReader>(values));
  if (const Refusal* refused = std::get_if<Refusal>(&sorted)) return FileError(refused->message);
  for (auto& [at, cell] : std::get<SortedRecords>(sorted).changes) sheet->setCell(at.row, at.col, std::move(cell));
  return book;
}

// Runs of equal values in the grouping column; text compared with its case folded.
std::vector<SubtotalGroup> subtotalGroups(FormulaEngine& engine, const std::string& sheetID,
                                          const SubtotalOptions& options) {
  // Only neighbouring rows are compared. With East, east, West, East in rows 1 to 4 the groups are
  // 1-2, 3-3 and 4-4, so unsorted records can give the same label twice. A group is labelled with
  // the text of its first row.
  std::vector<SubtotalGroup> groups;
  std::optional<PivotAtom> openKey;
  for (std::int64_t row = options.range.start.row + 1; row <= options.range.end.row; ++row) {
    checkCancellation();
    const Value value = engine.cellValue(sheetID, Address{row, options.groupColumn});
    const PivotAtom key = pivotItemKey(pivotAtomFromCellValue(value));
    if (openKey && *openKey == key) {
      groups.back().last = row;
      continue;
    }
    const bool blank = std::holds_alternative<Value::Blank>(value.kind);
    groups.push_back(SubtotalGroup{row, row, blank ? std::string("(blank)") : generalText(value)});
    openKey = key;
  }
  return groups;
}

// Takes rows counted from 0: function 9 over rows 1 to 3 of column C gives =SUBTOTAL(9,C2:C4).
std::string subtotalFormula(int number, std::int64_t column, std::int64_t first, std::int64_t last) {
  const std::string letters = columnLetters(column);
  return "=SUBTOTAL(" + std::to_string(number) + "," + letters + std::to_string(first + 1) + ":" + letters +
         std::to_string(last + 1) + ")";
}

// Writes one summary row across the rectangle's columns: the label in the grouping column, a
// formula in each value column, and every cell in bold after the style of the cell above.
void writeSubtotalRow(Sheet& sheet, const SubtotalOptions& options, std::int64_t row, const std::string& label,
                      int number, std::int64_t first, std::int64_t last) {
  for (std::int64_t col = options.range.start.col; col <= options.range.end.col; ++col) {
    // Needs the row above to be finished already. For a group that is its last record; for the
    // grand total it is the last group's summary row, which is why the total is written last.
    CellStyle style = sheet.cellAt(row - 1, col).style();
    style.bold = true;
    Cell cell;
    // The apostrophe keeps the label text even when a group value starts with "=". Remove
    // Subtotals depends on this, because a row whose label does not read as text is not recognised
    // as a summary row.
    if (col == options.groupColumn) cell.input = "'" + label;
    else if (options.valueColumns.count(col)) cell.input = subtotalFormula(number, col, first, last);
    cell.setStyle(style);
    sheet.setCell(row, col, std::move(cell));
  }
}

// The rule's ranges without the cells of `rows` in the columns c0…c1; none left removes it.
std::optional<ValidationRule> subtotalCutRule(const ValidationRule& rule, const std::set<std::int64_t>& rows,
                                              std::int64_t c0, std::int64_t c1) {
  // Example: a rule on rows 1 to 9, columns 1 to 4, cut at row 5 in columns 2 to 3 becomes four
  // pieces: rows 1-4 in full, row 5 column 1, row 5 column 4, and rows 6-9 in full. A rule without
  // a list of ranges comes back unchanged.
  const json& value = rule.json();
  if (!value.is_object() || !value.contains("ranges") || !value["ranges"].is_array()) return rule;
  json pieces = json::array();
  bool changed = false;
  for (const json& item : value["ranges"]) {
    const std::optional<MergeRange> range = rangeFromJSON(item);
    // An entry that cannot be read as a range is carried over untouched, so it is not lost from
    // the rule.
    if (!range) {
      pieces.push_back(item);
      continue;
    }
    const bool columnsMeet = range->start.col <= c1 && c0 <= range->end.col;
    // The first summary row at or below the top of the range; when that lies past the bottom, the
    // range has nothing to cut.
    auto cut = rows.lower_bound(range->start.row);
    if (!columnsMeet || cut == rows.end() || *cut > range->end.row) {
      pieces.push_back(item);
      continue;
    }
    changed = true;
    std::int64_t row = range->start.row;
    // Walks the range in stretches of rows that are all cut or all uncut, so neighbouring rows
    // share one piece.
    while (row <= range->end.row) {
      const bool onCut = rows.count(row) != 0;
      std::int64_t end = row;
      while (end + 1 <= range->end.row && (rows.count(end + 1) != 0) == onCut) ++end;
      if (!onCut) {
        pieces.push_back(rangeToJSON(MergeRange{{row, range->start.col}, {end, range->end.col}}));
      } else {
        // On cut rows the parts left and right of the rectangle keep the rule.
        if (range->start.col < c0)
          pieces.push_back(rangeToJSON(MergeRange{{row, range->start.col}, {end, std::min(range->end.col, c0 - 1)}}));
        if (range->end.col > c1)
          pieces.push_back(rangeToJSON(MergeRange{{row, std::max(range->start.col, c1 + 1)}, {end, range->end.col}}));
      }
      row = end + 1;
    }
  }
  // Comes before the test for no pieces, so a rule whose list was empty from the start is kept and
  // not dropped.
  if (!changed) return rule;
  if (pieces.empty()) return std::nullopt;
  json copy = value;
  copy["ranges"] = std::move(pieces);
  return ValidationRule(std::move(copy));
}

}  // namespace

std::string subtotalFunctionTitle(SubtotalFunction function) {
  // A value missing from the table gives an empty title.
  for (const SubtotalFunctionTitle& entry : kSubtotalFunctions)
    if (entry.function == function) return entry.title;
  return {};
}

std::optional<SubtotalFunction> subtotalFunctionFromTitle(std::string_view title) {
  // The title has to match exactly, including upper and lower case.
  for (const SubtotalFunctionTitle& entry : kSubtotalFunctions)
    if (title == entry.title) return entry.function;
  return std::nullopt;
}

bool isSubtotalFormula(std::string_view input) {
  static constexpr std::string_view kPrefix = "=SUBTOTAL(";
  // Compares as it goes and stops at the first difference: "= subtotal (9,B2:B5)" matches,
  // "=1+SUBTOTAL(9,B2:B5)" fails at the 1. Returning on the full prefix keeps the index inside it.
  std::size_t matched = 0;
  for (char c : input) {
    if (c == ' ') continue;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != kPrefix[matched]) return false;
    if (++matched == kPrefix.size()) return true;
  }
  return false;
}

Outcome<std::set<std::int64_t>> readSubtotalValueColumns(std::string_view text) {
  std::set<std::int64_t> columns;
  std::string piece;
  const auto take = [&]() -> bool {
    // Two separators in a row, as in "C, D", leave an empty piece, which is skipped. Repeated
    // letters fall together in the set, and an empty text gives an empty set, which
    // insertSubtotals refuses.
    if (piece.empty()) return true;
    const std::optional<Address> address = parseAddress(piece + "1");
    piece.clear();
    if (!address) return false;
    columns.insert(address->col);
    return true;
  };
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!take()) return FileError(kSubtotalValueColumnText);
    } else {
      piece.push_back(c);
    }
  }
  // The last piece has no separator after it, so it is taken here.
  if (!take()) return FileError(kSubtotalValueColumnText);
  return columns;
}

Outcome<Workbook> insertSubtotals(const SubtotalOptions& options, const std::string& sheetID, const Workbook& input) {
  Workbook book = input;
  const Sheet* sheet = subtotalSheet(book, sheetID);
  if (!sheet) return FileError(kSubtotalSheetMissing);
  const std::int64_t r0 = options.range.start.row, r1 = options.range.end.row;
  const std::int64_t c0 = options.range.start.col, c1 = options.range.end.col;
  const std::int64_t g = options.groupColumn;
  const bool columnsInside = std::all_of(options.valueColumns.begin(), options.valueColumns.end(),
                                         [&](std::int64_t c) { return c >= c0 && c <= c1; });
  // At least one record must follow the header, and the grouping column may not also be a value
  // column, because its cell in the summary row holds the label. Later steps rely on these checks;
  // for instance, there is at least one group.
  if (r0 >= r1 || c0 > c1 || g < c0 || g > c1 || options.valueColumns.empty() || options.valueColumns.count(g) ||
      !columnsInside || (r1 - r0) * (c1 - c0 + 1) > kSubtotalCellLimit)
    return FileError(kSubtotalBadRange);
  if (hasActiveFilter(*sheet)) return FileError(kSubtotalFiltered);
  if (sheet->tables)
    for (const SpreadsheetTable& table : *sheet->tables)
      if (subtotalRangesOverlap(table.range, options.range)) return FileError(kSubtotalFiltered);
  // The header row is searched too. An existing SUBTOTAL refuses the whole command, so a second
  // set is not laid over the first.
  for (std::int64_t row = r0; row <= r1; ++row)
    for (std::int64_t col = c0; col <= c1; ++col)
      if (const Cell* cell = sheet->cells.find(Address{row, col}); cell && isSubtotalFormula(cell->input))
        return FileError(kSubtotalAlreadyThere);

  if (options.sortGroups) {
    // The book is moved away here, so the sheet pointer above must not be used from this point on.
    Outcome<Workbook> sorted = subtotalSortedBook(options, sheetID, std::move(book));
    if (!sorted) return sorted.error();
    book = std::move(*sorted);
  }

  // One calculation gives the group values and serves the spill check of every insertion:
  // rows go in from the bottom, so no spill above the next insertion has moved.
  const auto held = std::make_shared<const Workbook>(book);
  // The engine reads its own held copy, so replacing the book later does not change what it
  // calculates from.
  FormulaEngine engine([held] { return *held; });
  engine.calculateNow();
  if (!engine.prepared()) return FileError(engine.calculationWarning().value_or(kCalculationStoppedSentence));
  const std::vector<SubtotalGroup> groups = subtotalGroups(engine, sheetID, options);
  const auto n = static_cast<std::int64_t>(groups.size());
  // The last row in use after the insertion. Records in rows 1 to 6 with three groups and a grand
  // total end at 6 + 3 + 1 = 10.
  const std::int64_t lastRow = r1 + n + (options.grandTotal ? 1 : 0);
  if (groups.size() > kSubtotalMaxGroups || lastRow >= kOutlineRowLimit) return FileError(kSubtotalTooManyGroups);

  // Every insertion travels in one structure change, from the last group up.
  std::vector<StructureEdit> insertions;
  for (std::int64_t k = n - 1; k >= 0; --k) {
    checkCancellation();
    // The bottom group gets two rows at once, its own summary and the grand total. Going upwards
    // keeps the row numbers of the groups above valid.
    const std::int64_t count = k == n - 1 && options.grandTotal ? 2 : 1;
    insertions.push_back(StructureEdit{true, groups[static_cast<std::size_t>(k)].last + 1, count, false});
  }
  Outcome<Workbook> inserted = applyRowColumnEdits(book, sheetID, insertions);
  if (!inserted) return inserted.error();
  book = std::move(*inserted);

  // Fetched again because the book was replaced by the edited one.
  Sheet& edited = *subtotalSheet(book, sheetID);
  // Adding 100 picks the SUBTOTAL variant that also leaves out manually hidden rows, so Sum turns
  // from 9 into 109.
  const int number = static_cast<int>(options.function) + (options.ignoreHidden ? 100 : 0);
  const std::string title = subtotalFunctionTitle(options.function);
  // Levels are read from the sheet's own outlines and written to this copy, which replaces them
  // after the loop, so no row is raised twice.
  IndexMap<OutlineDimension> outlines = edited.rowOutlines ? *edited.rowOutlines : IndexMap<OutlineDimension>{};
  // With a grand total the records lie inside two outlines, their group and the outer one; without
  // it, inside one.
  const int recordStep = options.grandTotal ? 2 : 1;
  std::set<std::int64_t> summaryRows;
  for (std::int64_t k = 0; k < n; ++k) {
    const SubtotalGroup& group = groups[static_cast<std::size_t>(k)];
    // Each group has moved down by the k summary rows above it. Groups 1-2, 3-5 and 6-6 become
    // 1-2, 4-6 and 8-8, with summaries in rows 3, 7 and 9.
    const std::int64_t first = group.first + k, last = group.last + k, s = last + 1;
    summaryRows.insert(s);
    writeSubtotalRow(edited, options, s, group.label + " \u00B7 " + title, number, first, last);
    for (std::int64_t row = first; row <= last; ++row) {
      OutlineState state = outlineStateAt(edited.rowOutlines, row);
      // Tested before the step is added: a record at level 5 may still go up by two to 7, one at
      // level 6 is refused.
      if (state.level >= 6) return FileError(kSubtotalRecordLevels);
      state.level += recordStep;
      outlines.insert_or_assign(std::to_string(row), outlineRecord(state));
    }
    // The summary row belongs to the outer group, one level below its records. Without a grand
    // total it keeps the level it has after the insertion.
    if (options.grandTotal) {
      OutlineState state = outlineStateAt(edited.rowOutlines, s);
      if (state.level >= kOutlineMaxLevel) return FileError(kSubtotalSummaryLevels);
      state.level += 1;
      outlines.insert_or_assign(std::to_string(s), outlineRecord(state));
    }
  }
  if (options.grandTotal) {
    const std::int64_t t = r1 + n + 1;
    summaryRows.insert(t);
    // The range runs from the first record to the last group summary. SUBTOTAL passes over cells
    // that hold SUBTOTAL themselves, so group results are not counted twice.
    writeSubtotalRow(edited, options, t, "Grand total \u00B7 " + title, number, r0 + 1, t - 1);
  }
  edited.rowOutlines = std::move(outlines);
  // Summaries stand under their records, and the outline has to say so.
  edited.outlineSummaryBelow = true;
  // Validation ranges that reach over the new rows would otherwise apply to labels and formulas.
  if (edited.validations) {
    std::vector<ValidationRule> rules;
    for (const ValidationRule& rule : *edited.validations)
      if (std::optional<ValidationRule> cut = subtotalCutRule(rule, summaryRows, c0, c1)) rules.push_back(*cut);
    if (rules != *edited.validations) edited.validations = std::move(rules);
  }
  book.calculationChanged = true;
  return book;
}

std::vector<std::int64_t> subtotalRowsInRange(const MergeRange& range, const Sheet& sheet) {
  // The set puts rows in order and merges several formulas of one row, whatever order the cells
  // come in.
  std::set<std::int64_t> rows;
  for (const auto& [at, cell] : sheet.cells)
    if (at.row >= range.start.row && at.row <= range.end.row && at.col >= range.start.col &&
        at.col <= range.end.col && isSubtotalFormula(cell.input))
      rows.insert(at.row);
  return {rows.begin(), rows.end()};
}

std::vector<std::int64_t> removableSubtotalRows(const MergeRange& range, const Sheet& sheet) {
  std::vector<std::int64_t> rows;
  for (std::int64_t row : subtotalRowsInRange(range, sheet)) {
    bool summary = true;
    for (std::int64_t col = range.start.col; col <= range.end.col && summary; ++col) {
      const Cell* cell = sheet.cells.find(Address{row, col});
      // Empty cells do not count against a row. A label beside a SUBTOTAL passes; a typed 12
      // beside it keeps the row. Cells outside the rectangle are checked in removeSubtotalRows.
      if (cell && !cell->input.empty()) summary = isSubtotalFormula(cell->input) || subtotalLabelInput(cell->input);
    }
    if (summary) rows.push_back(row);
  }
  return rows;
}

Outcome<Workbook> removeSubtotalRows(const MergeRange& range, const std::string& sheetID, const Workbook& input) {
  const Sheet* sheet = nullptr;
  for (const Sheet& candidate : input.sheets)
    if (candidate.id == sheetID) sheet = &candidate;
  if (!sheet) return FileError(kSubtotalSheetMissing);
  if (hasActiveFilter(*sheet)) return FileError(kSubtotalRemoveFiltered);
  const std::vector<std::int64_t> rows = removableSubtotalRows(range, *sheet);
  // 251 is the most one Add Subtotals can insert: 250 groups and a grand total.
  if (rows.empty() || rows.size() > kSubtotalMaxRemovedRows) return FileError(kSubtotalRemoveCount);
  const std::set<std::int64_t> rowSet(rows.begin(), rows.end());
  // Whole worksheet rows are deleted, so content to the left or right of the selection would be
  // lost with them; the three checks below refuse in that case.
  const auto outsideColumns = [&](std::int64_t col) { return col < range.start.col || col > range.end.col; };
  for (const auto& [at, cell] : sheet->cells)
    if (rowSet.count(at.row) && outsideColumns(at.col) && !cell.input.empty()) return FileError(kSubtotalRowHoldsMore);
  if (sheet->notes)
    for (const CellNote& note : *sheet->notes) {
      const std::optional<Address> at = parseAddress(note.address);
      // A note whose address cannot be read refuses the removal as well, since it might stand on
      // one of the rows.
      if (!at || (rowSet.count(at->row) && outsideColumns(at->col))) return FileError(kSubtotalRowHoldsMore);
    }
  if (sheet->hyperlinks)
    for (const CellHyperlink& link : *sheet->hyperlinks) {
      const json& value = link.json();
      if (!value.is_object() || !value.contains("range")) continue;
      const std::optional<MergeRange> linked = rangeFromJSON(value["range"]);
      if (!linked) continue;
      const auto covered = rowSet.lower_bound(linked->start.row);
      const bool onRow = covered != rowSet.end() && *covered <= linked->end.row;
      // A link that stays within the selected columns does not hold up the removal.
      if (onRow && (linked->start.col < range.start.col || linked->end.col > range.end.col))
        return FileError(kSubtotalRowHoldsMore);
    }

  // Every deletion travels in one structure change, from the last row up.
  std::vector<StructureEdit> deletions;
  // Bottom first, so a deletion does not shift the rows still to be deleted.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) deletions.push_back(StructureEdit{true, *row, 1, true});
  checkCancellation();
  Outcome<Workbook> deleted = applyRowColumnEdits(input, sheetID, deletions);
  if (!deleted) return deleted.error();
  Workbook book = std::move(*deleted);
  Sheet& edited = *subtotalSheet(book, sheetID);
  if (edited.rowOutlines) {
    IndexMap<OutlineDimension> outlines = *edited.rowOutlines;
    // The selection's last row after the deletion: rows 0 to 10 less four summaries end at row 6.
    // Levels in that stretch are removed entirely, including those set before the subtotals were
    // added.
    const std::int64_t last = std::max(range.start.row, range.end.row - static_cast<std::int64_t>(rows.size()));
    std::erase_if(outlines, [&](const auto& entry) {
      const std::optional<std::int64_t> index = readIndexKey(entry.first);
      // Entries whose key is not a row number are left alone.
      return index && *index >= range.start.row && *index <= last;
    });
    if (outlines.empty()) edited.rowOutlines = std::nullopt;
    else edited.rowOutlines = std::move(outlines);
  }
  return book;
}

std::string removeSubtotalsQuestion(std::size_t count) {
  return "Remove " + std::to_string(count) + " Subtotal Rows?";
}

std::string removeSubtotalsInformation(const MergeRange& range) {
  return "Deletes the complete worksheet rows containing SUBTOTAL formulas in " +
         rangeText(range.start.row, range.start.col, range.end.row, range.end.col) +
         " and clears row grouping within the selected range. Undo restores them. Other nonblank cells or notes "
         "outside the selection prevent removal.";
}

std::string defaultSubtotalValueColumns(const MergeRange& range,
                                        const std::function<Value(std::int64_t row, std::int64_t col)>& value) {
  std::string text;
  // Skips the first column, which is also the grouping column when the form gives no answer for
  // it.
  for (std::int64_t col = range.start.col + 1; col <= range.end.col; ++col) {
    const Value first = value(range.start.row + 1, col);
    bool numeric = !std::holds_alternative<Value::Error>(first.kind);
    // Text counts when it reads as a number, so "12" offers its column and "East" does not.
    if (const auto* typed = std::get_if<Value::Text>(&first.kind)) numeric = doubleFromString(typed->value).has_value();
    if (!numeric) continue;
    if (!text.empty()) text += ", ";
    text += columnLetters(col);
  }
  return text;
}

std::string subtotalGroupItem(std::int64_t column, const Value& header) {
  // subtotalCommandGroupColumn cuts the answer at this same separator, so the two must change
  // together.
  return columnLetters(column) + " \u00B7 " + generalText(header);
}

}  // namespace tarnell
