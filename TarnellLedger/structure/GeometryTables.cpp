/*
 * Carries tables and record filters through a cell geometry edit. `moveTablesAndFilters` empties
 * both from the working book and places each one again from the book before the edit, recording
 * the tables and columns that are gone and listing the table formulas with their old and new
 * cells. `refreshTablesAfterGeometryEdit` expects a book whose tables already stand at their new
 * places: it fills the calculated cells of inserted rows, then evaluates the filters again. A
 * failure returns its error instead of a book, so a partly placed result is not handed back.
 */
#include "structure/GeometryTables.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "calculation/FormulaReferences.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/LocalEvaluation.h"
#include "calculation/TableExpansion.h"
#include "filters/ColumnFilters.h"
#include "filters/RecordFilterEvaluation.h"
#include "model/RecordFields.h"
#include "model/SheetHelpers.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

namespace gmsg = geometry_messages;
using json = nlohmann::json;

std::string geometryTableLower(std::string_view text) { return unicode::toLower(text); }

bool geometryTableInside(const MergeRange& inner, const MergeRange& outer) {
  return inner.start.row >= outer.start.row && inner.end.row <= outer.end.row && inner.start.col >= outer.start.col &&
         inner.end.col <= outer.end.col;
}

// The filter's conditions carried to the placed range: each condition's column follows its
// header cell, and a condition whose column leaves the range goes. The hidden rows are
// computed again afterwards.
RecordFilter geometryCarriedFilter(const RecordFilter& filter, std::int64_t oldHeaderRow, const MergeRange& placed,
                                   const std::string& sheetID, const std::string& landing, const CellGeometryEdit& edit) {
  json copy = filter.json().is_object() ? filter.json() : json::object();
  // The buttons' looks follow their columns as the conditions do.
  for (const auto& [key, always] : {std::pair{"columns", true}, std::pair{"buttons", false}}) {
    // `columns` is written even when the record had none, as an empty list, while `buttons`
    // appears only if it was there before.
    const json* list = recordMember(copy, key);
    if (!always && !list) continue;
    json columns = json::array();
    if (list && list->is_array()) {
      for (const json& condition : *list) {
        const json* column = recordMember(condition, "column");
        if (!column || !column->is_number_integer()) continue;
        const std::optional<ShiftedCell> to = edit.shiftedCell(oldHeaderRow, column->get<std::int64_t>(), sheetID);
        // Conditions name sheet columns, not offsets in the range: when columns 2 to 4 move to 5
        // to 7, a condition on column 3 is written with column 6.
        if (!to || to->sheetID != landing || to->col < placed.start.col || to->col > placed.end.col) continue;
        json moved = condition;
        moved["column"] = to->col;
        columns.push_back(std::move(moved));
      }
    }
    copy[key] = std::move(columns);
  }
  copy["range"] = json{{"start", addressRecord(placed.start)}, {"end", addressRecord(placed.end)}};
  copy.erase("excluded");
  return RecordFilter(std::move(copy));
}

Sheet& geometryTableSheet(Workbook& book, const std::map<std::string, std::size_t>& index, const std::string& id) {
  return book.sheets[index.at(id)];
}

// Whether the cells `part` of a table are body cells holding values only: below its header
// rows, above its totals row, in no calculated column.
bool geometryTableBodyOnly(const SpreadsheetTable& table, const MergeRange& part) {
  // With rows 4 to 10, one header row and a totals row, the body is rows 5 to 9. `part` is
  // expected to be cut to the table's range already, as the slots below count from the table's
  // first column.
  const std::int64_t first = table.range.start.row + table.headerRows;
  const std::int64_t last = table.range.end.row - (table.totals ? 1 : 0);
  if (part.start.row < first || part.end.row > last) return false;
  for (std::int64_t col = part.start.col; col <= part.end.col; ++col) {
    const std::size_t slot = static_cast<std::size_t>(col - table.range.start.col);
    if (slot < table.columns.size() && table.columns[slot].formula) return false;
  }
  return true;
}

