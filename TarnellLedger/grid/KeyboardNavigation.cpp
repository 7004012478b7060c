/*
 * Works out which cell a key press leads to, without changing the selection or the sheet. The
 * starting cell comes from navigationOrigin. Most keys are then answered by navigationMove, which
 * returns nothing for Control with an arrow; dataEdgeMove handles that case. It gathers the filled
 * positions of the head's row or column with filledLinePositions and travels along them with
 * dataEdgePosition, passing over hidden lines. Either way the answer is a NavigationMove for the
 * caller to apply.
 */
#include "grid/KeyboardNavigation.h"

#include <algorithm>

namespace tarnell {

namespace {

std::int64_t clampedRow(std::int64_t row) { return std::clamp<std::int64_t>(row, 0, kMaxRows - 1); }

// Page moves count displayed rows, so a filtered sheet pages through what it shows.
Address pagedAddress(const GridGeometry& geometry, Address head, std::int64_t rows) {
  const std::int64_t position = geometry.displayedPosition(head.row);
  // A head in a row that is not displayed has no position to count from, so the page is counted in
  // sheet rows instead.
  if (position < 0 || geometry.displayedRowCount() <= 0) return Address{clampedRow(head.row + rows), head.col};
  // With rows 2, 5, 9 and 14 displayed, two rows on from row 5 is position 1 + 2 = 3, which is row
  // 14. Going further stays on the last displayed row.
  const std::int64_t next = std::clamp<std::int64_t>(position + rows, 0, geometry.displayedRowCount() - 1);
  return Address{geometry.sheetRowAt(next), head.col};
}

}  // namespace

Address navigationOrigin(const Selection& selection, NavigationKey key, bool shift) {
  const bool extends = shift && key != NavigationKey::enter && key != NavigationKey::tab;
  return extends ? selection.head : selection.active();
}

std::optional<NavigationMove> navigationMove(const GridGeometry& geometry, const Sheet& sheet, Address head,
                                             NavigationKey key, bool shift, bool control, std::int64_t pageRows) {
  const bool rtl = sheet.rightToLeft.value_or(false);
  // Shared by Return, Tab and the arrows. Only the row is bounded here; the column is taken as
  // steppedAddress returns it.
  const auto step = [&](std::int64_t dr, std::int64_t dc, bool extend) {
    Address next = geometry.steppedAddress(head.row, head.col, dr, dc);
    next.row = clampedRow(next.row);
    return NavigationMove{next, extend};
  };
  switch (key) {
    case NavigationKey::enter: return step(shift ? -1 : 1, 0, false);
    case NavigationKey::tab: return step(0, shift ? -1 : 1, false);
    case NavigationKey::up:
    case NavigationKey::down:
    case NavigationKey::left:
    case NavigationKey::right: {
      if (control) return std::nullopt;
      if (key == NavigationKey::up) return step(-1, 0, shift);
      if (key == NavigationKey::down) return step(1, 0, shift);
      // Column numbers grow to the left on a right-to-left sheet, so Right has to lower the column
      // there.
      const std::int64_t forward = rtl ? -1 : 1;
      return step(0, key == NavigationKey::right ? forward : -forward, shift);
    }
    case NavigationKey::home:
      // The last field is set only with Control, so plain Home does not ask for the scrolled part
      // to go back to its start.
      return NavigationMove{control ? Address{0, 0} : Address{head.row, 0}, shift, control};
    case NavigationKey::end: {
      const auto [rows, cols] = sheet.contentBounds();
      // The bounds are counts, so 10 rows and 4 columns lead to row 9, column 3. An empty sheet
      // would give -1 and is held at the first cell.
      return NavigationMove{Address{std::max<std::int64_t>(rows - 1, 0), std::max<std::int64_t>(cols - 1, 0)}, shift};
    }
    case NavigationKey::pageUp:
    case NavigationKey::pageDown: {
      // At least one row is moved, even when the caller's page height comes out as zero.
      const std::int64_t rows = std::max<std::int64_t>(pageRows, 1) * (key == NavigationKey::pageUp ? -1 : 1);
      return NavigationMove{pagedAddress(geometry, head, rows), shift};
    }
  }
  return std::nullopt;
}

// Goes through the stored cells and then the calculated ones; the set absorbs a cell found in
// both. An empty rowShown or columnHidden function means that no filter applies.
std::set<std::int64_t> filledLinePositions(const Sheet& sheet, const CalculationSnapshot* snapshot, bool vertical,
                                           std::int64_t line, const std::function<bool(std::int64_t row)>& rowShown,
                                           const std::function<bool(std::int64_t col)>& columnHidden) {
  std::set<std::int64_t> filled;
  for (const auto& [address, cell] : sheet.cells) {
    if (cell.input.empty()) continue;
    if (vertical ? address.col != line : address.row != line) continue;
    if (rowShown && !rowShown(address.row)) continue;
    if (columnHidden && columnHidden(address.col)) continue;
    filled.insert(vertical ? address.row : address.col);
  }
  if (snapshot) {
    for (const auto& [key, calculated] : snapshot->cells) {
      // The snapshot can hold results of other sheets, so the sheet id is checked before the
      // address.
      if (key.sheet != sheet.id) continue;
      if (vertical ? key.address.col != line : key.address.row != line) continue;
      if (rowShown && !rowShown(key.address.row)) continue;
      if (columnHidden && columnHidden(key.address.col)) continue;
      filled.insert(vertical ? key.address.row : key.address.col);
    }
  }
  return filled;
}

std::int64_t dataEdgePosition(const std::set<std::int64_t>& filled, std::int64_t p0, int d, std::int64_t last) {
  return dataEdgePosition(filled, p0, d, last, [](std::int64_t p, int step) { return p + step; });
}

// With positions 2, 3, 4 and 8 filled and last at 20, going forward from 2 gives 4, from 4 gives 8
// and from 8 gives 20. Going back, 8 gives 4 and 2 gives 0.
std::int64_t dataEdgePosition(const std::set<std::int64_t>& filled, std::int64_t p0, int d, std::int64_t last,
                              const std::function<std::int64_t(std::int64_t, int)>& neighbour) {
  const auto isFilled = [&](std::int64_t p) { return filled.count(p) > 0; };
  const auto onLine = [&](std::int64_t p) { return p >= 0 && p <= last; };
  const std::int64_t next = neighbour(p0, d);
  if (isFilled(p0) && onLine(next) && isFilled(next)) {
    std::int64_t t = next;
    // t is filled throughout, so the walk ends on the last filled position before a gap or the end
    // of the line.
    for (std::int64_t after = neighbour(t, d); onLine(after) && isFilled(after); after = neighbour(t, d)) t = after;
    return t;
  }
  if (d > 0) {
    const auto above = filled.upper_bound(p0);
    // A filled position may lie beyond the end the caller allows, so the result is capped at last.
    return above == filled.end() ? last : std::min(*above, last);
  }
  // lower_bound finds p0 itself or the first position after it, so the one before is the nearest
  // filled position strictly behind p0.
  const auto below = filled.lower_bound(p0);
  if (below == filled.begin()) return 0;
  return *std::prev(below);
}

namespace {

// The next line in a direction that is shown, passing over hidden ones; past the line's ends
// the position simply leaves 0 .. last.
std::function<std::int64_t(std::int64_t, int)> shownNeighbourOf(const std::function<bool(std::int64_t)>& shown,
                                                                 std::int64_t last) {
  // shown is copied into the result, but whatever it refers to must still live as long as the
  // result is used.
  return [shown, last](std::int64_t p, int step) {
    std::int64_t q = p + step;
    while (q >= 0 && q <= last && !shown(q)) q += step;
    return q;
  };
}

}  // namespace

NavigationMove dataEdgeMove(const GridGeometry& geometry, const Sheet& sheet, const CalculationSnapshot* snapshot,
                            Address head, NavigationKey key, bool shift, std::int64_t lastRow) {
  const bool vertical = key == NavigationKey::up || key == NavigationKey::down;
  const auto rowShown = [&](std::int64_t row) {
    // Without a list of displayed rows no filter is on, and every row counts as shown.
    return !geometry.displayedRows() || geometry.displayedPosition(row) >= 0;
  };
  const auto columnHidden = [&](std::int64_t col) { return geometry.isColumnHidden(col); };
  if (vertical) {
    const int d = key == NavigationKey::down ? 1 : -1;
    // lastRow is a count of rows and last is an index, held at 0 or above.
    const std::int64_t last = std::max<std::int64_t>(std::min(lastRow, kMaxRows) - 1, 0);
    const std::set<std::int64_t> filled = filledLinePositions(sheet, snapshot, true, head.col, rowShown, columnHidden);
    // Rows hidden or filtered out hold no data the user sees: the block runs on across them.
    const std::int64_t t = dataEdgePosition(filled, head.row, d, last, shownNeighbourOf(rowShown, last));
    Address landing{t, head.col};
    // The filled positions are all shown, so a hidden t comes from running to an end of the line.
    // The step starts one line before t, so that t is the first row it comes to.
    if (!rowShown(t)) landing = geometry.steppedAddress(t - d, head.col, d, 0);
    landing.row = clampedRow(landing.row);
    return NavigationMove{landing, shift};
  }
  const bool rtl = sheet.rightToLeft.value_or(false);
  const bool forwardKey = key == (rtl ? NavigationKey::left : NavigationKey::right);
  // Any key other than the forward one counts as backward, so this must be called with arrow keys
  // only.
  const int d = forwardKey ? 1 : -1;
  const std::int64_t last = std::max<std::int64_t>(geometry.displayedColumnCount() - 1, 0);
  const std::set<std::int64_t> filled = filledLinePositions(sheet, snapshot, false, head.row, rowShown, columnHidden);
  const auto columnShown = [&](std::int64_t col) { return !columnHidden(col); };
  const std::int64_t t = dataEdgePosition(filled, head.col, d, last, shownNeighbourOf(columnShown, last));
  Address landing{head.row, t};
  if (columnHidden(t)) landing = geometry.steppedAddress(head.row, t - d, 0, d);
  return NavigationMove{landing, shift};
}

}  // namespace tarnell
