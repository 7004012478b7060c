/*
 * Checks the freeze commands from selection to sheet, and the expansion of selections into cell
 * addresses. A command turns a selection into a FreezeRequest of row and column counts,
 * freezeRefusal gives the sentence for a request that cannot be met, and frozenSheet returns a
 * sheet with the request applied. Addresses are zero-based while requests are counts, so a request
 * equals the index of the first line that still scrolls.
 */
#include <gtest/gtest.h>

#include "grid/FreezePanes.h"

namespace tarnell {
namespace {

Selection rect(Address anchor, Address head) { return Selection{anchor, head}; }

TEST(FreezePanes, CommandsAskForTheirRowsAndColumns) {
  EXPECT_EQ(freezeAtSelection(rect({0, 0}, {0, 0})), (FreezeRequest{0, 0}));  // A1 unfreezes
  // At the active cell, where the selection started, wherever its far corner lies.
  EXPECT_EQ(freezeAtSelection(rect({4, 2}, {0, 0})), (FreezeRequest{4, 2}));  // C5: rows 1-4, A and B
  EXPECT_EQ(freezeAtSelection(rect({0, 0}, {4, 2})), (FreezeRequest{0, 0}));
  EXPECT_EQ(freezeAtSelection(Selection{{0, 0}, {9, 9}, Address{4, 2}}), (FreezeRequest{4, 2}));  // Select All kept C5
  Sheet sheet = defaultSheet();
  sheet.frozenColumnCount = 3;
  // Rows with indexes 2 to 6 are selected, so everything through index 6 freezes: 7 rows. The 3
  // frozen columns are carried over.
  EXPECT_EQ(freezeSelectedRows(rect({2, 0}, {6, 0}), sheet), (FreezeRequest{7, 3}));
  Sheet firstRow = defaultSheet();
  firstRow.frozenFirstRow = true;  // one row frozen only through the flag
  EXPECT_EQ(freezeSelectedColumns(rect({0, 1}, {0, 4}), firstRow), (FreezeRequest{1, 5}));
  EXPECT_EQ(toggleFreezeFirstRow(firstRow), (FreezeRequest{0, 0}));
  // This sheet has no frozen row, so the toggle adds one and leaves its 3 columns alone.
  EXPECT_EQ(toggleFreezeFirstRow(sheet), (FreezeRequest{1, 3}));
}

TEST(FreezePanes, RefusalsInOrder) {
  Sheet sheet = defaultSheet();
  sheet.merges = std::vector<MergeRange>{{Address{1, 1}, Address{2, 2}}};  // B2:C3
  // The sheet is captured by reference, so clearing its merges later affects this lambda too. An
  // empty string stands for no refusal.
  const auto refusal = [&](std::int64_t rows, std::int64_t cols) {
    return freezeRefusal(sheet, FreezeRequest{rows, cols}, 10'000, 200).value_or("");
  };
  // 10,000 also breaks the 1,000-row limit, so this result shows that the scrolling check comes
  // first.
  EXPECT_EQ(refusal(10'000, 0), kKeepScrollingSentence);
  EXPECT_EQ(refusal(-1, 0), kKeepScrollingSentence);
  EXPECT_EQ(refusal(0, 200), kKeepScrollingSentence);
  EXPECT_EQ(refusal(1'001, 0), kFreezeLimitSentence);
  EXPECT_EQ(refusal(0, 101), kFreezeLimitSentence);
  // The merge covers indexes 1 and 2, so a boundary after 2 lines cuts through it. Boundaries at 1
  // and 3 only touch its edges and are allowed.
  EXPECT_EQ(refusal(2, 0), kFreezeCrossesMergeSentence);
  EXPECT_EQ(refusal(0, 2), kFreezeCrossesMergeSentence);
  EXPECT_EQ(refusal(1, 0), "");
  EXPECT_EQ(refusal(3, 3), "");
  sheet.merges.reset();
  EXPECT_EQ(refusal(1'000, 100), "");
}

TEST(FreezePanes, FrozenSheetKeepsAScrollingRowAndColumn) {
  Sheet sheet = defaultSheet();
  sheet.rowCount = 3;
  const Sheet one = frozenSheet(sheet, FreezeRequest{1, 0});
  EXPECT_TRUE(one.frozenFirstRow);
  // Five frozen rows do not fit in a 3-row sheet, so it grows to 6 to leave one scrolling row.
  // Likewise 60 columns need 61.
  const Sheet more = frozenSheet(sheet, FreezeRequest{5, 60});
  EXPECT_FALSE(more.frozenFirstRow);
  EXPECT_EQ(more.rowCount, 6);
  EXPECT_EQ(more.columnCount, 61);
  const Sheet none = frozenSheet(more, unfreeze());
  EXPECT_FALSE(none.frozenFirstRow);
  EXPECT_EQ(none.frozenRowCount, 0);
  EXPECT_EQ(none.frozenColumnCount, 0);
}

TEST(SelectedAddresses, CountsEveryRectangleAndDropsHiddenCellsWhenAsked) {
  Sheet sheet = defaultSheet();
  // Two overlapping 300 x 300 rectangles count 180,000 cells: refused.
  const auto big = selectedAddresses(rect({0, 0}, {299, 299}), {rect({100, 100}, {399, 399})}, sheet, false, std::nullopt);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "Select up to 100,000 cells per operation.");
  EXPECT_TRUE(selectedAddresses(rect({0, 0}, {999, 99}), {}, sheet, false, std::nullopt).ok());  // exactly 100,000

  sheet.hiddenRows = std::vector<std::int64_t>{1};
  sheet.hiddenColumns = std::vector<std::int64_t>{1};
  // The first rectangle is given from its far corner and already contains the second, so 9
  // addresses remain, starting from the top left.
  const auto all = selectedAddresses(rect({2, 2}, {0, 0}), {rect({0, 0}, {0, 1})}, sheet, false, std::nullopt);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 9u);  // hidden cells included, duplicates dropped
  EXPECT_EQ(all->front(), (Address{0, 0}));
  EXPECT_EQ(all->back(), (Address{2, 2}));
  const auto visible = selectedAddresses(rect({0, 0}, {2, 2}), {}, sheet, true, std::nullopt);
  EXPECT_EQ(*visible, (std::vector<Address>{{0, 0}, {0, 2}, {2, 0}, {2, 2}}));
  // The filtered row list applies even when hidden cells are not being dropped: row index 1 is
  // missing from it and is left out.
  const auto searched = selectedAddresses(rect({0, 0}, {2, 0}), {}, sheet, false, std::vector<std::int64_t>{0, 2});
  EXPECT_EQ(*searched, (std::vector<Address>{{0, 0}, {2, 0}}));
}

}  // namespace
}  // namespace tarnell
