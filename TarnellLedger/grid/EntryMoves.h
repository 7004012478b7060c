#pragma once
// Where Return, Tab and their Shift forms take the active cell, on the grid and when they end
// an entry typed into a cell.
//
// With a range (or several areas) selected the active cell walks through the selection and the
// selection stays: Return goes down each column and on to the top of the next, Tab across each
// row and on to the next row, Shift goes back, and the last cell of an area leads to the first
// of the next area, the last area back to the first. Hidden and filtered rows, hidden columns
// and the covered cells of a merged range are passed over.
//
// With one cell selected Return and Tab step as the keyboard does (`navigationMove`), and a
// Return (or Shift+Return) after a run of Tabs goes to the column where the first Tab of the
// run was pressed, so a row typed from left to right ends at the start of the next one. Any
// other move of the active cell forgets that column.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "grid/GridGeometry.h"
#include "grid/KeyboardNavigation.h"
#include "model/Address.h"
#include "model/Sheet.h"

namespace tarnell {

// A selection of one or more areas: the area that holds the active cell, and the others in
// the order the walk reaches them after it.
struct SelectionAreas {
  Selection primary;
  std::vector<Selection> others;
  friend bool operator==(const SelectionAreas&, const SelectionAreas&) = default;
};

// The walk inside a selection: the areas with the active cell moved to the next (or, going
// back, the previous) cell the walk stops at, in column order (`acrossRows` false: Return) or
// in row order (true: Tab). None when the selection has no second cell to go to (one cell, or
// one merged range), where the key moves as it does from a single cell.
std::optional<SelectionAreas> walkSelection(const GridGeometry& geometry, const SelectionAreas& areas, bool acrossRows,
                                            bool backward);

struct EntryMove {
  SelectionAreas areas;
  // The active cell moved inside the selection, which stays; otherwise the selection is the
  // single cell moved to.
  bool withinSelection = false;
};

// Return and Tab (`key` is `NavigationKey::enter` or `NavigationKey::tab`; `backward` with
// Shift) with the column a run of Tabs began in.
class EntryKeyMoves {
 public:
  // Where the key takes the selection of the sheet shown. A move that leaves a single cell is
  // remembered until `landed` tells where the grid put it.
  EntryMove move(const GridGeometry& geometry, const Sheet& sheet, const SelectionAreas& current, NavigationKey key,
                 bool backward);
  // The selection the grid shows after applying the last move: the column of a run of Tabs is
  // used by the next Return only while the selection is still this one.
  void landed(const Selection& selection);
  // Something else moved the active cell (a click, an arrow key, Go To, another sheet).
  void forget() { run_.reset(); }
  // The column the next Return goes to from this selection, if a run of Tabs left one.
  std::optional<std::int64_t> tabColumn(const std::string& sheetID, const SelectionAreas& current) const;

 private:
  struct TabRun {
    std::string sheetID;
    std::int64_t column = 0;
    std::optional<Selection> landed;  // unset until the grid has applied the Tab
  };
  std::optional<TabRun> run_;
};

}  // namespace tarnell
