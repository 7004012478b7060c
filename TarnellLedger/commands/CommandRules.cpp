/*
 * Turns a condition or the active cell's style into a CommandState. alignmentCheckState ends in
 * checkedWhen on each path, so its item stays enabled even when there is no sheet.
 */
#include "commands/CommandRules.h"

#include <string>

#include "model/StandardCellLook.h"

namespace tarnell {

CommandState checkedWhen(bool on) { return CommandState{true, on, std::nullopt}; }

CommandState enabledWhen(bool enabled) { return CommandState{enabled, false, std::nullopt}; }

CommandState alignmentCheckState(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return checkedWhen(false);
  const CellStyle style = sheet->cellAt(context.selection.active().row, context.selection.active().col).style();
  const std::string horizontal = style.horizontal.value_or("general");
  const std::string vertical = shownVerticalAlignment(style);
  // The tags are those sheetMenu deals out, 0 for Left to 5 for Bottom. Tag 6, Center in Cell,
  // reaches the default, so a cell centred both ways checks tags 1, 4 and 6 together.
  switch (context.tag) {
    case 0: return checkedWhen(horizontal == "left");
    case 1: return checkedWhen(horizontal == "center");
    case 2: return checkedWhen(horizontal == "right");
    case 3: return checkedWhen(vertical == "top");
    case 4: return checkedWhen(vertical == "center");
    case 5: return checkedWhen(vertical == "bottom");
    default: return checkedWhen(horizontal == "center" && vertical == "center");
  }
}

}  // namespace tarnell
