/*
 * Checks a batch of cell edits against a sheet and, when nothing objects, applies it to a copy of
 * the workbook. The checks run before the writes, except for the stored-cell limit and read-only
 * sheets, which need the finished copy. The caller's workbook is never written to, so a refusal at
 * any point leaves nothing half done. Single typed entries go through a shorter set of checks in
 * validateCellEntry. Both routes judge validation rules through one process-wide function,
 * installed with setValidationJudge.
 */
#include "commands/CellChanges.h"

#include <algorithm>
#include <map>

#include "calculation/TableExpansion.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "model/ValidationRecord.h"

namespace tarnell {
namespace {

// Starts empty, so callers test it before calling. The reference lets setValidationJudge replace
// the shared instance.
ValidationJudge& judge() {
  static ValidationJudge installed;
  return installed;
}

// A negative header count is treated as none. With a table starting at row 5 and one header row,
// only row 5 within the table's columns matches.
bool inTableHeader(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.tables) return false;
  for (const SpreadsheetTable& table : *sheet.tables) {
    const std::int64_t headers = std::max<std::int64_t>(0, table.headerRows);
    if (table.range.contains(row, col) && row < table.range.start.row + headers) return true;
  }
  return false;
}

bool validates(const ValidationCheck& check, std::int64_t row, std::int64_t col) {
  if (!check.enforce) return false;
  return std::any_of(check.ranges.begin(), check.ranges.end(),
                     [&](const MergeRange& range) { return range.contains(row, col); });
}

// The first enforced rule's objection to the candidate cell, if any.
std::optional<std::string> validationObjection(const Sheet& sheet, const Cell& candidate, std::int64_t row,
                                               std::int64_t col, const Workbook& book,
                                               const CalculationSnapshot* snapshot) {
  if (!sheet.validations) return std::nullopt;
  for (const ValidationRule& rule : *sheet.validations) {
    const ValidationCheck check = validationCheck(rule);
    if (!validates(check, row, col)) continue;
    // Refused without asking the judge, so a cell under an enforced rule takes no formula whatever
    // its result would be.
    if (!candidate.input.empty() && candidate.input.front() == '=') return std::string(kValidatedFormulaMessage);
    // With no judge installed, constants pass every rule.
    if (!judge()) continue;
    if (judge()(rule, candidate, book, sheet, snapshot) == false) {
      // An empty message would be a blank alert: the general sentence stands in for it.
      return check.message.empty() ? validationRejectionMessage(row, col) : check.message;
    }
  }
  return std::nullopt;
}

}  // namespace

// Returns the previous judge so a caller can put it back later.
ValidationJudge setValidationJudge(ValidationJudge next) { return std::exchange(judge(), std::move(next)); }

// A rule without a message yields an empty one, which validationObjection replaces with the
// general sentence.
ValidationCheck validationCheck(const ValidationRule& rule) {
  ValidationFields fields = validationFields(rule);
  return ValidationCheck{std::move(fields.ranges), fields.enforce, fields.message.value_or("")};
}

// The lock is tested first, so a cell that is both locked and blocked reports the lock. The caller
// supplies the sentence for the blocked case.
std::optional<std::string> cellInputRefusal(const Sheet& sheet, std::int64_t row, std::int64_t col,
                                            std::string_view blocked) {
  if (cellLockedBySheetProtection(sheet, row, col)) return lockedCellMessage(row, col);
  if (isCellInputBlocked(sheet, row, col)) return std::string(blocked);
  return std::nullopt;
}

std::string validationRejectionMessage(std::int64_t row, std::int64_t col) {
  return "The value in " + cellKey(row, col) +
         " does not meet this cell\u2019s validation rule.";
}

// True when storing the cell would only add a blank entry equal to what the sheet already gives
// for that place. Skipping such writes keeps the stored cell count down.
bool cellLeavesPlaceAsItLooks(const Sheet& sheet, const Address& at, const Cell& cell) {
  return cell.input.empty() && !sheet.cells.find(at) && cell == sheet.cellAt(at.row, at.col);
}

