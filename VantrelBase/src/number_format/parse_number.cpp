/*
 * Reads typed text as numbers and dates through the shared typed_number readers. entry_locale
 * translates a Locale into the settings those readers take, and the parse functions pass on a
 * reader's value or its error as a Result. parse_formatted_number chains the readings from the
 * plainest to the most specific and drops the implied format.
 */
#include "number_format/parse_number.h"

#include <cmath>

#include "formatter/dates.h"
#include "formatter/lexer.h"
#include "formatter/text_scan.h"
#include "common/number_text.h"

namespace vantrel {

std::optional<double> parse_finite_f64(std::string_view text) { return typed_number::parse_finite(text); }

bool chars_all_numeric(std::string_view text) { return typed_number::chars_all_numeric(text); }

namespace number_format {

typed_number::EntryLocale entry_locale(const Locale& locale) {
  typed_number::EntryLocale entry;
  // An empty separator falls back to the point or, below, the comma, which also keeps front() off
  // an empty sequence. Of a longer separator just the first code point is used.
  entry.decimal_separator = locale.decimal_separator.empty() ? U'.' : utf8_code_points(locale.decimal_separator).front();
  entry.group_separator = locale.group_separator.empty() ? U',' : utf8_code_points(locale.group_separator).front();
  entry.currency_symbol = locale.currency_symbol;
  // A short date such as "dd/mm/yyyy" puts the day first; one starting with "m" or "y" does not.
  entry.day_first = !locale.date_formats.short_.empty() && locale.date_formats.short_[0] == 'd';
  // These are pointers into the locale, so it must outlive the returned settings.
  entry.month_names = &locale.month_names;
  entry.month_names_short = &locale.month_names_short;
  entry.date1904 = dates::uses_1904_system();
  // No current year: only a typed cell reads a date without its year, in its model's calendar.
  return entry;
}

std::vector<std::string> currency_symbols_for(const Locale& locale) {
  return typed_number::currency_symbols(entry_locale(locale));
}

Result<NumberReading> parse_text_to_number(std::string_view text, char32_t decimal_separator,
                                           char32_t group_separator) {
  typed_number::Reading<NumberReading> read = typed_number::read_number(text, decimal_separator, group_separator);
  if (!read) return fail(std::move(read).error());
  return std::move(read).value();
}

Result<DateReading> parse_text_to_date(std::string_view text, const Locale& locale) {
  typed_number::Reading<DateReading> read = typed_number::read_date(text, entry_locale(locale));
  if (!read) return fail(std::move(read).error());
  return std::move(read).value();
}

Result<SeparatedNumber> parse_number_with_separators(std::string_view text,
                                                      const std::vector<std::string>& currency_symbols,
                                                      const Locale& locale) {
  typed_number::Reading<typed_number::TypedNumber> read =
      typed_number::read_with_separators(text, currency_symbols, entry_locale(locale));
  if (!read) return fail(std::move(read).error());
  return SeparatedNumber{read->value, std::move(read->format)};
}

std::optional<double> parse_formatted_number(const Locale& locale, std::string_view text) {
  const std::string_view t = text_scan::trim(text);
  // The first reading that succeeds wins. "12.5" ends here; "1,234.50" is no plain decimal and,
  // with a comma as group separator, is read as 1234.5 by the next step; dates and times known to
  // the date reader come last.
  if (auto v = parse_finite_f64(t)) return v;
  if (auto r = parse_number_with_separators(t, currency_symbols_for(locale), locale)) return r->value;
  return dates::parse_date_time_text(text);
}

}  // namespace number_format
}  // namespace vantrel
