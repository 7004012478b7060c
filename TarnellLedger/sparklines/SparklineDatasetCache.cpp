/*
 * Keeps datasets in a list ordered by use, with a map from group to list position, so lookup,
 * reordering and eviction need no search through the list; list, map and cost_ must change
 * together.
 */
#include "sparklines/SparklineDatasetCache.h"

#include <utility>

namespace tarnell::sparklines {

// 12 sparklines of 30 points cost 256 + 24 * 360 = 8,896.
std::size_t sparklineDatasetCost(const SparklineDataset& dataset) {
  std::size_t points = 0;
  for (const std::vector<SparklinePoint>& line : dataset.lines) points += line.size();
  return kSparklineDatasetBaseCost + 24 * points;
}

SparklineDatasetCache::SparklineDatasetCache(std::size_t costLimit, std::size_t countLimit)
    : costLimit_(costLimit), countLimit_(countLimit) {}

std::optional<SparklineDatasetCache::Entry> SparklineDatasetCache::find(std::size_t group) {
  const auto found = index_.find(group);
  if (found == index_.end()) return std::nullopt;
  // splice moves the node without copying it, so the iterator kept in index_ stays valid.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->entry;
}

std::optional<SparklineDatasetCache::Entry> SparklineDatasetCache::peek(std::size_t group) const {
  const auto found = index_.find(group);
  if (found == index_.end()) return std::nullopt;
  return found->second->entry;
}

void SparklineDatasetCache::store(std::size_t group, Entry entry) {
  // An older entry is taken out first, or its cost would be counted twice.
  if (const auto found = index_.find(group); found != index_.end()) {
    cost_ -= found->second->cost;
    order_.erase(found->second);
    index_.erase(found);
  }
  // Measured before the entry is moved into its slot.
  const std::size_t cost = entry ? sparklineDatasetCost(**entry) : kSparklineDatasetBaseCost;
  order_.push_front(Slot{group, std::move(entry), cost});
  index_[group] = order_.begin();
  cost_ += cost;
  while (order_.size() > 1 && (cost_ > costLimit_ || order_.size() > countLimit_)) {
    cost_ -= order_.back().cost;
    index_.erase(order_.back().group);
    order_.pop_back();
  }
}

void SparklineDatasetCache::clear() {
  order_.clear();
  index_.clear();
  cost_ = 0;
}

}  // namespace tarnell::sparklines