// The first cell of `part` (row by row) that is no body cell holding values: of the header
// rows, of the totals row, or of a calculated column.
Address geometryTableKeptCell(const SpreadsheetTable& table, const MergeRange& part) {
  const std::int64_t first = table.range.start.row + table.headerRows;
  const std::int64_t last = table.range.end.row - (table.totals ? 1 : 0);
  for (std::int64_t row = part.start.row; row <= part.end.row; ++row)
    for (std::int64_t col = part.start.col; col <= part.end.col; ++col) {
      const std::size_t slot = static_cast<std::size_t>(col - table.range.start.col);
      if (row < first || row > last || (slot < table.columns.size() && table.columns[slot].formula))
        return Address{row, col};
    }
  // Not reached from `placeGeometryTable`, which asks only after `geometryTableBodyOnly` has said
  // no. Both functions apply the same tests, so a change to one belongs in the other.
  return part.start;
}

// Places one table; appends its formula references.
Outcome<void> placeGeometryTable(const CellGeometryEdit& edit, const Sheet& sheet, const SpreadsheetTable& table,
                                 const std::map<std::string, std::size_t>& index, GeometryTableResult& result) {
  const std::string lowerName = geometryTableLower(table.name);
  // Body cells moved out of a table, holding values only (no header, no totals row, no
  // calculated column), leave the table where it is with its range, as other programs leave it.
  bool keepsRange = false;
  if (edit.isMove()) {
    // A table wholly inside the moved range skips this branch and travels through
    // `tableRangeAfterGeometryEdit`. One only partly inside either stays in place or refuses the
    // move, the message naming the first cell that may not leave.
    if (sheet.id == edit.sheetID && intersectionRange(table.range, edit.range) &&
        !geometryTableInside(table.range, edit.range)) {
      const MergeRange part = *intersectionRange(table.range, edit.range);
      if (!geometryTableBodyOnly(table, part))
        return FileError(gmsg::moveTakesTablePart(table.name, sheetReferencePrefix(sheet.name) +
                                                                  cellKey(geometryTableKeptCell(table, part))));
      keepsRange = true;
    }
    // Any overlap of the destination with a table is refused, with one exception: a table that
    // itself moves whole may overlap its own destination, as when rows 2 to 6 move to rows 4 to 8.
    if (sheet.id == edit.destinationSheetID())
      if (const std::optional<MergeRange> covered = edit.destinationRange();
          covered && intersectionRange(*covered, table.range) &&
          !(sheet.id == edit.sheetID && geometryTableInside(table.range, edit.range)))
        return FileError(gmsg::moveCoversTable(table.name, sheetReferencePrefix(sheet.name) +
                                                               cellKey(intersectionRange(*covered, table.range)->start)));
  }
  Outcome<std::optional<std::pair<std::string, MergeRange>>> placed =
      keepsRange ? Outcome<std::optional<std::pair<std::string, MergeRange>>>(std::make_optional(std::make_pair(sheet.id, table.range)))
                 : tableRangeAfterGeometryEdit(table.range, sheet.id, edit);
  if (!placed) return placed.error();
  if (!*placed) {
    result.deletedTables.insert(lowerName);
    return {};
  }
  const std::string& landing = (*placed)->first;
  const MergeRange& area = (*placed)->second;
  const std::int64_t rows = area.end.row - area.start.row + 1;
  // At least one body row must remain besides the header and totals rows: a table with both needs
  // 3 rows, one with neither needs 1.
  if ((table.headerRows != 0 && table.headerRows != 1) || rows < table.headerRows + (table.totals ? 1 : 0) + 1)
    return FileError(gmsg::kTableRows);
  // Without this check the rows left by the deletion could pass as a table whose first body row
  // has become its header.
  if (edit.kind == CellGeometryKind::deleteUp && sheet.id == edit.sheetID && table.headerRows != 0 &&
      !edit.survivingCell(table.range.start.row, table.range.start.col, sheet.id))
    return FileError(gmsg::kTableHeader);

  SpreadsheetTable moved = table;
  moved.range = area;
  // On another sheet the table gives up its old part and relation. The path lives on as
  // `sourceCopyPath`; a table without a `sourcePath` passes its earlier `sourceCopyPath` on.
  if (landing != sheet.id) {
    moved.sourceCopyPath = table.sourcePath ? table.sourcePath : table.sourceCopyPath;
    moved.sourcePath.reset();
    moved.sourceRelation.reset();
  }
  const std::size_t width = static_cast<std::size_t>(area.end.col - area.start.col + 1);
  std::vector<std::optional<TableColumn>> slots(width);
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // old column, new slot
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(i);
    // Columns are matched by place, not by name: each goes to the slot its cell in the table's
    // first row is shifted to. The first column to reach a slot keeps it; one that finds no free
    // slot in the new range counts as deleted.
    const std::optional<ShiftedCell> to = edit.shiftedCell(table.range.start.row, col, sheet.id);
    if (to && to->sheetID == landing && to->col >= area.start.col && to->col <= area.end.col &&
        !slots[static_cast<std::size_t>(to->col - area.start.col)]) {
      const std::size_t slot = static_cast<std::size_t>(to->col - area.start.col);
      slots[slot] = table.columns[i];
      kept.emplace_back(i, slot);
    } else {
      result.deletedColumns[lowerName].insert(geometryTableLower(table.columns[i].name));
    }
  }
  // Names of deleted columns stay taken too, so a fresh column cannot pick up references meant for
  // a deleted one. If the table had Column1 and Column3, two fresh columns become Column2 and
  // Column4.
  std::set<std::string> taken;
  for (const TableColumn& column : table.columns) taken.insert(geometryTableLower(column.name));
  std::vector<std::size_t> added;
  for (std::size_t slot = 0; slot < width; ++slot) {
    if (slots[slot]) continue;
    TableColumn fresh;
    for (std::size_t n = 1;; ++n)
      if (taken.insert("column" + std::to_string(n)).second) {
        fresh.name = "Column" + std::to_string(n);
        break;
      }
    slots[slot] = std::move(fresh);
    added.push_back(slot);
  }
  moved.columns.clear();
  for (std::optional<TableColumn>& column : slots) moved.columns.push_back(std::move(*column));

  if (table.filter) {
    if (recordFilterUnsupported(*table.filter)) {
      // Criteria kept as read cannot be placed anew; a table that does not move keeps them.
      if (area != table.range || landing != sheet.id) return FileError(gmsg::kFilterUnsupported);
    } else if (area != table.range || landing != sheet.id) {
      // The filter covers the header and the records but not the totals row: a table placed on
      // rows 2 to 12 with totals gets a filter on rows 2 to 11.
      MergeRange filtered = area;
      if (table.totals) --filtered.end.row;
      moved.filter = geometryCarriedFilter(*table.filter, table.range.start.row, filtered, sheet.id, landing, edit);
    }
  }
  Sheet& target = geometryTableSheet(result.book, index, landing);
  if (table.headerRows != 0)
    for (const std::size_t slot : added) {
      const std::int64_t col = area.start.col + static_cast<std::int64_t>(slot);
      // The header cell has to read as the column is named, so the fresh name is typed into it;
      // the leading apostrophe enters it as text.
      Cell cell = target.cellAt(area.start.row, col);
      cell.retype("'" + moved.columns[slot].name);
      target.setCell(area.start.row, col, std::move(cell));
    }

  const std::vector<TableArea> areas = sheetTableAreas(sheet);
  for (const auto& [i, slot] : kept) {
    const TableColumn& column = table.columns[i];
    const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(i);
    if (column.formula) {
      const std::int64_t first = table.range.start.row + table.headerRows;
      // The column formula is written for the first body row. If a deletion takes that row, the
      // first row below the deleted block stands in: with the body starting at row 5 and rows 5 to
      // 6 deleted, the anchor is row 7 and `=A5*2` is listed as `=A7*2`.
      std::int64_t anchor = first;
      if (edit.kind == CellGeometryKind::deleteUp && sheet.id == edit.sheetID && edit.range.start.row <= first &&
          first <= edit.range.end.row)
        anchor = edit.range.end.row + 1;
      if (const std::optional<ShiftedCell> to = edit.shiftedCell(anchor, col, sheet.id); to && to->sheetID == landing) {
        // Qualified before it is offset, because the text still belongs to row `first` of the old
        // sheet, which is also where `areas` comes from.
        const std::string qualified = qualifyTableReferences("=" + *column.formula, first, col, areas);
        result.references.push_back(GeometryTableReference{
            sheet.id, landing, table.id, slot, false,
            offsetFormulaReferences(qualified, static_cast<int>(anchor - first), 0), Address{anchor, col},
            Address{to->row, to->col}});
      }
    }
    // The totals formula goes from the old last row to the new one, in the column of the slot
    // already settled above.
    if (column.totalFormula)
      result.references.push_back(GeometryTableReference{
          sheet.id, landing, table.id, slot, true, "=" + *column.totalFormula, Address{table.range.end.row, col},
          Address{area.end.row, area.start.col + static_cast<std::int64_t>(slot)}});
    if (table.headerRows != 0 && moved.columns[slot].name != column.name) return FileError(gmsg::kTableColumnIdentity);
  }
  // `moved` is emptied here, so nothing may read it afterwards.
  target.tables.editOrCreate().push_back(std::move(moved));
  return {};
}

