#pragma once
// The commands of workbook-probe and what they share: JSON lines on standard output, one
// sentence on standard error for a refusal.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarnell::probe {

using Arguments = std::vector<std::string_view>;  // the arguments after the command name

// Prints the object as one compact JSON line on standard output: keys in insertion order for
// an ordered object, in name order for a plain one.
void printLine(const nlohmann::ordered_json& object);
void printLine(const nlohmann::json& object);
// Prints the sentence on standard error and returns the exit status of a refusal (1).
int refuse(std::string_view sentence);

// The text between double quotes, for sentences that name what the user gave.
std::string inQuotes(std::string_view text);

int runCatalog(const Arguments& arguments);
// open FILE: prints {"sheets":[{"name","cells","formulas"}...],"warnings":[...]}.
int runOpen(const Arguments& arguments);
// calc FILE: one line per formula cell {"sheet","cell","formula","kind","value"}.
int runCalc(const Arguments& arguments);
int runEval(const Arguments& arguments);
int runSave(const Arguments& arguments);
// run IN OUT [--select 'Sheet'!RANGE]… [--visible-only] [--command ID [--args JSON]]… [--undo]:
// registered commands through the document's commit, then the save.
int runCommands(const Arguments& arguments);

}  // namespace tarnell::probe
