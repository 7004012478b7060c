/*
 * Turns array elements into truth flags, reads a criterion text as a date serial and drops NaN
 * from a list, with no state shared between calls.
 */
#include "functions/value_helpers.h"

#include <algorithm>
#include <cmath>

#include "number_format/parse_number.h"

namespace vantrel {

std::vector<bool> array_row_truth_flags(const std::vector<ArrayElement>& elements) {
  std::vector<bool> flags;
  flags.reserve(elements.size());
  for (const ArrayElement& element : elements) {
    if (element.is_boolean()) flags.push_back(std::get<bool>(element.data));
    else if (element.is_number()) flags.push_back(std::get<double>(element.data) != 0);  // NaN is true
    else flags.push_back(false);
  }
  return flags;
}

std::optional<double> criterion_date_value(std::string_view text, const Locale& locale) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return std::nullopt;
  // For " 1/2 " first is 1 and the last kept position is 3, so the length is 3 - 1 + 1 = 3.
  text = text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
  // Numbers are turned away before the date parser runs, so "45000" is never taken for a date.
  if (std::optional<double> number = parse_finite_f64(text)) return std::nullopt;
  Result<number_format::DateReading> date = number_format::parse_text_to_date(text, locale);
  if (!date) return std::nullopt;
  return static_cast<double>(date->serial);
}

void retain_not_nan(std::vector<double>& numbers) {
  numbers.erase(std::remove_if(numbers.begin(), numbers.end(), [](double x) { return std::isnan(x); }), numbers.end());
}

}  // namespace vantrel
