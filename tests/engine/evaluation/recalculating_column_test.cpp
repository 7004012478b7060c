// A partial recalculation tells the formula cells it recalculates from those that keep their
// results by column: a bit per row where the rows lie close, a search where they lie far apart.
// Both must answer exactly for the rows given, and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/model.h"

namespace vantrel {
namespace {

TEST(RecalculatingColumn, HoldsExactlyTheRowsGiven) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> rows;
    bool searched;  // the rows lie too far apart for a bit each
  };
  const std::vector<Case> cases = {
      {"one row", {7}, false},
      {"a run from row 1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {"unsorted with repeats", {64, 3, 63, 3, 128, 65, 0, 127}, false},
      {"across word edges", {62, 63, 64, 65, 126, 127, 128, 129, 191, 192}, false},
      {"two rows far apart", {1, 1'048'576}, true},
      {"the sheet's last row", {1'048'576}, false},
      {"a few spread over the sheet", {5, 70'000, 140'000, 900'000}, true},
  };
  for (const Case& c : cases) {
    Model::RecalculatingColumn column;
    column.rows = c.rows;
    column.finish();
    EXPECT_EQ(column.bits.empty(), c.searched) << c.what;
    EXPECT_TRUE(std::is_sorted(column.rows.begin(), column.rows.end())) << c.what;
    const std::set<std::int32_t> held(c.rows.begin(), c.rows.end());
    std::set<std::int32_t> probes = {0, 1, 1'048'576, 1'048'577, -1};
    for (const std::int32_t row : c.rows)
      for (const std::int32_t near : {row - 65, row - 64, row - 1, row, row + 1, row + 63, row + 64, row + 65})
        probes.insert(near);
    for (const std::int32_t row : probes) EXPECT_EQ(column.has(row), held.count(row) != 0) << c.what << " row " << row;
  }
}

TEST(RecalculatingColumn, RandomRowsAnswerAsTheirSet) {
  std::mt19937 random(68);
  for (int round = 0; round < 200; ++round) {
    const std::int32_t span = 1 + static_cast<std::int32_t>(random() % (round % 2 ? 300 : 200'000));
    const std::int32_t base = static_cast<std::int32_t>(random() % 1'000);
    Model::RecalculatingColumn column;
    std::set<std::int32_t> held;
    const int count = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) {
      const std::int32_t row = base + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(span));
      column.rows.push_back(row);
      held.insert(row);
    }
    column.finish();
    for (std::int32_t row = base - 70; row < base + span + 70; row += span > 5'000 ? 37 : 1)
      ASSERT_EQ(column.has(row), held.count(row) != 0) << "round " << round << " row " << row;
    for (const std::int32_t row : held) ASSERT_TRUE(column.has(row)) << "round " << round << " row " << row;
  }
}

}  // namespace
}  // namespace vantrel