Outcome<void> placeGeometryFilter(const CellGeometryEdit& edit, const Sheet& sheet, const RecordFilter& filter,
                                  const std::map<std::string, std::size_t>& index, std::set<std::string>& placedOn,
                                  GeometryTableResult& result) {
  const std::optional<MergeRange> range = recordFilterRange(filter);
  if (!range) {
    // A filter without a readable range names no cells: it stays as it is.
    geometryTableSheet(result.book, index, sheet.id).recordFilter = filter;
    placedOn.insert(sheet.id);
    return {};
  }
  // Records moved out from below the filter's header leave the filter where it is, with its
  // range, as other programs leave it.
  if (edit.isMove() && sheet.id == edit.sheetID && intersectionRange(*range, edit.range) &&
      !geometryTableInside(*range, edit.range)) {
    // An overlap starting at the filter's first row takes header cells, which the conditions hang
    // on. With a filter on rows 3 to 20, moving some of rows 5 to 8 leaves it in place, while
    // moving some of rows 3 to 8 is refused.
    if (intersectionRange(*range, edit.range)->start.row <= range->start.row) return FileError(gmsg::kFilterMovePart);
    geometryTableSheet(result.book, index, sheet.id).recordFilter = filter;
    placedOn.insert(sheet.id);
    return {};
  }
  Outcome<std::optional<std::pair<std::string, MergeRange>>> placed = tableRangeAfterGeometryEdit(*range, sheet.id, edit);
  if (!placed) return placed.error();
  // None of the filter's cells are left, so it is dropped; unlike a deleted table, this is not
  // recorded in the result.
  if (!*placed) return {};
  const std::string& landing = (*placed)->first;
  const MergeRange& area = (*placed)->second;
  if (edit.kind == CellGeometryKind::deleteUp && sheet.id == edit.sheetID &&
      !edit.survivingCell(range->start.row, range->start.col, sheet.id))
    return FileError(gmsg::kFilterHeader);
  // A sheet has room for one record filter, and its range needs at least one row below the header,
  // so a single-row range is refused as well.
  if (placedOn.count(landing) || area.start.row >= area.end.row) return FileError(gmsg::kFilterDestination);
  if (area == *range && landing == sheet.id) {
    // Unmoved, it keeps its conditions and the rows it hides until it is evaluated again.
    geometryTableSheet(result.book, index, landing).recordFilter = filter;
  } else if (recordFilterUnsupported(filter)) {
    return FileError(gmsg::kFilterUnsupported);
  } else {
    geometryTableSheet(result.book, index, landing).recordFilter =
        geometryCarriedFilter(filter, range->start.row, area, sheet.id, landing, edit);
  }
  placedOn.insert(landing);
  return {};
}

