#pragma once
// Frozen panes as commands see them: the rows and columns each freeze command asks for, the
// checks a freeze must pass, and the sheet with the new panes. Values in, values out; the
// window's command runner commits the sheet as one undoable "Freeze Panes" edit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Address.h"
#include "model/FreezeRequest.h"
#include "base/FileError.h"
#include "commands/SelectedCells.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr const char* kFreezeUndoName = "Freeze Panes";
inline constexpr const char* kKeepScrollingSentence = "Keep at least one scrolling row and column.";
inline constexpr const char* kFreezeLimitSentence = "Freeze up to 1,000 rows and 100 columns.";
inline constexpr const char* kFreezeCrossesMergeSentence =
    "The freeze boundary crosses a merged cell. Unmerge it or choose another boundary.";
inline constexpr std::int64_t kMaximumFrozenRows = 1'000;
inline constexpr std::int64_t kMaximumFrozenColumns = 100;

// The freeze menu's entries, in order: each title and the command it runs.
struct FreezeMenuEntry {
  const char* title;
  const char* command;
};
inline constexpr FreezeMenuEntry kFreezeMenuEntries[] = {
    {"Freeze First Row", "toggleFreeze:"},
    {"Freeze Above and Left of Active Cell", "freezeAtSelection:"},
    {"Freeze Through Selected Rows", "freezeSelectedRows:"},
    {"Freeze Through Selected Columns", "freezeSelectedColumns:"},
    {"Unfreeze Panes", "unfreeze:"},
};
// True for the command of one of the freeze menu's entries.
bool isFreezeMenuCommand(std::string_view command);

// The frozen row limit (in sheet rows) and frozen column count a sheet stores.
std::int64_t frozenRowLimit(const Sheet& sheet);
std::int64_t frozenColumnLimit(const Sheet& sheet);

// "Freeze Above and Left of Active Cell", "Freeze Through Selected Rows", "Freeze Through
// Selected Columns", "Freeze First Row" (toggles) and "Unfreeze Panes".
FreezeRequest freezeAtSelection(const Selection& selection);
FreezeRequest freezeSelectedRows(const Selection& selection, const Sheet& sheet);
FreezeRequest freezeSelectedColumns(const Selection& selection, const Sheet& sheet);
FreezeRequest toggleFreezeFirstRow(const Sheet& sheet);
inline FreezeRequest unfreeze() { return {}; }

// The sentence that refuses the freeze, or nothing when it may go ahead. The displayed counts
// are the grid's.
std::optional<std::string> freezeRefusal(const Sheet& sheet, const FreezeRequest& request,
                                         std::int64_t displayedRowCount, std::int64_t displayedColumnCount);

// The sheet with the panes frozen (the sheet grows to keep a scrolling row and column).
Sheet frozenSheet(Sheet sheet, const FreezeRequest& request);

}  // namespace tarnell
