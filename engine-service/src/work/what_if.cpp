#include "work/what_if.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <limits>
#include <utility>
#include <vector>

#include "build/model_build.h"
#include "formatter/dates.h"
#include "kept/kept_models.h"
#include "kept/reader_index.h"
#include "model/cell_iter.h"
#include "formatter/decimal_digits.h"
#include "model/model.h"
#include "model/stored_reading.h"
#include "work/command_checks.h"

namespace tarnell::service::what_if {
namespace {

using Outcome = CallOutcome<nlohmann::json>;
using vantrel::fail;

constexpr const char* kCancelled = "Analysis cancelled";
constexpr const char* kTooLong = "Analysis exceeded 30 seconds. Use a smaller workbook or fewer sensitivity values.";
constexpr const char* kLimit = "Analysis evaluation limit reached";
constexpr const char* kNotLiteral = "Changing cells must contain a literal number or be blank.";
constexpr const char* kGoalCells = "Choose a formula result cell and a different numeric changing cell.";
constexpr const char* kBounds = "Choose finite ordered bounds and a positive absolute tolerance.";
constexpr const char* kTableCells = "Choose a formula result and a different numeric changing cell.";
constexpr const char* kTwoInputs = "Choose two distinct input cells and a different result formula.";
constexpr const char* kCombinations = "Use up to 1,000 values per input and 2,500 total finite sensitivity combinations.";
constexpr const char* kOutsideRange = "Analysis input is outside the finite supported range.";
constexpr const char* kNotFinite = "The result formula must calculate a finite number for these inputs.";
constexpr const char* kResidualRange = "The result is outside the supported numeric range.";
constexpr const char* kTooMuchOutput = "Sensitivity output exceeds 8 MB. Use fewer values or a smaller result formula.";
constexpr std::size_t kMaxOutputBytes = 8'000'000;
constexpr double kMaxInput = 1e100;
// Entries looked at in the readers index for one trial before the whole evaluation is cheaper.
constexpr std::size_t kWhatIfLookBudget = 4'000'000;

bool same_cell(const Coordinate& a, const Coordinate& b) { return a == b; }

// The cell's formula text, none for a cell without one, or the lookup's failure.
vantrel::Result<bool> holds_formula(const vantrel::Model& model, const Coordinate& cell) {
  vantrel::Result<std::optional<std::string>> text =
      model.get_cell_formula_text(cell.sheet, narrow(cell.row), narrow(cell.column));
  if (!text) return text.error();
  return text->has_value();
}

// The formulas a trial recalculates: where the model allows it (no circular reference, spill,
// array or refused formula, nothing volatile), only those that read the changed inputs, found
// through the readers of every formula as the document's kept model finds them; otherwise every
// formula. A partial recalculation gives the values a whole one gives.
class TrialRecalculation {
 public:
  // After the model's first whole evaluation.
  TrialRecalculation(const vantrel::Model& model, const bridge::BuiltModel& built) {
    if (!model.circular_cells.empty() || model.recalculation_passes != 0 || !built.refused_formulas.empty()) return;
    if (!without_arrays(model)) return;
    std::string reason;
    owned_ = kept::ReaderIndex::build(model, reason);
    if (owned_) readers_ = &*owned_;
  }
  // On a model kept calculated between calls, whose readers are known (and which holds no
  // circular reference, spill or refused formula).
  TrialRecalculation(const vantrel::Model& model, const kept::ReaderIndex& readers) : single_values_(true) {
    if (without_arrays(model, true)) readers_ = &readers;
  }

