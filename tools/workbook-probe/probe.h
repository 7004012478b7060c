#pragma once
// The commands of workbook-probe and what they share: JSON lines on standard output, one
// sentence on standard error for a refusal.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarnell::probe {

using Arguments = std::vector<std::string_view>;  // the arguments after the command name

// Prints the object as one compact JSON line on standard output, keys in insertion order.
void printLine(const nlohmann::ordered_json& object);
// Prints the sentence on standard error and returns the exit status of a refusal (1).
int refuse(std::string_view sentence);

// True when the bytes are well-formed UTF-8.
bool isUtf8(std::string_view text);

int runCatalog(const Arguments& arguments);
int runEval(const Arguments& arguments);
int runSave(const Arguments& arguments);

}  // namespace tarnell::probe
