/*
 * Collects named timing samples and events in memory and turns them into a JSON summary. The
 * methods that touch either store take the same lock, so several threads can record at once. The
 * oldest entries are dropped beyond a fixed number, so the figures describe recent activity and
 * not the whole session.
 */
#include "base/InteractionMetrics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

namespace tarnell {

InteractionMetrics& InteractionMetrics::shared() {
  // Never destroyed: a calculation still running on a worker when the process exits records
  // its time after the program's static objects are gone.
  static InteractionMetrics* const metrics = new InteractionMetrics;
  return *metrics;
}

void InteractionMetrics::record(std::string_view name, double milliseconds) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = samples_.find(name);
  // The lookup works on the view itself, so a string is allocated only for a name not seen before.
  if (found == samples_.end()) found = samples_.emplace(std::string(name), std::vector<double>{}).first;
  std::vector<double>& list = found->second;
  // Room is made before the push: a list exactly at the limit loses limit - limit + 1 = 1 oldest
  // sample and is full again afterwards.
  if (list.size() >= kSamplesPerMetric) list.erase(list.begin(), list.begin() + (list.size() - kSamplesPerMetric + 1));
  list.push_back(milliseconds);
}

std::vector<double> InteractionMetrics::samples(std::string_view name) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = samples_.find(name);
  return found == samples_.end() ? std::vector<double>{} : found->second;
}

void InteractionMetrics::recordEvent(std::string_view name, std::map<std::string, double> fields) {
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(Event{std::string(name), std::move(fields)});
  if (events_.size() > kEventLimit) events_.erase(events_.begin(), events_.begin() + (events_.size() - kEventLimit));
}

std::vector<InteractionMetrics::Event> InteractionMetrics::events() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

void InteractionMetrics::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  samples_.clear();
  events_.clear();
}

std::string InteractionMetrics::diagnosticsJSON() const {
  std::map<std::string, std::vector<double>, std::less<>> samples;
  std::vector<Event> events;
  {
    // The stores are copied under the lock and sorted and formatted outside it, so recording
    // threads wait for the copy alone.
    std::lock_guard<std::mutex> guard(lock_);
    samples = samples_;
    events = events_;
  }
  nlohmann::json timing = nlohmann::json::object();
  for (const auto& [name, list] : samples) {
    if (list.empty()) continue;
    // A copy is sorted because last_ms needs the list in recorded order, where the back is the
    // newest sample.
    std::vector<double> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // For 1, 2, 3, 10 the two middle values give (2 + 3) * 0.5 = 2.5.
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
    // The index is rounded down: 50 samples give 47.5, so index 47, the 48th smallest; 10 give
    // index 9, the largest.
    const std::size_t rank = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.95));
    timing[name] = {{"last_ms", list.back()}, {"max_ms", sorted.back()},  {"median_ms", median},
                    {"min_ms", sorted.front()}, {"p95_ms", sorted[rank]}, {"samples", n}};
  }
  nlohmann::json kept = nlohmann::json::array();
  for (const Event& event : events) {
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& [key, value] : event.fields) {
      // The scroll event's flag is a truth value and its phases are whole numbers.
      if (key == "precise") {
        fields[key] = value != 0;
      } else if ((key == "phase" || key == "momentum_phase") && value >= 0 && std::isfinite(value)) {
        // Converting a value such as -1 or infinity to an unsigned integer is undefined, so those
        // go to the last branch.
        fields[key] = static_cast<std::uint64_t>(value);
      } else {
        // JSON has no form for infinity or NaN, so null is written.
        fields[key] = std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
      }
    }
    kept.push_back({{"event", event.name}, {"fields", std::move(fields)}});
  }
  const nlohmann::json summary = {{"events", std::move(kept)}, {"timing", std::move(timing)}};
  return summary.dump(2);
}

// Only the difference between two readings is meaningful; the steady clock does not jump when the
// system time is set.
double uptimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tarnell
