#pragma once
// The window's chart commands: Insert Chart and the chart menu open the chart editor on a new
// chart of the selected data; the editor's Apply stores the edited chart as one "Edit Chart"
// undo step. The answers are {"chart": the chart's JSON, "revision": the edit generation the
// editor opened at}; without a chart in the answers (the command-line runner) the new chart of
// the selection is stored as it is built.
#include <cstdint>
#include <optional>
#include <string>

#include "base/FileError.h"
#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "commands/CommandRegistry.h"

namespace tarnell {

inline constexpr const char* kEditChartUndoName = "Edit Chart";
inline constexpr const char* kChartEditorStaleMessage =
    "The workbook changed. Close this editor and reopen it to use the latest version.";

// The kinds of the chart menu and the editor's kind pop-up, by position (bar, line, area, pie,
// scatter); their titles are charts::chartKindMenuTitle.
charts::ChartKind chartKindAtPosition(int position);

// The data block a new chart is made from: the table or the data around a single active cell
// (recordBlock), else the selection; none for a cell outside the data.
std::optional<charts::ChartSourceRange> chartSourceRange(const Sheet& sheet, const Selection& selection);

// The new chart the insert commands start from, with their refusals (the sheet's drawing limit,
// the shape of the data).
Outcome<charts::WorkbookChart> newChartForContext(const CommandContext& context, charts::ChartKind kind);

// The answers the editor hands to the insert commands.
nlohmann::json chartEditorAnswers(const charts::WorkbookChart& chart, std::uint64_t revision);

// Stores the chart of the editor's answers (a new one, or a stored one replaced by its id), or
// without a chart in them the new chart of the selection, as a record job named "Edit Chart".
// Edit Selected Object and the Charts and Images list run it for a chart they opened.
CommandEffect storeChartEffect(const CommandContext& context);

void registerChartEditingCommands(CommandRegistry& registry);

}  // namespace tarnell
