// Where Return and Tab take the active cell: through a selected range, which stays, and back
// to the column a run of Tabs began in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet_geometry.h"
#include "grid/EntryMoves.h"

namespace tarnell {
namespace {

Address entryAt(const char* text) { return *parseAddress(text); }

Selection entryArea(const char* from, const char* to) { return Selection{entryAt(from), entryAt(to)}; }

// The cells the active cell visits from the area's first cell, one key at a time.
std::vector<std::string> entryWalk(const GridGeometry& geometry, SelectionAreas areas, bool acrossRows, bool backward,
                                   int presses) {
  std::vector<std::string> visited;
  for (int i = 0; i < presses; ++i) {
    const std::optional<SelectionAreas> next = walkSelection(geometry, areas, acrossRows, backward);
    if (!next) {
      visited.push_back("none");
      break;
    }
    areas = *next;
    visited.push_back(cellKey(areas.primary.active()));
  }
  return visited;
}

using Cells = std::vector<std::string>;

TEST(EntryMoves, ReturnAndTabWalkThroughASelectionAndWrap) {
  Sheet sheet = defaultSheet();
  const GridGeometry plain = sheetGeometry(sheet);
  const SelectionAreas block{entryArea("B2", "C3"), {}};
  EXPECT_EQ(entryWalk(plain, block, false, false, 5), (Cells{"B3", "C2", "C3", "B2", "B3"}));  // down, then across
  EXPECT_EQ(entryWalk(plain, block, true, false, 5), (Cells{"C2", "B3", "C3", "B2", "C2"}));   // across, then down
  EXPECT_EQ(entryWalk(plain, block, false, true, 2), (Cells{"C3", "C2"}));                     // Shift+Return
  EXPECT_EQ(entryWalk(plain, block, true, true, 2), (Cells{"C3", "B3"}));                      // Shift+Tab

  // A block dragged from its far corner: the walk still runs from the top left, and the anchor
  // (where the person began) stays.
  const SelectionAreas dragged{entryArea("C3", "B2"), {}};
  const std::optional<SelectionAreas> first = walkSelection(plain, dragged, false, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->primary.anchor, entryAt("C3"));
  EXPECT_EQ(first->primary.head, entryAt("B2"));
  EXPECT_EQ(first->primary.active(), entryAt("B2"));  // after the last cell, the first

  // One cell, or a selection that is one merged range, has nowhere to walk.
  EXPECT_FALSE(walkSelection(plain, SelectionAreas{entryArea("B2", "B2"), {}}, false, false));
  sheet.merges = std::vector<MergeRange>{{entryAt("E1"), entryAt("F2")}};
  EXPECT_FALSE(walkSelection(sheetGeometry(sheet), SelectionAreas{entryArea("E1", "F2"), {}}, false, false));
}

TEST(EntryMoves, TheWalkPassesHiddenLinesAndTheCoveredCellsOfMerges) {
  Sheet sheet = defaultSheet();
  sheet.hiddenRows = std::vector<std::int64_t>{2};     // row 3
  sheet.hiddenColumns = std::vector<std::int64_t>{2};  // column C
  sheet.merges = std::vector<MergeRange>{{entryAt("A5"), entryAt("B6")}};
  const GridGeometry geometry = sheetGeometry(sheet);
  const SelectionAreas area{entryArea("A2", "D6"), {}};
  EXPECT_EQ(entryWalk(geometry, area, false, false, 8), (Cells{"A4", "A5", "B2", "B4", "D2", "D4", "D5", "D6"}));
  EXPECT_EQ(entryWalk(geometry, area, true, false, 6), (Cells{"B2", "D2", "A4", "B4", "D4", "A5"}));
  EXPECT_EQ(entryWalk(geometry, area, false, true, 9), (Cells{"D6", "D5", "D4", "D2", "B4", "B2", "A5", "A4", "A2"}));
  EXPECT_EQ(entryWalk(geometry, area, true, true, 3), (Cells{"D6", "D5", "A5"}));
  // A row filtered out passes the same way.
  Sheet filtered = defaultSheet();
  GridGeometry searched;
  searched.reload(filtered, GridExtents{}, std::vector<std::int64_t>{0, 1, 3});
  EXPECT_EQ(entryWalk(searched, SelectionAreas{entryArea("A1", "A4"), {}}, false, false, 3), (Cells{"A2", "A4", "A1"}));
}

TEST(EntryMoves, SeveralAreasAreWalkedInTheOrderTheyWereSelected) {
  const GridGeometry geometry = sheetGeometry(defaultSheet());
  // A1:A2 was selected first, then C1, then E1:E2 with the active cell at E1.
  const SelectionAreas areas{entryArea("E1", "E2"), {entryArea("A1", "A2"), entryArea("C1", "C1")}};
  EXPECT_EQ(entryWalk(geometry, areas, false, false, 6), (Cells{"E2", "A1", "A2", "C1", "E1", "E2"}));
  EXPECT_EQ(entryWalk(geometry, areas, false, true, 3), (Cells{"C1", "A2", "A1"}));
  // Every area stays selected; the one holding the active cell comes first.
  const std::optional<SelectionAreas> next = walkSelection(geometry, *walkSelection(geometry, areas, false, false), false, false);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->primary, entryArea("A1", "A2"));
  EXPECT_EQ(next->others, (std::vector<Selection>{entryArea("C1", "C1"), entryArea("E1", "E2")}));
}

TEST(EntryMoves, ReturnAfterARunOfTabsGoesToTheColumnTheRunBeganIn) {
  const Sheet sheet = defaultSheet();
  const GridGeometry geometry = sheetGeometry(sheet);
  EntryKeyMoves moves;
  SelectionAreas at{entryArea("B2", "B2"), {}};
  // The grid applies each move and says where it landed.
  const auto press = [&](NavigationKey key, bool backward) {
    const EntryMove move = moves.move(geometry, sheet, at, key, backward);
    EXPECT_FALSE(move.withinSelection);
    at = move.areas;
    moves.landed(at.primary);
    return cellKey(at.primary.active());
  };
  EXPECT_EQ(press(NavigationKey::enter, false), "B3");  // no Tab before: down
  EXPECT_EQ(press(NavigationKey::tab, false), "C3");
  EXPECT_EQ(press(NavigationKey::tab, false), "D3");
  EXPECT_EQ(press(NavigationKey::tab, true), "C3");
  EXPECT_EQ(press(NavigationKey::enter, false), "B4");
  EXPECT_EQ(press(NavigationKey::enter, false), "B5");
  EXPECT_EQ(press(NavigationKey::tab, false), "C5");
  EXPECT_EQ(press(NavigationKey::enter, true), "B4");  // Shift+Return goes back up to it as well

  // Another move forgets the column; so does a selection the Tab did not leave, or another sheet.
  press(NavigationKey::tab, false);
  moves.forget();
  EXPECT_EQ(press(NavigationKey::enter, false), "C5");
  press(NavigationKey::tab, false);
  at = SelectionAreas{entryArea("A9", "A9"), {}};
  EXPECT_EQ(press(NavigationKey::enter, false), "A10");
  press(NavigationKey::tab, false);
  Sheet other = defaultSheet();
  other.id = "other sheet";
  EXPECT_FALSE(moves.tabColumn(other.id, at).has_value());
  EXPECT_EQ(moves.tabColumn(sheet.id, at), std::optional<std::int64_t>(0));

  // Inside a selection the walk wins, and the run ends.
  at = SelectionAreas{entryArea("B2", "D3"), {}};
  const EntryMove walked = moves.move(geometry, sheet, at, NavigationKey::enter, false);
  EXPECT_TRUE(walked.withinSelection);
  EXPECT_EQ(walked.areas.primary.active(), entryAt("B3"));
  EXPECT_EQ(walked.areas.primary.bounds(), (MergeRange{entryAt("B2"), entryAt("D3")}));
  at = SelectionAreas{entryArea("B2", "B2"), {}};
  EXPECT_EQ(press(NavigationKey::enter, false), "B3");
}

}  // namespace
}  // namespace tarnell
