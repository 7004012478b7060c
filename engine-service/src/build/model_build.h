#pragma once
// From a decoded calculation request to the engine's model, and the calculation of it: the
// formula limits, the model build, and the formula cells gathered after evaluation.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "request/calc_request.h"
#include "result/calc_result.h"

namespace vantrel {
class Model;
}

namespace tarnell::service::bridge {

// Passes a formula text or gives "Formula exceeds the 16 KB limit", "Formula nesting exceeds
// 128 levels" or "Formula exceeds 1,024 tokens".
vantrel::Status check_formula_limits(std::string_view formula);

// The warning of a defined name left out of the model.
inline constexpr const char* kUnresolvedNamesWarning =
    "Some Excel names could not be resolved; their source definitions remain preserved.";
// The warning of cells the engine refused; each calculates as #VALUE!.
inline constexpr const char* kRefusedCellsWarning =
    "Some cells could not be entered as they are; they calculate as #VALUE!.";

struct BuiltModel {
  std::unique_ptr<vantrel::Model> model;
  std::vector<std::string> warnings;
};

// The request's workbook as a fresh model, with the build's warnings; or the first error.
vantrel::Result<BuiltModel> build_model_from_request(const CalcRequest& request);

// Builds, evaluates and gathers every formula cell, under the request's date system.
vantrel::Result<CalcOutput> calculate_request(const CalcRequest& request);

}  // namespace tarnell::service::bridge
