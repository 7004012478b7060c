#pragma once
// The workbook-probe commands that drive the engine's command calls on an opened workbook:
// structure and cell transforms, formula audit, what-if analysis and conditional formulas.
#include <string_view>
#include <vector>

namespace tarnell::probe {

// Runs the named command ("transform", "cell-transform", "audit", "what-if", "conditional")
// with the arguments after it; -1 when the name is not one of these.
int runEngineCallCommand(std::string_view command, const std::vector<std::string_view>& arguments);

}  // namespace tarnell::probe