// Each kind of check makes its own pass over the batch, so the order of passes decides which
// refusal is reported: a pivot cell late in the batch wins over a locked cell early in it.
std::variant<PreparedChange, Refusal> prepareCellChanges(const Workbook& book, const CalculationSnapshot* snapshot,
                                                         const std::string& sheetID, const CellChangeBatch& batch,
                                                         const std::optional<Sheet>& annotations,
                                                         BatchFormulaKinds kinds, BatchValidation validation) {
  const bool kindsGiven = kinds == BatchFormulaKinds::asGiven;
  const std::optional<std::size_t> index = sheetIndexWithID(book.sheets, sheetID);
  // An unknown sheet is reported as an unchanged book, not as a refusal.
  if (!index) return PreparedChange{book, {}, true};
  const Sheet& sheet = book.sheets[*index];

  // Points into the batch instead of copying cells; the batch outlives these entries.
  struct Entry {
    const Address* address;
    const Cell* cell;
    bool inputChanged;
    bool contentChanged;
  };
  std::vector<Entry> entries;
  entries.reserve(batch.size());
  const Cell empty;
  for (const auto& [address, cell] : batch) {
    // Only the stored content is compared: a place without a stored cell holds no input and no
    // error, so nothing needs copying.
    const Cell* found = sheet.cells.find(address);
    const Cell& stored = found ? *found : empty;
    // An edit that touches only the look of a cell leaves both flags false and so skips the pivot,
    // lock, array, header and validation passes. A changed error code or leaving a legacy array
    // counts as content but not as input.
    const bool inputChanged = cell.input != stored.input;
    const bool contentChanged =
        inputChanged || cell.errorCode() != stored.errorCode() || leavesLegacyArray(stored, cell);
    entries.push_back(Entry{&address, &cell, inputChanged, contentChanged});
  }

  for (const Entry& entry : entries) {
    if (entry.contentChanged && pivotAtCell(sheet, entry.address->row, entry.address->col)) {
      return Refusal{kPivotOutputMessage};
    }
  }
  for (const Entry& entry : entries) {
    if (!entry.contentChanged) continue;
    const Address& at = *entry.address;
    if (cellLockedBySheetProtection(sheet, at.row, at.col)) return Refusal{lockedCellMessage(at.row, at.col)};
    // A dynamic array's results take new content as empty cells do (its formula then shows
    // #SPILL!); a legacy array's cells, whether the sheet or the last calculation names them,
    // do not, nor does a cell that would claim a place in an array.
    const ArrayResult result = arrayResultAt(snapshot, sheetID, at);
    bool blocked = isCellInputBlocked(sheet, at.row, at.col) || result == ArrayResult::legacy;
    bool dynamicResult = result == ArrayResult::dynamic;
    // The address comparison leaves out the anchor itself: for a dynamic array anchored at B2 and
    // covering B3, only B3 counts as a result here.
    if (const std::optional<ArrayAnchor> anchor = arrayAnchorOfCell(sheet, at.row, at.col))
      dynamicResult = dynamicResult || (anchor->cell.dynamicArray == true && !(anchor->address == at));
    // A batch that gives its kinds places its arrays whole where nothing blocks them.
    if (!kindsGiven)
      blocked = blocked || (entry.cell->spillParent() && !dynamicResult) || entry.cell->formulaKind() == "shared" ||
                (entry.cell->formulaKind() == "array" && entry.cell->dynamicArray != true);
    if (blocked) return Refusal{kProtectedFormulaMessage};
  }
  for (const Entry& entry : entries) {
    if (entry.inputChanged && inTableHeader(sheet, entry.address->row, entry.address->col)) {
      return Refusal{kTableHeaderBatchMessage};
    }
  }
  if (validation == BatchValidation::checked) {
    for (const Entry& entry : entries) {
      if (!entry.inputChanged) continue;
      if (std::optional<std::string> objection =
              validationObjection(sheet, *entry.cell, entry.address->row, entry.address->col, book, snapshot)) {
        return Refusal{std::move(*objection)};
      }
    }
  }

  // From here on only this copy is changed.
  PreparedChange prepared{book, {}, false};
  prepared.changedCells.reserve(entries.size());
  // Every address in the batch is listed, including those whose content stays the same.
  for (const Entry& entry : entries) prepared.changedCells.push_back(CellKey{sheetID, *entry.address});
  Sheet& target = prepared.book.sheets[*index];
  for (const Entry& entry : entries) {
    Cell cell = *entry.cell;
    const Address& at = *entry.address;
    // New input must not inherit the array or shared-formula marks carried by the cell it
    // replaces. Callers that give their kinds keep them.
    if (entry.inputChanged && !kindsGiven) {
      cell.setFormulaKind(std::nullopt);
      cell.setArrayRef(std::nullopt);
      cell.dynamicArray.reset();
      cell.setSpillParent(std::nullopt);
    }
    // The anchor of a legacy array also records its range on the sheet, under the anchor's cell
    // key.
    if (kindsGiven && cell.formulaKind() == "array" && cell.dynamicArray != true && cell.arrayRef() &&
        !cell.spillParent())
      target.arrayRanges.editOrCreate()[cellKey(at)] = std::string(*cell.arrayRef());
    if (entry.contentChanged) prepared.book.calculationChanged = true;
    if (cellLeavesPlaceAsItLooks(target, at, cell)) continue;
    target.setCell(at.row, at.col, std::move(cell));
    // Keeps spare room beyond the edit: writing at row 500 ensures at least 600 rows, up to the
    // maximum, and a sheet that is already larger keeps its size.
    target.rowCount = std::max(target.rowCount, std::min<std::int64_t>(at.row + 100, kMaxRows));
    target.columnCount = std::max(target.columnCount, std::min<std::int64_t>(at.col + 5, kMaxColumns));
  }
  // Values entered right below a table grow it, and its calculated columns fill the new rows;
  // those cells count as changed too.
  if (target.tables && !target.tables->empty()) {
    std::map<Address, Cell> entered;
    for (const Entry& entry : entries)
      if (entry.inputChanged) entered.emplace(*entry.address, *entry.cell);
    // Copied before the expansion so that old and new table ends can be compared by index.
    const std::vector<SpreadsheetTable> before = *target.tables;
    const std::vector<SpreadsheetTable> after = expandTablesOverNewRows(target, entered);
    for (std::size_t t = 0; t < after.size() && t < before.size(); ++t) {
      for (std::int64_t row = before[t].range.end.row + 1; row <= after[t].range.end.row; ++row) {
        for (std::int64_t col = after[t].range.start.col; col <= after[t].range.end.col; ++col) {
          // Entered cells are already listed. If a table over columns B to D grows from row 10 to
          // 11 because B11 was entered, only C11 and D11 are added.
          if (entered.count(Address{row, col})) continue;
          prepared.changedCells.push_back(CellKey{sheetID, Address{row, col}});
          prepared.book.calculationChanged = true;
        }
      }
    }
  }
  // These sets replace the sheet's own as a whole. The validation pass above has already run
  // against the rules the sheet had before.
  if (annotations) {
    target.notes = annotations->notes;
    target.hyperlinks = annotations->hyperlinks;
    target.sparklines = annotations->sparklines;
    target.merges = annotations->merges;
    target.conditionalFormats = annotations->conditionalFormats;
    target.validations = annotations->validations;
  }
  // Checked before anything is committed: past the limit every later save would fail.
  if (prepared.book.storedCellCount() > std::max(kMaxStoredCells, book.storedCellCount()))
    return Refusal{kStoredCellLimitSentence};
  // The limit check above lets a workbook that is already past the limit be edited as long as its
  // stored cell count does not grow.
  prepared.unchanged = prepared.book == book;
  if (!prepared.unchanged) {
    // Compares whole sheets, so it also catches edits of looks and annotations that the per-cell
    // passes let through.
    if (const Sheet* readOnly = changedReadOnlySheet(book.sheets, prepared.book)) {
      return Refusal{readOnly->readOnlyReason.value_or(std::string())};
    }
  }
  return prepared;
}

std::optional<std::string> validateCellEntry(const Sheet& sheet, const std::string& text, std::int64_t row,
                                             std::int64_t col, const Workbook& book,
                                             const CalculationSnapshot* snapshot) {
  const Cell stored = sheet.cellAt(row, col);
  // Unchanged text passes before any other check, so confirming a locked or header cell without
  // editing it raises no objection.
  if (text == stored.input) return std::nullopt;
  if (cellLockedBySheetProtection(sheet, row, col)) return lockedCellMessage(row, col);
  if (inTableHeader(sheet, row, col)) return std::string(kTableHeaderEntryMessage);
  // The candidate carries only the typed text, so the judge sees none of the stored cell's other
  // properties.
  Cell candidate;
  candidate.input = text;
  return validationObjection(sheet, candidate, row, col, book, snapshot);
}

}  // namespace tarnell
