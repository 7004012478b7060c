#pragma once
// From a decoded calculation request to the engine's model, and the calculation of it: the
// formula limits, the model build, and the formula cells gathered after evaluation.
#include <cstdint>
#include <memory>
#include <optional>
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

// A formula cell the build could not take in: it calculates as #VALUE! and reports its own
// sentence, while every other cell of the workbook calculates as usual.
struct RefusedFormula {
  std::uint32_t sheet = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::string message;
};

struct BuiltModel {
  std::unique_ptr<vantrel::Model> model;
  std::vector<std::string> warnings;
  // In request order. A formula past the formula limits is refused without a warning: its
  // sentence travels with the cell. One the engine refused (a merged cell, an array in the
  // way) also adds the refused-cells warning.
  std::vector<RefusedFormula> refused_formulas;
};

// The request's workbook as a fresh model, with the build's warnings; or the first error.
vantrel::Result<BuiltModel> build_model_from_request(const CalcRequest& request);

// Builds, evaluates and gathers every formula cell, under the request's date system. The
// request's sheets are released once the model holds their cells: on a large workbook they are
// megabytes that would otherwise stand beside the evaluation and the gathered answer.
vantrel::Result<CalcOutput> calculate_request(CalcRequest&& request);

// The same calculation, handing the evaluated model back beside the answer.
struct CalculatedModel {
  BuiltModel built;
  CalcOutput output;
};
vantrel::Result<CalculatedModel> calculate_request_model(const CalcRequest& request);

// One formula cell's answer as the whole calculation reports it; nothing for a cell without a
// formula; an error past the limits.
vantrel::Result<std::optional<OutputCell>> formula_cell_output(const vantrel::Model& model, std::uint32_t sheet,
                                                               std::int32_t row, std::int32_t column);

// Stores one request cell as the build does (into a position the caller emptied); the
// engine's sentence when it refuses the cell.
vantrel::Status store_request_cell(vantrel::Model& model, std::uint32_t sheet, const RequestCell& cell);

}  // namespace tarnell::service::bridge
