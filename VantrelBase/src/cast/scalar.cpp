/*
 * Two separate helpers that work without a model: one opens a one-element array by the variant
 * index of its element, the other scans digits by hand and does its offset arithmetic in 64 bits.
 */
#include "cast/scalar.h"

#include "language/language.h"
#include "common/number_text.h"

namespace vantrel {

CalcValue cast::reduce_array_to_scalar(CalcValue value, CellReferenceIndex cell, const Language& language) {
  auto* array = std::get_if<CalcValue::Array>(&value.data);
  if (!array || array->rows.size() != 1 || array->rows[0].size() != 1) return value;
  ArrayElement& element = array->rows[0][0];
  // The cases follow the order of the element's variant alternatives, boolean, number, text,
  // error, with empty as the default, so reordering them there would change results here.
  switch (element.data.index()) {
    case 0: return CalcValue::boolean(std::get<0>(element.data));
    case 1: return CalcValue::number(std::get<1>(element.data));
    case 2: return CalcValue::string(std::move(std::get<2>(element.data)));
    case 3: {
      const ErrorKind kind = std::get<3>(element.data);
      return CalcValue::error(kind, language.error_name(kind), cell);
    }
    default: return CalcValue::empty_cell();
  }
}

Result<std::int32_t> utils::parse_r1c1_offset(std::string_view text, std::size_t& position, std::int32_t current,
                                              std::int32_t size) {
  const bool relative = position < text.size() && text[position] == '[';
  std::size_t start = position;
  if (relative) {
    ++position;
    start = position;
    if (position < text.size() && text[position] == '-') ++position;
  }
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
  const std::string_view number = text.substr(start, position - start);
  if (!relative) {
    if (number.empty()) return current;
    auto v = number_text::parse_integer(number);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return fail("Invalid reference. Expected a number.");
    return static_cast<std::int32_t>(*v);
  }
  if (position >= text.size() || text[position] != ']') return fail("Invalid reference. Expected ']'.");
  ++position;
  auto v = number_text::parse_integer(number);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return fail("Invalid reference. Expected a number.");
  const std::int64_t n = *v;
  // The offset must be smaller than the sheet in both directions, and a size of 0 is refused
  // before it becomes a divisor.
  if (size <= 0 || n >= size || n <= -size) return fail("Invalid reference. The offset is larger than the sheet.");
  // Works zero-based, then shifts back: current 2, n -3 and size 10 give -2, raised to 8 and
  // returned as 9. A C++ remainder keeps the dividend's sign, hence the extra step for negatives.
  std::int64_t wrapped = (static_cast<std::int64_t>(current) + n - 1) % size;
  if (wrapped < 0) wrapped += size;
  return static_cast<std::int32_t>(wrapped + 1);
}

}  // namespace vantrel
