// The painter's dataset cache: its cost of a dataset, and the order in which it lets datasets
// go when a bound would be passed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sparklines/SparklineDatasetCache.h"

namespace tarnell {
namespace {

namespace sp = sparklines;

// A dataset of `lines` sparklines of `points` points each.
sp::SparklineDatasetCache::Entry datasetCacheEntry(std::size_t lines, std::size_t points) {
  auto dataset = std::make_shared<sp::SparklineDataset>();
  dataset->lines.assign(lines, std::vector<sp::SparklinePoint>(points));
  return sp::SharedSparklineDataset(std::move(dataset));
}

std::vector<std::size_t> datasetCacheHeld(const sp::SparklineDatasetCache& cache, std::size_t groups) {
  std::vector<std::size_t> held;
  for (std::size_t g = 0; g < groups; ++g)
    if (cache.peek(g)) held.push_back(g);
  return held;
}

TEST(SparklineDatasetCache, CostsTwoHundredFiftySixAndTwentyFourAPoint) {
  EXPECT_EQ(sp::sparklineDatasetCost(**datasetCacheEntry(0, 0)), 256u);
  EXPECT_EQ(sp::sparklineDatasetCost(**datasetCacheEntry(3, 10)), 256u + 24u * 30u);
  EXPECT_EQ(sp::sparklineDatasetCost(**datasetCacheEntry(20, 10'000)), 256u + 24u * 200'000u);
}

TEST(SparklineDatasetCache, LetsTheLeastRecentlyUsedGoPastEitherBound) {
  struct Case {
    const char* name;
    std::size_t groups;
    std::size_t points;  // of each group's one sparkline
    std::vector<std::size_t> touched;  // found again before the last store
    std::vector<std::size_t> held;
  };
  // 50,000 points cost 1,200,256: three fit in 4,000,000, a fourth passes it.
  const std::vector<Case> cases = {
      {"within both bounds", 5, 100, {}, {0, 1, 2, 3, 4}},
      {"sixteen at most", 20, 10, {}, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"cost bound", 5, 50'000, {}, {2, 3, 4}},
      {"a group used again stays", 4, 50'000, {0}, {0, 2, 3}},
      {"one larger than the bound stays alone", 1, 200'000, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sp::SparklineDatasetCache cache;
    for (std::size_t g = 0; g + 1 < c.groups; ++g) cache.store(g, datasetCacheEntry(1, c.points));
    for (std::size_t g : c.touched) EXPECT_TRUE(cache.find(g));
    cache.store(c.groups - 1, datasetCacheEntry(1, c.points));
    EXPECT_EQ(datasetCacheHeld(cache, c.groups), c.held);
    EXPECT_EQ(cache.count(), c.held.size());
    EXPECT_EQ(cache.cost(), c.held.size() * (256 + 24 * c.points));
    if (c.held.size() > 1) {
      EXPECT_LE(cache.cost(), sp::kSparklineDatasetCostLimit);
    }
  }
}

TEST(SparklineDatasetCache, KeepsASentenceAndReplacesAGroupsEntry) {
  sp::SparklineDatasetCache cache;
  cache.store(7, FileError("Sparkline date-axis cells need matching finite numeric dates."));
  ASSERT_TRUE(cache.peek(7));
  EXPECT_FALSE(*cache.peek(7));
  EXPECT_EQ(cache.cost(), 256u);
  cache.store(7, datasetCacheEntry(2, 5));
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(cache.cost(), 256u + 24u * 10u);
  ASSERT_TRUE(cache.find(7) && *cache.find(7));
  cache.clear();
  EXPECT_FALSE(cache.peek(7));
  EXPECT_EQ(cache.cost(), 0u);
}

}  // namespace
}  // namespace tarnell
