#pragma once
// The `open` and `calc` commands of workbook-probe.
#include <string>
#include <vector>

namespace tarnell::probe {

// open FILE: prints {"sheets":[{"name","cells","formulas"}...],"warnings":[...]}.
int runOpenCommand(const std::vector<std::string>& arguments);
// calc FILE: one line per formula cell {"sheet","cell","formula","kind","value"}.
int runCalcCommand(const std::vector<std::string>& arguments);

}  // namespace tarnell::probe
