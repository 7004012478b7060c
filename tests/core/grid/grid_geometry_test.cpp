/*
 * Checks the layout that turns a sheet into pixel positions and answers questions about it. A
 * geometry is first loaded from a sheet, optional extents and an optional list of filtered rows,
 * which fixes the row and column boundaries. Lookups, cell rectangles, regions, stepping and
 * scrolling then read those boundaries. Queries that depend on scrolling also take the viewport,
 * because frozen rows and columns move with it. Expected numbers come from the default sizes: a
 * 54-wide row-number strip, a 30-high header, columns of 136 and rows of 29.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "grid/GridGeometry.h"
#include "model/Sheet.h"

namespace tarnell {
namespace {

// Without a filtered list, rows are left out only when the sheet hides them. A list, even a short
// one, limits the rows to its entries plus the frozen ones.
GridGeometry laidOut(const Sheet& sheet, const GridExtents& extents = {},
                     const std::optional<std::vector<std::int64_t>>& filtered = std::nullopt) {
  GridGeometry geometry;
  geometry.reload(sheet, extents, filtered);
  return geometry;
}

const GridRect kTopViewport{0, 0, 800, 600};

TEST(GridGeometry, NewSheetLaysOutDefaultSizes) {
  const GridGeometry g = laidOut(defaultSheet());
  // Offsets are boundaries, so there is one more than there are lines: 52 columns give 53 entries
  // and 10,000 rows give 10,001.
  ASSERT_EQ(g.columnOffsets().size(), 53u);
  ASSERT_EQ(g.rowOffsets().size(), 10'001u);
  EXPECT_DOUBLE_EQ(g.columnOffsets()[0], 54);
  EXPECT_DOUBLE_EQ(g.columnOffsets()[1], 190);
  EXPECT_DOUBLE_EQ(g.rowOffsets()[0], 30);
  EXPECT_DOUBLE_EQ(g.rowOffsets()[1], 59);
  // 54 + 52 * 136 = 7,126 across, and 30 + 10,000 * 29 = 290,030 down.
  EXPECT_DOUBLE_EQ(g.width(), 7'126);
  EXPECT_DOUBLE_EQ(g.height(), 290'030);
  EXPECT_FALSE(g.displayedRows().has_value());
}

TEST(GridGeometry, StoredWidthsAndHeightsOverrideTheDefaults) {
  Sheet sheet = defaultSheet();
  sheet.defaultColumnWidth = 80;
  // Sizes are keyed by the zero-based index written as text, so "1" is the second column and "2"
  // below is the third row.
  sheet.widths.edit()["1"] = 30;
  sheet.heights = IndexMap<double>{{"2", 50}};
  const GridGeometry g = laidOut(sheet);
  EXPECT_DOUBLE_EQ(g.columnOffsets()[1] - g.columnOffsets()[0], 80);
  EXPECT_DOUBLE_EQ(g.columnOffsets()[2] - g.columnOffsets()[1], 30);
  EXPECT_DOUBLE_EQ(g.columnOffsets()[3] - g.columnOffsets()[2], 80);
  EXPECT_DOUBLE_EQ(g.rowOffsets()[3] - g.rowOffsets()[2], 50);
  EXPECT_DOUBLE_EQ(g.rowOffsets()[4] - g.rowOffsets()[3], 29);
}

TEST(GridGeometry, HiddenRowTakesNoSpaceAndAnswersTheNextRow) {
  Sheet sheet = defaultSheet();
  sheet.hiddenRows = std::vector<std::int64_t>{2, 2, 2};  // repeated entries count once
  const GridGeometry g = laidOut(sheet);
  ASSERT_TRUE(g.displayedRows().has_value());
  EXPECT_EQ(g.displayedRowCount(), 9'999);
  EXPECT_EQ((*g.displayedRows())[2], 3);
  EXPECT_EQ(g.displayedPosition(3), 2);
  // A hidden row has no displayed position, so -1 must be checked before it is used as an index.
  EXPECT_EQ(g.displayedPosition(2), -1);
  EXPECT_TRUE(g.cellRect(2, 0, kTopViewport).isZero());
  // The hidden row's top is where the next shown row starts, 88, which is also the y of row 3 on
  // the next line.
  EXPECT_DOUBLE_EQ(g.sheetRowTop(2), 30 + 2 * 29);
  EXPECT_DOUBLE_EQ(g.cellRect(3, 0, kTopViewport).y, 30 + 2 * 29);
}

TEST(GridGeometry, FrozenRowLimitFollowsTheSheetFields) {
  Sheet sheet = defaultSheet();
  sheet.frozenFirstRow = true;
  EXPECT_EQ(laidOut(sheet).frozenRowCount(), 1);
  // An explicit count overrides the first-row flag, even when it is 0. The flag alone freezes one
  // row, and a negative count is treated as 0.
  sheet.frozenRowCount = 0;
  EXPECT_EQ(laidOut(sheet).frozenRowCount(), 0);
  sheet.frozenRowCount = -4;
  EXPECT_EQ(laidOut(sheet).frozenRowCount(), 0);
  sheet.frozenRowCount = 3;
  sheet.frozenColumnCount = 2;
  const GridGeometry g = laidOut(sheet);
  EXPECT_EQ(g.frozenRowCount(), 3);
  EXPECT_DOUBLE_EQ(g.frozenRowsHeight(), 3 * 29);
  EXPECT_DOUBLE_EQ(g.frozenColumnsWidth(), 2 * 136);
  // A frozen row moves with the viewport (it is pinned), a scrolled row does not.
  const GridRect scrolled{300, 1000, 800, 600};
  // Row 1 is frozen, so its offset 59 is shifted by the scroll to 1,059. Row 40 keeps its sheet
  // position of 1,190.
  EXPECT_DOUBLE_EQ(g.rowTop(1, scrolled), 59 + 1000);
  EXPECT_DOUBLE_EQ(g.rowTop(40, scrolled), 30 + 40 * 29);
  EXPECT_DOUBLE_EQ(g.columnHeaderRect(1, scrolled).x, 190 + 300);
  EXPECT_DOUBLE_EQ(g.columnHeaderRect(5, scrolled).x, 54 + 5 * 136);
}

TEST(GridGeometry, ReverseLookups) {
  const GridGeometry g = laidOut(defaultSheet());
  EXPECT_EQ(g.rowAtOffset(-50), 0);
  // 59 is the boundary between rows 0 and 1, and a boundary belongs to the line that starts there.
  EXPECT_EQ(g.rowAtOffset(59), 1);
  EXPECT_EQ(g.rowAtOffset(1e9), 9'999);  // the last row, never the end boundary
  EXPECT_EQ(g.columnAt(20, kTopViewport), std::nullopt);  // over the row-number strip
  EXPECT_EQ(g.columnAt(54, kTopViewport), 0);
  EXPECT_EQ(g.columnAt(190, kTopViewport), 1);
  // Unlike rowAtOffset, which clamps to the last row, columnAt gives no column past the right end.
  EXPECT_EQ(g.columnAt(1e9, kTopViewport), std::nullopt);
  // The span 54 to 354 covers columns 0 and 1 fully and cuts into column 2, which starts at 326.
  // Partly covered columns count.
  EXPECT_EQ(g.columnsIn(GridRect{54, 0, 300, 1}), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(GridGeometry, RightToLeftColumnsRunFromTheRightEdge) {
  Sheet sheet = defaultSheet();
  sheet.rightToLeft = true;
  const GridGeometry g = laidOut(sheet);
  // The layout is mirrored: column 0 normally spans 54 to 190, so here it lies between width - 190
  // and width - 54. The point width - 60 falls inside it.
  EXPECT_DOUBLE_EQ(g.columnHeaderRect(0, kTopViewport).x, g.width() - 190);
  EXPECT_EQ(g.columnAt(g.width() - 60, GridRect{g.width() - 800, 0, 800, 600}), 0);
}

TEST(GridGeometry, SteppingLeavesMergesAndPassesHiddenColumns) {
  Sheet sheet = defaultSheet();
  sheet.merges = std::vector<MergeRange>{{Address{1, 1}, Address{2, 3}}};  // B2:D3
  // 16,383 is the last column a sheet may have, far beyond the 52 laid out here. Stepping must
  // handle hidden columns outside the laid-out grid as well.
  sheet.hiddenColumns = std::vector<std::int64_t>{12, 13, 16'383};
  const GridGeometry g = laidOut(sheet);
  struct Case {
    Address from;
    std::int64_t dr, dc;
    Address expected;
  };
  for (const Case& c : std::vector<Case>{
           {{1, 1}, 0, 1, {1, 4}},           // right from B2 in B2:D3 gives E2
           {{1, 1}, 1, 0, {3, 1}},           // down leaves from the bottom edge
           {{0, 0}, 0, -1, {0, 0}},          // left from A1 stays
           {{0, 11}, 0, 1, {0, 14}},         // over hidden M and N
           {{0, 14}, 0, -1, {0, 11}},
           {{0, 16'382}, 0, 1, {0, 16'382}},  // XFD hidden: stays on XFC
           {{99'999, 0}, 1, 0, {99'999, 0}},
       }) {
    EXPECT_EQ(g.steppedAddress(c.from.row, c.from.col, c.dr, c.dc), c.expected)
        << c.from.row << "," << c.from.col << " by " << c.dr << "," << c.dc;
  }
}

TEST(GridGeometry, SteppingOverHiddenRowsAndWithASearch) {
  Sheet sheet = defaultSheet();
  sheet.hiddenRows = std::vector<std::int64_t>{5, 6};
  const GridGeometry hidden = laidOut(sheet);
  EXPECT_EQ(hidden.steppedAddress(4, 0, 1, 0), (Address{7, 0}));
  EXPECT_EQ(hidden.steppedAddress(7, 0, -1, 0), (Address{4, 0}));
  // Row 9,999 is the last one laid out, yet a step down returns 10,000 so that the caller can
  // extend the grid.
  EXPECT_EQ(hidden.steppedAddress(9'999, 0, 1, 0), (Address{10'000, 0}));  // beyond: the grid grows

  Sheet frozen = defaultSheet();
  frozen.frozenRowCount = 2;
  // Row 1 is not in the list but is frozen, so it is added to the displayed rows.
  const GridGeometry search = laidOut(frozen, {}, std::vector<std::int64_t>{0, 4, 9});
  EXPECT_EQ(*search.displayedRows(), (std::vector<std::int64_t>{0, 1, 4, 9}));  // frozen rows stay shown
  EXPECT_EQ(search.frozenRowCount(), 2);
  // With a filter there is no growing past the end: row 9 is the last one shown, so the step stays
  // there.
  EXPECT_EQ(search.steppedAddress(9, 0, 1, 0), (Address{9, 0}));
  EXPECT_EQ(search.steppedAddress(4, 0, 1, 0), (Address{9, 0}));
}

TEST(GridGeometry, MergedRectanglesAreClampedAndClippedToVisibleRows) {
  Sheet sheet = defaultSheet();
  sheet.rowCount = 20;
  sheet.columnCount = 5;
  sheet.merges = std::vector<MergeRange>{
      {Address{18, 3}, Address{500, 40}},  // reaches past the last row and column
      {Address{1, 1}, Address{4, 2}},      // B2:C5 with its top and bottom rows hidden
      {Address{10, 2}, Address{8, 0}},     // corners written in reverse
  };
  sheet.hiddenRows = std::vector<std::int64_t>{1, 4};
  const GridGeometry g = laidOut(sheet);
  // Cell 19, 4 is the last one in the 20 by 5 sheet and lies in the oversized merge, so the
  // rectangle must end exactly at the grid's last boundaries.
  const GridRect past = g.cellRect(19, 4, kTopViewport);
  EXPECT_FALSE(past.isZero());
  EXPECT_DOUBLE_EQ(past.bottom(), g.rowOffsets().back());
  EXPECT_DOUBLE_EQ(past.right(), g.columnOffsets().back());

  const GridRect clipped = g.cellRect(2, 1, kTopViewport);  // rows 3 and 4 are what shows
  EXPECT_DOUBLE_EQ(clipped.y, g.sheetRowTop(2));
  EXPECT_DOUBLE_EQ(clipped.height, 2 * 29);
  EXPECT_DOUBLE_EQ(clipped.width, 2 * 136);
  // Another cell of the same merge answers with the same clipped rectangle.
  EXPECT_EQ(g.cellRect(3, 2, kTopViewport), clipped);

  // The corners are put in order on loading, so start is the top left whichever way the merge was
  // written.
  const MergeRange* reversed = g.mergedRangeAt(9, 1);
  ASSERT_NE(reversed, nullptr);
  EXPECT_EQ(reversed->start, (Address{8, 0}));
  EXPECT_EQ(reversed->end, (Address{10, 2}));
}

TEST(GridGeometry, MergeLookupFindsTheFirstOfManyMerges) {
  Sheet sheet = defaultSheet();
  std::vector<MergeRange> merges;
  // One two-cell merge per row makes the list long enough that scanning it on each lookup would be
  // costly. The two overlapping merges added next check that list order still decides.
  for (std::int64_t i = 0; i < 100'000; ++i) merges.push_back({Address{i, 0}, Address{i, 1}});
  merges.push_back({Address{0, 0}, Address{99'999, 16'383}});  // overlaps everything; listed last
  merges.insert(merges.begin(), {Address{50, 0}, Address{60, 0}});  // overlaps row 55's merge; listed first
  sheet.merges = merges;
  const GridGeometry g = laidOut(sheet);
  EXPECT_EQ(g.mergedRangeAt(55, 0)->start, (Address{50, 0}));
  // Column 1 lies in both the row's own merge and the one covering everything, and the earlier
  // entry wins. Column 9,000 is only in the large one.
  EXPECT_EQ(g.mergedRangeAt(77'777, 1)->start, (Address{77'777, 0}));
  EXPECT_EQ(g.mergedRangeAt(77'777, 9'000)->end, (Address{99'999, 16'383}));
}

TEST(GridGeometry, SizesFromFilesAreClamped) {
  // Negative, zero, enormous and non-finite sizes go in as defaults and as single overrides, on a
  // sheet of the largest dimensions, where a bad size adds up the most.
  for (const double bad : {-5.0, 0.0, 1e305, std::nan(""), static_cast<double>(INFINITY)}) {
    Sheet sheet = defaultSheet();
    sheet.rowCount = 100'000;
    sheet.columnCount = 16'384;
    sheet.defaultRowHeight = bad;
    sheet.defaultColumnWidth = bad;
    sheet.heights = IndexMap<double>{{"3", bad}, {"4", -1}};
    sheet.widths.edit()["2"] = bad;
    const GridGeometry g = laidOut(sheet);
    for (const auto* offsets : {&g.rowOffsets(), &g.columnOffsets()}) {
      for (std::size_t i = 1; i < offsets->size(); ++i) {
        ASSERT_TRUE(std::isfinite((*offsets)[i]));
        // Equal neighbours are allowed, but a decreasing boundary would break lookups that rely on
        // the offsets being sorted.
        ASSERT_GE((*offsets)[i], (*offsets)[i - 1]) << bad;
      }
    }
    // The bound leaves room for converting pixel positions to int and doing some arithmetic on
    // them without overflow.
    EXPECT_LT(g.height(), static_cast<double>(INT_MAX) / 4) << bad;
    EXPECT_LT(g.width(), static_cast<double>(INT_MAX) / 4) << bad;
  }
}

TEST(GridGeometry, RegionsWithoutFrozenPanes) {
  const GridGeometry g = laidOut(defaultSheet());
  const std::vector<GridRegion> regions = g.visibleRegions(kTopViewport);
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions[0].rect, (GridRect{54, 30, 746, 570}));
  // There are four regions even with nothing frozen, and callers index them by position. The three
  // frozen ones are simply empty.
  for (int kind = 1; kind < 4; ++kind) EXPECT_TRUE(regions[kind].rect.isEmpty()) << kind;
  EXPECT_TRUE(regions[3].rows.empty());
  EXPECT_EQ(regions[0].rows.front(), 0);
  // The bottom edge at 600 falls in row 19, which spans 581 to 610, so row 20 is the extra one.
  // Columns get no extra: 800 falls in column 5, the last listed.
  EXPECT_EQ(regions[0].rows.back(), 20);  // one row beyond the bottom edge
  EXPECT_EQ(regions[0].columns, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
}

TEST(GridGeometry, RegionsWithFrozenRowsAndColumns) {
  Sheet sheet = defaultSheet();
  sheet.frozenRowCount = 2;
  sheet.frozenColumnCount = 1;
  const GridGeometry g = laidOut(sheet);
  const GridRect viewport{1000, 2000, 800, 600};
  const std::vector<GridRegion> regions = g.visibleRegions(viewport);
  // The regions come in a fixed order: scrolled body, frozen rows, frozen columns, corner. The
  // body starts after the strip and the 136-wide frozen column, and below the header and 58 of
  // frozen rows.
  EXPECT_EQ(regions[0].rect, (GridRect{1000 + 54 + 136, 2000 + 30 + 58, 800 - 54 - 136, 600 - 30 - 58}));
  EXPECT_EQ(regions[1].rect, (GridRect{1000 + 54 + 136, 2030, 800 - 54 - 136, 58}));
  EXPECT_EQ(regions[2].rect, (GridRect{1054, 2088, 136, 600 - 88}));
  EXPECT_EQ(regions[3].rect, (GridRect{1054, 2030, 136, 58}));
  EXPECT_EQ(regions[1].rows, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(regions[3].columns, (std::vector<std::int64_t>{0}));
  EXPECT_GE(regions[0].rows.front(), 2);  // scrolled rows never include a frozen one
  EXPECT_EQ(regions[0].rows.front(), g.rowAtOffset(2000 + 30 + 58));
  EXPECT_EQ(regions[0].columns.front(), g.columnsIn(regions[0].rect).front());
  EXPECT_NE(regions[0].columns.front(), 0);
  // The frozen cell is pinned inside the frozen corner.
  const GridRect a1 = g.cellRect(0, 0, viewport);
  EXPECT_DOUBLE_EQ(a1.x, 1054);
  EXPECT_DOUBLE_EQ(a1.y, 2030);
  // Header strip: scrolled columns first, then the frozen ones.
  const std::vector<std::int64_t> columns = g.visibleColumns(viewport);
  // Ending with the frozen columns lets a caller that paints in this order draw them over the
  // scrolled ones.
  EXPECT_EQ(columns.back(), 0);

  // A viewport shorter than the frozen rows: the body is all frozen band.
  const std::vector<GridRegion> short_ = g.visibleRegions(GridRect{0, 0, 800, 60});
  // The header and frozen rows need 88 but the viewport has 60, so the body's height stops at 0
  // instead of going negative. Row 1 starts at 59 and still shows by one pixel.
  EXPECT_DOUBLE_EQ(short_[0].rect.height, 0);
  EXPECT_EQ(short_[1].rows, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(g.visibleFrozenRows(GridRect{0, 0, 800, 45}), (std::vector<std::int64_t>{0}));
}

TEST(GridGeometry, ScrollingToACellAccountsForFrozenPanes) {
  Sheet sheet = defaultSheet();
  sheet.frozenRowCount = 3;
  sheet.frozenColumnCount = 2;
  const GridGeometry g = laidOut(sheet);
  // Scrolled far down and right; the cell just below the frozen rows must show below them.
  const GridRect viewport{3000, 5000, 800, 600};
  double x = viewport.x, y = viewport.y;
  // x and y are passed in as the current scroll position and changed in place. Row 3 starts at
  // 117, exactly the header plus three frozen rows, so it is fully uncovered only once y is back
  // at 0. Column 2 needs x at 0 for the same reason.
  GridGeometry::scrollToReveal(g.scrollTargetRect(3, 2, viewport), viewport.width, viewport.height, x, y);
  const GridRect after{x, y, viewport.width, viewport.height};
  const GridRect cell = g.cellRect(3, 2, after);
  EXPECT_GE(cell.y, after.y + 30 + g.frozenRowsHeight());
  EXPECT_GE(cell.x, after.x + 54 + g.frozenColumnsWidth());
  EXPECT_LE(cell.bottom(), after.bottom());

  // A frozen cell is always in view: nothing moves.
  x = viewport.x;
  y = viewport.y;
  GridGeometry::scrollToReveal(g.scrollTargetRect(1, 1, viewport), viewport.width, viewport.height, x, y);
  // Cell 1, 1 is within both frozen bands, so its target already lies in the viewport wherever
  // that is scrolled.
  EXPECT_DOUBLE_EQ(x, viewport.x);
  EXPECT_DOUBLE_EQ(y, viewport.y);

  // A cell below the viewport scrolls up into it.
  x = 0;
  y = 0;
  GridGeometry::scrollToReveal(g.scrollTargetRect(200, 3, GridRect{0, 0, 800, 600}), 800, 600, x, y);
  const GridRect down = g.cellRect(200, 3, GridRect{x, y, 800, 600});
  // Row 200 ends at 30 + 201 * 29 = 5,859, so y has to reach at least 5,259 in a 600-high
  // viewport.
  EXPECT_LE(down.bottom(), y + 600);
  EXPECT_GE(down.y, y + 30 + g.frozenRowsHeight());

  // A row the search leaves out has no rectangle and is not scrolled to.
  const GridGeometry search = laidOut(defaultSheet(), {}, std::vector<std::int64_t>{5});
  EXPECT_TRUE(search.scrollTargetRect(3, 0, viewport).isZero());
}

TEST(GridGeometry, ExtentsLengthenTheGrid) {
  GridExtents extents;
  // The sheet has 10,000 rows and 52 columns, so both extents exceed it and set the displayed
  // counts.
  extents.navigationRows = 12'101;
  extents.calculatedCols = 60;
  const GridGeometry g = laidOut(defaultSheet(), extents);
  EXPECT_EQ(g.displayedRowCount(), 12'101);
  EXPECT_EQ(g.displayedColumnCount(), 60);
  extents.navigationRows = 900'000;  // never past the sheet limits
  EXPECT_EQ(laidOut(defaultSheet(), extents).displayedRowCount(), kMaxRows);
}

}  // namespace
}  // namespace tarnell
