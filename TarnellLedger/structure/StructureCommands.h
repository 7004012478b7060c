#pragma once
// The row, column and sheet commands: "insertRows:", "deleteRows:", "insertColumns:",
// "deleteColumns:", "addSheet:", "renameSheet:", "duplicateSheet:", "deleteSheet:", and the
// cell commands "insertSelectedCells:", "deleteSelectedCells:" and "moveSelectedCells:".
//
// The cell commands ask first: {"button": "Apply", "Direction": "Shift cells right"} for
// Insert and Delete Cells; {"button": "Apply", "Destination worksheet": "Sheet2",
// "Top-left cell": "D5"} for Move Selection.
//
// The deletions and Rename Sheet ask first: their answer arrives as `args` ({"button":
// "Delete Rows"}, {"button": "Rename", "Name": "Q1"}); any other button, or none, changes
// nothing.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

#include "commands/CommandRegistry.h"

namespace tarnell {

// "Delete 3 rows?" and its informative text, for the confirmation of a row or column delete.
std::string rowColumnDeleteQuestion(bool rows, std::int64_t count);
std::string rowColumnDeleteInformation(bool rows);
// "Delete Data?" for the sheet delete confirmation.
std::string sheetDeleteQuestion(const std::string& sheetName);
inline constexpr const char* kSheetDeleteInformation =
    "You can undo this with Ctrl+Z. References to the deleted sheet become #REF!.";
inline constexpr const char* kRenameSheetMessage = "Rename sheet";
inline constexpr const char* kRenameSheetInformation =
    "Choose a unique name of up to 31 characters. Supported cell and range references update together.";

// The rows (columns) of the main selection as (at, count).
std::pair<std::int64_t, std::int64_t> selectedBand(const Selection& selection, bool rows);

// The sentence refusing Insert or Delete Rows (Columns) on the context before anything is
// asked: no sheet, a row search or an active filter, or more than 1,000 rows (columns)
// selected. None when the command may go on to its confirmation.
std::optional<std::string> rowColumnCommandRefusal(const CommandContext& context, bool rows);

// The selection as one rectangle, corners in order; refused when several areas are selected,
// a row search or visible cells only is on, or the sheet has an active filter.
Outcome<MergeRange> singleSelectedRectangle(const CommandContext& context);

// The two items of the Direction menu of Insert Cells (deleting false) or Delete Cells.
std::vector<std::string> shiftDirectionItems(bool deleting);
// The informative texts of the two forms, for the rectangle ("B3:B3" for one cell).
std::string shiftCellsInformation(const MergeRange& range);
std::string moveSelectionInformation(const MergeRange& range);
// The destination cell typed in Move Selection, trimmed; one cell or the refusal sentence.
Outcome<Address> readDestinationCell(std::string_view text);
// The sheets Move Selection offers, in workbook order: every sheet not hidden.
std::vector<std::string> destinationSheetNames(const Workbook& book);

void registerStructureCommands(CommandRegistry& registry);

}  // namespace tarnell
