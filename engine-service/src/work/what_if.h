#pragma once
// What-if analysis on the engine's own model of the request: goal seek (the input of one
// changing cell that brings a result formula to a goal) and sensitivity tables. Every
// recalculation is counted and bounded in number and time, and the caller may cancel between
// recalculations.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/command_types.h"
#include "kept/kept_models.h"
#include "request/calc_request.h"
#include "result/outcome.h"

namespace vantrel {
class Model;
}

namespace tarnell::service::what_if {

using CancelCallback = int (*)(void* context);

struct AnalysisBudget {
  std::uint64_t count = 0;
  std::uint64_t max = 0;
  void* context = nullptr;
  CancelCallback callback = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

inline constexpr std::uint64_t kGoalSeekEvaluations = 256;
inline constexpr std::uint64_t kSensitivityEvaluations = 2'501;

vantrel::Status budget_check(const AnalysisBudget& budget);
vantrel::Status evaluate_step(AnalysisBudget& budget, vantrel::Model& model);
// The same with `partial` asked first, inside the step's cancellation and time limit: it
// recalculates what it can and answers false when the whole workbook is to be evaluated.
vantrel::Status evaluate_step(AnalysisBudget& budget, vantrel::Model& model, const std::function<bool()>& partial);
vantrel::Status check_analysis_cell(std::size_t sheet_count, const Coordinate& cell);
vantrel::Status check_changing_cell(const vantrel::Model& model, const Coordinate& cell);
vantrel::Status set_input(vantrel::Model& model, const Coordinate& cell, double x);
vantrel::Result<double> read_result(const vantrel::Model& model, const Coordinate& cell);

CallOutcome<nlohmann::json> run_analysis(const CalcRequest& request, const Command& command, void* context,
                                         CancelCallback callback);
// The same on a model kept calculated between calls: the model is put back as it was after
// the analysis (the inputs' rows, and the formulas that read them recalculated); `sound` is
// false when it could not be, and the model is then not to be kept.
CallOutcome<nlohmann::json> run_analysis_on_kept(kept::KeptModelAccess& kept, const Command& command, void* context,
                                                 CancelCallback callback, bool& sound);

}  // namespace tarnell::service::what_if