// The new cell of an inserted table row: the column formula moved to its row, made like the
// record beside the inserted rows (the one above, else the one below).
void fillInsertedTableRows(const CellGeometryEdit& edit, Sheet& sheet) {
  if (!sheet.tables) return;
  for (const SpreadsheetTable& table : *sheet.tables) {
    const std::int64_t first = table.range.start.row + table.headerRows;
    const std::int64_t last = table.range.end.row - (table.totals ? 1 : 0);
    const std::optional<std::int64_t> besideRow = recordBesideInsertedRows(table, edit.range.start.row, edit.range.end.row);
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      const std::optional<std::string>& formula = table.columns[k].formula;
      if (!formula) continue;
      const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
      if (col < edit.range.start.col || col > edit.range.end.col) continue;
      // The neighbour is copied before any row is filled, so the pointer handed on does not depend
      // on the cells being changed.
      const std::optional<Cell> beside = besideRow ? std::optional<Cell>(sheet.cellAt(*besideRow, col)) : std::nullopt;
      for (std::int64_t row = edit.range.start.row; row <= edit.range.end.row; ++row) {
        if (row < first || row > last) continue;
        // The column formula counts from the first body row: with `first` at 5, row 8 is offset by
        // 3 and `=B5*C5` becomes `=B8*C8`.
        fillNewTableRowCell(sheet, Address{row, col}, beside ? &*beside : nullptr,
                            offsetFormulaReferences("=" + *formula, static_cast<int>(row - first), 0));
      }
    }
  }
}

}  // namespace

