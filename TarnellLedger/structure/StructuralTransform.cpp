/*
 * Applies row, column and sheet changes to a workbook by letting a calculation engine rewrite the
 * formulas while this code moves the cells and records. Each round sends one operation, with
 * probes for formulas kept outside cells, either to a model the engine already holds or together
 * with the whole workbook. The structure of a copy of the workbook is changed first, then the
 * engine's answers are written into names, features and cells, and last come the tables and a
 * check of the drawings. One engine call may carry several changes, so rounds repeat on the result
 * until none remain. A failed round gives an error and no workbook.
 */
#include "structure/StructuralTransform.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaReferences.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/LegacyFormula.h"
#include "calculation/TableExpansion.h"
#include "calculation/TableTokens.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "model/WorkbookJSON.h"
#include "model/RecordFields.h"
#include "sparklines/SparklineModel.h"
#include "structure/RecordListEdits.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/TransformRequests.h"
#include "structure/TransformWork.h"
#include "package-writer/StructureShift.h"

namespace tarnell {

namespace {

// The results of spills whose anchor a deletion took: the edit moved them with their cells (their
// parent gone), and the anchor's formula went with its spill. Each keeps its style alone.
void dropOrphanedSpillResults(Sheet& sheet) {
  // A cell qualifies when it is marked as a spill result, has no parent and holds no input. One
  // that still has its parent belongs to a living spill and keeps its value. The addresses are
  // gathered before any cell is changed.
  std::vector<Address> orphans;
  for (const auto& [at, cell] : sheet.cells)
    if (cell.formulaKind() == "spill" && !cell.spillParent() && cell.input.empty()) orphans.push_back(at);
  for (const Address& at : orphans) {
    Cell* cell = sheet.cells.findMutable(at);
    cell->cachedValue.reset();
    cell->setCachedType(std::nullopt);
    cell->setFormulaKind(std::nullopt);
    cell->dynamicArray.reset();
  }
}

using namespace structuretransform;

// Maps a column's total to the SUBTOTAL function number. Those above 100 also leave out rows
// hidden by hand, and 103 counts non-empty cells rather than numbers only. Zero means that no
// SUBTOTAL formula is to be written, as for an absent total or one not listed here.
int subtotalFunction(const std::optional<std::string>& total) {
  if (!total) return 0;
  if (*total == "sum") return 109;
  if (*total == "average") return 101;
  if (*total == "count") return 103;
  if (*total == "min") return 105;
  if (*total == "max") return 104;
  return 0;
}

// Reads the whole cell and puts it back with only the input changed, so its style is kept.
void setCellInputKeepingLook(Sheet& sheet, std::int64_t row, std::int64_t column, std::string input) {
  Cell cell = sheet.cellAt(row, column);
  cell.input = std::move(input);
  sheet.setCell(row, column, std::move(cell));
}

// Calculated columns in inserted rows (each new record made like the record beside it),
// totals-row SUBTOTAL formulas and the headers of inserted columns of the edited sheet's
// tables. A totals formula that reads a table by name follows the table by itself and stays
// as the transform left it; one over plain cells is fitted to the records again. `tableNames`
// are the workbook's, lower-cased.
void upkeepTables(Sheet& sheet, const StructureChange& change, const std::set<std::string>& tableNames) {
  if (!sheet.tables) return;
  // Worked on as a copy, since the loops below write to the sheet. The ranges are those after the
  // edit, and change.rows must be set.
  const std::vector<SpreadsheetTable> tables = *sheet.tables;
  const bool insertRows = *change.rows && !change.deleting;
  for (const SpreadsheetTable& table : tables) {
    // First and last record row, counted from 0. A table over rows 0 to 10 with one header row and
    // a totals row has its records in rows 1 to 9.
    const std::int64_t firstData = table.range.start.row + table.headerRows;
    const std::int64_t lastData = table.range.end.row - (table.totals ? 1 : 0);
    // New records are made like the record beside them: the one above, else the one below.
    std::optional<std::int64_t> besideRow;
    if (insertRows && change.count > 0) besideRow = recordBesideInsertedRows(table, change.at, change.at + change.count - 1);
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      const TableColumn& column = table.columns[k];
      const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
      if (insertRows && change.count > 0) {
        const std::optional<Cell> beside =
            besideRow ? std::optional<Cell>(sheet.cellAt(*besideRow, col)) : std::optional<Cell>();
        for (std::int64_t r = change.at; r < change.at + change.count; ++r) {
          // Inserted rows can lie partly or wholly outside this table's records; only those
          // between the header and the totals row are filled.
          if (r < firstData || r > lastData) continue;
          // A cell that already holds something is left alone, so filling cannot overwrite
          // content.
          if (!sheet.cellAt(r, col).input.empty()) continue;
          std::optional<std::string> formula;
          // The column formula is stored without "=" and as it reads in the first record row, so
          // its relative references move down by the distance from there. With the first record in
          // row 1, a cell in row 4 is 3 rows further down, and B2*2 becomes B5*2.
          if (column.formula) formula = offsetFormulaReferences("=" + *column.formula, static_cast<int>(r - firstData), 0);
          fillNewTableRowCell(sheet, Address{r, col}, beside ? &*beside : nullptr, formula);
        }
      }
      const int function = subtotalFunction(column.total);
      // Runs for deletions and column edits too, so the range always spans the present records.
      // Sheet rows are counted from 1 in the formula: a sum over record rows 1 to 9 in column C
      // reads =SUBTOTAL(109,C2:C10).
      if (table.totals && function != 0 && !formulaNamesTable(sheet.cellAt(table.range.end.row, col).input, tableNames)) {
        const std::string letters = columnLetters(col);
        setCellInputKeepingLook(sheet, table.range.end.row, col,
                                "=SUBTOTAL(" + std::to_string(function) + "," + letters + std::to_string(firstData + 1) +
                                    ":" + letters + std::to_string(lastData + 1) + ")");
      }
    }
  }
  // Only inserted columns can need a header text, so row changes and deletions stop here.
  if (*change.rows || change.deleting) return;
  for (const SpreadsheetTable& table : tables) {
    // Only a table with one header row has a header cell to name a new column in; the first
    // row of a headerless table holds data.
    if (table.headerRows != 1) continue;
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      const TableColumn& column = table.columns[k];
      // A column with a sourceID is not a new one, and a header cell that already has text keeps
      // it.
      if (column.sourceID) continue;
      const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
      if (!sheet.cellAt(table.range.start.row, col).input.empty()) continue;
      // The leading apostrophe marks the input as text, so a column named 2024 does not turn into
      // a number.
      setCellInputKeepingLook(sheet, table.range.start.row, col, "'" + column.name);
    }
  }
}

