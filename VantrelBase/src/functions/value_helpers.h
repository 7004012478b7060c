#pragma once
// Small operations shared by the lookup, criteria and statistics functions. None keeps state.
#include <optional>
#include <string_view>
#include <vector>

#include "base/values.h"

namespace vantrel {

struct Locale;

// TRUE for a true Boolean or a non-zero number; every other element false.
std::vector<bool> array_row_truth_flags(const std::vector<ArrayElement>& elements);

// The day serial of a criterion text that reads as a date (and not as a number).
std::optional<double> criterion_date_value(std::string_view text, const Locale& locale);
void retain_not_nan(std::vector<double>& numbers);

}  // namespace vantrel