  // Recalculates `target` after the inputs `changed` were stored: the formulas that read them
  // where the target reads those in turn (the analysis reads nothing else); false when only a
  // whole evaluation can (the model is then to be evaluated whole, as it is from then on).
  bool recalculate(vantrel::Model& model, const std::vector<Coordinate>& changed, const Coordinate& target) {
    if (!readers_) return forget();
    std::vector<vantrel::CellReferenceIndex> cells;
    for (const Coordinate& input : changed) {
      const std::int32_t row = narrow(input.row), column = narrow(input.column);
      for (const vantrel::CellArea& merge : model.worksheet_at(input.sheet).merged_ranges)
        if (merge.contains(row, column)) return forget();
      cells.push_back(vantrel::CellReferenceIndex{input.sheet, column, row});
    }
    std::optional<std::vector<vantrel::CellReferenceIndex>> dirty = readers_->recalculated_after(cells, kWhatIfLookBudget);
    if (!dirty) return forget();
    const vantrel::CellReferenceIndex root{target.sheet, narrow(target.column), narrow(target.row)};
    // A target no changed input reaches keeps its value.
    if (std::find(dirty->begin(), dirty->end(), root) == dirty->end()) return true;
    model.recalculate_cells(*dirty, {root});
    if (model.stopped) return true;
    if (!model.circular_cells.empty()) return forget();
    for (const vantrel::CellReferenceIndex& cell : *dirty) {
      std::optional<vantrel::CellView> view = model.cell_at(cell.sheet, cell.row, cell.column);
      if (!view || !(single_valued(**view) || (*view)->is<vantrel::StoredCell::Formula>())) return forget();
    }
    return true;
  }

  // Whether a trial evaluated the whole workbook.
  bool whole() const { return whole_; }

