#include "base/InteractionMetrics.h"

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
  if (list.size() >= kSamplesPerMetric) list.erase(list.begin(), list.begin() + (list.size() - kSamplesPerMetric + 1));
  list.push_back(milliseconds);
}

std::vector<double> InteractionMetrics::samples(std::string_view name) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = samples_.find(name);
  return found == samples_.end() ? std::vector<double>{} : found->second;
}

void InteractionMetrics::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  samples_.clear();
}

}  // namespace tarnell
