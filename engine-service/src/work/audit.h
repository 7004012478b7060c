#pragma once
// The formula audit of one cell: the ranges its formula reads, the steps of its evaluation, or
// the formula cells that read it.
#include <nlohmann/json.hpp>

#include "commands/command_types.h"
#include "request/calc_request.h"
#include "result/outcome.h"

namespace tarnell::service {

CallOutcome<nlohmann::json> run_audit(const CalcRequest& request, const AuditCommand& command);

}  // namespace tarnell::service
