// Header edge zones, drag sizes, stored sizes and fitting to content.
#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <set>

#include "sheet_geometry.h"
#include "grid/HeaderResize.h"
#include "input_cell.h"

namespace tarnell {
namespace {

// The sheet comes in by value and gets the id "S" that the storing calls look up, so the caller's
// own sheet keeps its id.
Workbook resizeBook(Sheet sheet) {
  sheet.id = "S";
  Workbook book;
  book.sheets.push_back(std::move(sheet));
  return book;
}

TEST(HeaderResize, ZonesSitOnTheVisibleEdgesColumnsFirst) {
  Sheet sheet = defaultSheet();
  const GridGeometry g = sheetGeometry(sheet);
  const GridRect viewport{0, 0, 400, 120};
  const auto zones = headerResizeZones(g, viewport, 1);
  ASSERT_FALSE(zones.empty());
  // Column A's right edge is at 54 + 136 = 190; the zone is 10 points wide around it.
  EXPECT_EQ(zones.front(), (HeaderResizeZone{false, 0, GridRect{185, 0, 10, 30}}));
  // Row 1's bottom edge is at 30 + 29 = 59.
  const auto row = headerResizeZoneAt(zones, 20, 60);
  // This must end the test on failure, because the next line reads through the optional. The zone
  // covers y from 54 to 64, which takes in the point's 60, and is as wide as the row-number strip.
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (HeaderResizeZone{true, 0, GridRect{0, 54, 54, 10}}));
  EXPECT_FALSE(headerResizeZoneAt(zones, 100, 15));  // the middle of column A's letter
  // At magnification 2 a zone is 5 grid points wide.
  EXPECT_DOUBLE_EQ(headerResizeZones(g, viewport, 2).front().rect.width, 5);
  // A hidden column has no zone of its own.
  sheet.hiddenColumns = std::vector<std::int64_t>{1};
  const auto hidden = headerResizeZones(sheetGeometry(sheet), viewport, 1);
  for (const auto& zone : hidden) EXPECT_FALSE(!zone.row && zone.index == 1);
}

TEST(HeaderResize, ScrolledEdgesUnderFrozenColumnsHaveNoZone) {
  Sheet sheet = defaultSheet();
  sheet.frozenColumnCount = 1;
  const GridGeometry g = sheetGeometry(sheet);
  // Scrolled so column B's right edge (326) lies under frozen column A (ends at 100 + 190).
  const GridRect viewport{100, 0, 500, 100};
  const auto zones = headerResizeZones(g, viewport, 1);
  ASSERT_FALSE(zones.empty());
  EXPECT_EQ(zones.front().index, 0);  // the frozen column comes first
  for (const auto& zone : zones) EXPECT_FALSE(!zone.row && zone.index == 1 && zone.rect.x < 290);
}

// The size is the start size plus the pointer's travel since the press, divided by the
// magnification and then clamped. Travel counts from the press and not from the last move, so
// calls on one drag do not build on each other. The zone's rectangle can be empty: the start size
// comes from its kind and index.
TEST(HeaderResize, DragSizesFollowThePointerWithinTheLimits) {
  const Sheet sheet = defaultSheet();
  const GridGeometry g = sheetGeometry(sheet);
  const HeaderResizeDrag column = beginHeaderResizeDrag(HeaderResizeZone{false, 2, {}}, g, sheet, 300, 10);
  EXPECT_DOUBLE_EQ(column.startSize, 136);
  EXPECT_DOUBLE_EQ(draggedHeaderSize(column, 340, 10, 2, false), 156);  // 40 window points at 2x
  EXPECT_DOUBLE_EQ(draggedHeaderSize(column, 260, 10, 1, true), 176);   // right to left: leftwards widens
  EXPECT_DOUBLE_EQ(draggedHeaderSize(column, -1000, 10, 1, false), 20);
  EXPECT_DOUBLE_EQ(draggedHeaderSize(column, 5000, 10, 1, false), 1790);
  const HeaderResizeDrag row = beginHeaderResizeDrag(HeaderResizeZone{true, 0, {}}, g, sheet, 10, 50);
  EXPECT_DOUBLE_EQ(draggedHeaderSize(row, 10, 70, 1, false), 49);  // downwards is taller
  EXPECT_DOUBLE_EQ(draggedHeaderSize(row, 10, -500, 1, false), 12);
  EXPECT_DOUBLE_EQ(draggedHeaderSize(row, 10, 5000, 1, false), 545.3333333333334);
  const GridResizeDraft draft = resizeDraftOf(row);
  EXPECT_EQ(draft.row, 0);
  EXPECT_FALSE(draft.column);
}

// An empty result covers both a change too small to store and a refused request. A size outside
// the limits is clamped instead of refused, so 1e6 is stored as 545.33. Keys are zero-based
// positions: column C is "2".
TEST(HeaderResize, StoringSizesUsesDecimalKeysAndSkipsNonChanges) {
  const Workbook book = resizeBook(defaultSheet());
  const auto wider = resizedColumnWorkbook(book, "S", 2, 150);
  ASSERT_TRUE(wider);
  EXPECT_DOUBLE_EQ(wider->sheets[0].widths->at("2"), 150);
  const auto taller = resizedRowWorkbook(book, "S", 0, 1e6);
  ASSERT_TRUE(taller);
  EXPECT_DOUBLE_EQ(taller->sheets[0].heights->at("0"), 545.3333333333334);
  // No width is stored for column 2, so the comparison is with the default of 136.
  EXPECT_FALSE(resizedColumnWorkbook(book, "S", 2, 136.005));  // within 0.01
  EXPECT_FALSE(resizedColumnWorkbook(book, "S", 52, 100));     // beyond the column count
  EXPECT_FALSE(resizedRowWorkbook(book, "S", -1, 40));
  EXPECT_FALSE(resizedRowWorkbook(book, "S", 3, std::nan("")));
  EXPECT_FALSE(resizedRowWorkbook(book, "other", 3, 40));
}

TEST(HeaderResize, FitsColumnsAndRowsToMeasuredContent) {
  Sheet sheet = defaultSheet();
  sheet.setCell(0, 0, inputCell("wide text"));
  sheet.setCell(1, 0, inputCell("x"));
  sheet.setCell(0, 1, inputCell("in a two-column merge"));
  sheet.setCell(4, 3, inputCell("hidden column"));
  sheet.setCell(2, 4, inputCell("tall"));
  sheet.merges = std::vector<MergeRange>{{{0, 1}, {0, 2}}, {{5, 0}, {6, 0}}};
  sheet.hiddenColumns = std::vector<std::int64_t>{3};
  sheet.heights = IndexMap<double>{{"6", 80}};
  std::map<std::int64_t, double> measured = {{0, 95.2}, {1, 30}};
  const auto width = [&](std::int64_t row, std::int64_t, const Cell& cell) {
    return cell.input == "x" ? 5.0 : measured.count(row) ? measured[row] : 300.0;
  };
  // Column 1 holds only the merged cell, which would give 106 if it counted, so it gets 60 like
  // the empty column 5. Hidden column 3 is missing from the result although it was asked for.
  EXPECT_EQ(fittedColumnWidths(sheet, {0, 1, 3, 5}, width),
            (std::map<std::int64_t, double>{{0, 106}, {1, 60}, {5, 60}}));  // 95.2 -> 96 + 10
  std::map<std::int64_t, double> widthsSeen;
  const auto height = [&](std::int64_t row, std::int64_t col, const Cell&, double available) {
    // Row and column share one key, row times 100 plus column, so 1 is B1 and 403 is D5.
    widthsSeen[row * 100 + col] = available;
    return row == 2 ? 100.0 : 14.0;
  };
  const auto cellWidth = [](std::int64_t, std::int64_t col) { return col == 1 ? 272.0 : 136.0; };
  // Measured heights gain 6, so 14 gives 20 and 100 gives 106. Row 4 has only the cell in the
  // hidden column and gets 20 like the empty row 8. Row 6 lies in the two-row merge and keeps its
  // stored 80.
  EXPECT_EQ(fittedRowHeights(sheet, {0, 2, 4, 6, 8}, height, cellWidth),
            (std::map<std::int64_t, double>{{0, 20}, {2, 106}, {4, 20}, {6, 80}, {8, 20}}));
  EXPECT_DOUBLE_EQ(widthsSeen.at(1), 264);  // the one-row merge counts at its width less 8
  EXPECT_FALSE(widthsSeen.count(403));      // the hidden column does not count
}

TEST(HeaderResize, SelectedColumnsAndRowsToFit) {
  // The corners may come in either order: columns 4 and 2 still give 2 to 4.
  EXPECT_EQ(std::get<std::set<std::int64_t>>(selectedColumnsToFit(Selection{{0, 4}, {3, 2}})),
            (std::set<std::int64_t>{2, 3, 4}));
  // Both ends count, so columns 0 to 1'000 are 1'001 and get the refusal sentence, while 0 to 999
  // just fit.
  EXPECT_EQ(std::get<std::string>(selectedColumnsToFit(Selection{{0, 0}, {0, 1'000}})), kTooManyColumnsToFit);
  EXPECT_EQ(std::get<std::set<std::int64_t>>(selectedColumnsToFit(Selection{{0, 0}, {0, 999}})).size(), 1'000u);
  // With a list of displayed rows only those inside the selection are fitted.
  EXPECT_EQ(std::get<std::set<std::int64_t>>(selectedRowsToFit(Selection{{1, 0}, {5, 0}}, std::vector<std::int64_t>{0, 2, 5, 9})),
            (std::set<std::int64_t>{2, 5}));
  EXPECT_EQ(std::get<std::string>(selectedRowsToFit(Selection{{0, 0}, {1'000, 0}}, std::nullopt)), kTooManyRowsToFit);
}

}  // namespace
}  // namespace tarnell