 private:
  // A dynamic formula holding one value in its own cell, which a kept model recalculates as a
  // plain one while it stays one.
  static bool single_valued_array(const vantrel::StoredCell& cell) {
    const auto* array = cell.get_if<vantrel::StoredCell::ArrayFormula>();
    return array && array->dynamic && array->rows == 1 && array->columns == 1;
  }
  bool single_valued(const vantrel::StoredCell& cell) const { return single_values_ && single_valued_array(cell); }
  static bool without_arrays(const vantrel::Model& model, bool single_values = false) {
    for (const vantrel::Worksheet& sheet : model.worksheets) {
      vantrel::CellIter cells(sheet.cells);
      while (std::optional<vantrel::CellIterItem> item = cells.next()) {
        if (single_values && single_valued_array(*item->cell)) continue;
        if (item->cell->is<vantrel::StoredCell::ArrayFormula>() || item->cell->is<vantrel::StoredCell::SpilledValue>())
          return false;
      }
    }
    return true;
  }
  bool forget() {
    readers_ = nullptr;
    owned_.reset();
    whole_ = true;
    return false;
  }
  std::optional<kept::ReaderIndex> owned_;
  const kept::ReaderIndex* readers_ = nullptr;
  bool whole_ = false;
  bool single_values_ = false;
};

// One counted recalculation after the inputs `changed` were stored: partial where it can be.
vantrel::Status evaluate_trial(AnalysisBudget& budget, vantrel::Model& model, TrialRecalculation& trials,
                               const std::vector<Coordinate>& changed, const Coordinate& target) {
  return evaluate_step(budget, model, [&] { return trials.recalculate(model, changed, target); });
}

struct Sample {
  double x = 0;
  double r = 0;
  double value = 0;  // the result as calculated: goal + r may round it away for a huge goal
};

// One trial: the input stored, a recalculation, the result read; (x, residual).
vantrel::Result<Sample> evaluate_at(vantrel::Model& model, AnalysisBudget& budget, TrialRecalculation& trials,
                                    const Coordinate& target, const Coordinate& changing, double x, double goal) {
  if (vantrel::Status set = set_input(model, changing, x); !set) return set.error();
  if (vantrel::Status step = evaluate_trial(budget, model, trials, {changing}, target); !step) return step.error();
  vantrel::Result<double> value = read_result(model, target);
  if (!value) return value.error();
  const double residual = *value - goal;
  if (!std::isfinite(residual)) return fail(kResidualRange);
  return Sample{x, residual, *value};
}

// The next trial inside a bracket (a below b, their residuals of opposite signs): the secant
// through the two latest samples where it falls inside, else false position on the ends; a
// bisection when the bracket has not halved in the last two rounds or no interpolation lands
// inside. A bracket whose ends lie orders of magnitude apart on one side of zero is halved in
// magnitude (the geometric mean), so a search over wide bounds narrows in a few dozen trials.
double bracketed_candidate(const Sample& a, const Sample& b, const std::vector<Sample>& recent, bool halving) {
  const double w = b.x - a.x;
  auto inside = [&](double x) { return std::isfinite(x) && x > a.x && x < b.x; };
  if (halving) {
    if (recent.size() == 2 && recent[0].r != recent[1].r) {
      const double x = recent[1].x - recent[1].r * (recent[1].x - recent[0].x) / (recent[1].r - recent[0].r);
      if (inside(x)) return x;
    }
    const double x = (a.x * b.r - b.x * a.r) / (b.r - a.r);
    if (inside(x) && x > a.x + 0.1 * w && x < b.x - 0.1 * w) return x;
  }
  if (a.x >= 0 && b.x > 16 * std::max(a.x, 1.0)) return std::sqrt(std::max(a.x, 1.0) * b.x);
  if (b.x <= 0 && -a.x > 16 * std::max(-b.x, 1.0)) return -std::sqrt(std::max(-b.x, 1.0) * -a.x);
  return a.x + 0.5 * w;
}

bool stops_the_call(const std::string& message) { return message == kCancelled || message == kTooLong; }

nlohmann::json finite_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

Outcome goal_seek(vantrel::Model& model, AnalysisBudget& budget, TrialRecalculation& trials,
                  const GoalSeekCommand& command) {
  if (vantrel::Status changing = check_changing_cell(model, command.changing); !changing)
    return Outcome::failure(changing.error().message);
  if (vantrel::Status target = check_analysis_cell(model.worksheets.size(), command.target); !target)
    return Outcome::failure(target.error().message);
  if (same_cell(command.target, command.changing)) return Outcome::failure(kGoalCells);
  vantrel::Result<bool> formula = holds_formula(model, command.target);
  if (!formula) return Outcome::failure(formula.error().message);
  if (!*formula) return Outcome::failure(kGoalCells);
  const double goal = command.goal, tolerance = command.tolerance, lower = command.lower, upper = command.upper;
  if (!std::isfinite(goal) || !std::isfinite(tolerance) || tolerance <= 0 || !std::isfinite(lower) ||
      !std::isfinite(upper) || std::fabs(lower) > kMaxInput || std::fabs(upper) > kMaxInput || !(lower < upper))
    return Outcome::failure(kBounds);

  vantrel::Result<double> current = read_result(model, command.changing);
  const double x_start = std::clamp(current ? *current : 0.0, lower, upper);
  vantrel::Result<Sample> first = evaluate_at(model, budget, trials, command.target, command.changing, x_start, goal);
  if (!first) return Outcome::failure(first.error().message);
  std::vector<Sample> samples{*first};
  Sample best = *first;
  double s = std::max(0.1 * std::fabs(x_start) + 1, 1.0);
  bool converged = std::fabs(best.r) <= tolerance;
  auto add = [&](const Sample& sample) {
    samples.push_back(sample);
    if (std::fabs(sample.r) < std::fabs(best.r)) best = sample;
  };
  // The last two samples evaluated, newest last, and the widths of the brackets of earlier
  // rounds: an interpolation that does not halve the bracket in two rounds gives way to a
  // bisection, so a bracket always narrows at least that fast.
  std::vector<Sample> recent{*first};
  std::vector<double> widths;
  double residual_before = std::fabs(best.r);

  // One candidate: skipped when already known; the call's end (cancellation, time limit) as its
  // message; otherwise whether it was evaluated and whether the evaluation limit was reached.
  struct Tried {
    bool evaluated = false;
    bool limit = false;
  };
  auto try_candidate = [&](double candidate) -> vantrel::Result<Tried> {
    if (std::any_of(samples.begin(), samples.end(), [&](const Sample& seen) { return seen.x == candidate; }))
      return Tried{};
    vantrel::Result<Sample> trial = evaluate_at(model, budget, trials, command.target, command.changing, candidate, goal);
    if (trial) {
      add(*trial);
      recent.push_back(*trial);
      if (recent.size() > 2) recent.erase(recent.begin());
      return Tried{true, false};
    }
    if (vantrel::Status check = budget_check(budget); !check) return check.error();
    return Tried{false, trial.error().message == kLimit};
  };

  while (!converged && budget.count + 4 < kGoalSeekEvaluations) {
    if (vantrel::Status check = budget_check(budget); !check) return Outcome::failure(check.error().message);
    std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });
    std::optional<std::pair<Sample, Sample>> bracket;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
      if (std::signbit(samples[i].r) == std::signbit(samples[i + 1].r)) continue;
      if (!bracket || samples[i + 1].x - samples[i].x < bracket->second.x - bracket->first.x)
        bracket = std::pair{samples[i], samples[i + 1]};
    }
    bool evaluated = false;
    if (bracket) {
      const double w = bracket->second.x - bracket->first.x;
      if (w <= 4 * std::numeric_limits<double>::epsilon() *
                   std::max({std::fabs(bracket->first.x), std::fabs(bracket->second.x), 1.0}))
        break;
      // Interpolation goes on while it halves the bracket or the best residual each round.
      const bool halving = widths.empty() || w <= 0.5 * widths.back() || std::fabs(best.r) <= 0.5 * residual_before;
      widths.push_back(w);
      residual_before = std::fabs(best.r);
      vantrel::Result<Tried> tried = try_candidate(bracketed_candidate(bracket->first, bracket->second, recent, halving));
      if (!tried) return Outcome::failure(tried.error().message);
      evaluated = tried->evaluated;
    } else {
      // The slope near the best input from a probe beside it, and the secant (Newton) step it
      // gives, taken whole within the bounds: a straight-line result meets its goal at once.
      std::optional<double> newton;
      const double p = std::min(best.x + std::max(std::fabs(best.x) * 1e-5, 1e-5), upper);
      auto step_with = [&](double slope) {
        if (!std::isfinite(slope) || std::fabs(slope) <= 1e-15) return;
        const double point = std::clamp(best.x - best.r / slope, lower, upper);
        if (std::isfinite(point)) newton = point;
      };
      // After a step that improved on the best input, the secant through it and the sample
      // before it: a wider baseline than the probe, and no probe to pay.
      if (recent.size() == 2 && recent[1].x == best.x && recent[1].r == best.r && recent[0].x != best.x &&
          recent[0].r != best.r && samples.size() > 2) {
        step_with((best.r - recent[0].r) / (best.x - recent[0].x));
      } else if (p != best.x) {
        const Sample before = best;
        // The probe point of a round that left best where it was is already known.
        const auto seen = std::find_if(samples.begin(), samples.end(), [&](const Sample& known) { return known.x == p; });
        vantrel::Result<Sample> probe =
            seen != samples.end() ? vantrel::Result<Sample>(*seen)
                                  : evaluate_at(model, budget, trials, command.target, command.changing, p, goal);
        if (probe) {
          if (seen == samples.end()) {
            add(*probe);
            recent.push_back(*probe);
            if (recent.size() > 2) recent.erase(recent.begin());
          }
          step_with((probe->r - before.r) / (p - before.x));
        } else if (stops_the_call(probe.error().message)) {
          return Outcome::failure(probe.error().message);
        }
      }
      // The expansion around the start looks further out each round where the step found
      // nothing better (a flat stretch, a step into an error, a wrong way).
      bool expand = true;
      if (newton) {
        const Sample before = best;
        vantrel::Result<Tried> tried = try_candidate(*newton);
        if (!tried) return Outcome::failure(tried.error().message);
        if (tried->evaluated) {
          evaluated = true;
          const Sample& last = recent.back();
          expand = !(std::fabs(last.r) < std::fabs(before.r) || std::signbit(last.r) != std::signbit(before.r));
        }
        if (tried->limit) expand = false;
      }
      if (expand && std::fabs(best.r) > tolerance) {
        for (double candidate : {std::min(x_start + s, upper), std::max(x_start - s, lower)}) {
          vantrel::Result<Tried> tried = try_candidate(candidate);
          if (!tried) return Outcome::failure(tried.error().message);
          evaluated = evaluated || tried->evaluated;
          if (tried->limit || std::fabs(best.r) <= tolerance) break;
        }
        s = std::min(4 * s, kMaxInput);
      }
    }
    converged = std::fabs(best.r) <= tolerance;
    if (!evaluated) break;
  }

  nlohmann::json result = nlohmann::json::object();
  result["converged"] = converged;
  result["input"] = finite_or_null(best.x);
  result["result"] = finite_or_null(best.value);
  result["residual"] = finite_or_null(best.r);
  result["evaluations"] = budget.count;
  result["message"] = converged ? "Target reached within the absolute tolerance."
                                : "No solution reached within the bounds, tolerance and evaluation limit. The "
                                  "workbook has not changed.";
  return Outcome::of(std::move(result));
}

