#pragma once
// "showAdvancedSort:" (Sort Rows) and "sortAscending:" / "sortDescending:" (the active
// column, one level) as registered commands, each one undo step "Sort Rows".
//
// The dialog's answers arrive as `args`: {"button": "Apply", "Sort by": "B", "Then by": ...}.
// A row's answer is the column menu's title ("B", or "No level") or a pair of the column and
// the order menu's title (["B", "Descending"]); "Then by" holds one row or a list of the two
// "Then by" rows (["No level", ["C", "Ascending"]]). Without "Sort by" the first level is the active cell's column, ascending.
// "First row is a header" (true or false) says whether the first row of the records around the
// selection stays in place as their header; without it the rows decide (recordBlock). A
// table keeps its own header rows.
// A selection outside the data (recordBlock) has no records: the sorts refuse it with the
// sentence that asks for sort columns inside the range.
// Any button but "Apply", or none, changes nothing.
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "data-tools/SortRecords.h"

namespace tarnell {

inline constexpr const char* kSortRowsTitle = "Sort Rows";
inline constexpr const char* kSortHeaderAnswer = "First row is a header";

// The dialog's message: the records it sorts (with `header` as asked, see recordBlock) and the
// header rows above them.
std::string sortRowsExplanation(const RecordBlock& block, std::optional<bool> header);

// What refuses Sort Rows before its dialog asks anything (rows filtered, or a selection outside
// the data), or none.
std::optional<std::string> sortRowsRefusalBeforeAsking(const CommandContext& context);

// The levels chosen in the dialog, in row order, rows with "No level" skipped.
std::vector<SortLevel> sortLevelsFromAnswers(const nlohmann::json& args, const RecordRange& range,
                                             std::int64_t activeColumn);

// The record tools are enabled with a sheet shown and no cell edit open.
CommandState recordToolState(const CommandContext& context);

void registerSortCommands(CommandRegistry& registry);

}  // namespace tarnell
