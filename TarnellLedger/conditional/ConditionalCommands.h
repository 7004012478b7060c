#pragma once
// The commands of conditional formatting and data validation, by identifier.
#include <string>
#include <string_view>

namespace tarnell {

class CommandRegistry;

// The input that stores a chosen list value as the person would have typed it: the value
// itself, or with an apostrophe in front when typing it would make a formula or change its
// text ("007", "1.0", "=A1"). A chosen 5 is the number 5, which sums count.
std::string choiceInput(std::string_view value);

void registerConditionalCommands(CommandRegistry& registry);

}  // namespace tarnell