// The entry of a sensitivity table for the target's value.
nlohmann::json table_entry(const vantrel::Model& model, const Coordinate& target) {
  auto entry = [](const char* kind, std::string text) { return nlohmann::json{{"kind", kind}, {"value", std::move(text)}}; };
  if (!model.worksheet(target.sheet)) return entry("error", "#REF!");
  std::optional<vantrel::CellView> view = model.cell_at(target.sheet, narrow(target.row), narrow(target.column));
  if (!view) return entry("blank", "");
  using Kind = vantrel::StoredReading::Kind;
  const vantrel::StoredReading reading = vantrel::read_stored_cell(**view, model.shared_strings);
  switch (reading.kind) {
    case Kind::Empty: return entry("blank", "");
    case Kind::Number:
      if (!std::isfinite(reading.number)) return entry("error", "#NUM!");
      return entry("number", vantrel::number_format::shortest_plain(reading.number));
    case Kind::Boolean: return entry("bool", reading.number != 0 ? "TRUE" : "FALSE");
    case Kind::Text: return entry("text", std::string(reading.text));
    case Kind::Error: return entry("error", model.error_text(reading.error));
    case Kind::Pending: return entry("text", "#ERROR!");
    case Kind::MissingText: return entry("text", "");
  }
  return entry("blank", "");
}

