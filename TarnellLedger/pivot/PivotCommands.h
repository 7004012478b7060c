#pragma once
// The pivot commands of the window: Create Pivot Table, Pivot Table Fields (edit), Refresh
// Selected Pivot and Convert Pivot to Values.
#include <optional>
#include <string>

#include "base/FileError.h"
#include "commands/CommandRegistry.h"
#include "model/PivotModel.h"
#include "model/Sheet.h"

namespace tarnell {

void registerPivotCommands(CommandRegistry& registry);

// The create dialog's first Source: the selection, or the record range (or table) around a
// single cell, after the sheet's quoted name: 'Bob''s Data'!A1:D20.
std::string defaultPivotSource(const CommandContext& context);

// The pivot the create dialog's answers ask for ("Source", "Cell on current sheet", "Place on a
// new worksheet"; missing ones take the defaults): its first definition, the new worksheet it
// goes to (not yet in the workbook) and the sheet it goes to. Refused with "Enter a destination
// cell such as A1." when the cell is no address, also when a new worksheet is asked for.
struct NewPivot {
  WorkbookPivot pivot;
  std::optional<Sheet> newSheet;
  std::string sheetID;  // the new worksheet's id, else the shown sheet's
};
Outcome<NewPivot> newPivotFromAnswers(const CommandContext& context);

}  // namespace tarnell