Outcome<std::optional<std::pair<std::string, MergeRange>>> tableRangeAfterGeometryEdit(const MergeRange& range,
                                                                                     const std::string& sheetID,
                                                                                     const CellGeometryEdit& edit) {
  // Three outcomes have to be told apart by callers: an error refuses the edit, an empty optional
  // means that nothing of the range is left, and a pair gives the landing sheet and the new range.
  Outcome<std::vector<CellGeometryPiece>> pieces = edit.rangePieces(range, sheetID);
  if (!pieces) return pieces.error();
  if (pieces->empty()) return std::optional<std::pair<std::string, MergeRange>>();
  const std::string& landing = pieces->front().sheetID;
  MergeRange bound = pieces->front().range;
  std::int64_t area = 0;
  for (const CellGeometryPiece& piece : *pieces) {
    if (piece.sheetID != landing) return FileError(gmsg::kFilterMove);
    bound.start.row = std::min(bound.start.row, piece.range.start.row);
    bound.start.col = std::min(bound.start.col, piece.range.start.col);
    bound.end.row = std::max(bound.end.row, piece.range.end.row);
    bound.end.col = std::max(bound.end.col, piece.range.end.col);
    area += (piece.range.end.row - piece.range.start.row + 1) * (piece.range.end.col - piece.range.start.col + 1);
  }
  // The pieces form one rectangle only if their cells fill the box around them. A range of 10 rows
  // by 3 columns with one column pushed down 2 rows still has 30 cells, but its box has 12 by 3,
  // or 36, so the edit is refused.
  if (area != (bound.end.row - bound.start.row + 1) * (bound.end.col - bound.start.col + 1))
    return FileError(gmsg::kTableSplit);
  return std::optional<std::pair<std::string, MergeRange>>(std::make_pair(landing, bound));
}