// Checks the anchors of charts and images on every sheet, not just the edited one. A record
// without an anchor passes; an anchor that cannot be decoded counts as invalid, just like one with
// bad values.
bool drawingsValid(const Workbook& book) {
  for (const Sheet& sheet : book.sheets) {
    for (const auto* list : {sheet.charts.get(), sheet.images.get()}) {
      if (!list) continue;
      for (const PreservedRecord& record : *list) {
        const json* anchor = recordMember(record.json(), "anchor");
        if (!anchor) continue;
        Outcome<DrawingAnchor> decoded = fromJSONValue<DrawingAnchor>(*anchor);
        if (!decoded || !isValidAnchor(*decoded)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// Setting rows is what marks a change as one of rows or columns: true for rows, false for columns.
// The position counts from 0. Deleting columns, for example, gives the action "delete_columns".
StructureChange StructureChange::rowColumn(bool rows, std::int64_t at, std::int64_t count, bool deleting) {
  StructureChange change;
  change.action = std::string(deleting ? "delete_" : "insert_") + (rows ? "rows" : "columns");
  change.rows = rows;
  change.at = at;
  change.count = count;
  change.deleting = deleting;
  return change;
}

// Leaves rows alone, and the rest of the code takes a change without it as an action on the whole
// sheet.
StructureChange StructureChange::sheetAction(std::string action, std::string name) {
  StructureChange change;
  change.action = std::move(action);
  change.name = std::move(name);
  return change;
}

// Finds the cell from which relative formulas of a record over these ranges are read, both after
// the edit and before it. Gives none when there are no ranges or the edit removes them all.
std::optional<ReferenceAnchor> anchorAfterStructureEdit(const std::vector<MergeRange>& ranges,
                                                        std::size_t sheetPosition, std::size_t editedPosition,
                                                        const StructureChange& change) {
  if (ranges.empty()) return std::nullopt;
  // Cells of other sheets do not move, nor do any under a sheet action, so the old and new anchor
  // are the same cell.
  if (sheetPosition != editedPosition || !change.rows) {
    const Address start = ranges.front().start;
    return ReferenceAnchor{start.row, start.col, start.row, start.col};
  }
  const StructureEdit edit{*change.rows, change.at, change.count, change.deleting};
  // The first range that survives supplies the anchor; ranges that were deleted whole are passed
  // over.
  for (const MergeRange& range : ranges) {
    const std::optional<MergeRange> moved = shiftedRange(range, edit);
    if (!moved) continue;
    ReferenceAnchor anchor{moved->start.row, moved->start.col, moved->start.row, moved->start.col};
    // The old position is worked back from the moved start, not taken from the range, because the
    // range's first row may itself be deleted. With 2 rows deleted at row 2, a moved start of 4
    // was row 6, and a moved start of 2 was row 4, the first row left after the gap. With 3 rows
    // inserted at row 2, a moved start of 8 was row 5.
    std::int64_t& old = edit.rows ? anchor.oldRow : anchor.oldColumn;
    if (edit.deleting) {
      if (old >= edit.at) old += edit.count;
    } else if (old >= edit.at + edit.count) {
      old -= edit.count;
    }
    return anchor;
  }
  return std::nullopt;
}

// Replaces whole words only, ignoring case: changing Sales to Sales_2 turns Sales[Amount]+SalesTax
// into Sales_2[Amount]+SalesTax. An empty old name returns the formula unchanged, as it would
// otherwise match everywhere without advancing.
std::string replaceNameInFormula(std::string_view formula, std::string_view oldName, std::string_view newName) {
  if (oldName.empty()) return std::string(formula);
  const std::u32string text = unicode::codePoints(formula);
  const std::u32string target = unicode::codePoints(unicode::foldCase(oldName));
  const auto wordPart = [](char32_t c) {
    return unicode::isLetter(c) || unicode::isNumber(c) || c == U'_' || c == U'.' || c == U'\\';
  };
  std::string out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Counted on the name as written, not on its folded form, since folding can change the number of
  // code points. The piece cut from the formula is folded only after it is cut.
  const std::size_t length = unicode::codePoints(oldName).size();
  while (i < n) {
    const char32_t c = text[i];
    // Quoted runs, both string literals and quoted sheet names, are copied as they stand, so a
    // word inside them is not taken for the name.
    if (c == U'"' || c == U'\'') {
      const std::size_t j = quotedRunEnd(text, i);
      for (std::size_t k = i; k < j; ++k) unicode::appendUtf8(out, text[k]);
      i = j;
      continue;
    }
    if ((i == 0 || !wordPart(text[i - 1])) && i + length <= n && (i + length == n || !wordPart(text[i + length]))) {
      std::string piece;
      for (std::size_t k = i; k < i + length; ++k) unicode::appendUtf8(piece, text[k]);
      if (unicode::codePoints(unicode::foldCase(piece)) == target) {
        out += newName;
        i += length;
        continue;
      }
    }
    unicode::appendUtf8(out, c);
    ++i;
  }
  return out;
}

void takeRewrittenFormula(Cell& cell, const std::string& input) {
  // An edit that changed nothing the formula refers to leaves its text as written.
  if (rewriteReadsAsWritten(cell.input, input)) return;
  // More reference errors than before mean the formula has lost something it read, so its cached
  // value no longer holds. Otherwise the value stays. The comparison needs the old input and so
  // comes before the assignment.
  if (referenceErrorCount(input) > referenceErrorCount(cell.input)) {
    cell.cachedValue.reset();
    cell.setCachedType(std::nullopt);
  }
  cell.input = input;
}

// Says whether the engine's kept model can answer in place of the workbook. Defined names,
// external books, read-only sheets, tables and formulas with "[" each rule it out; structured
// references, for one, must reach the engine as tokens, which are put in only when the workbook is
// sent.
bool keptModelStandsForTransform(const Workbook& workbook) {
  if (workbook.names && !workbook.names->empty()) return false;
  // The kept model read other workbooks' references as the values cached of them.
  if (workbook.source && !workbook.source->externalBooks.empty()) return false;
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.readOnlyReason || (sheet.tables && !sheet.tables->empty())) return false;
    for (const auto& [address, cell] : sheet.cells) {
      const std::string& input = cell.input;
      if (!input.empty() && input.front() == '=' && input.find('[') != std::string::npos) return false;
    }
  }
  return true;
}

namespace {

// The reply of the kept model to the operation, when it gave a whole answer; none when the
// workbook must be sent.
std::optional<std::string> keptModelTransform(const KeptModelRequest& kept, const ReferenceOperation& operation,
                                              const TransformEngine& engine) {
  // A failed call or a request to fall back is not reported as an error; it gives none, and the
  // caller then sends the workbook.
  Outcome<std::string> reply =
      requestStructuralTransform(keptModelUseRequest(kept), encodeReferenceOperation(operation), engine);
  if (!reply || keptModelFallback(*reply)) return std::nullopt;
  return std::move(*reply);
}

// The workbook sent with the operation: the transform builds its own model of it.
Outcome<std::string> sendWorkbookForTransform(const Workbook& workbook, TransformWork& work,
                                              const TransformEngine& engine) {
  // Tokens go into this copy only; the caller's workbook keeps its formulas as written. The token
  // map in work is later used to turn the engine's answers back into those formulas.
  Workbook working = workbook;
  for (Sheet& sheet : working.sheets) {
    const std::vector<TableArea> areas = sheetTableAreas(sheet);
    // A formula read from a package goes to the calculation with "@" where its program took
    // one value; the rewrite must give back the text as stored, so the engine sees it plain.
    struct ProtectedInput {
      Address address;
      std::string text;
      bool legacy = false;
    };
    std::vector<ProtectedInput> protectedInputs;
    for (const auto& entry : sheet.cells) {
      const std::string& input = entry.second.input;
      if (input.empty() || input.front() != '=') continue;
      const bool legacy = isLegacyFormula(entry.second);
      // Nothing to protect here: the formula is not a legacy one, the workbook has no tables and
      // there is no bracket. A legacy formula goes on even if its text stays the same, because its
      // formula kind must be cleared.
      if (!legacy && work.tokens.tableNames.empty() && input.find('[') == std::string::npos) continue;
      std::string text = tokenisedCellFormula(input, entry.first, areas, work.tokens);
      if (text != input || legacy) protectedInputs.push_back(ProtectedInput{entry.first, std::move(text), legacy});
    }
    for (ProtectedInput& item : protectedInputs) {
      if (Cell* cell = sheet.cells.findMutable(item.address)) {
        cell->input = std::move(item.text);
        if (item.legacy) cell->setFormulaKind(std::nullopt);
      }
    }
  }
  if (working.names)
    for (DefinedName& name : working.names.edit()) name.formula = formulaIdentifierTokens(name.formula, work.tokens);
  // The tables go only after cells and names have been turned into tokens, because the areas used
  // for that were read from them.
  for (Sheet& sheet : working.sheets) sheet.tables.reset();
  keepSheetIndexesForTransform(working);
  Outcome<RequestBytes> request = encodeCalculationRequest(working);
  if (!request) return request.error();
  return requestStructuralTransform(*request, encodeReferenceOperation(work.operation), engine);
}

// One engine call: the first change and as many of the later ones as it can carry (see
// planLaterSteps). Gives the workbook and the number of changes applied.
Outcome<std::pair<Workbook, std::size_t>> transformInOneCall(const Workbook& workbook, const std::string& sheetID,
                                                             const std::vector<StructureChange>& changes,
                                                             const TransformEngine& engine,
                                                             const std::optional<KeptModelRequest>& kept) {
  const StructureChange& change = changes.front();
  TransformWork work{workbook, change, 0, {}, {}, {}, {}, {}, {}};
  const auto located = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                                    [&](const Sheet& s) { return s.id == sheetID; });
  if (located == workbook.sheets.end()) return FileError("This workbook contains a sheet type whose references cannot be changed safely.");
  work.edited = static_cast<std::size_t>(located - workbook.sheets.begin());

  // Table names and structured references travel as tokens the engine never rewrites.
  work.tokens = tableTokenMapFor(workbook.sheets);

  work.operation.action = change.action;
  work.operation.sheet = static_cast<std::int64_t>(work.edited);
  // The engine counts rows and columns from 1, so position 4 here is sent as 5. Sheet actions send
  // 0 for both position and count.
  work.operation.at = change.rows ? change.at + 1 : 0;
  work.operation.count = change.rows ? change.count : 0;
  work.operation.name = change.name;
  collectProbes(work);
  // The number of changes this call applies. It must be at least 1: the table upkeep reads the
  // last carried change, and the caller's loop advances by this number.
  const std::size_t carried = planLaterSteps(work, changes);

  // Checked before anything is sent, so a formula over the limits refuses the edit without an
  // engine call.
  for (const ReferenceProbe& probe : work.operation.probes)
    if (Outcome<void> guard = guardStructureFormula(probe.formula); !guard) return guard.error();

  // The reply of the kept model, when it can stand for the workbook; else the workbook goes.
  std::optional<ReferenceResult> keptResult;
  if (kept && change.rows && work.tokens.tableNames.empty() && keptModelStandsForTransform(workbook)) {
    if (std::optional<std::string> reply = keptModelTransform(*kept, work.operation, engine)) {
      Outcome<ReferenceResult> read = decodeReferenceResult(*reply);
      // An unreadable, failed or incomplete reply from the kept model is dropped without an error,
      // and the workbook is sent instead. The same faults in the reply to a sent workbook end the
      // edit.
      if (read && !read->error && checkReplyComplete(*read, work)) keptResult = std::move(*read);
    }
  }
  if (!keptResult) {
    Outcome<std::string> reply = sendWorkbookForTransform(workbook, work, engine);
    if (!reply) return reply.error();
    Outcome<ReferenceResult> read = decodeReferenceResult(*reply);
    if (!read) return read.error();
    keptResult = std::move(*read);
  }
  const ReferenceResult& result = *keptResult;
  if (result.error) return FileError(*result.error);
  if (Outcome<void> complete = checkReplyComplete(result, work); !complete) return complete.error();

  // The structure changes first and the answers are written afterwards, since they belong to the
  // cells and sheets where they stand after the edit.
  Workbook next = workbook;
  if (change.rows) {
    std::vector<StructureEdit> edits;
    // Only the carried changes are applied; the rest wait for the next call.
    for (std::size_t k = 0; k < carried; ++k) edits.push_back(editOfChange(changes[k]));
    next.sheets[work.edited] = applyStructureEdits(workbook.sheets[work.edited], edits);
    if (std::any_of(edits.begin(), edits.end(), [](const StructureEdit& edit) { return edit.deleting; }))
      dropOrphanedSpillResults(next.sheets[work.edited]);
    // The edits are added after those already recorded, in the order they were applied, since each
    // position refers to the sheet as the earlier edits left it.
    auto& recorded = next.sheets[work.edited].structureEdits.editOrCreate();
    recorded.insert(recorded.end(), edits.begin(), edits.end());
  } else if (change.action == "rename_sheet") {
    next.sheets[work.edited].name = change.name;
    followSheetRenameInPivots(next, workbook.sheets[work.edited].name, change.name);
  } else if (change.action == "delete_sheet") {
    next.sheets.erase(next.sheets.begin() + static_cast<std::ptrdiff_t>(work.edited));
    // Names scoped to the deleted sheet go with it; workbook-wide names stay and are handled with
    // the other name results.
    if (workbook.names && next.names) {
      std::erase_if(next.names.edit(), [&](const DefinedName& name) { return name.sheetID == sheetID; });
    }
  } else if (change.action == "duplicate_sheet") {
    // The engine chose the copy's name and lists it right after the source sheet, the same place
    // where the copy is inserted.
    const std::string& copyName = (*result.sheets)[work.edited + 1];
    next.sheets.insert(next.sheets.begin() + static_cast<std::ptrdiff_t>(work.edited + 1),
                       buildSheetCopy(workbook, workbook.sheets[work.edited], copyName, change.copyID));
  }

  // Must come before the token texts are built, so that the tokens of removed tables are restored
  // in their marked form.
  markRemovedTableTokens(work, next);
  const std::unordered_map<std::string, std::string> texts = tokenTexts(work.tokens);
  for (const ReferenceResult::Probe& probe : *result.probes)
    work.results[probe.key] = restorePlaceholderTokens(probe.formula, texts, work.tokens.prefix);
  applyNameResults(work, next);
  // Sheets are matched by id because a deletion or a copy shifts positions, while the position
  // passed on is the one before the edit. A deleted sheet has no target and is skipped.
  for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
    Sheet* target = sheetWithID(next.sheets, workbook.sheets[s].id);
    if (!target) continue;
    applyFeatureResults(work, workbook.sheets[s], s, *target);
  }
  if (Outcome<void> cells = applyCellResults(result, work, next); !cells) return cells.error();

  // Follows the cell results, because its renames work on the formulas those have just written
  // into the copy.
  if (change.action == "duplicate_sheet") adjustSheetCopy(work, result, next);
  if (change.rows) upkeepTables(next.sheets[work.edited], changes[carried - 1], work.tokens.tableNames);
  if (!drawingsValid(next)) return FileError(kUnsupportedDrawingDimensions);
  return std::pair<Workbook, std::size_t>(std::move(next), carried);
}

}  // namespace

Outcome<Workbook> applyStructuralTransform(const Workbook& workbook, const std::string& sheetID,
                                           const StructureChange& change, const TransformEngine& engine,
                                           const std::optional<KeptModelRequest>& kept) {
  return applyStructuralTransforms(workbook, sheetID, {change}, engine, kept);
}

Outcome<Workbook> applyStructuralTransforms(const Workbook& workbook, const std::string& sheetID,
                                            const std::vector<StructureChange>& changes,
                                            const TransformEngine& engine, const std::optional<KeptModelRequest>& kept) {
  // Nothing to do gives the workbook back as it is, without calling the engine.
  if (changes.empty()) return workbook;
  Workbook book = workbook;
  std::size_t done = 0;
  // Each round takes the changes still left: of five, a first call that carries three leaves two
  // for the next, which works on the first one's result. An error in a later round also discards
  // the earlier ones, so the caller gets all changes or none.
  while (done < changes.size()) {
    if (done > 0) checkCancellation();
    const std::vector<StructureChange> rest(changes.begin() + static_cast<std::ptrdiff_t>(done), changes.end());
    // The kept model stands for the workbook as given, not for one the first call changed.
    Outcome<std::pair<Workbook, std::size_t>> step =
        transformInOneCall(book, sheetID, rest, engine, done == 0 ? kept : std::nullopt);
    if (!step) return step.error();
    book = std::move(step->first);
    done += step->second;
  }
  checkCancellation();
  return book;
}

}  // namespace tarnell
