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
  static constexpr std::size_t kSamplesPerMetric = 512;
  // Only the newest events are kept.
  static constexpr std::size_t kEventLimit = 128;

  // One interaction with its details (a scroll event's deltas and positions, for one).
  struct Event {
    std::string name;
    std::map<std::string, double> fields;
    bool operator==(const Event&) const = default;
  };

  static InteractionMetrics& shared();

  void record(std::string_view name, double milliseconds);
  // The samples of a metric, oldest first (empty when none was recorded).
  std::vector<double> samples(std::string_view name) const;
  void recordEvent(std::string_view name, std::map<std::string, double> fields);
  // The events kept, oldest first.
  std::vector<Event> events() const;
  void clear();

  // The local diagnostics: per metric the statistics of its kept samples ("last_ms", "max_ms",
  // "median_ms", "min_ms", "p95_ms", "samples") under "timing", and the kept events under
  // "events". Only metric names, statistics and the events' numeric fields: no workbook content.
  // Pretty-printed JSON with every object's keys sorted.
  std::string diagnosticsJSON() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::vector<double>, std::less<>> samples_;  // guarded by lock_
  std::vector<Event> events_;                                         // guarded by lock_
};

// Seconds on the system's uptime clock, the clock every recorded timing is taken from.
double uptimeSeconds();

}  // namespace tarnell
