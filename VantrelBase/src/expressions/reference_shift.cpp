#include "expressions/reference_shift.h"

namespace vantrel {
namespace {

// One coordinate; none when it falls in a deleted band.
std::optional<std::int32_t> move_line(std::int32_t value, std::int32_t at, std::int32_t delta) {
  if (value < at) return value;
  if (delta >= 0) return value + delta;
  if (static_cast<std::int64_t>(value) < static_cast<std::int64_t>(at) - delta) return std::nullopt;
  return value + delta;
}

// The span [first, last] after the edit; none when the whole span was deleted.
std::optional<std::pair<std::int32_t, std::int32_t>> move_span(std::int32_t first, std::int32_t last,
                                                               std::int32_t at, std::int32_t delta) {
  const auto span = shift_span(first, last, at, delta);
  if (!span) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(span->first), static_cast<std::int32_t>(span->second)};
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> shift_span(std::int64_t first, std::int64_t last, std::int64_t at,
                                                                 std::int64_t delta) {
  // One line; none when it falls in the deleted band.
  auto move = [&](std::int64_t value) -> std::optional<std::int64_t> {
    if (value < at) return value;
    if (delta < 0 && value < at - delta) return std::nullopt;
    return value + delta;
  };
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
  if (kind == Kind::NoShift || sheet_index != sheet) return std::pair{row, column};
  if (kind == Kind::ShiftColumns) {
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

}  // namespace vantrel
