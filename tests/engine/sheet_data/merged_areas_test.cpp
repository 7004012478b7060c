// The merged areas of a sheet found through their index, compared with looking at every area in
// order: random layouts with areas crossing the index's blocks, tall and wide ones kept apart,
// overlapping ones (the first in order wins), empty ones and negative positions, after areas
// are added one by one and after the whole list is replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sheet_data/grid.h"
#include "sheet_data/merged_areas.h"
#include "heavy_test.h"

namespace vantrel {
namespace {

std::vector<CellArea> mergedAreasTestLayout(std::mt19937_64& random) {
  const auto pick = [&](std::int32_t n) { return static_cast<std::int32_t>(random() % static_cast<std::uint64_t>(n)); };
  std::vector<CellArea> areas;
  const int count = 1 + pick(80);
  for (int i = 0; i < count; ++i) {
    CellArea area{pick(600) - 20, pick(120) - 5, 1 + pick(4), 1 + pick(4)};
    switch (pick(12)) {
      case 0: area.height = 40'000; break;           // tall: more blocks than the index keeps
      case 1: area.width = 9'000; break;             // wide
      case 2: area.height = 300; area.width = 70; break;  // many blocks, fewer than the limit
      case 3: area.height = 0; break;                // no cells
      case 4: area.width = -3; break;
      default: break;
    }
    areas.push_back(area);
  }
  return areas;
}

TARNELL_HEAVY_TEST(MergedAreas, FindsTheFirstAreaAsAWalkOverAllDoes) {
  std::mt19937_64 random(68);
  for (int trial = 0; trial < 60; ++trial) {
    const std::vector<CellArea> areas = mergedAreasTestLayout(random);
    MergedAreas added;
    for (const CellArea& area : areas) added.push_back(area);
    MergedAreas replaced;
    replaced.push_back(CellArea{1, 1, 5, 5});  // gone with the replacement
    replaced = areas;
    ASSERT_EQ(added.areas(), areas);
    ASSERT_EQ(replaced.areas(), areas);
    for (std::int32_t row = -30; row < 700; row += 1 + trial % 3)
      for (std::int32_t column = -8; column < 140; ++column) {
        const CellArea* expected = range_list_find_containing(areas, row, column);
        const CellArea* fromAdded = added.find_containing(row, column);
        const CellArea* fromReplaced = replaced.find_containing(row, column);
        const auto position = [](const CellArea* found, const std::vector<CellArea>& list) {
          return found ? static_cast<std::ptrdiff_t>(found - list.data()) : -1;
        };
        ASSERT_EQ(position(fromAdded, added.areas()), position(expected, areas))
            << "trial " << trial << " at " << row << "," << column;
        ASSERT_EQ(position(fromReplaced, replaced.areas()), position(expected, areas))
            << "trial " << trial << " at " << row << "," << column;
      }
  }
}

}  // namespace
}  // namespace vantrel
