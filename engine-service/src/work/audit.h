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
namespace kept {
class ReaderIndex;
}


CallOutcome<nlohmann::json> run_audit(const CalcRequest& request, const AuditCommand& command);
// The same on a model kept calculated between calls (kept/kept_models.h), left as it was.
// Dependents are looked for among the formulas its readers index names.
CallOutcome<nlohmann::json> run_audit_on_kept(vantrel::Model& model, const kept::ReaderIndex& readers, bool date1904,
                                              const AuditCommand& command);

}  // namespace tarnell::service
