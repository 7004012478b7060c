// Where keys move the active cell: steps, Home and End, pages and data-edge jumps.
#include <gtest/gtest.h>

#include "sheet_geometry.h"
#include "grid/KeyboardNavigation.h"

namespace tarnell {
namespace {

Cell navCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// One table covers the keys, with c5 as row 4, column 2, both counted from zero, and a page of 20
// rows. In each expected move the first flag tells whether the selection extends; the second, left
// out when false, asks for the start of the sheet to be shown. Shift extends with arrows, Home and
// pages, but with Enter and Tab it only reverses the direction.
TEST(KeyboardNavigation, KeysStepAndJump) {
  Sheet sheet = defaultSheet();
  sheet.setCell(6, 1, navCell("x"));  // B7
  sheet.setCell(1, 3, navCell("y"));  // D2
  Cell styled;
  CellStyle bold;
  bold.bold = true;
  styled.setStyle(bold);
  // This cell lies beyond the other two, so End would land on F9 if a style alone counted as
  // content. The expected corner is D7, row 6 from B7 and column 3 from D2, although D7 itself is
  // empty.
  sheet.setCell(8, 5, styled);  // F9: a style and nothing to read
  const GridGeometry geometry = sheetGeometry(sheet);
  const Address c5{4, 2};
  const struct {
    const char* name;
    Address head;
    NavigationKey key;
    bool shift;
    bool control;
    NavigationMove expected;
  } cases[] = {
      {"shift return goes up, collapsed", c5, NavigationKey::enter, true, false, {{3, 2}, false}},
      {"return goes down", c5, NavigationKey::enter, false, false, {{5, 2}, false}},
      {"shift down extends", c5, NavigationKey::down, true, false, {{5, 2}, true}},
      {"shift tab goes left", c5, NavigationKey::tab, true, false, {{4, 1}, false}},
      {"tab at the last column stays", {4, kMaxColumns - 1}, NavigationKey::tab, false, false, {{4, kMaxColumns - 1}, false}},
      {"home", c5, NavigationKey::home, false, false, {{4, 0}, false}},
      // Control+Home also shows the start of the sheet beside frozen panes.
      {"control home", c5, NavigationKey::home, false, true, {{0, 0}, false, true}},
      {"shift control home", c5, NavigationKey::home, true, true, {{0, 0}, true, true}},
      {"end is the corner of the cells that hold content", c5, NavigationKey::end, false, false, {{6, 3}, false}},
      {"up from row 1 stays", {0, 2}, NavigationKey::up, false, false, {{0, 2}, false}},
      {"page down", c5, NavigationKey::pageDown, false, false, {{24, 2}, false}},
      {"page up stops at row 1", c5, NavigationKey::pageUp, true, false, {{0, 2}, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NavigationMove> move = navigationMove(geometry, sheet, c.head, c.key, c.shift, c.control, 20);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(*move, c.expected);
  }
  // Control with an arrow gives no move here; data-edge jumps are worked out by dataEdgeMove.
  EXPECT_FALSE(navigationMove(geometry, sheet, c5, NavigationKey::left, false, true, 20).has_value());
  // With no content at all, End falls back to A1. The content is looked up in the sheet passed in,
  // which here is not the one the geometry was loaded from.
  EXPECT_EQ(navigationMove(geometry, defaultSheet(), c5, NavigationKey::end, false, false, 20)->target, (Address{0, 0}));

  Sheet rtl = defaultSheet();
  rtl.rightToLeft = true;
  // In a right-to-left sheet the right arrow goes to the lower column, from 2 to 1.
  EXPECT_EQ(navigationMove(sheetGeometry(rtl), rtl, c5, NavigationKey::right, false, false, 20)->target, (Address{4, 1}));
}

// The arguments are the filled positions, the start, the step and the last position. From inside a
// block the jump runs to the block's end; from its edge or from an empty position it goes to the
// next filled one. When none is left, it goes to the last position, or to 0 when stepping back.
TEST(KeyboardNavigation, DataEdgePositions) {
  const std::set<std::int64_t> block = {0, 1, 2, 3, 4, 8};
  EXPECT_EQ(dataEdgePosition(block, 0, 1, 9999), 4);    // A1 in A1:A5 -> A5
  EXPECT_EQ(dataEdgePosition(block, 4, 1, 9999), 8);    // A5 -> A9
  EXPECT_EQ(dataEdgePosition(block, 8, 1, 9999), 9999); // nothing below -> last row
  // Position 7 is empty, so the jump crosses the gap and stops at 4, the near edge of the block.
  EXPECT_EQ(dataEdgePosition(block, 8, -1, 9999), 4);
  EXPECT_EQ(dataEdgePosition(block, 2, -1, 9999), 0);
  EXPECT_EQ(dataEdgePosition({}, 0, 1, 9999), 9999);
  EXPECT_EQ(dataEdgePosition({}, 5, -1, 9999), 0);
}

TEST(KeyboardNavigation, JumpsCountSpilledResultsAndStepOffHiddenColumns) {
  Sheet sheet = defaultSheet();
  sheet.setCell(0, 0, navCell("=SEQUENCE(4)"));
  CalculationSnapshot snapshot;
  // Only A1 has input; the values in A2 to A4 exist in the snapshot alone, each pointing back to
  // its anchor A1.
  for (std::int64_t row = 0; row < 4; ++row) {
    CalculatedCell spilled;
    spilled.value = Value::number(static_cast<double>(row + 1));
    spilled.anchor = Address{0, 0};
    snapshot.cells[CellKey{sheet.id, Address{row, 0}}] = spilled;
  }
  const GridGeometry plain = sheetGeometry(sheet);
  EXPECT_EQ(dataEdgeMove(plain, sheet, &snapshot, {0, 0}, NavigationKey::down, false, 10000).target, (Address{3, 0}));
  // Without a snapshot A1 is the only filled cell, so the jump runs to row 9999, the last of the
  // 10000 rows passed in.
  EXPECT_EQ(dataEdgeMove(plain, sheet, nullptr, {0, 0}, NavigationKey::down, true, 10000),
            (NavigationMove{{9999, 0}, true}));

  sheet.setCell(2, 5, navCell("z"));  // F3, with E hidden
  sheet.hiddenColumns = std::vector<std::int64_t>{4};
  const GridGeometry hidden = sheetGeometry(sheet);
  EXPECT_EQ(dataEdgeMove(hidden, sheet, nullptr, {2, 0}, NavigationKey::right, false, 10000).target, (Address{2, 5}));
  sheet.setCell(2, 4, navCell("hidden"));
  // An empty cell takes the place of F3, which leaves the hidden E3 as the only input in the row.
  sheet.setCell(2, 5, Cell{});
  const GridGeometry hiddenOnly = sheetGeometry(sheet);
  // The only filled cell is in the hidden column: it does not count, the jump runs to the end.
  EXPECT_EQ(dataEdgeMove(hiddenOnly, sheet, nullptr, {2, 0}, NavigationKey::right, false, 10000).target.col,
            hiddenOnly.displayedColumnCount() - 1);
  // Nor does a calculated value in the hidden column.
  CalculationSnapshot hiddenValue;
  CalculatedCell value;
  value.value = Value::number(1);
  hiddenValue.cells[CellKey{sheet.id, Address{2, 4}}] = value;
  EXPECT_EQ(dataEdgeMove(hiddenOnly, sheet, &hiddenValue, {2, 0}, NavigationKey::right, false, 10000).target.col,
            hiddenOnly.displayedColumnCount() - 1);
}

TEST(KeyboardNavigation, JumpsRunAcrossHiddenAndFilteredRowsInsideABlock) {
  Sheet sheet = defaultSheet();
  for (std::int64_t row = 0; row < 10; ++row) sheet.setCell(row, 0, navCell("v" + std::to_string(row)));  // A1:A10
  sheet.setCell(14, 0, navCell("after"));                                                                 // A15
  sheet.hiddenRows = std::vector<std::int64_t>{4, 5};  // rows 5 and 6 hidden inside the block
  const GridGeometry hidden = sheetGeometry(sheet);
  ASSERT_TRUE(hidden.displayedRows());
  // Rows 4 and 5 are skipped and not treated as a gap, so the block still ends at row 9. The jump
  // from there crosses the empty rows 10 to 13 to reach row 14.
  EXPECT_EQ(dataEdgeMove(hidden, sheet, nullptr, {0, 0}, NavigationKey::down, false, 10000).target, (Address{9, 0}));
  EXPECT_EQ(dataEdgeMove(hidden, sheet, nullptr, {9, 0}, NavigationKey::up, false, 10000).target, (Address{0, 0}));
  EXPECT_EQ(dataEdgeMove(hidden, sheet, nullptr, {9, 0}, NavigationKey::down, false, 10000).target, (Address{14, 0}));
  // Rows a filter leaves out are passed over the same way.
  GridGeometry filtered;
  // Rows 3 to 6 are left out, so row 7 directly follows row 2. From row 1 the block runs on
  // through 2, 7, 8 and 9, and the displayed but empty row 10 ends it.
  filtered.reload(sheet, GridExtents{}, std::vector<std::int64_t>{0, 1, 2, 7, 8, 9, 10, 14});
  EXPECT_EQ(dataEdgeMove(filtered, sheet, nullptr, {1, 0}, NavigationKey::down, false, 10000).target, (Address{9, 0}));
  // Hidden columns inside a filled row likewise.
  for (std::int64_t col = 0; col < 6; ++col) sheet.setCell(20, col, navCell("r"));
  sheet.hiddenColumns = std::vector<std::int64_t>{2};
  const GridGeometry hiddenColumn = sheetGeometry(sheet);
  EXPECT_EQ(dataEdgeMove(hiddenColumn, sheet, nullptr, {20, 0}, NavigationKey::right, false, 10000).target,
            (Address{20, 5}));
}

}  // namespace
}  // namespace tarnell
