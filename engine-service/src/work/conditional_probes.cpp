/*
 * Evaluates conditional formulas against a workbook built and calculated for the call, and reports
 * for each target cell whether the formula matched, its number and whether it gave an error.
 * run_conditional_probes checks ids and totals before it pays for the build, then parses a probe's
 * formula once at its origin and evaluates that tree at each target. single_value reduces what
 * comes back to one value, and classify turns that into JSON. The work of the evaluations is
 * summed over the whole call, and a refusal at any point fails the call with no partial results.
 */
#include "work/conditional_probes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "build/model_build.h"
#include "formatter/dates.h"
#include "model/model.h"
#include "work/command_checks.h"

namespace tarnell::service {
namespace {

using Outcome = CallOutcome<nlohmann::json>;

// Probes and evaluations are bounded apart, since a probe without cells adds no evaluation but
// still costs a parse.
constexpr std::size_t kMaxConditionalProbes = 4'096;
// The refusal text quotes this number, so the two must change together.
constexpr std::size_t kMaxEvaluations = 100'000;
constexpr std::size_t kMaxIdBytes = 128;
// Each target may do the work of one formula cell; all of them together twenty times that.
constexpr std::int64_t kMaxCallElementWork = 20 * vantrel::values::kMaxElementWork;

// A finite number other than 0 matches, and so does TRUE. For example 2.5 gives matched true and
// number 2.5, while TRUE gives matched true and number null. Text, an empty value, a wider range
// or array, or a non-finite number gives matched false, number null and error false.
nlohmann::json classify(std::int64_t row, std::int64_t column, const vantrel::CalcValue& value) {
  bool matched = false, error = false;
  nlohmann::json number;  // null unless a finite number
  if (const auto* n = value.get_if<vantrel::CalcValue::Number>()) {
    if (std::isfinite(n->value)) {
      matched = n->value != 0;
      number = n->value;
    }
  } else if (const auto* b = value.get_if<vantrel::CalcValue::Boolean>()) {
    matched = b->value;
  } else if (value.is<vantrel::CalcValue::Error>()) {
    error = true;
  }
  nlohmann::json entry = nlohmann::json::object();
  entry["row"] = row;
  entry["column"] = column;
  entry["matched"] = matched;
  entry["number"] = std::move(number);
  entry["error"] = error;
  return entry;
}

// A rule's formula is read as a cell's formula would be: a reference to one cell stands for
// that cell's value, and an array of one element for its element.
vantrel::CalcValue single_value(vantrel::Model& model, vantrel::CalcValue value, vantrel::CellReferenceIndex target) {
  // Only a range whose two corners are the same cell is read; a wider one is returned as it is,
  // and classify then finds no match.
  if (const auto* range = value.get_if<vantrel::CalcValue::Range>(); range && range->left == range->right)
    return model.evaluate_cell(range->left);
  if (const auto* array = value.get_if<vantrel::CalcValue::Array>();
      array && array->rows.size() == 1 && array->rows.front().size() == 1)
    return vantrel::CalcValue::from_array_element(array->rows.front().front(), target);
  return value;
}

}  // namespace

Outcome run_conditional_probes(const CalcRequest& request, const std::vector<ConditionalProbe>& probes) {
  // Results are matched to probes by id: every probe needs its own.
  if (!keys_unique(probes, [](const ConditionalProbe& probe) -> std::string_view { return probe.id; }))
    return Outcome::failure("Invalid conditional command");
  // Summed over all probes before the build: three probes of 40,000 cells each make 120,000 and
  // are refused without building a model.
  std::size_t evaluations = 0;
  for (const ConditionalProbe& probe : probes) evaluations += probe.cells.size();
  if (probes.size() > kMaxConditionalProbes || evaluations > kMaxEvaluations)
    return Outcome::failure(
        "Conditional formulas exceed 100,000 preview evaluations. Reduce the formatted ranges.");
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  vantrel::Result<bridge::BuiltModel> built = bridge::build_model_from_request(request);
  if (!built) return Outcome::failure(built.error().message);
  vantrel::Model& model = *built->model;
  // Calculated once here, so the formulas below read results and not uncalculated cells.
  model.evaluate_workbook();

  nlohmann::json results = nlohmann::json::array();
  std::int64_t call_work = 0;
  for (const ConditionalProbe& probe : probes) {
    if (vantrel::Status limits = bridge::check_formula_limits(probe.formula); !limits)
      return Outcome::failure(limits.error().message);
    // The sheet and origin are checked before the sheet is used as an index and the origin is cast
    // to 32 bits.
    if (probe.id.size() > kMaxIdBytes || probe.sheet >= model.worksheets.size() ||
        !vantrel::is_valid_row(probe.origin_row) || !vantrel::is_valid_column(probe.origin_column))
      return Outcome::failure("Invalid conditional formula origin");
    std::string_view body = probe.formula;
    // One leading "=" is dropped for the parser: "=A1>5" is parsed as "A1>5". The view points into
    // probe.formula, which outlives it.
    if (!body.empty() && body.front() == '=') body.remove_prefix(1);
    const vantrel::FormulaCellContext origin{model.worksheets[probe.sheet].name,
                                             static_cast<std::int32_t>(probe.origin_column),
                                             static_cast<std::int32_t>(probe.origin_row)};
    // The tree depends only on the text and the origin, so one parse serves every target.
    const vantrel::FormulaNode tree = model.formula_parser().parse(body, origin);
    nlohmann::json values = nlohmann::json::array();
    for (const auto& [row, column] : probe.cells) {
      if (!vantrel::is_valid_row(row) || !vantrel::is_valid_column(column))
        return Outcome::failure("Invalid conditional formula target");
      const vantrel::CellReferenceIndex target{probe.sheet, static_cast<std::int32_t>(column),
                                               static_cast<std::int32_t>(row)};
      // Each target is one evaluation, bounded as a formula cell's is.
      vantrel::CalcValue value;
      {
        // single_value runs inside the scope too, so evaluating a referenced cell is counted, and
        // the counter is read before the scope ends.
        const vantrel::Model::ElementWorkScope work(model.element_work);
        value = single_value(model, model.evaluate_node(tree, target), target);
        call_work += model.element_work;
      }
      // Tested after each target, so the call can pass the limit by the work of one target at
      // most.
      if (call_work > kMaxCallElementWork)
        return Outcome::failure(
            "Conditional formulas exceed the work of one preview. Reduce the formatted ranges or the ranges their "
            "formulas read.");
      values.push_back(classify(row, column, value));
    }
    nlohmann::json result = nlohmann::json::object();
    result["id"] = probe.id;
    result["values"] = std::move(values);
    results.push_back(std::move(result));
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["results"] = std::move(results);
  return Outcome::of(std::move(answer));
}

}  // namespace tarnell::service
