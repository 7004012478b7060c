/*
 * Computes rule statistics for one workbook generation, normally in the background, and keeps the
 * result on the main thread. schedule clears the old state, then builds a job that works on its
 * own copies and a finish step that stores what the job left in a shared outcome object. The job
 * runs to its end before finish starts, so the outcome needs no lock. The generation, the
 * cancellation token and the alive flag together decide whether a late result is kept.
 */
#include "conditional/ConditionalRefresh.h"

#include <utility>

#include "platform/TaskQueues.h"
#include "calculation/LocalEvaluation.h"

namespace tarnell {

Value conditionalJobValue(const CalculationSnapshot* snapshot, const Sheet& sheet, std::int64_t row, std::int64_t col,
                          const Cell& cell) {
  if (snapshot)
    if (const CalculatedCell* calculated = snapshot->find(CellKey{sheet.id, Address{row, col}})) return calculated->value;
  if (cell.input.empty() || cell.input.front() != '=') return literalInputValue(cell.input);
  if (std::optional<Value> stored = typedStoredResult(cell)) return *stored;
  // A formula with neither a calculated nor a stored result counts as blank.
  return Value::blank();
}

bool workbookNeedsConditionalStatistics(const Workbook& workbook) {
  for (const Sheet& sheet : workbook.sheets)
    if (sheet.conditionalFormats)
      for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
        if (conditionalKindNeedsStatistics(rule.kind)) return true;
  return false;
}

ConditionalRefresh::ConditionalRefresh()
    : statistics_(std::make_shared<const ConditionalStatisticsMap>()), alive_(std::make_shared<bool>(true)) {}

// The finish step tests a weak reference to alive_, which expires with this object, so a result
// posted later is dropped before it touches `this`.
ConditionalRefresh::~ConditionalRefresh() {
  *alive_ = false;
  if (token_) token_->stop();
}

void ConditionalRefresh::schedule(std::uint64_t generation, const Workbook& book, std::optional<CalculationSnapshot> snapshot,
                                  std::function<void()> completed) {
  if (scheduledFor(generation)) return;
  if (token_) token_->stop();
  token_.reset();
  statistics_ = std::make_shared<const ConditionalStatisticsMap>();
  warning_.reset();
  // Recorded even when no rule needs statistics, so repeated calls for this generation return at
  // once; `completed` is not called in that case.
  revision_ = generation;
  if (!workbookNeedsConditionalStatistics(book)) return;

  auto token = std::make_shared<OperationCancellation>();
  token_ = token;
  struct JobResult {
    std::optional<ConditionalStatisticsMap> statistics;
    std::optional<std::string> failure;
  };
  auto outcome = std::make_shared<JobResult>();
  // The workbook, snapshot and engine are captured by value, so later edits do not reach the
  // running job.
  auto job = [workbook = book, snapshot = std::move(snapshot), token, outcome, engine = engine]() {
    CancellationScope scope(token);
    try {
      const CalculationSnapshot* calculated = snapshot ? &*snapshot : nullptr;
      const ConditionalValueSource valueOf = [calculated](const Sheet& sheet, std::int64_t row, std::int64_t col,
                                                          const Cell& cell) {
        return conditionalJobValue(calculated, sheet, row, col, cell);
      };
      const ConditionalExtraCells extra = [calculated](const Sheet& sheet) {
        std::vector<Address> places;
        if (calculated)
          for (const auto& [key, cell] : calculated->cells)
            if (key.sheet == sheet.id) places.push_back(key.address);
        return places;
      };
      auto result = previewConditionalFormatting(workbook, valueOf, extra, engine ? engine : nativeConditionalEngine());
      if (result) outcome->statistics = std::move(*result);
      else outcome->failure = result.error().message;
    } catch (const UserCancelledError&) {
      outcome->failure.reset();
      outcome->statistics.reset();
    }
  };
  const std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, token, generation, outcome, completed = std::move(completed)]() {
    // If generation 8 is scheduled while the job for 7 runs, the result for 7 ends here and
    // `completed` is not called for it.
    if (!alive.lock() || token->isStopped() || !revision_ || *revision_ != generation) return;
    // After a failure the empty statistics set by schedule stay in place beside the warning.
    if (outcome->failure) {
      warning_ = outcome->failure;
    } else if (outcome->statistics) {
      warning_ = conditionalErrorWarning(*outcome->statistics);
      statistics_ = std::make_shared<const ConditionalStatisticsMap>(std::move(*outcome->statistics));
    }
    if (completed) completed();
  };
  std::shared_ptr<MainThreadPoster> poster = mainThreadPoster();
  // Without a main-thread poster the work also runs here, and `completed` is then called before
  // schedule returns.
  if (runInPlace || !poster) {
    job();
    finish();
    return;
  }
  runOnGlobalQueue([job = std::move(job), finish = std::move(finish), poster]() mutable {
    job();
    poster->post(std::move(finish));
  });
}

}  // namespace tarnell
