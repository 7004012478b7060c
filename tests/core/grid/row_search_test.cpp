/*
 * Checks which rows a search text finds and that the grid geometry displays them together with the
 * frozen rows.
 */
#include <gtest/gtest.h>

#include "grid/GridGeometry.h"
#include "grid/RowSearch.h"

namespace tarnell {
namespace {

Cell typed(std::string input) {
  Cell cell;
  cell.input = std::move(input);
  return cell;
}

TEST(RowSearch, MatchesInputInAnyLetterCase) {
  Sheet sheet = defaultSheet();
  sheet.setCell(3, 0, typed("Total"));
  sheet.setCell(5, 2, typed("subtotal"));
  sheet.setCell(8, 1, typed("=TOTAL(A1)"));
  sheet.setCell(9, 1, typed("tot al"));
  // Row 0 is in the result although nothing in it matches. Row 8 matches by its formula text, and
  // the space inside "tot al" keeps row 9 out.
  EXPECT_EQ(rowSearchRows(sheet, " \n total\t "), (std::vector<std::int64_t>{0, 3, 5, 8}));
  EXPECT_EQ(rowSearchRows(sheet, "   "), std::nullopt);
  EXPECT_EQ(rowSearchRows(sheet, ""), std::nullopt);
  // A search without matches still gives a list, unlike a blank one.
  EXPECT_EQ(rowSearchRows(sheet, "absent"), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(trimmedSearchText("\u3000word\u00A0"), "word");

  // Frozen rows stay displayed while the search is active.
  sheet.frozenRowCount = 2;
  GridGeometry geometry;
  geometry.reload(sheet, {}, rowSearchRows(sheet, "TOTAL"));
  EXPECT_EQ(*geometry.displayedRows(), (std::vector<std::int64_t>{0, 1, 3, 5, 8}));
}

}  // namespace
}  // namespace tarnell
