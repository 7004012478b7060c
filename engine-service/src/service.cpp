#include "service.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "build/model_build.h"
#include "catalog/catalog.h"
#include "expressions/parser/displace.h"
#include "commands/command_readers.h"
#include "frame.h"
#include "kept/kept_models.h"
#include "functions/statistical/tarnell_qr.h"
#include "result/calc_result.h"
#include "result/transform_result.h"
#include "work/audit.h"
#include "work/conditional_probes.h"
#include "work/transforms.h"
#include "work/what_if.h"

namespace tarnell::service {
namespace {


template <typename Command, typename Reader, typename Work>
std::string json_command_call(const std::uint8_t* request, std::size_t length, const char* command,
                              const CommandRules& rules, Reader read, Work work,
                              CommandOrder order = CommandOrder::AfterRequest) {
  if (!request_acceptable(request, length) || command == nullptr) return error_text(rules.bad_request);
  return outcome_text(guarded([&]() -> Outcome {
    PreparedCall<Command> prepared = prepare_call<Command>(request, length, command, rules, read, order);
    if (!prepared.command) return Outcome::failure(std::move(prepared.failure));
    return work(*prepared.request, *prepared.command);
  }));
}


// A call on a kept model (kept/kept_models.h): the command checked as the ordinary call checks
// it, then `work(access, command, sound)` on the model, which sets `sound` when it left the
// model as it found it; the fallback answer when the model is not kept.
template <typename Command, typename Reader, typename Work>
std::string kept_command_call(const kept::KeptModelUse& use, const char* command, const CommandRules& rules,
                              Reader read, Work work) {
  if (command == nullptr) return error_text(rules.bad_request);
  std::string_view text;
  if (std::optional<std::string> problem = check_command(command, rules, text)) return error_text(*problem);
  std::optional<Command> parsed = read(text);
  if (!parsed) return error_text(rules.bad_command);
  std::string answer;
  std::optional<json::MallocText> fallback = kept::with_kept_model(use, [&](kept::KeptModelAccess& access) {
    bool sound = false;
    answer = outcome_text(guarded([&]() -> Outcome { return work(access, *parsed, sound); }));
    return sound;
  });
  if (fallback) return std::string(fallback->view());
  return answer;
}

template <typename Command, typename Reader, typename Work>
std::string transform_call(const std::uint8_t* request, std::size_t length, const char* command,
                           const CommandRules& rules, Reader read, Work work) {
  if (!request_acceptable(request, length) || command == nullptr) return error_text(rules.bad_request);
  return bridge::write_transform_result(guarded([&]() -> TransformOutcome {
    PreparedCall<Command> prepared = prepare_call<Command>(request, length, command, rules, read);
    if (!prepared.command) return TransformOutcome::failure(std::move(prepared.failure));
    return work(*prepared.request, *prepared.command);
  }));
}

// A transform on a kept model: the command checked and read as the ordinary call does, then
// `work(access, operation, keep)` gives the answer, or none to decline (the model then stays
// as it was), and clears `keep` when it left the model of no further use (it is dropped).
// Declined, or no model kept: the fallback, and the caller sends the workbook.
template <typename Operation, typename Reader, typename Work>
std::string kept_transform_call(const kept::KeptModelUse& use, const char* command, const CommandRules& rules,
                                Reader read, Work work) {
  if (command == nullptr) return error_text(rules.bad_request);
  std::string_view text;
  if (std::optional<std::string> problem = check_command(command, rules, text)) return error_text(*problem);
  std::optional<Operation> operation = read(text);
  if (!operation) return error_text(rules.bad_command);
  std::optional<std::string> answer;
  std::optional<json::MallocText> fallback = kept::with_kept_model(use, [&](kept::KeptModelAccess& access) {
    bool keep = true;
    answer = work(access, *operation, keep);
    return keep;
  });
  if (fallback) return std::string(fallback->view());
  if (!answer) return R"({"kept":false,"fallback":"a transform the kept model does not take"})";
  return std::move(*answer);
}

bool kept_tree_intersects(const vantrel::FormulaNode& node) {
  if (node.is<vantrel::node::ImplicitIntersection>()) return true;
  bool found = false;
  vantrel::for_each_child(node, [&](const vantrel::FormulaNode& child) { found = found || kept_tree_intersects(child); });
  return found;
}

// Whether the kept model may stand for the workbook's own in a transform: its build took every
// name and cell as written, it has no names or tables (the application sends their texts
// apart, as tokens), and no formula of it takes one value of a range with "@". The calculation
// request writes "@" where a formula of an older file takes one value of a range, and the
// workbook's own transform reads those formulas as they are stored, without it; a model that
// holds an "@" of either kind is left for that transform. So is one holding a formula it could
// not read, whose text, kept through the edit, may hold an "@" the request wrote.
bool kept_model_transformable(const kept::KeptModelAccess& access) {
  if (!access.transformable || !access.model.defined_names.empty() || !access.model.tables.empty()) return false;
  for (const std::vector<vantrel::ParsedFormula>& sheet : access.model.parsed_formulas)
    for (const vantrel::ParsedFormula& formula : sheet)
      if (formula.tree && (kept_tree_intersects(*formula.tree) || !vantrel::formula_is_readable(*formula.tree)))
        return false;
  return true;
}

// A row or column edit on the kept model of the workbook, in place of the workbook's own
// model: the model moves through the edits and is kept for the "lines" command that
// recalculates them, and the answer is the one the transform of the whole workbook would give
// (the model was built from the same workbook). Other actions are declined; a transform that
// fails declines and drops the model, which it may have changed part way: the caller then
// sends the workbook, whose transform gives the refusal.
std::optional<std::string> kept_structure_transform(kept::KeptModelAccess& access, const ReferenceOperation& operation,
                                                    bool& keep) {
  const auto axis = [](const std::string& action) -> std::optional<bool> {
    if (action == "insert_rows" || action == "delete_rows") return true;
    if (action == "insert_columns" || action == "delete_columns") return false;
    return std::nullopt;
  };
  const std::optional<bool> rows = axis(operation.action);
  if (!rows || !kept_model_transformable(access) || operation.sheet >= access.model.worksheets.size())
    return std::nullopt;
  std::vector<vantrel::RowEdit> edits;
  const auto add_edit = [&](const std::string& action, std::int64_t at, std::int64_t count) {
    if (axis(action) != rows || at < 1 || at > vantrel::kMaxRow || count < 1 || count > vantrel::kMaxRow) return false;
    edits.push_back(vantrel::RowEdit{static_cast<std::int32_t>(at), static_cast<std::int32_t>(count),
                                     action == "delete_rows" || action == "delete_columns"});
    return true;
  };
  if (!add_edit(operation.action, operation.at, operation.count)) return std::nullopt;
  for (const ReferenceStep& step : operation.then)
    if (!add_edit(step.action, step.at, step.count)) return std::nullopt;
  const vantrel::dates::DateSystemScope date_system(access.date1904);
  TransformOutcome outcome =
      guarded([&]() -> TransformOutcome { return transform_structure_model(access.model, operation); });
  if (outcome.kind != TransformOutcome::Kind::Value) {
    keep = false;
    return std::nullopt;
  }
  *access.moved = kept::kept_lines_mark(static_cast<std::uint32_t>(operation.sheet), *rows, edits);
  return bridge::write_transform_result(outcome);
}

// A cell edit (insert, delete, move) computed on the kept model of the workbook in place of the
// workbook's own model: the answer is the one the transform of the whole workbook would give
// (the kept model is calculated already, spills and all), and the model is left as it was.
std::optional<std::string> kept_cell_transform(kept::KeptModelAccess& access, const GeometryOperation& operation,
                                               bool& keep) {
  if (!kept_model_transformable(access)) return std::nullopt;
  const vantrel::dates::DateSystemScope date_system(access.date1904);
  TransformOutcome outcome =
      guarded([&]() -> TransformOutcome { return transform_cells_model(access.model, operation, true); });
  if (outcome.kind == TransformOutcome::Kind::Stopped) keep = false;
  return bridge::write_transform_result(outcome);
}

}  // namespace

json::MallocText calc_bytes(const std::uint8_t* request, std::size_t length) {
  if (std::optional<json::MallocText> kept = kept::kept_model_call(request, length)) return std::move(*kept);
  if (!request_acceptable(request, length)) {
    json::MallocText text;
    text.append(error_text("Invalid calculation buffer"));
    return text;
  }
  return bridge::write_calc_text(guarded([&]() -> CalcOutcome {
    vantrel::Result<CalcRequest> decoded = bridge::decode_calc_request(request, length);
    if (!decoded) return CalcOutcome::failure(decoded.error().message);
    vantrel::Result<CalcOutput> calculated = bridge::calculate_request(std::move(*decoded));
    if (!calculated) return CalcOutcome::failure(calculated.error().message);
    return CalcOutcome::of(std::move(*calculated));
  }));
}

std::string audit_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  if (std::optional<kept::KeptModelUse> use = kept::kept_model_use(request, length))
    return kept_command_call<AuditCommand>(
        *use, command, kAuditRules, read_audit_command,
        [](kept::KeptModelAccess& kept, const AuditCommand& audit, bool& sound) {
          Outcome outcome = run_audit_on_kept(kept.model, kept.readers, kept.date1904, audit);
          sound = true;
          return outcome;
        });
  return json_command_call<AuditCommand>(request, length, command, kAuditRules, read_audit_command, run_audit);
}

