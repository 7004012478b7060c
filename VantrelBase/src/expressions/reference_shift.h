#pragma once
// How one structure edit moves cells: rows or columns inserted before a position, or a band
// of them deleted.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// The lines [first, last] after `delta` lines were inserted before `at` (delta > 0) or -delta
// lines deleted from `at` on (delta < 0): a band deleted inside the span shrinks it; none when
// the whole span was deleted.
std::optional<std::pair<std::int64_t, std::int64_t>> shift_span(std::int64_t first, std::int64_t last, std::int64_t at,
                                                                 std::int64_t delta);

struct ReferenceShift {
  enum class Kind : std::uint8_t { NoShift, ShiftColumns, ShiftRows };
  Kind kind = Kind::NoShift;
  std::uint32_t sheet = 0;
  std::int32_t at = 0;     // the first column or row concerned
  std::int32_t delta = 0;  // > 0: inserted before `at`; < 0: -delta deleted from `at` on

  static ReferenceShift none() { return {}; }
  static ReferenceShift rows(std::uint32_t sheet, std::int32_t row, std::int32_t delta) {
    return {Kind::ShiftRows, sheet, row, delta};
  }
  static ReferenceShift columns(std::uint32_t sheet, std::int32_t column, std::int32_t delta) {
    return {Kind::ShiftColumns, sheet, column, delta};
  }

  // The new (row, column) of one cell, or none when the cell was deleted. A whole-column range
  // does not move with rows, a whole-row range not with columns.
  std::optional<std::pair<std::int32_t, std::int32_t>> apply_to_cell(std::uint32_t sheet_index, std::int32_t row,
                                                                      std::int32_t column, bool whole_column,
                                                                      bool whole_row) const;

  // A rectangle moved as a whole: a band deleted inside it shrinks it, a band that covers it
  // deletes it (none). Rows are (first, last), columns likewise; the result is
  // {row1, column1, row2, column2}. Coordinates pushed past the sheet edge are not clipped here.
  struct Rect {
    std::int32_t row1, column1, row2, column2;
  };
  std::optional<Rect> apply_to_range(std::uint32_t sheet_index, Rect rect, bool whole_column, bool whole_row) const;
};

// Several line edits of one sheet's rows (or columns), in order, each `at` as the edits before
// it left the sheet, composed so that one line's place after all of them is read at once
// instead of edit by edit. The compositions hold exactly while no line is pushed past the
// sheet's edge on the way (`fits`); the caller takes the edits one at a time otherwise.
class LineShiftSequence {
 public:
  explicit LineShiftSequence(std::vector<ReferenceShift> steps);

  const std::vector<ReferenceShift>& steps() const { return steps_; }
  std::uint32_t sheet() const { return steps_.empty() ? 0 : steps_.front().sheet; }
  ReferenceShift::Kind kind() const { return steps_.empty() ? ReferenceShift::Kind::NoShift : steps_.front().kind; }
  // True when lines up to `last` stay below `limit` through every step.
  bool fits(std::int64_t last, std::int64_t limit) const { return last + inserted_ < limit; }

  // A line's place after every edit; none when an edit deleted it.
  std::optional<std::int64_t> line(std::int64_t value) const;
  // A range's first line after every edit: a deleted first line gives way to the line after
  // its band. The last line likewise gives way to the line before the band. A range is gone
  // once its first line passes its last, and stays so.
  std::int64_t first_line(std::int64_t value) const;
  std::int64_t last_line(std::int64_t value) const;

 private:
  // One piece of a composed map, from `low` up to the next piece: lines moved by `offset`,
  // all sent to `value`, or deleted.
  struct Piece {
    enum class Kind : std::uint8_t { Offset, Constant, Deleted };
    std::int64_t low = 0;
    Kind kind = Kind::Offset;
    std::int64_t amount = 0;  // the offset or the constant
    bool operator==(const Piece&) const = default;
  };
  enum class Band : std::uint8_t { Deleted, After, Before };
  static void compose(std::vector<Piece>& map, const ReferenceShift& step, Band band);
  static std::optional<std::int64_t> read(const std::vector<Piece>& map, std::int64_t value);

  std::vector<ReferenceShift> steps_;
  std::int64_t inserted_ = 0;
  std::vector<Piece> cells_, firsts_, lasts_;
};

}  // namespace vantrel
