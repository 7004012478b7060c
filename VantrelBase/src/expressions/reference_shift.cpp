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
  if (delta >= 0) return std::pair{*move_line(first, at, delta), *move_line(last, at, delta)};
  // A deleted first line becomes the first line after the band, which moves up to `at`;
  // a deleted last line becomes the line before the band.
  const auto new_first = move_line(first, at, delta).value_or(at);
  const auto new_last = move_line(last, at, delta).value_or(at - 1);
  if (new_first > new_last) return std::nullopt;
  return std::pair{new_first, new_last};
}

}  // namespace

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
