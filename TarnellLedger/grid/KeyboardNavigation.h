#pragma once
// Where the keyboard moves the active cell on the grid: arrow steps, jumps to the edge of the
// data, Home, End, Control+Home, a page up or down, and Return or Tab. Functions on the sheet,
// its geometry and the last calculation; the grid view applies their answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "calculation/CalculationResults.h"
#include "grid/GridGeometry.h"
#include "model/Address.h"
#include "model/Sheet.h"

namespace tarnell {

enum class NavigationKey { up, down, left, right, home, end, pageUp, pageDown, enter, tab };

struct NavigationMove {
  Address target;
  bool extend = false;  // the selection grows to the target, keeping its anchor
  // The scrolled part of the grid goes back to its first row and column (Control+Home): A1
  // may lie in the frozen panes, which show it wherever the rest is scrolled.
  bool toSheetStart = false;
  friend bool operator==(const NavigationMove&, const NavigationMove&) = default;
};

// Where a key's move starts: the head when it extends the selection (Shift with any key but
// Return and Tab), else the active cell, so a move that collapses the selection goes on from
// where the person was typing rather than from the far corner.
Address navigationOrigin(const Selection& selection, NavigationKey key, bool shift);

// A plain key with Shift and Control as held. Return and Tab step (Shift reverses them and
// never extends); arrows step, right-to-left sheets mirroring Left and Right; Control+arrow is
// the data-edge jump (`dataEdgeMove`) and is not answered here; Home goes to column A of the
// row, Control+Home to A1 and the top of the sheet; End (and Control+End) to the corner of the
// cells that hold content (`Sheet::contentBounds`); Page Up and Down move by `pageRows`
// displayed rows. Rows stay inside the sheet's limits.
std::optional<NavigationMove> navigationMove(const GridGeometry& geometry, const Sheet& sheet, Address head,
                                             NavigationKey key, bool shift, bool control, std::int64_t pageRows);

// The filled positions of one line of the sheet: the rows of column `line` (vertical) or the
// columns of row `line`. Stored cells with input count when their row is displayed and their
// column not hidden; every calculated cell on the line counts (spilled results included).
std::set<std::int64_t> filledLinePositions(const Sheet& sheet, const CalculationSnapshot* snapshot, bool vertical,
                                           std::int64_t line, const std::function<bool(std::int64_t row)>& rowShown,
                                           const std::function<bool(std::int64_t col)>& columnHidden);

// From p0 travelling d (+1 or -1) along filled positions: the far end of a filled block when
// p0 and its neighbour are filled, else the next filled position, else the end of the line
// (`last`, or 0 going back).
std::int64_t dataEdgePosition(const std::set<std::int64_t>& filled, std::int64_t p0, int d, std::int64_t last);
// The same where `neighbour(p, d)` gives the position next to p in direction d: hidden or
// filtered lines are passed over, so a block of data runs on across them.
std::int64_t dataEdgePosition(const std::set<std::int64_t>& filled, std::int64_t p0, int d, std::int64_t last,
                              const std::function<std::int64_t(std::int64_t, int)>& neighbour);

// Control+arrow from `head` (`navigationOrigin`): the landing cell, stepping off a hidden row or column.
NavigationMove dataEdgeMove(const GridGeometry& geometry, const Sheet& sheet, const CalculationSnapshot* snapshot,
                            Address head, NavigationKey key, bool shift, std::int64_t lastRow);

}  // namespace tarnell
