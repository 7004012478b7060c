#pragma once
// Conditional-format formulas evaluated for the application: each formula, written for an
// origin cell, evaluated at every target cell of the recalculated workbook as a conditional
// format evaluates it.
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_types.h"
#include "request/calc_request.h"
#include "result/outcome.h"

namespace tarnell::service {

CallOutcome<nlohmann::json> run_conditional_probes(const CalcRequest& request,
                                                   const std::vector<ConditionalProbe>& probes);

}  // namespace tarnell::service
