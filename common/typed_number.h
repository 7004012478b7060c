#pragma once
// Reading what a person typed as a number, with the number format the typing implies
// ("12%" -> "#,##0%", "$1,234.50" -> "$#,##0.00", "3/14/2024" -> "m/dd/yyyy", "3:45 PM" ->
// "h:mm AM/PM"). One reader for the engine and the application: a typed cell, a pasted text
// field and a replaced value all mean the same number wherever they are read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace typed_number {

// What reading needs of a locale: its separators, its own currency symbol, whether its short
// date puts the day first, and its month names (January first) for dates such as 14-Mar-24.
struct EntryLocale {
  char32_t decimal_separator = '.';
  char32_t group_separator = ',';
  std::string_view currency_symbol = "$";
  bool day_first = false;
  const std::array<std::string, 12>* month_names = nullptr;
  const std::array<std::string, 12>* month_names_short = nullptr;
  // Other short names read as the month in a date written with its name ("Mär" beside "März").
  const std::array<std::string, 12>* month_names_short_alone = nullptr;
  bool date1904 = false;  // serials count from 1 January 1904
  // The year a date typed without one takes ("15-Mar", "3/15"); 0 reads no such date.
  std::int32_t current_year = 0;
};

// The number a reading gives, or the sentence why the text is none (a text of static storage).
template <typename T>
using Reading = Expected<T, const char*>;

struct NumberReading {
  double value = 0;                // sign applied
  std::uint32_t decimal_mark = 0;  // the decimal separator read, 0 when none
  std::uint8_t grouped = 0;        // a group separator was read
  std::uint8_t scientific = 0;     // an exponent was read
};

// The kind of format a typing implies, for whoever keeps formats by kind.
enum class FormatKind { number, currency, percentage, date };

struct TypedNumber {
  double value = 0;
  std::optional<std::string> format;  // none for a plain number
  FormatKind kind = FormatKind::number;
};

struct DateReading {
  std::int32_t serial = 0;
  std::string format;
};

struct TimeReading {
  double fraction = 0;  // of a day
  std::string format;
};

// Days since 1970-01-01 of a proleptic Gregorian date (era-based, exact for all years).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The serial of a calendar day in a workbook's date system, as typing and the dates files
// write both read it: in the 1900 system 1 is 1900-01-01 and the days before 1 March 1900
// count one less (the system holds a 29 February 1900 that never was, serial 60, which no
// calendar day gives); in the 1904 system 0 is 1904-01-01. Nothing for a day its month does
// not have. Whether the system holds the serial is for the caller to decide.
std::optional<std::int64_t> day_serial(std::int64_t year, unsigned month, unsigned day, bool date1904);

// The standard decimal reading of a double; only finite results count.
std::optional<double> parse_finite(std::string_view text);

// Every character is an ASCII digit or a Unicode numeric character ("" counts as all numeric).
bool chars_all_numeric(std::string_view text);

// Digits with group separators (groups of three), an optional decimal part and exponent.
Reading<NumberReading> read_number(std::string_view text, char32_t decimal_separator, char32_t group_separator);

// A day-month-year date written with "/", "-" or ".", in the order of the locale's short date,
// or year first with four digits.
Reading<DateReading> read_date(std::string_view text, const EntryLocale& locale);

// A date written with its month's name, in either order ("Mar 15, 2026", "March 15 2026",
// "15 Mar 2026", "15-Mar-2026", "15. März 2026", "15-Mar"), or day and month alone ("3/15", and
// "15.3." where the day comes first); the names are the locale's, in any letter case. A date
// without a year takes the locale's current year. The format shows the date as it was typed.
Reading<DateReading> read_written_date(std::string_view text, const EntryLocale& locale);

// A time of day: "13:30", "13:30:15", "13:30:15.5", "1:30 PM", "1:30:15 PM", "5 pm", "11 a.m.".
std::optional<TimeReading> read_time(std::string_view text);

// "$" and "€", then the locale's own symbol when it is neither.
std::vector<std::string> currency_symbols(const EntryLocale& locale);

// A number as typed with separators, percent, a currency symbol before or after, or a date,
// with the format it implies. Currency symbols are tried in the order given.
Reading<TypedNumber> read_with_separators(std::string_view text, const std::vector<std::string>& symbols,
                                          const EntryLocale& locale);

// What a committed cell entry means as a number: everything `read_with_separators` reads, a
// negative amount in parentheses, a date written with its month's name or without a year
// (`read_written_date`), a time of day, a date followed by a time, and a plain
// decimal with a point in a locale whose decimal separator is another. Nothing when the text
// is none of them (it is then a text, a truth value or an error literal).
std::optional<TypedNumber> read_entry(std::string_view text, const EntryLocale& locale);

}  // namespace typed_number
