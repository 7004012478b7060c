/*
 * Collects timings by name and a log of named events in one object shared by the process.
 * Recording and reading take the same lock, and readers get copies, so a returned list stays
 * unchanged while other threads go on recording. Both stores drop their oldest entries once their
 * limit is reached.
 */
#include "platform/InteractionMetrics.h"

namespace tarnell {

InteractionMetrics& InteractionMetrics::shared() {
  static InteractionMetrics metrics;
  return metrics;
}

void InteractionMetrics::record(std::string_view name, double milliseconds) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = samples_.find(name);
  if (found == samples_.end()) found = samples_.emplace(std::string(name), std::vector<double>{}).first;
  std::vector<double>& list = found->second;
  // Makes room before the push, so the list ends at the limit: with a limit of 3 and 3 samples
  // held, 3 - 3 + 1 = 1 goes.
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
  // Trims after the push, hence no + 1 here.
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

}  // namespace tarnell
