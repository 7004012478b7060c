#pragma once
// "removeDuplicateRecords:" (Remove Duplicates) as a registered command.
//
// The dialog's answers arrive as `args`: {"button": "Apply", "Comparison columns": "A,C",
// "First record is a header": true, "Case-sensitive text": false}. Absent answers take the
// dialog's initial values (every column of the range, the header as the sort reads the range,
// case ignored). Any button but "Apply", or none, changes nothing.
#include <optional>
#include <string>

#include "commands/CommandRegistry.h"

namespace tarnell {

inline constexpr const char* kRemoveDuplicatesTitle = "Remove Duplicates";

// Whether the first record of the range around the selection is a header, as the sort decides
// it (`recordBlock`): a table's own header row; otherwise a first row that reads as a header,
// in row 1 as further down. A lone title row above the records is none of these, so the first
// record below it is compared like the others.
// What refuses Remove Duplicates before its dialog asks anything: a selection outside the
// data (`recordBlock`), refused with the comparison columns' sentence; none when it may ask.
std::optional<std::string> duplicateRefusalBeforeAsking(const Sheet& sheet, const Selection& selection);

bool duplicateHeaderByDefault(const Sheet& sheet, const Selection& selection);

void registerDuplicateCommands(CommandRegistry& registry);

}  // namespace tarnell