Outcome<GeometryTableResult> moveTablesAndFilters(const CellGeometryEdit& edit, const Workbook& before, Workbook working) {
  GeometryTableResult result{std::move(working), {}, {}, {}};
  std::map<std::string, std::size_t> index;
  // Positions found in `before` are used in the working book as well, so both must hold the same
  // sheets in the same order.
  for (std::size_t i = 0; i < before.sheets.size(); ++i) index.emplace(before.sheets[i].id, i);
  // Cleared first because placing appends to the landing sheet's list; old entries would otherwise
  // stand beside the placed ones.
  for (Sheet& sheet : result.book.sheets) {
    sheet.tables.reset();
    sheet.recordFilter.reset();
  }
  std::set<std::string> filtersPlaced;
  for (const Sheet& sheet : before.sheets) {
    if (sheet.tables)
      for (const SpreadsheetTable& table : *sheet.tables)
        if (Outcome<void> placed = placeGeometryTable(edit, sheet, table, index, result); !placed) return placed.error();
    if (sheet.recordFilter)
      if (Outcome<void> placed = placeGeometryFilter(edit, sheet, *sheet.recordFilter, index, filtersPlaced, result);
          !placed)
        return placed.error();
  }
  if (!result.deletedColumns.empty()) {
    // Once a column is deleted, a deleted name containing one of these characters, which have a
    // meaning of their own in structured references, refuses the edit.
    for (const auto& [table, columns] : result.deletedColumns)
      for (const std::string& column : columns)
        if (column.find_first_of("[]#'@") != std::string::npos) return FileError(gmsg::kTableHeaderCharacters);
    // This is a plain text search over every sheet, whichever table a formula names:
    // `=SUM(Sales[[Jan]:[Mar]])` holds both marks and refuses the edit as soon as any table loses
    // a column.
    for (const Sheet& sheet : before.sheets)
      for (const auto& entry : sheet.cells)
        if (entry.second.input.find('[') != std::string::npos && entry.second.input.find("]:") != std::string::npos)
          return FileError(gmsg::kStructuredColumnRange);
  }
  // A sheet that had none comes back without the field; one whose tables are all gone keeps an
  // empty list, as the writer compares lists.
  for (std::size_t i = 0; i < before.sheets.size(); ++i) {
    Sheet& sheet = result.book.sheets[i];
    if (before.sheets[i].tables && !sheet.tables) sheet.tables = std::vector<SpreadsheetTable>{};
    if (sheet.tables == before.sheets[i].tables) sheet.tables = before.sheets[i].tables;
    if (sheet.recordFilter == before.sheets[i].recordFilter) sheet.recordFilter = before.sheets[i].recordFilter;
  }
  return result;
}

Outcome<Workbook> refreshTablesAfterGeometryEdit(const CellGeometryEdit& edit, Workbook book) {
  // Rows are filled before the filters run, so that the conditions see the calculated cells of the
  // new records.
  if (edit.kind == CellGeometryKind::insertDown)
    for (Sheet& sheet : book.sheets)
      if (sheet.id == edit.sheetID) fillInsertedTableRows(edit, sheet);
  // The filters of the sheets whose cells moved hide their rows again, all on one calculation of
  // the result. Other sheets' cells and values stay where they were, and so do their filters'
  // hidden rows.
  std::shared_ptr<FormulaEngine> engine;
  std::shared_ptr<const Workbook> held;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (book.sheets[i].id != edit.sheetID && book.sheets[i].id != edit.destinationSheetID()) continue;
    if (!sheetHasLiveRecordFilter(book.sheets[i])) continue;
    // Copied, because `book` is replaced at the end of the pass and a reference into it would not
    // last.
    const std::string sheetID = book.sheets[i].id;
    Outcome<Workbook> filtered = evaluateSheetRecordFilters(sheetID, book, [&]() -> Outcome<FilterValueReader> {
      // The engine is built on the first request and shared by the sheets that follow, so they all
      // read values from the book as it stood at that moment.
      if (!engine) {
        held = std::make_shared<const Workbook>(book);
        engine = std::make_shared<FormulaEngine>([held] { return *held; });
        engine->calculateNow();
        if (!engine->prepared())
          return FileError(engine->calculationWarning().value_or(kCalculationStoppedSentence));
      }
      // `i` fits the snapshot too, as long as evaluating a filter leaves the order of the sheets
      // alone.
      const Sheet* values = &held->sheets[i];
      // The reader holds the engine and the snapshot by shared pointer, which keeps `values` valid
      // for as long as the reader exists.
      return FilterValueReader([engine, held, values, sheetID](std::int64_t row, std::int64_t col) {
        const Cell* cell = values->cells.find(Address{row, col});
        if (!cell) return Value::blank();
        return displayedCellValue(engine.get(), *held, sheetID, row, col, *cell);
      });
    });
    if (!filtered) return filtered.error();
    book = std::move(*filtered);
  }
  return book;
}

}  // namespace tarnell
