#pragma once
// "showAdvancedSort:" (Sort Rows) and "sortAscending:" / "sortDescending:" (the active
// column, one level) as registered commands, each one undo step "Sort Rows".
//
// The dialog's answers arrive as `args`: {"button": "Apply", "Sort by": "B", "Then by": ...}.
// A row's answer is the column menu's title ("B", or "No level") or a pair of the column and
// the order menu's title (["B", "Descending"]); "Then by" holds one row or a list of the two
// "Then by" rows (["No level", ["C", "Ascending"]]). Without "Sort by" the first level is the active cell's column, ascending.
// Any button but "Apply", or none, changes nothing.
#include <vector>

#include "commands/CommandRegistry.h"
#include "data-tools/SortRecords.h"

namespace tarnell {

inline constexpr const char* kSortRowsTitle = "Sort Rows";

// The levels chosen in the dialog, in row order, rows with "No level" skipped.
std::vector<SortLevel> sortLevelsFromAnswers(const nlohmann::json& args, const RecordRange& range,
                                             std::int64_t activeColumn);

// The record tools are enabled with a sheet shown and no cell edit open.
CommandState recordToolState(const CommandContext& context);

void registerSortCommands(CommandRegistry& registry);

}  // namespace tarnell
