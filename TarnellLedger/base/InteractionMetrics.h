#pragma once
// Durations of interactions and background stages ("calc.request_encoding", "calc.engine"),
// kept per metric name for diagnostics. Callable from any thread.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell {

class InteractionMetrics {
 public:
  // Each metric keeps its most recent samples, so a long session cannot grow it without end.
  static constexpr std::size_t kSamplesPerMetric = 1024;

  static InteractionMetrics& shared();

  void record(std::string_view name, double milliseconds);
  // The samples of a metric, oldest first (empty when none was recorded).
  std::vector<double> samples(std::string_view name) const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::vector<double>, std::less<>> samples_;  // guarded by lock_
};

}  // namespace tarnell
