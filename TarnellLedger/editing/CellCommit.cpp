#include "editing/CellCommit.h"

#include <algorithm>
#include <utility>

#include "editing/CellEntry.h"
#include "editing/ClosingParentheses.h"
#include "editing/ImpliedFormulaFormat.h"
#include "editing/TypedEntry.h"
#include "formatting/CellValueText.h"
#include "model/FeatureTypes.h"
#include "model/Queries.h"
#include "model/ValueText.h"

namespace tarnell {

namespace {

std::string joinedRunText(const std::vector<RichRun>& runs) {
  std::string joined;
  for (const RichRun& run : runs) joined += run.text;
  return joined;
}

}  // namespace

std::optional<std::string> cellEditOpeningRefusal(const Sheet& sheet, Address cell, const CalculationSnapshot* snapshot) {
  if (cellLockedBySheetProtection(sheet, cell.row, cell.col)) return lockedCellMessage(cell.row, cell.col);
  if (pivotAtCell(sheet, cell.row, cell.col)) return std::string(kPivotOutputMessage);
  if (isCellInputBlocked(sheet, cell.row, cell.col)) return std::string(kArrayEditBeginMessage);
  if (arrayResultAt(snapshot, sheet.id, cell) == ArrayResult::legacy) return std::string(kArrayEditBeginMessage);
  return std::nullopt;
}

std::optional<std::vector<RichRun>> committedRuns(const std::string& text, const Cell& stored) {
  if (!text.empty() && text.front() == '=') return std::nullopt;
  const bool literal = !text.empty() && text.front() == '\'';
  const std::string bare = literal ? text.substr(1) : text;
  if (!literal && (doubleFromString(bare) || isLogicalInput(bare))) return std::nullopt;
  if (!stored.richRuns() || stored.richRuns()->empty()) return std::nullopt;
  // Runs that no longer spell the text would paint characters that are not there.
  if (joinedRunText(*stored.richRuns()) != bare) return std::nullopt;
  return stored.richRuns();
}

std::variant<CellCommitPlan, Refusal> planCellCommit(const Workbook& book, const CalculationSnapshot* snapshot,
                                                     const std::string& sheetID, Address address,
                                                     const std::string& text,
                                                     const std::optional<std::vector<RichRun>>& draftRuns) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return Refusal{kMissingSheetDraftMessage};
  const Sheet& sheet = *found;
  if (address.row < 0 || address.col < 0 || address.row >= kMaxRows || address.col >= kMaxColumns) {
    return Refusal{"The cell " + cellKey(address) + " lies outside the sheet."};
  }
  const Cell stored = sheet.cellAt(address.row, address.col);
  // The text the cell holds is not measured again: a longer one that a file brought stays as it
  // is when its editor is closed or only its characters' styles change.
  if (text != stored.input) {
    if (Outcome<void> checked = checkTypedText(text); !checked) return Refusal{checked.error().message};
  }
  const bool formula = !text.empty() && text.front() == '=';
  const bool draftChangesRuns = draftRuns && !draftRuns->empty() && !formula && stored.richRuns() != draftRuns;
  // The text the cell holds, given back as it is (an editor opened and closed), stores nothing.
  if (text == stored.input && !draftChangesRuns) return CellCommitPlan{sheetID, address, stored, true};
  // A formula is stored without white space after its end and with the closing parentheses
  // it lacks there.
  const std::string entry = formulaEntryToStore(text, book, sheet, address);
  if (entry == stored.input && !draftChangesRuns) return CellCommitPlan{sheetID, address, stored, true};
  // What the entry stores, read once: a validation rule judges the number an amount or a date
  // reads as, not the characters typed.
  Cell cell = stored;
  const bool number = enterTypedText(cell, entry, workbookUsesDate1904(book));
  // A formula typed into a cell shown in General takes the format it implies (a date, a currency).
  if (formula) applyImpliedFormulaFormat(cell, book, sheet);
  // A date typed back as the editor showed it stores what the cell holds: nothing to record.
  if (number && cell.input == stored.input && cell.styleBox == stored.styleBox && !draftChangesRuns)
    return CellCommitPlan{sheetID, address, stored, true};
  if (std::optional<std::string> message =
          validateCellEntry(sheet, cell.input, address.row, address.col, book, snapshot)) {
    return Refusal{*message};
  }
  if (pivotAtCell(sheet, address.row, address.col)) return Refusal{kPivotOutputMessage};
  if (cellLockedBySheetProtection(sheet, address.row, address.col))
    return Refusal{lockedCellMessage(address.row, address.col)};
  if (isCellInputBlocked(sheet, address.row, address.col)) return Refusal{kArrayCommitMessage};
  if (arrayResultAt(snapshot, sheetID, address) == ArrayResult::legacy) return Refusal{kArrayCommitMessage};
  std::optional<std::vector<RichRun>> runs = committedRuns(entry, stored);
  if (draftRuns && !formula) runs = draftRuns;
  // An entry read as a number (an amount, a date, a time) keeps no character styles.
  if (number) runs.reset();
  cell.setRichRuns(std::move(runs));
  return CellCommitPlan{sheetID, address, std::move(cell), false};
}

bool commitLanded(const Workbook& book, const std::string& sheetID, Address address, const std::string& text,
                  const std::optional<std::vector<RichRun>>& runs) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return false;
  const Cell cell = found->cellAt(address.row, address.col);
  const auto empty = [](const std::optional<std::vector<RichRun>>& r) { return !r || r->empty(); };
  const bool sameRuns = (empty(cell.richRuns()) && empty(runs)) || cell.richRuns() == runs;
  return cell.input == text && sameRuns;
}

std::optional<std::string> editorPasteRefusal(std::size_t currentUnits, std::size_t selectedUnits,
                                              std::size_t pastedUnits) {
  const std::size_t kept = currentUnits - std::min(currentUnits, selectedUnits);
  if (pastedUnits > kMaxCellTextUnits || kept > kMaxCellTextUnits - pastedUnits) return std::string(kPasteTooLongMessage);
  return std::nullopt;
}

CommitMove commitMoveForKey(bool isReturn, bool isTab, bool shift) {
  if (isReturn) return shift ? CommitMove::up : CommitMove::down;
  if (isTab) return shift ? CommitMove::left : CommitMove::right;
  return CommitMove::none;
}

}  // namespace tarnell
