#pragma once
// How every data tool turns a set of cell changes into a new workbook, with every check of
// limits, protection and structure made before any cell is stored.
#include <map>
#include <string>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "commands/CellChanges.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kChangeSetSheetLocked = "This sheet cannot be edited.";
inline constexpr const char* kChangeSetTooMany = "Change up to 100,000 cells at a time.";
inline constexpr const char* kChangeSetBeyondLimits = "The result exceeds the supported cell limits.";
inline constexpr const char* kChangeSetBlocked = "The result includes a generated or protected cell. No changes were made.";
inline constexpr const char* kChangeSetSpill = "Edit a spilled range through its top-left formula cell.";
inline constexpr const char* kChangeSetTableHeader = "Use table header editing to rename a structured column.";
inline constexpr const char* kChangeSetStoredLimit = kStoredCellLimitSentence;

using CellChangeSet = std::map<Address, Cell>;

// What a change set does: new entries, each held to its cell's validation rules as typing is;
// or whole records moved to other rows (a sort), which type nothing: no entry rule is asked,
// and the rules stay with their cells' places.
enum class CellChangeKind { entries, movedRecords };

// The workbook with the changes stored in the sheet, its tables grown over new rows; or the
// first refusal, the given workbook untouched. A calculation of the given workbook that gives
// no result ends the call with the calculation's sentence. Checks the running job's
// cancellation once per change.
// `calcEngine` empty: the native engine. `current`, when given, is the calculation of `book`
// already at hand (the document's), used instead of calculating it again.
Outcome<Workbook> applyCellChangeSet(const CellChangeSet& changes, const std::string& sheetID, const Workbook& book,
                                     const CalcEngine& calcEngine = {}, const CalculationSnapshot* current = nullptr,
                                     CellChangeKind kind = CellChangeKind::entries);
// The same for changes the caller has no more use for: their cells are moved into the sheet.
Outcome<Workbook> applyCellChangeSet(CellChangeSet&& changes, const std::string& sheetID, const Workbook& book,
                                     const CalcEngine& calcEngine = {}, const CalculationSnapshot* current = nullptr,
                                     CellChangeKind kind = CellChangeKind::entries);

// The text a data tool's preview shows: how many cells differ between the workbook before
// and after (sheets matched by id; a sheet only before is not looked at), then the first 60 of
// them by sheet and by key as plain text ("A10" before "A2"), each "Sheet!A1   old   →   new"
// with the inputs as typed and line feeds shown as " ↵ ".
std::string changePreviewText(const Workbook& before, const Workbook& after);

}  // namespace tarnell