Outcome sensitivity(vantrel::Model& model, AnalysisBudget& budget, TrialRecalculation& trials,
                    const SensitivityCommand& command) {
  if (vantrel::Status target = check_analysis_cell(model.worksheets.size(), command.target); !target)
    return Outcome::failure(target.error().message);
  if (vantrel::Status changing = check_changing_cell(model, command.changing); !changing)
    return Outcome::failure(changing.error().message);
  if (same_cell(command.target, command.changing)) return Outcome::failure(kTableCells);
  vantrel::Result<bool> formula = holds_formula(model, command.target);
  if (!formula) return Outcome::failure(formula.error().message);
  if (!*formula) return Outcome::failure(kTableCells);
  std::vector<double> second_values{0.0};
  if (command.second) {
    if (vantrel::Status second = check_changing_cell(model, *command.second); !second)
      return Outcome::failure(second.error().message);
    if (same_cell(*command.second, command.changing) || same_cell(*command.second, command.target))
      return Outcome::failure(kTwoInputs);
    second_values = command.second_values.value_or(std::vector<double>());
  }
  const std::size_t n1 = command.values.size(), n2 = second_values.size();
  auto finite = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxInput; };
  if (n1 < 1 || n1 > 1'000 || n2 < 1 || n2 > 1'000 || n1 * n2 > 2'500 ||
      !std::all_of(command.values.begin(), command.values.end(), finite) ||
      !std::all_of(second_values.begin(), second_values.end(), finite))
    return Outcome::failure(kCombinations);

  nlohmann::json rows = nlohmann::json::array();
  std::size_t output_bytes = 0;
  for (double v2 : second_values) {
    // The first trial of a row reads the second input's new value too.
    std::vector<Coordinate> changed{command.changing};
    if (command.second) {
      if (vantrel::Status set = set_input(model, *command.second, v2); !set) return Outcome::failure(set.error().message);
      changed.push_back(*command.second);
    }
    nlohmann::json row = nlohmann::json::array();
    for (double v1 : command.values) {
      if (vantrel::Status set = set_input(model, command.changing, v1); !set) return Outcome::failure(set.error().message);
      if (vantrel::Status step = evaluate_trial(budget, model, trials, changed, command.target); !step)
        return Outcome::failure(step.error().message);
      changed.resize(1);
      nlohmann::json entry = table_entry(model, command.target);
      output_bytes += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
      if (output_bytes > kMaxOutputBytes) return Outcome::failure(kTooMuchOutput);
      row.push_back(std::move(entry));
    }
    rows.push_back(std::move(row));
  }
  nlohmann::json result = nlohmann::json::object();
  result["results"] = std::move(rows);
  result["evaluations"] = budget.count;
  return Outcome::of(std::move(result));
}

}  // namespace

