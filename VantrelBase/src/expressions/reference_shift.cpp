/*
 * Works out where rows and columns land when lines are inserted or a band of them is deleted. A
 * single edit goes through move_line for a cell, or through shift_span for a range, whose deleted
 * ends close in on the surviving lines. LineShiftSequence instead folds a list of edits, in order,
 * into three sorted piecewise maps when it is built, and later answers each query with one binary
 * search. The three maps differ only in what becomes of a deleted line.
 */
#include "expressions/reference_shift.h"

#include <algorithm>
#include <limits>

namespace vantrel {
namespace {

// One coordinate; none when it falls in a deleted band.
std::optional<std::int32_t> move_line(std::int32_t value, std::int32_t at, std::int32_t delta) {
  if (value < at) return value;
  if (delta >= 0) return value + delta;
  // The band's end is computed in 64 bits because `at` minus a negative delta can exceed the
  // 32-bit range.
  if (static_cast<std::int64_t>(value) < static_cast<std::int64_t>(at) - delta) return std::nullopt;
  return value + delta;
}

// The span [first, last] after the edit; none when the whole span was deleted.
std::optional<std::pair<std::int32_t, std::int32_t>> move_span(std::int32_t first, std::int32_t last,
                                                               std::int32_t at, std::int32_t delta) {
  // The span must come in as first <= last; apply_to_range orders its corners before calling.
  const auto span = shift_span(first, last, at, delta);
  if (!span) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(span->first), static_cast<std::int32_t>(span->second)};
}

}  // namespace

// Inserting 2 lines at 5 turns 3..7 into 3..9; inserting at 3 moves the whole span to 5..9, and
// inserting at 8 leaves it alone. Deleting 3 lines at 5 turns 6..9 into 5..6.
std::optional<std::pair<std::int64_t, std::int64_t>> shift_span(std::int64_t first, std::int64_t last, std::int64_t at,
                                                                 std::int64_t delta) {
  // One line; none when it falls in the deleted band.
  auto move = [&](std::int64_t value) -> std::optional<std::int64_t> {
    if (value < at) return value;
    if (delta < 0 && value < at - delta) return std::nullopt;
    return value + delta;
  };
  // Without a deletion `move` has a result for each line, so both can be dereferenced.
  if (delta >= 0) return std::pair{*move(first), *move(last)};
  // A deleted first line becomes the first line after the band, which moves up to `at`;
  // a deleted last line becomes the line before the band.
  const std::int64_t new_first = move(first).value_or(at);
  const std::int64_t new_last = move(last).value_or(at - 1);
  if (new_first > new_last) return std::nullopt;
  return std::pair{new_first, new_last};
}

std::optional<std::pair<std::int32_t, std::int32_t>> ReferenceShift::apply_to_cell(std::uint32_t sheet_index,
                                                                                    std::int32_t row,
                                                                                    std::int32_t column,
                                                                                    bool whole_column,
                                                                                    bool whole_row) const {
  // An edit on another sheet leaves the coordinates as they are.
  if (kind == Kind::NoShift || sheet_index != sheet) return std::pair{row, column};
  if (kind == Kind::ShiftColumns) {
    // A whole-row reference spans the columns, so its column numbers carry no position to move.
    if (whole_row) return std::pair{row, column};
    auto c = move_line(column, at, delta);
    if (!c) return std::nullopt;
    return std::pair{row, *c};
  }
  if (whole_column) return std::pair{row, column};
  auto r = move_line(row, at, delta);
  if (!r) return std::nullopt;
  return std::pair{*r, column};
}

std::optional<ReferenceShift::Rect> ReferenceShift::apply_to_range(std::uint32_t sheet_index, Rect rect,
                                                                   bool whole_column, bool whole_row) const {
  if (kind == Kind::NoShift || sheet_index != sheet) return rect;
  if (kind == Kind::ShiftColumns) {
    if (whole_row) return rect;
    // The corners may come in reversed. They are sorted for move_span and written back to the
    // fields they came from, so the orientation survives: column1 = 7, column2 = 3 with columns 4
    // and 5 deleted becomes column1 = 5, column2 = 3.
    const bool ordered = rect.column1 <= rect.column2;
    auto span = ordered ? move_span(rect.column1, rect.column2, at, delta)
                        : move_span(rect.column2, rect.column1, at, delta);
    if (!span) return std::nullopt;
    if (ordered) rect.column1 = span->first, rect.column2 = span->second;
    else rect.column2 = span->first, rect.column1 = span->second;
    return rect;
  }
  if (whole_column) return rect;
  const bool ordered = rect.row1 <= rect.row2;
  auto span = ordered ? move_span(rect.row1, rect.row2, at, delta) : move_span(rect.row2, rect.row1, at, delta);
  if (!span) return std::nullopt;
  if (ordered) rect.row1 = span->first, rect.row2 = span->second;
  else rect.row2 = span->first, rect.row1 = span->second;
  return rect;
}

