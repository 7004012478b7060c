#pragma once
// Small operations shared by the function library: reducing a value to one scalar and reading
// the number part of an R1C1 reference at run time.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "base/values.h"

namespace vantrel {

struct Language;

namespace cast {
// A one-element array becomes its element: an error element becomes an error whose message is
// its own text in the language ("#DIV/0!") and whose origin is `cell`. Every other value,
// ranges included, comes back unchanged: reducing a range takes the model's implicit
// intersection, which the model adds in front of this step.
CalcValue reduce_array_to_scalar(CalcValue value, CellReferenceIndex cell, const Language& language);
}  // namespace cast

namespace utils {
// The number after R or C: "[n]" relative to `current` (wrapping around the sheet's `size`),
// a plain number absolute, nothing at all the current row or column. `position` starts just
// after the letter and ends after what was read.
Result<std::int32_t> parse_r1c1_offset(std::string_view text, std::size_t& position, std::int32_t current,
                                       std::int32_t size);
}  // namespace utils

}  // namespace vantrel