vantrel::Status budget_check(const AnalysisBudget& budget) {
  if (budget.callback != nullptr && budget.callback(budget.context) != 0) return fail(kCancelled);
  const auto elapsed = std::chrono::steady_clock::now() - budget.start;
  if (elapsed > std::chrono::seconds(30)) return fail(kTooLong);
  return {};
}

vantrel::Status evaluate_step(AnalysisBudget& budget, vantrel::Model& model) {
  return evaluate_step(budget, model, [] { return false; });
}

vantrel::Status evaluate_step(AnalysisBudget& budget, vantrel::Model& model, const std::function<bool()>& partial) {
  if (vantrel::Status check = budget_check(budget); !check) return check;
  if (budget.count >= budget.max) return fail(kLimit);
  ++budget.count;
  // The caller's cancellation and the time limit are also asked inside the recalculation, at
  // its safe points: one long recalculation ends as soon as either says so, and the answer that
  // stopped it is the step's (the caller is not asked again).
  struct Asking {
    const AnalysisBudget* budget;
    vantrel::Status verdict;
  } asking{&budget, {}};
  model.stop_requested = [](void* context) -> int {
    auto* ask = static_cast<Asking*>(context);
    ask->verdict = budget_check(*ask->budget);
    return ask->verdict ? 0 : 1;
  };
  model.stop_context = &asking;
  if (!partial()) model.evaluate_workbook();
  model.stop_requested = nullptr;
  model.stop_context = nullptr;
  if (model.stopped) return asking.verdict;
  return budget_check(budget);
}

vantrel::Status check_analysis_cell(std::size_t sheet_count, const Coordinate& cell) {
  if (cell.sheet >= sheet_count || !vantrel::is_valid_row(cell.row) || !vantrel::is_valid_column(cell.column))
    return fail("Invalid analysis cell");
  return {};
}

vantrel::Status check_changing_cell(const vantrel::Model& model, const Coordinate& cell) {
  if (vantrel::Status valid = check_analysis_cell(model.worksheets.size(), cell); !valid) return valid;
  vantrel::Result<const vantrel::Worksheet*> sheet = model.worksheet(cell.sheet);
  if (!sheet) return sheet.error();
  const auto row = narrow(cell.row), column = narrow(cell.column);
  if (std::optional<vantrel::CellView> view = model.cell_at(cell.sheet, row, column)) {
    if ((*view)->is<vantrel::StoredCell::ArrayFormula>() || (*view)->is<vantrel::StoredCell::SpilledValue>())
      return fail("Choose an input outside array and spill results.");
    if ((*view)->is<vantrel::StoredCell::Formula>()) return fail(kNotLiteral);
  }
  vantrel::Result<vantrel::CellValue> value = model.get_cell_value(cell.sheet, row, column);
  if (!value) return value.error();
  if (value->data.index() == 0) return {};
  if (value->data.index() == 1 && std::isfinite(std::get<1>(value->data))) return {};
  return fail(kNotLiteral);
}

vantrel::Status set_input(vantrel::Model& model, const Coordinate& cell, double x) {
  if (!std::isfinite(x) || std::fabs(x) > kMaxInput) return fail(kOutsideRange);
  return model.set_cell_number_keep_style(cell.sheet, narrow(cell.row), narrow(cell.column), x);
}

vantrel::Result<double> read_result(const vantrel::Model& model, const Coordinate& cell) {
  vantrel::Result<vantrel::CellValue> value = model.get_cell_value(cell.sheet, narrow(cell.row), narrow(cell.column));
  if (!value || value->data.index() != 1 || !std::isfinite(std::get<1>(value->data))) return fail(kNotFinite);
  return std::get<1>(value->data);
}