// Each map starts as the identity and takes the steps in order. Only `at` and `delta` of a step
// are used here, so the steps must already belong to one sheet and one kind; sheet() and kind()
// report those of the first.
LineShiftSequence::LineShiftSequence(std::vector<ReferenceShift> steps) : steps_(std::move(steps)) {
  const Piece identity{std::numeric_limits<std::int32_t>::min(), Piece::Kind::Offset, 0};
  cells_ = firsts_ = lasts_ = {identity};
  for (const ReferenceShift& step : steps_) {
    // Deletions are not subtracted, so the sum is an upper bound on how far a line can be pushed
    // at any point of the sequence, which is what `fits` needs.
    if (step.delta > 0) inserted_ += step.delta;
    compose(cells_, step, Band::Deleted);
    compose(firsts_, step, Band::After);
    compose(lasts_, step, Band::Before);
  }
}

// The map followed by one more edit. A deleted band sends its lines nowhere, to the line after
// it (which takes the band's place, `at`) or to the line before it (`at` - 1).
void LineShiftSequence::compose(std::vector<Piece>& map, const ReferenceShift& step, Band band) {
  const std::int64_t at = step.at, delta = step.delta;
  const auto moved = [&](std::int64_t value) -> std::optional<std::int64_t> {
    if (value < at) return value;
    if (delta >= 0) return value + delta;
    if (value < at - delta) {
      if (band == Band::Deleted) return std::nullopt;
      return band == Band::After ? at : at - 1;
    }
    return value + delta;
  };
  std::vector<Piece> out;
  out.reserve(map.size() + 2);
  // Neighbours with the same effect merge: the earlier piece simply runs on to the next `low`.
  // Deleted pieces carry amount 0 so that they compare equal here.
  const auto push = [&](Piece piece) {
    if (!out.empty() && out.back().kind == piece.kind && out.back().amount == piece.amount) return;
    out.push_back(piece);
  };
  for (std::size_t i = 0; i < map.size(); ++i) {
    const Piece& piece = map[i];
    // A piece ends just before the next one's `low`; the last has no successor and gets a bound
    // far above any 32-bit line.
    const std::int64_t high = i + 1 < map.size() ? map[i + 1].low - 1 : std::numeric_limits<std::int64_t>::max() / 4;
    // A line that is gone stays gone, whatever later edits do.
    if (piece.kind == Piece::Kind::Deleted) {
      push(piece);
      continue;
    }
    if (piece.kind == Piece::Kind::Constant) {
      const std::optional<std::int64_t> to = moved(piece.amount);
      push(to ? Piece{piece.low, Piece::Kind::Constant, *to} : Piece{piece.low, Piece::Kind::Deleted, 0});
      continue;
    }
    // Lines low..high land on low + offset ... high + offset: cut where they meet the edit.
    const std::int64_t offset = piece.amount;
    std::vector<std::int64_t> cuts{piece.low};
    // The boundaries are converted back to lines before all edits by subtracting the offset. For
    // an insertion both are the same line, and the duplicate is removed below.
    for (const std::int64_t boundary : {at - offset, at - std::min<std::int64_t>(delta, 0) - offset})
      if (boundary > piece.low && boundary <= high) cuts.push_back(boundary);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // No edge of the edit lies inside a cut, so testing its lowest line settles the case for all
    // of its lines.
    for (const std::int64_t low : cuts) {
      const std::int64_t line = low + offset;
      if (line < at) {
        push(Piece{low, Piece::Kind::Offset, offset});
      } else if (delta >= 0 || line >= at - delta) {
        push(Piece{low, Piece::Kind::Offset, offset + delta});
      } else if (band == Band::Deleted) {
        push(Piece{low, Piece::Kind::Deleted, 0});
      } else {
        push(Piece{low, Piece::Kind::Constant, band == Band::After ? at : at - 1});
      }
    }
  }
  // The new map is built apart because the loop still reads the old pieces and their successors.
  map = std::move(out);
}

std::optional<std::int64_t> LineShiftSequence::read(const std::vector<Piece>& map, std::int64_t value) {
  // Finds the first piece starting after the value; the one before it holds the value. This relies
  // on the ascending `low` order that compose keeps.
  auto it = std::upper_bound(map.begin(), map.end(), value,
                             [](std::int64_t v, const Piece& piece) { return v < piece.low; });
  // Only values below the 32-bit minimum, where the first piece starts, get here.
  if (it == map.begin()) return value;
  --it;
  switch (it->kind) {
    case Piece::Kind::Offset:
      return value + it->amount;
    case Piece::Kind::Constant:
      return it->amount;
    case Piece::Kind::Deleted:
      break;
  }
  return std::nullopt;
}

std::optional<std::int64_t> LineShiftSequence::line(std::int64_t value) const { return read(cells_, value); }

// firsts_ and lasts_ hold no Deleted pieces, since compose writes constants for those bands, so
// the fallback only unwraps the optional.
std::int64_t LineShiftSequence::first_line(std::int64_t value) const { return read(firsts_, value).value_or(value); }

std::int64_t LineShiftSequence::last_line(std::int64_t value) const { return read(lasts_, value).value_or(value); }

}  // namespace vantrel
