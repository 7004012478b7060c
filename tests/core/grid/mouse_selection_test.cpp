// What clicks and drags on the grid select.
#include <gtest/gtest.h>

#include "grid/MouseSelection.h"

namespace tarnell {
namespace {

GridGeometry mouseGeometry(const Sheet& sheet, const std::optional<std::vector<std::int64_t>>& filtered = std::nullopt) {
  GridGeometry geometry;
  geometry.reload(sheet, GridExtents{}, filtered);
  return geometry;
}

TEST(MouseSelection, CellUnderAPoint) {
  Sheet sheet = defaultSheet();
  sheet.merges = std::vector<MergeRange>{{{1, 1}, {2, 2}}};
  const GridGeometry g = mouseGeometry(sheet);
  const GridRect top{0, 0, 800, 600};
  EXPECT_EQ(cellAddressAt(g, top, 60, 35), (Address{0, 0}));
  EXPECT_EQ(cellAddressAt(g, top, 200, 60), (Address{1, 1}));
  EXPECT_EQ(cellAddressAt(g, top, 400, 100), (Address{1, 1}));  // inside the merge B2:C3
  EXPECT_FALSE(cellAddressAt(g, top, 20, 100));                  // the row-number strip
  EXPECT_FALSE(cellAddressAt(g, top, 100, 10));                  // the column-letter strip
  EXPECT_FALSE(cellAddressAt(g, GridRect{0, 290'000, 800, 600}, 100, 290'100));  // past the last row
  // With a row search only rows 0 and 7 show: the second displayed row is sheet row 7.
  const GridGeometry filtered = mouseGeometry(defaultSheet(), std::vector<std::int64_t>{0, 7});
  EXPECT_EQ(cellAddressAt(filtered, top, 60, 65), (Address{7, 0}));
  EXPECT_FALSE(cellAddressAt(filtered, top, 60, 95));
}

TEST(MouseSelection, HeaderStripsAndTheCornerBox) {
  Sheet sheet = defaultSheet();
  sheet.frozenFirstRow = true;
  const GridGeometry g = mouseGeometry(sheet);
  const GridRect scrolled{0, 2'900, 800, 600};
  EXPECT_EQ(columnHeaderAt(g, scrolled, 200, 2'910), 1);
  EXPECT_FALSE(columnHeaderAt(g, scrolled, 20, 2'910));  // the corner box
  EXPECT_FALSE(rowHeaderAt(g, scrolled, 20, 2'910));
  // The pinned first row is still row 0 when scrolled down.
  EXPECT_EQ(rowHeaderAt(g, scrolled, 20, 2'935), 0);
  EXPECT_EQ(cellAddressAt(g, scrolled, 60, 2'935), (Address{0, 0}));
  EXPECT_EQ(rowHeaderAt(g, scrolled, 20, 2'990), 102);
}

TEST(MouseSelection, HeaderClicksSelectTheUsedArea) {
  EXPECT_EQ(columnSelection(2, {40, 5}), (Selection{{0, 2}, {39, 2}}));
  EXPECT_EQ(columnSelection(2, {0, 0}), (Selection{{0, 2}, {0, 2}}));
  EXPECT_EQ(columnSelection(0, {200'000, 1}), (Selection{{0, 0}, {99'999, 0}}));
  EXPECT_EQ(rowSelection(6, {3, 4}), (Selection{{6, 0}, {6, 3}}));
  EXPECT_EQ(rowSelection(6, {0, 0}), (Selection{{6, 0}, {6, 0}}));
}

TEST(MouseSelection, FillHandleAndFillDrags) {
  const GridGeometry g = mouseGeometry(defaultSheet());
  const GridRect top{0, 0, 800, 600};
  const Selection a1a3{{0, 0}, {2, 0}};
  // A3's bottom-right corner is at (190, 117).
  EXPECT_TRUE(onFillHandle(g, top, a1a3, 186, 113));
  EXPECT_TRUE(onFillHandle(g, top, a1a3, 195, 122));
  EXPECT_FALSE(onFillHandle(g, top, a1a3, 180, 110));
  const struct {
    Address to;
    FillDirection direction;
    Selection grown;
  } cases[] = {
      {{7, 0}, FillDirection::down, {{0, 0}, {7, 0}}},
      {{1, 3}, FillDirection::right, {{0, 0}, {2, 3}}},
      {{7, 3}, FillDirection::down, {{0, 0}, {7, 0}}},  // rows win below the source
  };
  for (const auto& c : cases) EXPECT_EQ(fillDragTo(a1a3, c.to), (FillDrag{c.direction, c.grown}));
  EXPECT_EQ(fillDragTo(Selection{{4, 2}, {6, 2}}, {1, 2}), (FillDrag{FillDirection::up, {{1, 2}, {6, 2}}}));
  EXPECT_EQ(fillDragTo(Selection{{4, 2}, {6, 2}}, {5, 0}), (FillDrag{FillDirection::left, {{4, 0}, {6, 2}}}));
}

}  // namespace
}  // namespace tarnell
