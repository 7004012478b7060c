#pragma once
// The commands of workbook-probe and what they share: JSON lines on standard output, one
// sentence on standard error for a refusal.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "model/Address.h"
#include "model/FileError.h"
#include "model/Sheet.h"

namespace tarnell::probe {

using Arguments = std::vector<std::string_view>;  // the arguments after the command name

// Prints the object as one compact JSON line on standard output, keys in insertion order.
void printLine(const nlohmann::ordered_json& object);
// Prints the sentence on standard error and returns the exit status of a refusal (1).
int refuse(std::string_view sentence);

// The text between double quotes, for sentences that name what the user gave.
std::string inQuotes(std::string_view text);
// Refuses text that is not UTF-8 or longer than a cell may hold.
Outcome<void> checkTypedText(std::string_view text);
// Stores the text into the cell as a committed cell edit does: the text exactly as typed, the
// style the place already has, and none of the calculated, array or rich-text fields.
Outcome<void> typeInto(Sheet& sheet, const Address& address, std::string text);

int runCatalog(const Arguments& arguments);
int runEval(const Arguments& arguments);
int runSave(const Arguments& arguments);

}  // namespace tarnell::probe
