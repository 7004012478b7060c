#pragma once
// The datasets a painter keeps between cells: one per group, read once and shared by all the
// group's cells. The cache is bounded by cost (256 plus 24 for every point, about the bytes a
// dataset holds) and by count; past either bound the dataset used least recently goes first
// and is read again from its source when its cells are painted next.
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>

#include "base/FileError.h"
#include "sparklines/SparklineRendering.h"

namespace tarnell::sparklines {

inline constexpr std::size_t kSparklineDatasetCostLimit = 4'000'000;
inline constexpr std::size_t kSparklineDatasetCountLimit = 16;
// A group whose dataset could not be built keeps its sentence at this cost.
inline constexpr std::size_t kSparklineDatasetBaseCost = 256;

// 256 plus 24 for every point of every sparkline of the group.
std::size_t sparklineDatasetCost(const SparklineDataset& dataset);

class SparklineDatasetCache {
 public:
  using Entry = Outcome<SharedSparklineDataset>;

  explicit SparklineDatasetCache(std::size_t costLimit = kSparklineDatasetCostLimit,
                                 std::size_t countLimit = kSparklineDatasetCountLimit);

  // The group's dataset (or its sentence), now the most recently used; nothing when absent.
  std::optional<Entry> find(std::size_t group);
  // The same without touching the order of use.
  std::optional<Entry> peek(std::size_t group) const;
  // Keeps the group's dataset, then lets go of the least recently used others until both
  // bounds hold. The dataset just kept is never let go by its own store: one larger than the
  // whole cost bound stays alone, so its group's cells do not read their source cell by cell.
  void store(std::size_t group, Entry entry);
  void clear();

  std::size_t cost() const { return cost_; }
  std::size_t count() const { return order_.size(); }

 private:
  struct Slot {
    std::size_t group;
    Entry entry;
    std::size_t cost;
  };
  std::size_t costLimit_;
  std::size_t countLimit_;
  std::size_t cost_ = 0;
  std::list<Slot> order_;  // most recently used first
  std::unordered_map<std::size_t, std::list<Slot>::iterator> index_;
};

}  // namespace tarnell::sparklines