Outcome analyse(vantrel::Model& model, AnalysisBudget& budget, TrialRecalculation& trials, const Command& command) {
  if (const auto* seek = std::get_if<GoalSeekCommand>(&command)) return goal_seek(model, budget, trials, *seek);
  return sensitivity(model, budget, trials, std::get<SensitivityCommand>(command));
}

Outcome run_analysis(const CalcRequest& request, const Command& command, void* context, CancelCallback callback) {
  const vantrel::dates::DateSystemScope date_system(request.date1904);
  AnalysisBudget budget;
  budget.context = context;
  budget.callback = callback;
  budget.max = std::holds_alternative<GoalSeekCommand>(command) ? kGoalSeekEvaluations : kSensitivityEvaluations;
  if (vantrel::Status check = budget_check(budget); !check) return Outcome::failure(check.error().message);
  vantrel::Result<bridge::BuiltModel> built = bridge::build_model_from_request(request);
  if (!built) return Outcome::failure(built.error().message);
  vantrel::Model& model = *built->model;
  if (vantrel::Status step = evaluate_step(budget, model); !step) return Outcome::failure(step.error().message);
  TrialRecalculation trials(model, *built);
  return analyse(model, budget, trials, command);
}

Outcome run_analysis_on_kept(kept::KeptModelAccess& kept, const Command& command, void* context,
                             CancelCallback callback, bool& sound) {
  const vantrel::dates::DateSystemScope date_system(kept.date1904);
  vantrel::Model& model = kept.model;
  sound = true;
  AnalysisBudget budget;
  budget.context = context;
  budget.callback = callback;
  budget.max = std::holds_alternative<GoalSeekCommand>(command) ? kGoalSeekEvaluations : kSensitivityEvaluations;
  if (vantrel::Status check = budget_check(budget); !check) return Outcome::failure(check.error().message);
  // The kept model is calculated: it stands for the whole recalculation before the search,
  // counted as ever.
  ++budget.count;

  // The rows of the input cells as they are, put back afterwards with what reads them.
  std::vector<Coordinate> inputs;
  std::visit([&](const auto& analysis) { inputs.push_back(analysis.changing); }, command);
  if (const auto* table = std::get_if<SensitivityCommand>(&command); table && table->second)
    inputs.push_back(*table->second);
  struct SavedRow {
    std::uint32_t sheet = 0;
    std::int32_t row = 0;
    std::optional<vantrel::CellRow> cells;
  };
  std::vector<SavedRow> saved;
  std::vector<vantrel::CellReferenceIndex> changed;
  for (const Coordinate& input : inputs) {
    if (check_analysis_cell(model.worksheets.size(), input)) {
      const std::int32_t row = narrow(input.row);
      const vantrel::CellRow* cells = model.worksheets[input.sheet].cells.get_row(row);
      saved.push_back(SavedRow{input.sheet, row, cells ? std::optional<vantrel::CellRow>(*cells) : std::nullopt});
      changed.push_back(vantrel::CellReferenceIndex{input.sheet, narrow(input.column), row});
    }
  }

  TrialRecalculation trials(model, kept.readers);
  Outcome outcome = analyse(model, budget, trials, command);

  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    vantrel::CellStore& cells = model.worksheets[it->sheet].cells;
    if (it->cells) cells.replace_row_slot(it->row, std::move(*it->cells));
    else cells.remove_row(it->row);
  }
  // A whole evaluation at a trial input also settled conditional formats the kept model does
  // not recalculate: such a model is not kept.
  std::optional<std::vector<vantrel::CellReferenceIndex>> dirty =
      trials.whole() ? std::nullopt : kept.readers.recalculated_after(changed, kWhatIfLookBudget);
  if (!dirty) {
    sound = false;
    return outcome;
  }
  model.stop_requested = nullptr;
  model.stop_context = nullptr;
  model.recalculate_cells(*dirty);
  sound = model.circular_cells.empty() && !model.stopped;
  return outcome;
}

}  // namespace tarnell::service::what_if
