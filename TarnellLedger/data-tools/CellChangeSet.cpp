/*
 * Turns a map of cell changes into a new workbook, and describes the difference between two
 * workbooks as text. Both overloads of applyCellChangeSet run the same function, which finds the
 * sheet, obtains a calculation if one is needed, checks every change and only then copies the
 * workbook and stores the cells. The given workbook is never written to, so a refusal at any point
 * leaves it as it was. The order of the checks decides which refusal is reported when several
 * apply.
 */
#include "data-tools/CellChangeSet.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "calculation/TableExpansion.h"
#include "commands/CellChanges.h"
#include "document/WorkbookCommit.h"
#include "model/CellTextLimit.h"
#include "model/Queries.h"
#include "model/Sheet.h"

namespace tarnell {

namespace {

// Whether the change leaves the cell's input as it is (a cell the sheet does not store has none).
bool cellChangeSetSameInput(const Sheet& sheet, const Address& address, const Cell& cell) {
  // Only the input is compared, so a change of style alone counts as the same input and passes
  // over the checks meant for edits.
  const Cell* stored = sheet.cells.find(address);
  return stored ? cell.input == stored->input : cell.input.empty();
}

// applyCellChangeSet; with `owned` (the same set, the caller's to spend) its cells are moved
// into the sheet rather than copied where nothing reads them afterwards.
Outcome<Workbook> cellChangeSetApplied(const CellChangeSet& changes, CellChangeSet* owned, const std::string& sheetID,
                                       const Workbook& book, const CalcEngine& calcEngine,
                                       const CalculationSnapshot* current, CellChangeKind kind) {
  std::size_t index = book.sheets.size();
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (book.sheets[i].id == sheetID) {
      index = i;
      break;
    }
  }
  // An index still equal to the sheet count means that no sheet has this id.
  if (index == book.sheets.size() || book.sheets[index].readOnlyReason) return FileError(kChangeSetSheetLocked);

  // The current spill ranges come from a calculation of its own; without a result the changes
  // cannot be checked against them.
  FormulaEngine::Services services;
  services.engine = calcEngine;
  // The callback returns by value, so the engine works on a copy of the workbook.
  FormulaEngine engine([&book] { return book; }, services);
  const CalculationSnapshot* calculated = current;
  // With no calculation given and no formulas to calculate, `calculated` stays null and the spill
  // check below has nothing to refuse.
  if (calculated == nullptr && hasCalculableFormulas(book)) {
    engine.calculateNow();
    if (!engine.prepared()) return FileError(engine.calculationWarning().value_or(kCalculationStoppedSentence));
    // This points into the engine's own result, so `engine` has to outlive the checks.
    calculated = &*engine.prepared();
  }