std::string cell_transform_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  if (std::optional<kept::KeptModelUse> use = kept::kept_model_use(request, length))
    return kept_transform_call<GeometryOperation>(*use, command, kCellTransformRules, read_geometry_operation,
                                                  kept_cell_transform);
  return transform_call<GeometryOperation>(request, length, command, kCellTransformRules, read_geometry_operation,
                                           run_cell_transform);
}

std::string transform_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  if (std::optional<kept::KeptModelUse> use = kept::kept_model_use(request, length))
    return kept_transform_call<ReferenceOperation>(*use, command, kTransformRules, read_reference_operation,
                                                   kept_structure_transform);
  return transform_call<ReferenceOperation>(request, length, command, kTransformRules, read_reference_operation,
                                            run_structure_transform);
}

std::string conditional_bytes(const std::uint8_t* request, std::size_t length, const char* command) {
  return json_command_call<std::vector<ConditionalProbe>>(request, length, command, kConditionalRules,
                                                          read_conditional_command,
                                                          run_conditional_probes);
}

std::string what_if_bytes(const std::uint8_t* request, std::size_t length, const char* command, void* context,
                          int (*cancelled)(void*)) {
  if (std::optional<kept::KeptModelUse> use = kept::kept_model_use(request, length))
    return kept_command_call<Command>(*use, command, kWhatIfRules, read_what_if_command,
                                      [&](kept::KeptModelAccess& kept, const Command& analysis, bool& sound) {
                                        return what_if::run_analysis_on_kept(kept, analysis, context, cancelled,
                                                                             sound);
                                      });
  // A bad command is reported before the request is decoded.
  return json_command_call<Command>(request, length, command, kWhatIfRules, read_what_if_command,
                                    [&](const CalcRequest& decoded, const Command& analysis) {
                                      return what_if::run_analysis(decoded, analysis, context, cancelled);
                                    },
                                    CommandOrder::BytesBeforeRequest);
}

std::string calc_catalog() {
  return outcome_text(guarded([]() -> Outcome { return Outcome::of(function_catalog()); }));
}

std::int32_t chart_fit(const double* x, const double* y, std::size_t n, std::int32_t degree, double* out) {
  if (x == nullptr || y == nullptr || out == nullptr || degree < 1 || degree > 6) return 1;
  const std::size_t terms = static_cast<std::size_t>(degree) + 1;
  if (n < terms || n > 200'000 / terms) return 1;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]) || std::fabs(x[i]) > 1.0000001) return 1;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(y[i])) return 1;
  std::optional<std::vector<double>> fit =
      vantrel::functions::qr_polynomial_fit(x, y, n, static_cast<std::size_t>(degree));
  if (!fit || fit->size() != terms) return 2;
  for (double c : *fit)
    if (!std::isfinite(c)) return 2;
  std::copy(fit->begin(), fit->end(), out);
  return 0;
}

}  // namespace tarnell::service
