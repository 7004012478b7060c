#pragma once
// The row, column and sheet commands: "insertRows:", "deleteRows:", "insertColumns:",
// "deleteColumns:", "addSheet:", "renameSheet:", "duplicateSheet:", "deleteSheet:".
//
// The deletions and Rename Sheet ask first: their answer arrives as `args` ({"button":
// "Delete Rows"}, {"button": "Rename", "Name": "Q1"}); any other button, or none, changes
// nothing.
#include <string>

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

void registerStructureCommands(CommandRegistry& registry);

}  // namespace tarnell
