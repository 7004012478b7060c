#pragma once
// The formula audit of one cell: the ranges its formula reads, the steps of its evaluation, or
// the formula cells that read it.
#include <nlohmann/json.hpp>

#include "commands/command_types.h"
#include "request/calc_request.h"
#include "result/outcome.h"

namespace vantrel {
class Model;
}

namespace tarnell::service {

CallOutcome<nlohmann::json> run_audit(const CalcRequest& request, const AuditCommand& command);
// The same on a model kept calculated between calls (kept/kept_models.h), left as it was.
CallOutcome<nlohmann::json> run_audit_on_kept(vantrel::Model& model, bool date1904, const AuditCommand& command);

}  // namespace tarnell::service
