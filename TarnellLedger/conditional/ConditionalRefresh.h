#pragma once
// The statistics of a document's conditional rules, kept for one workbook generation. A new
// generation stops the running job, empties the statistics at once (the grid never shows an
// older workbook's) and starts a background job when a rule needs statistics; the job's result
// is kept only when it still belongs to the generation last scheduled.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/OperationCancellation.h"
#include "calculation/CalculationResults.h"
#include "conditional/ConditionalStatistics.h"
#include "model/Workbook.h"

namespace tarnell {

// The value a statistics job reads at a place: the calculated value when the snapshot has
// one, else the typed constant, else the result the file cached for a formula.
Value conditionalJobValue(const CalculationSnapshot* snapshot, const Sheet& sheet, std::int64_t row, std::int64_t col,
                          const Cell& cell);

// True when a sheet of the workbook holds a rule whose kind needs statistics.
bool workbookNeedsConditionalStatistics(const Workbook& workbook);

class ConditionalRefresh {
 public:
  ConditionalRefresh();
  ~ConditionalRefresh();
  ConditionalRefresh(const ConditionalRefresh&) = delete;
  ConditionalRefresh& operator=(const ConditionalRefresh&) = delete;

  // Schedules statistics for `generation` unless it already was. `completed` runs on the main
  // thread after a job's result (or failure) was kept.
  void schedule(std::uint64_t generation, const Workbook& book, std::optional<CalculationSnapshot> snapshot,
                std::function<void()> completed);
  bool scheduledFor(std::uint64_t generation) const { return revision_ && *revision_ == generation; }

  const ConditionalStatisticsMap& statistics() const { return *statistics_; }
  const std::optional<std::string>& warning() const { return warning_; }

  // Jobs run in the background and complete on the main thread; tests may run them in place.
  bool runInPlace = false;
  ConditionalEngineCall engine;  // empty: the native engine

 private:
  std::optional<std::uint64_t> revision_;
  CancellationToken token_;
  std::shared_ptr<const ConditionalStatisticsMap> statistics_;
  std::optional<std::string> warning_;
  std::shared_ptr<bool> alive_;
};

}  // namespace tarnell