  const Sheet& sheet = book.sheets[index];
  // Entries that change nothing count too: 100,000 pass and 100,001 are refused.
  if (changes.size() > 100'000) return FileError(kChangeSetTooMany);
  // A text longer than a cell holds may only move or be copied: a sort or a fill keeps what a
  // file brought, and nothing makes a new one.
  HeldOverlongInputs held(book);
  for (const auto& [address, cell] : changes) {
    checkCancellation();
    if (address.row < 0 || address.col < 0 || address.row > kMaxRows - 1 || address.col > kMaxColumns - 1)
      return FileError(kChangeSetBeyondLimits);
    if (!cellInputFits(cell.input) && !held.holds(cell.input)) return FileError(kCellTextLimitSentence);
    if (const Cell* stored = sheet.cells.find(address); stored && leavesLegacyArray(*stored, cell))
      return FileError(kChangeSetBlocked);
    // The checks above hold for every entry; those below are for entries that really change the
    // input.
    if (cellChangeSetSameInput(sheet, address, cell)) continue;
    if (std::optional<std::string> refusal = cellInputRefusal(sheet, address.row, address.col, kChangeSetBlocked))
      return FileError(std::move(*refusal));
    if (kind == CellChangeKind::movedRecords) continue;
    if (std::optional<std::string> refusal =
            validateCellEntry(sheet, cell.input, address.row, address.col, book, calculated))
      return FileError(std::move(*refusal));
  }
  // A second pass, so that a refusal from the first pass on any cell is reported before one about
  // spills or table headers.
  for (const auto& [address, cell] : changes) {
    if (cellChangeSetSameInput(sheet, address, cell)) continue;
    // A calculated cell anchored at another address belongs to that formula's spill. If A1 spills
    // down to A3, a change to A2 is refused, while A1 is its own anchor and passes.
    if (const CalculatedCell* member =
            calculated && !calculated->cells.empty() ? calculated->find(CellKey{sheetID, address}) : nullptr;
        member && member->anchor && *member->anchor != address)
      return FileError(kChangeSetSpill);
    if (sheet.tables) {
      for (const SpreadsheetTable& table : *sheet.tables) {
        // A table starting at row 4 with one header row refuses row 4 and lets row 5 through;
        // without header rows nothing is refused here.
        if (table.range.contains(address.row, address.col) && address.row < table.range.start.row + table.headerRows)
          return FileError(kChangeSetTableHeader);
      }
    }
  }

  Workbook result = book;
  Sheet& target = result.sheets[index];
  // The tables' growth reads the changes after they are stored.
  CellChangeSet* spent = target.tables && !target.tables->empty() ? nullptr : owned;
  // `take` is called only when the cell is really stored, so a skipped entry is neither moved from
  // nor able to stretch the sheet. The counts only grow: storing at row 9 of a 5-row sheet makes
  // rowCount 10.
  const auto place = [&](const Address& address, const Cell& cell, auto&& take) {
    if (cellLeavesPlaceAsItLooks(target, address, cell)) return;
    target.setCell(address.row, address.col, take());
    target.rowCount = std::max(target.rowCount, address.row + 1);
    target.columnCount = std::max(target.columnCount, address.col + 1);
  };
  if (spent) {
    // `changes` refers to this same map, so its cells must not be read after this loop.
    for (auto& entry : *spent) place(entry.first, entry.second, [&entry] { return std::move(entry.second); });
  } else {
    for (const auto& entry : changes) place(entry.first, entry.second, [&entry] { return entry.second; });
    expandTablesOverNewRows(target, changes);
  }
  // Counted on the finished sheet, because a change may add a cell or replace a stored one.
  if (result.storedCellCount() > kMaxStoredCells) return FileError(kChangeSetStoredLimit);
  result.calculationChanged = true;
  // Compares the given workbook with the result, so it has to follow the storing and the growth of
  // the tables.
  if (std::optional<std::string> refusal = checkProtection(book, result, false)) return FileError(std::move(*refusal));
  return result;
}

}  // namespace

Outcome<Workbook> applyCellChangeSet(const CellChangeSet& changes, const std::string& sheetID, const Workbook& book,
                                     const CalcEngine& calcEngine, const CalculationSnapshot* current,
                                     CellChangeKind kind) {
  return cellChangeSetApplied(changes, nullptr, sheetID, book, calcEngine, current, kind);
}

Outcome<Workbook> applyCellChangeSet(CellChangeSet&& changes, const std::string& sheetID, const Workbook& book,
                                     const CalcEngine& calcEngine, const CalculationSnapshot* current,
                                     CellChangeKind kind) {
  // The set is passed twice, once to read and once to spend. The last two refusals come after the
  // cells were moved out, so the caller must not reuse the set even when the call fails.
  return cellChangeSetApplied(changes, &changes, sheetID, book, calcEngine, current, kind);
}

namespace {

constexpr std::size_t kChangePreviewLines = 60;

// Line feeds are replaced so that each change keeps to one line of the preview. Going byte by byte
// is enough, as no multi-byte UTF-8 character contains the byte of a line feed.
std::string changePreviewInput(const Cell* cell) {
  if (!cell) return std::string();
  std::string shown;
  shown.reserve(cell->input.size());
  for (char c : cell->input) {
    if (c == '\n') shown += " \u21B5 ";
    else shown.push_back(c);
  }
  return shown;
}

}  // namespace

std::string changePreviewText(const Workbook& before, const Workbook& after) {
  std::size_t count = 0;
  std::vector<std::string> lines;
  for (const Sheet& sheet : after.sheets) {
    const Sheet* twin = nullptr;
    for (const Sheet& candidate : before.sheets)
      if (candidate.id == sheet.id) {
        twin = &candidate;
        break;
      }
    // A sheet found only in `after` adds neither to the count nor to the lines.
    if (!twin) continue;
    // Only the cells that differ, ordered by their keys as plain text.
    std::vector<std::pair<std::string, std::pair<const Cell*, const Cell*>>> changed;
    sheet.cells.forEachDifference(twin->cells, [&](const Address& at, const Cell* now, const Cell* was) {
      if ((now && was && *now == *was) || (!now && !was)) return true;
      // Stored as old then new, the reverse of the callback's order. The pointers lead into the
      // two workbooks, so nothing is copied.
      changed.push_back({cellKey(at), {was, now}});
      return true;
    });
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Every difference is counted, though the lines stop at 60 over all sheets together: 200
    // changes read "200 cell changes. First 60 shown".
    count += changed.size();
    for (const auto& [key, cells] : changed) {
      if (lines.size() >= kChangePreviewLines) break;
      lines.push_back(sheet.name + "!" + key + "   " + changePreviewInput(cells.first) + "   \u2192   " +
                      changePreviewInput(cells.second));
    }
  }
  std::string text = std::to_string(count) + " cell changes. First " + std::to_string(lines.size()) +
                     " shown; formulas appear as formulas.\n\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

}  // namespace tarnell
