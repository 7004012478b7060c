#include "grid/EntryMoves.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace tarnell {

namespace {

constexpr std::int64_t kEntryMovesNoRow = std::numeric_limits<std::int64_t>::max();

// The first shown row at or after `row`, or (backward) at or before it: kEntryMovesNoRow, or -1
// going back, when there is none. Without a list of displayed rows every row shows.
std::int64_t entryMovesShownRow(const GridGeometry& geometry, std::int64_t row, bool backward) {
  const std::optional<std::vector<std::int64_t>>& rows = geometry.displayedRows();
  if (!rows) return row;
  if (!backward) {
    const auto found = std::lower_bound(rows->begin(), rows->end(), row);
    return found == rows->end() ? kEntryMovesNoRow : *found;
  }
  const auto after = std::upper_bound(rows->begin(), rows->end(), row);
  return after == rows->begin() ? -1 : *std::prev(after);
}

// A cell of a merged range other than its first is covered: the walk passes over it. The range
// met at a cell, when the walk must pass it.
const MergeRange* entryMovesCovering(const GridGeometry& geometry, std::int64_t row, std::int64_t col) {
  const MergeRange* merge = geometry.mergedRangeAt(row, col);
  return merge && !(merge->start.row == row && merge->start.col == col) ? merge : nullptr;
}

// The first cell of `area` the walk stops at, from `from` on (or back), in column order or in
// row order; none before the area's end.
std::optional<Address> entryMovesStop(const GridGeometry& geometry, const MergeRange& area, Address from,
                                      bool acrossRows, bool backward) {
  bool anyColumn = false;
  for (std::int64_t col = area.start.col; col <= area.end.col && !anyColumn; ++col)
    anyColumn = !geometry.isColumnHidden(col);
  if (!anyColumn) return std::nullopt;
  const std::int64_t step = backward ? -1 : 1;
  const auto rowInside = [&](std::int64_t row) { return row >= area.start.row && row <= area.end.row; };
  const auto colInside = [&](std::int64_t col) { return col >= area.start.col && col <= area.end.col; };
  if (!acrossRows) {
    // Down each column (up, going back), then on to the next column.
    std::int64_t row = from.row;
    for (std::int64_t col = from.col; colInside(col); col += step, row = backward ? area.end.row : area.start.row) {
      if (geometry.isColumnHidden(col)) continue;
      for (row = entryMovesShownRow(geometry, row, backward); rowInside(row);
           row = entryMovesShownRow(geometry, row, backward)) {
        const MergeRange* covering = entryMovesCovering(geometry, row, col);
        if (!covering) return Address{row, col};
        // Going back, the range's first cell is still ahead when this is its column.
        if (!backward) row = covering->end.row + 1;
        else row = col == covering->start.col ? covering->start.row : covering->start.row - 1;
      }
    }
    return std::nullopt;
  }
  // Across each row (back, going back), then on to the next shown row.
  std::int64_t col = from.col;
  for (std::int64_t row = from.row; rowInside(row); row += step, col = backward ? area.end.col : area.start.col) {
    const std::int64_t shown = entryMovesShownRow(geometry, row, backward);
    if (!rowInside(shown)) break;
    if (shown != row) {
      row = shown;
      col = backward ? area.end.col : area.start.col;
    }
    for (; colInside(col); col += step) {
      if (geometry.isColumnHidden(col)) continue;
      const MergeRange* covering = entryMovesCovering(geometry, row, col);
      if (!covering) return Address{row, col};
      // The step below passes the range; going back, onto its first cell when this is its row.
      if (!backward) col = covering->end.col;
      else col = row == covering->start.row ? covering->start.col + 1 : covering->start.col;
    }
  }
  return std::nullopt;
}

// The area with the active cell at `cell`: the anchor stays where the person began it.
Selection entryMovesActiveAt(Selection area, Address cell) {
  area.keptActive = cell == area.anchor ? std::nullopt : std::optional<Address>(cell);
  return area;
}

}  // namespace

std::optional<SelectionAreas> walkSelection(const GridGeometry& geometry, const SelectionAreas& areas, bool acrossRows,
                                            bool backward) {
  if (areas.others.empty() && areas.primary.anchor == areas.primary.head) return std::nullopt;
  const MergeRange bounds = areas.primary.bounds();
  const Address active = areas.primary.active();
  if (!bounds.contains(active.row, active.col)) return std::nullopt;
  const std::int64_t step = backward ? -1 : 1;
  const auto firstOf = [&](const MergeRange& area) { return backward ? area.end : area.start; };

  const Address after = acrossRows ? Address{active.row, active.col + step} : Address{active.row + step, active.col};
  if (const std::optional<Address> next = entryMovesStop(geometry, bounds, after, acrossRows, backward))
    return SelectionAreas{entryMovesActiveAt(areas.primary, *next), areas.others};

  // On to the next area; the walk's order of areas goes round with it.
  const std::size_t count = areas.others.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = backward ? count - 1 - k : k;
    const MergeRange area = areas.others[i].bounds();
    const std::optional<Address> next = entryMovesStop(geometry, area, firstOf(area), acrossRows, backward);
    if (!next) continue;
    SelectionAreas walked;
    walked.primary = entryMovesActiveAt(areas.others[i], *next);
    walked.others.assign(areas.others.begin() + static_cast<std::ptrdiff_t>(i) + 1, areas.others.end());
    Selection left = areas.primary;
    left.keptActive.reset();
    walked.others.push_back(left);
    walked.others.insert(walked.others.end(), areas.others.begin(), areas.others.begin() + static_cast<std::ptrdiff_t>(i));
    return walked;
  }

  // Back to the first cell of the area.
  const std::optional<Address> first = entryMovesStop(geometry, bounds, firstOf(bounds), acrossRows, backward);
  if (!first || *first == active) return std::nullopt;
  return SelectionAreas{entryMovesActiveAt(areas.primary, *first), areas.others};
}

EntryMove EntryKeyMoves::move(const GridGeometry& geometry, const Sheet& sheet, const SelectionAreas& current,
                              NavigationKey key, bool backward) {
  const bool tab = key == NavigationKey::tab;
  // Inside a selection the walk decides; a run of Tabs ends there.
  if (const std::optional<SelectionAreas> walked = walkSelection(geometry, current, tab, backward)) {
    run_.reset();
    return EntryMove{*walked, true};
  }
  const std::optional<std::int64_t> column = tabColumn(sheet.id, current);
  const Address active = current.primary.active();
  if (tab) {
    // The first Tab of a run remembers where it was pressed; the others keep that column.
    run_ = TabRun{sheet.id, column.value_or(active.col), std::nullopt};
  } else {
    run_.reset();
  }
  Address target = navigationMove(geometry, sheet, active, key, backward, false, 1).value_or(NavigationMove{active}).target;
  if (!tab && column) target.col = *column;
  if (const MergeRange* merge = geometry.mergedRangeAt(target.row, target.col)) target = merge->start;
  return EntryMove{SelectionAreas{Selection{target, target}, {}}, false};
}

void EntryKeyMoves::landed(const Selection& selection) {
  if (run_ && !run_->landed) run_->landed = selection;
}

std::optional<std::int64_t> EntryKeyMoves::tabColumn(const std::string& sheetID, const SelectionAreas& current) const {
  if (!run_ || !run_->landed || run_->sheetID != sheetID) return std::nullopt;
  if (!current.others.empty() || current.primary != *run_->landed) return std::nullopt;
  return run_->column;
}

}  // namespace tarnell
