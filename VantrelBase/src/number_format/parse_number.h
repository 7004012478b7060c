#pragma once
// Reading text typed by a user as a number, with the number format the typing implies
// ("12%" -> "#,##0%", "$1,234.50" -> "$#,##0.00", "3/14/2024" -> "m/dd/yyyy").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "common/typed_number.h"
#include "locale/locale.h"

namespace vantrel {

// The standard decimal reading of a double; only finite results count.
std::optional<double> parse_finite_f64(std::string_view text);

// Every character is an ASCII digit or a Unicode numeric character ("" counts as all numeric).
bool chars_all_numeric(std::string_view text);

namespace number_format {

using NumberReading = typed_number::NumberReading;

struct SeparatedNumber {
  double value = 0;
  std::optional<std::string> format;
};

using DateReading = typed_number::DateReading;

// What the shared reader needs of a locale (and of the workbook's date system).
typed_number::EntryLocale entry_locale(const Locale& locale);

// The value of a text in the locale: a plain decimal, a number with separators, percent or
// currency, a date or a time of day. Empty when it is none of them.
std::optional<double> parse_formatted_number(const Locale& locale, std::string_view text);

// A number as typed, with the format it implies (none for a plain number). Currency symbols are
// tried in the order given.
Result<SeparatedNumber> parse_number_with_separators(std::string_view text,
                                                      const std::vector<std::string>& currency_symbols,
                                                      const Locale& locale);

// Digits with group separators (groups of three), an optional decimal part and exponent.
Result<NumberReading> parse_text_to_number(std::string_view text, char32_t decimal_separator,
                                           char32_t group_separator);

// A day-month-year date written with "/", "-" or ".", in the order of the locale's short date.
Result<DateReading> parse_text_to_date(std::string_view text, const Locale& locale);

// "$" and "€", then the locale's own symbol when it is neither.
std::vector<std::string> currency_symbols_for(const Locale& locale);

}  // namespace number_format
}  // namespace vantrel
