#pragma once
// The address field's "go to": a cell, a range, either with a sheet name in front, or a
// defined name, read into the sheet and selection to show.
#include <string>
#include <string_view>
#include <variant>

#include "commands/CellChanges.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

struct GoToTarget {
  std::string sheetID;
  Selection selection;  // anchor at the top left, head at the bottom right
  friend bool operator==(const GoToTarget&, const GoToTarget&) = default;
};

// "C25", "b2:d4", "Sheet 2!A1", "'My data'!$A$1:$B$3" or a defined name (the sheet's own
// names before the workbook's). Anything else is refused with a sentence naming the text.
std::variant<GoToTarget, Refusal> resolveGoTo(const Workbook& book, const std::string& currentSheetID,
                                              std::string_view text);

}  // namespace tarnell
