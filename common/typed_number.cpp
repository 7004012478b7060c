/*
 * Turns the text of a typed entry into a value, a kind and, where the text implies one, a number
 * format. `read_entry` drives the work in a fixed order: percentages, currency amounts, numeric
 * dates and plain numbers come first, then dates with a month's name or without a year, times, a
 * date followed by a time, and last a decimal with a point. Outside parentheses, a form that does
 * not fit passes the text on to the next, so the order decides what an ambiguous text means. Dates
 * become day serials in the workbook's date system and times fractions of a day, so the two can be
 * added.
 */
#include "common/typed_number.h"

#include <unicode/uchar.h>

#include <cctype>
#include <cmath>

#include "common/number_text.h"
#include "common/utf8.h"

namespace typed_number {
namespace {

bool typedIsDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool typedStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
bool typedEndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A whole number written with ASCII digits only.
std::optional<std::int64_t> typedUnsigned(std::string_view text) {
  // The limit of nine digits keeps the value within 32 bits, so the sum below cannot overflow. An
  // empty text is refused here, since the loop would read it as 0.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Counts code points, not bytes: "März" is 4 although it takes 5 bytes in UTF-8. The date readers
// choose formats and tell a year from a day by this count.
std::size_t typedCharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length, ++count) utf8::decode_at(text, at, length);
  return count;
}

bool typedLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The serial of a typed date in the workbook's date system (day_serial); nothing for a date
// the system cannot hold, which no date format could show.
std::optional<std::int32_t> typedSerial(std::int64_t day, std::int64_t month, std::int64_t year, bool date1904) {
  // This check comes before the casts to unsigned below, which would turn a negative day or month
  // into a large number. Whether the day exists in its month is left to `day_serial`.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 9999) return std::nullopt;
  const std::optional<std::int64_t> serial =
      day_serial(year, static_cast<unsigned>(month), static_cast<unsigned>(day), date1904);
  // The first day is 0 in the 1904 system and 1 in the 1900 system. An earlier date, such as one
  // in 1903 in a 1904 workbook, has a negative serial and is refused.
  if (!serial || *serial < (date1904 ? 0 : 1)) return std::nullopt;
  return static_cast<std::int32_t>(*serial);
}

bool typedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What a layout match collects. The value -1 marks a field the layout did not fill, which is how
// `read_time` tells a 12-hour match from a 24-hour one.
struct TypedTimeFields {
  int hour = -1;    // 0..23 from %H
  int hour12 = -1;  // 1..12 from %I
  int minute = 0;
  int second = 0;
  long nanos = 0;
  int pm = -1;  // from %p: 0 AM, 1 PM
};

// One or two ASCII digits.
bool typedTwoDigits(std::string_view s, std::size_t& i, int& out) {
  // Takes a second digit whenever there is one and moves `i` past what it read. Of "123" it takes
  // 12 and leaves the 3 for the layout to refuse.
  if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int v = s[i++] - '0';
  if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
  out = v;
  return true;
}

// Walks the layout and the text side by side and succeeds when both end together. Fields are
// written as they are met, so a failed match can leave `f` half filled; the caller needs a fresh
// `f` for each layout.
bool typedMatchLayout(std::string_view layout, std::string_view s, TypedTimeFields& f) {
  std::size_t i = 0;
  std::size_t k = 0;
  while (k < layout.size()) {
    const char c = layout[k];
    // A blank in the layout matches any run of blanks, an empty one too, so "3:45PM" fits "%I:%M
    // %p" as "3:45 PM" does.
    if (c == ' ') {
      while (i < s.size() && typedSpace(s[i])) ++i;
      ++k;
      continue;
    }
    if (c != '%') {
      if (i >= s.size() || s[i] != c) return false;
      ++i;
      ++k;
      continue;
    }
    // A field's name is one character after the '%', or two when the first is a point (".f"). This
    // reads the character after the '%' unchecked, so a layout must not end in a bare '%'.
    const std::string_view field = layout.substr(k + 1, layout[k + 1] == '.' ? 2 : 1);
    k += 1 + field.size();
    if (field == "H") {
      if (!typedTwoDigits(s, i, f.hour) || f.hour > 23) return false;
    } else if (field == "I") {
      if (!typedTwoDigits(s, i, f.hour12) || f.hour12 < 1 || f.hour12 > 12) return false;
    } else if (field == "M") {
      if (!typedTwoDigits(s, i, f.minute) || f.minute > 59) return false;
    } else if (field == "S") {
      if (!typedTwoDigits(s, i, f.second) || f.second > 59) return false;
    } else if (field == ".f") {
      // The fraction may be missing: without a point the text stays where it is and the
      // nanoseconds stay 0.
      if (i < s.size() && s[i] == '.') {
        ++i;
        int digits = 0;
        long nanos = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
          ++digits;
          ++i;
        }
        if (digits == 0 || digits > 9) return false;
        // Scales the digits up to nine places: ".5" is read as 5 and multiplied by ten eight
        // times, giving 500,000,000 nanoseconds.
        for (int d = digits; d < 9; ++d) nanos *= 10;
        f.nanos = nanos;
      }
    } else if (field == "p") {
      if (i + 2 > s.size()) return false;
      const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      const char m = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
      if ((a != 'a' && a != 'p') || m != 'm') return false;
      f.pm = a == 'p' ? 1 : 0;
      i += 2;
    } else {
      return false;
    }
  }
  return i == s.size();
}

// The same name in any letter case.
bool typedWrittenSameName(std::string_view typed, std::string_view name) {
  // Each side has its own position and step, because two letters that fold to the same one may
  // differ in their byte lengths. Both must be used up at the end, so "Mar" does not match
  // "March".
  std::size_t a = 0, b = 0, la = 0, lb = 0;
  for (; a < typed.size() && b < name.size(); a += la, b += lb) {
    const auto x = static_cast<UChar32>(utf8::decode_at(typed, a, la));
    const auto y = static_cast<UChar32>(utf8::decode_at(name, b, lb));
    if (u_foldCase(x, U_FOLD_CASE_DEFAULT) != u_foldCase(y, U_FOLD_CASE_DEFAULT)) return false;
  }
  return a == typed.size() && b == name.size();
}

// A month's name as the locale writes it, full or short, in any letter case: its number (1-12)
// and the format code that shows it so, or 0. A name that is both ("May") is the full one.
int typedWrittenMonth(std::string_view typed, const EntryLocale& locale, std::string& format) {
  // Each table may be null, and the loop's condition then skips it. `format` is set on a match
  // alone, so after a 0 it holds what the caller had in it.
  for (std::size_t k = 0; locale.month_names && k < 12; ++k) {
    if (typedWrittenSameName(typed, (*locale.month_names)[k])) {
      format = "mmmm";
      return static_cast<int>(k) + 1;
    }
  }
  for (std::size_t k = 0; locale.month_names_short && k < 12; ++k) {
    if (typedWrittenSameName(typed, (*locale.month_names_short)[k])) {
      format = "mmm";
      return static_cast<int>(k) + 1;
    }
  }
  for (std::size_t k = 0; locale.month_names_short_alone && k < 12; ++k) {
    if (typedWrittenSameName(typed, (*locale.month_names_short_alone)[k])) {
      format = "mmm";
      return static_cast<int>(k) + 1;
    }
  }
  return 0;
}

// A day or a month number: one or two digits, with the format of that width.
std::optional<std::int64_t> typedWrittenTwoDigits(std::string_view typed, std::string_view one,
                                                  std::string_view two, std::string& format) {
  // Checks the width, not the range: "45" passes as a day or a month here and is refused later by
  // `typedSerial`.
  if (typed.empty() || typed.size() > 2) return std::nullopt;
  format = typed.size() == 2 ? two : one;
  return typedUnsigned(typed);
}

// A year of two digits (before 30 this century, else the last) or four.
std::optional<std::int64_t> typedWrittenYear(std::string_view typed, std::string& format) {
  if (typed.size() != 2 && typed.size() != 4) return std::nullopt;
  const auto year = typedUnsigned(typed);
  if (!year) return std::nullopt;
  format = typed.size() == 4 ? "yyyy" : "yy";
  if (typed.size() == 4) return year;
  return *year + (*year < 30 ? 2000 : 1900);
}

// An exponent overrides the percent sign or the currency symbol: "1e3%" has the value 10, the
// format "0.00E+00" and the kind number.
FormatKind typedKindOf(const NumberReading& read, FormatKind otherwise) {
  return read.scientific ? FormatKind::number : otherwise;
}

}  // namespace

// Days from 1970-01-01 in the Gregorian calendar, negative before it. The year is counted from
// March, so that a leap day comes last and the month lengths follow one formula. For 1970-01-01
// the year becomes 1969, which gives era 4, year 369 of the era and day 306 of the year: 584388 +
// 135080 - 719468 = 0. The month must be 1 to 12.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division rounds toward zero, so a negative year is moved down by 399 first; year -1 then falls
  // in era -1 and `yoe` stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> day_serial(std::int64_t year, unsigned month, unsigned day, bool date1904) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > (month == 2 && typedLeapYear(year) ? 29u : kDays[month - 1])) return std::nullopt;
  const std::int64_t days = days_from_civil(year, month, day);
  if (date1904) return days - days_from_civil(1904, 1, 1);
  const std::int64_t serial = days - days_from_civil(1899, 12, 30);
  // The 1900 system counts a 29 February 1900 that did not exist, as serial 60. Counted from
  // 1899-12-30, 1 March 1900 is day 61 and keeps that number, while 28 February is day 60 and
  // becomes 59 and 1 January is day 2 and becomes 1. No real date gets 60.
  return serial < 61 ? serial - 1 : serial;
}

std::optional<double> parse_finite(std::string_view text) {
  auto value = number_text::parse_decimal(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Accepts digits and number characters of any script, and an empty text as well. It is a first
// filter: `read_date` still passes the parts to `typedUnsigned`, which takes ASCII digits alone.
bool chars_all_numeric(std::string_view text) {
  for (char32_t c : utf8::code_points(text)) {
    if (c >= '0' && c <= '9') continue;
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) return false;
  }
  return true;
}

// Two symbols are always known, and the locale's own is added unless it is empty or one of these.
// The order matters to `read_with_separators`, which settles on the first symbol that fits the
// text.
std::vector<std::string> currency_symbols(const EntryLocale& locale) {
  std::vector<std::string> symbols = {"$", "\xE2\x82\xAC"};
  if (!locale.currency_symbol.empty() && locale.currency_symbol != "$" && locale.currency_symbol != "\xE2\x82\xAC")
    symbols.emplace_back(locale.currency_symbol);
  return symbols;
}

// Reads a whole text as one number: a sign, an integer part with or without groups, a decimal part
// and an exponent. The characters that count are gathered in `collected` with the group separators
// dropped and the decimal separator written as a point, and that text is then parsed. The value
// comes with notes on how it was written, from which the callers choose a format.
Reading<NumberReading> read_number(std::string_view text, char32_t decimal_separator, char32_t group_separator) {
  const char* const cannot = "Cannot parse number";
  // Code points are read one at a time: most texts are short and ASCII, and a reading that
  // fails must cost no allocation.
  std::size_t at = 0;
  std::size_t length = 0;
  char32_t c = 0;
  // Steps past the last code point and reads the next; `length` starts at 0, so the first call
  // reads the start of the text. At the end it returns false and leaves `c` as it was, so `more`
  // has to be tested before `c`.
  const auto next = [&] {
    at += length;
    if (at >= text.size()) return false;
    c = utf8::decode_at(text, at, length);
    return true;
  };
  if (!next()) return cannot;
  double sign = 1;
  if (c == '-' || c == '+') {
    sign = c == '-' ? -1 : 1;
    if (!next()) return cannot;
  }
  if (c == group_separator) return cannot;

  std::string collected;
  bool more = true;
  // Groups of three up to the decimal separator; only the leftmost group may be shorter. Each
  // separator's digit count must leave a multiple of three after it: the same remainder as the
  // whole integer part's count. A separator with no digits after it ("1,") or two in a row
  // ("1,,234") is not a grouping.
  std::size_t digits = 0;
  std::size_t groups = 0;
  std::size_t lastGroup = 0;
  std::size_t groupRemainder = 0;
  bool groupsFit = true;
  for (; more; more = next()) {
    if (typedIsDigit(c)) {
      collected.push_back(static_cast<char>(c));
      ++digits;
    } else if (c == group_separator) {
      // The first separator fixes the remainder and the later ones must agree. In "1,234,567" the
      // counts are 1, 4 and at the end 7, each leaving 1. In "12,34" the first leaves 2 but the
      // end count 4 leaves 1, so the text is refused.
      if (groups == 0) groupRemainder = digits % 3;
      else if (digits == lastGroup || digits % 3 != groupRemainder) groupsFit = false;
      lastGroup = digits;
      ++groups;
    } else {
      break;
    }
  }
  if (groups > 0 && (!groupsFit || lastGroup == digits || digits % 3 != groupRemainder)) return cannot;

  NumberReading reading;
  if (more && c == decimal_separator) {
    collected.push_back('.');
    reading.decimal_mark = static_cast<std::uint32_t>(decimal_separator);
    for (more = next(); more && typedIsDigit(c); more = next()) collected.push_back(static_cast<char>(c));
  }
  if (more && (c == 'e' || c == 'E')) {
    const std::size_t mark = at;
    const std::size_t markLength = length;
    // An exponent needs a sign or a digit after its letter. "5e" goes to the other branch and is
    // refused as text left over, while "5e+" is collected whole and then fails in `parse_finite`.
    if (next() && (c == '+' || c == '-' || typedIsDigit(c))) {
      collected.push_back('e');
      collected.push_back(static_cast<char>(c));
      for (more = next(); more && typedIsDigit(c); more = next()) collected.push_back(static_cast<char>(c));
      reading.scientific = 1;
    } else {
      at = mark;
      length = markLength;
      more = true;
    }
  }
  // Whatever is left over refuses the text, a group separator after the decimal separator
  // included: "1.234,5" does not read where the point is the decimal separator.
  if (more) return "Could not parse number";
  const auto value = parse_finite(collected);
  if (!value) return "Failed to parse to double";
  reading.value = sign * *value;
  reading.grouped = groups == 0 ? 0 : 1;
  return reading;
}

// Reads a date of three parts joined by one separator, and builds the format from the widths and
// the order typed. With the day first, "5/03/26" gives the format "d/mm/yy" and the year 2026.
Reading<DateReading> read_date(std::string_view text, const EntryLocale& locale) {
  const char* const not_date = "Not a valid date";
  char separator = 0;
  // The first of these found anywhere becomes the separator, and the other two then count as
  // ordinary text: "1/2-3" has a single slash and fails the test for three parts.
  for (char c : {'/', '-', '.'}) {
    if (text.find(c) != std::string_view::npos) {
      separator = c;
      break;
    }
  }
  if (separator == 0) return not_date;
  // Exactly three parts.
  const std::size_t first = text.find(separator);
  const std::size_t second = text.find(separator, first + 1);
  if (second == std::string_view::npos || text.find(separator, second + 1) != std::string_view::npos) return not_date;
  const std::string_view parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                     text.substr(second + 1)};

  std::string_view day_text, month_text, year_text;
  // Four characters in the first part mean year, month, day whatever the locale's order, so
  // "2026-03-15" reads the same everywhere. The month must then be a number, not a name.
  const bool year_first = typedCharCount(parts[0]) == 4;
  bool day_before_month = true;
  if (year_first) {
    year_text = parts[0];
    month_text = parts[1];
    day_text = parts[2];
    if (!chars_all_numeric(month_text) || !chars_all_numeric(day_text)) return not_date;
  } else if (locale.day_first) {
    day_text = parts[0];
    month_text = parts[1];
    year_text = parts[2];
  } else {
    month_text = parts[0];
    day_text = parts[1];
    year_text = parts[2];
    day_before_month = false;
  }

  const std::size_t day_chars = typedCharCount(day_text);
  const auto day = day_chars >= 3 ? std::nullopt : typedUnsigned(day_text);
  if (!day) return "Not a valid day";
  const std::string day_format = day_chars == 2 ? "dd" : "d";

  std::int64_t month = 0;
  std::string month_format;
  const std::size_t month_chars = typedCharCount(month_text);
  if (month_chars <= 2) {
    const auto m = typedUnsigned(month_text);
    if (!m) return "Not a valid month";
    month = *m;
    month_format = month_chars == 2 ? "mm" : "m";
  } else {
    // Names must match exactly here, letter case included, and the short ones are tried first, so
    // "May" gets "mmm". `typedWrittenMonth` ignores case and tries the full names first, which
    // gives "mmmm".
    for (std::size_t k = 0; locale.month_names_short && k < 12 && month == 0; ++k) {
      if (month_text == (*locale.month_names_short)[k]) {
        month = static_cast<std::int64_t>(k) + 1;
        month_format = "mmm";
      }
    }
    for (std::size_t k = 0; locale.month_names && k < 12 && month == 0; ++k) {
      if (month_text == (*locale.month_names)[k]) {
        month = static_cast<std::int64_t>(k) + 1;
        month_format = "mmmm";
      }
    }
    if (month == 0) return "Not a valid month";
  }

  const std::size_t year_chars = typedCharCount(year_text);
  const auto year_value = (year_chars == 2 || year_chars == 4) ? typedUnsigned(year_text) : std::nullopt;
  if (!year_value) return "Not a valid year";
  std::int64_t year = *year_value;
  std::string year_format = "yyyy";
  if (year < 30) {
    year += 2000;
    year_format = "yy";
  } else if (year < 100) {
    year += 1900;
    year_format = "yy";
  }

  // Refuses days that do not exist, such as 30 February, as well as months outside 1 to 12.
  const std::optional<std::int32_t> serial = typedSerial(*day, month, year, locale.date1904);
  if (!serial) return not_date;

  const std::string sep(1, separator);
  DateReading reading;
  reading.serial = *serial;
  if (year_first) {
    reading.format = "yyyy" + sep + month_format + sep + day_format;
  } else if (day_before_month) {
    reading.format = day_format + sep + month_format + sep + year_format;
  } else {
    reading.format = month_format + sep + day_format + sep + year_format;
  }
  return reading;
}

// Reads dates with a month's name, and dates without a year, by cutting the text into pieces and
// looking at which are words. The separators go into the format as typed, with a run of blanks as
// one space: "Mar 15, 2026" becomes "mmm dd, yyyy" where "Mar" is the locale's short name.
Reading<DateReading> read_written_date(std::string_view text, const EntryLocale& locale) {
  const char* const not_date = "Not a valid date";
  // Up to three pieces (a run of digits or of letters), each followed by its separator: blanks
  // (written as one space), commas, hyphens, slashes and points.
  struct Piece {
    std::string_view text;
    bool word = false;
    std::string after;
  };
  Piece pieces[3];
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (count == 3) return not_date;
    Piece& piece = pieces[count++];
    std::size_t length = 0;
    const char32_t first = utf8::decode_at(text, at, length);
    piece.word = !typedIsDigit(first);
    // A piece has to start with a digit or a letter, so a text that begins with a separator or a
    // sign is no date here.
    if (piece.word && !u_isalpha(static_cast<UChar32>(first))) return not_date;
    std::size_t end = at + length;
    for (std::size_t next = 0; end < text.size(); end += next) {
      const char32_t c = utf8::decode_at(text, end, next);
      if (piece.word ? !u_isalpha(static_cast<UChar32>(c)) : !typedIsDigit(c)) break;
    }
    piece.text = text.substr(at, end - at);
    for (at = end; at < text.size(); ++at) {
      const char c = text[at];
      if (typedSpace(c)) {
        if (piece.after.empty() || piece.after.back() != ' ') piece.after.push_back(' ');
      } else if (c == ',' || c == '-' || c == '/' || c == '.') {
        piece.after.push_back(c);
      } else {
        break;
      }
    }
    if (piece.after.empty() && at < text.size()) return not_date;  // "15Mar"
  }
  if (count < 2 || count > 3) return not_date;
  const bool yearless = count == 2;
  const std::string& last = pieces[count - 1].after;
  const std::string& between = pieces[0].after;
  // Without a year the second piece is also the last, and `beforeYear` and `last` are then the
  // same text. That is why the branches below test `beforeYear` only when there is a year.
  const std::string& beforeYear = pieces[1].after;

  std::string dayFormat, monthFormat, yearFormat;
  std::optional<std::int64_t> day;
  std::int64_t month = 0;
  std::string format;
  bool pointed = false;  // "15.3.": the one form that ends with a separator
  if (!pieces[0].word && !pieces[1].word && yearless) {
    // Day and month alone: "3/15" in the locale's order, "15.3." where the day comes first.
    const bool slashed = between == "/" && last.empty();
    // The closing point is what makes this a date: "15.3" without it is refused here and can still
    // be read as a decimal later.
    pointed = locale.day_first && between == "." && last == ".";
    if (!slashed && !pointed) return not_date;
    // The day is piece 0 or 1 by the locale's order, and `1 - dayAt` is the other one, the month.
    const std::size_t dayAt = locale.day_first ? 0 : 1;
    day = typedWrittenTwoDigits(pieces[dayAt].text, "d", "dd", dayFormat);
    const auto number = typedWrittenTwoDigits(pieces[1 - dayAt].text, "m", "mm", monthFormat);
    if (!number) return "Not a valid month";
    month = *number;
    format = locale.day_first ? dayFormat + between + monthFormat + last : monthFormat + between + dayFormat;
  } else if (!pieces[0].word && pieces[1].word) {
    // The day first: "15-Mar-2026", "15 Mar 2026", "15. März 2026", "15-Mar".
    const bool hyphened = between == "-";
    if (!hyphened && between != " " && between != "." && between != ". ") return not_date;
    // The separators have to agree: "15-Mar-2026" and "15 Mar 2026" are dates, "15-Mar 2026" is
    // not.
    if (!yearless && beforeYear != (hyphened ? "-" : " ")) return not_date;
    day = typedWrittenTwoDigits(pieces[0].text, "d", "dd", dayFormat);
    month = typedWrittenMonth(pieces[1].text, locale, monthFormat);
    format = dayFormat + between + monthFormat;
  } else if (pieces[0].word && !pieces[1].word) {
    // The month first: "Mar 15, 2026", "March 15 2026", "Mar 15".
    if (between != " ") return not_date;
    if (!yearless && beforeYear != " " && beforeYear != ", ") return not_date;
    month = typedWrittenMonth(pieces[0].text, locale, monthFormat);
    day = typedWrittenTwoDigits(pieces[1].text, "d", "dd", dayFormat);
    format = monthFormat + between + dayFormat;
  } else {
    // Three pieces of digits end here, since `read_date` handles full numeric dates; so do two
    // words in a row.
    return not_date;
  }
  if (!day) return "Not a valid day";
  if (month == 0) return "Not a valid month";
  if (!last.empty() && !pointed) return not_date;

  std::int64_t year = locale.current_year;
  if (yearless) {
    // A date without a year needs the current one; a locale that carries 0 or less there has none
    // to give, and the text is refused.
    if (year <= 0) return not_date;
  } else {
    if (pieces[2].word) return not_date;
    const auto typed = typedWrittenYear(pieces[2].text, yearFormat);
    if (!typed) return "Not a valid year";
    year = *typed;
    format += beforeYear + yearFormat;
  }
  const std::optional<std::int32_t> serial = typedSerial(*day, month, year, locale.date1904);
  if (!serial) return not_date;
  return DateReading{*serial, std::move(format)};
}

// Gives a time as a fraction of a day, from 0 up to but not including 1, with the format that
// shows it. A whole hour with AM or PM is tried first, and then each layout in turn until one
// matches the entire text.
std::optional<TimeReading> read_time(std::string_view text) {
  const std::string_view t = utf8::trim_white_space(text);
  if (t.empty()) return std::nullopt;

  // "5 pm", "12 AM", "11 a.m."
  std::size_t word_start = t.size();
  while (word_start > 0 && !typedSpace(t[word_start - 1])) --word_start;
  std::string word(t.substr(word_start));
  if (!word.empty() && word.back() == '.') word.pop_back();
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "am" || word == "pm") {
    const std::string_view before = utf8::trim_white_space(t.substr(0, word_start));
    // At most nine digits, so that the hour gathered below fits an int before its range is
    // checked.
    bool digits = !before.empty() && before.size() <= 9;
    for (char c : before) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) {
      int h = 0;
      for (char c : before) h = h * 10 + (c - '0');
      if (h >= 1 && h <= 12) {
        // 12 AM is hour 0 and 12 PM hour 12; any other PM hour gains 12, so "5 pm" is 17 and gives
        // 61200 / 86400, about 0.708.
        const int hour = word == "am" ? (h == 12 ? 0 : h) : (h == 12 ? 12 : h + 12);
        return TimeReading{hour * 3600.0 / 86400.0, "h:mm AM/PM"};
      }
    }
  }

  struct Layout {
    std::string_view pattern;
    std::string_view format;
  };
  static constexpr Layout kLayouts[] = {{"%H:%M:%S%.f", "h:mm:ss"},      {"%H:%M:%S", "h:mm:ss"},
                                        {"%H:%M", "h:mm"},               {"%I:%M %p", "h:mm AM/PM"},
                                        {"%I %p", "h:mm AM/PM"},         {"%I:%M:%S%.f %p", "h:mm:ss AM/PM"},
                                        {"%I:%M:%S %p", "h:mm:ss AM/PM"}};
  for (const Layout& layout : kLayouts) {
    TypedTimeFields f;
    if (!typedMatchLayout(layout.pattern, t, f)) continue;
    int hour = f.hour;
    // The remainder by 12 turns 12 into 0 before the afternoon's 12 is added: "12:30 AM" is hour 0
    // and gives 1800 / 86400, about 0.0208, while "12:30 PM" is hour 12.
    if (f.hour12 >= 0) hour = f.pm == 1 ? (f.hour12 % 12) + 12 : f.hour12 % 12;
    const double seconds = hour * 3600.0 + f.minute * 60.0 + f.second;
    return TimeReading{(seconds + static_cast<double>(f.nanos) / 1e9) / 86400.0, std::string(layout.format)};
  }
  return std::nullopt;
}

// Reads the forms that depend on the locale's separators: a percentage, a currency amount, a
// numeric date or a plain number. A percent sign or a currency symbol settles the form, so when
// the rest is no number the error is returned at once. A failed date instead goes on to the plain
// number.
Reading<TypedNumber> read_with_separators(std::string_view text, const std::vector<std::string>& symbols,
                                          const EntryLocale& locale) {
  const std::string_view t = utf8::trim_white_space(text);
  const char32_t decimal = locale.decimal_separator;
  const char32_t group = locale.group_separator;

  if (typedEndsWith(t, "%")) {
    auto read = read_number(utf8::trim_white_space(t.substr(0, t.size() - 1)), decimal, group);
    if (!read) return std::move(read).error();
    TypedNumber r;
    // "12.5%" has the value 0.125 and, because of its decimal mark, the format "#,##0.00%"; "5%"
    // has 0.05 and "#,##0%".
    r.value = read->value / 100;
    r.format = read->scientific ? "0.00E+00" : read->decimal_mark ? "#,##0.00%" : "#,##0%";
    r.kind = typedKindOf(*read, FormatKind::percentage);
    return r;
  }

  for (const std::string& c : symbols) {
    if (c.empty()) continue;
    const std::string negative_prefix = "-" + c;
    std::string_view rest;
    double sign = 1;
    bool symbol_first = true;
    // The sign before the symbol is handled here, as `read_number` would not see it. In "$-5" or
    // "-5$" the sign stays in `rest` and `read_number` applies it.
    if (typedStartsWith(t, negative_prefix)) {
      rest = t.substr(negative_prefix.size());
      sign = -1;
    } else if (typedStartsWith(t, c)) {
      rest = t.substr(c.size());
    } else if (typedEndsWith(t, c)) {
      rest = t.substr(0, t.size() - c.size());
      symbol_first = false;
    } else {
      continue;
    }
    auto read = read_number(utf8::trim_white_space(rest), decimal, group);
    if (!read) return std::move(read).error();
    TypedNumber r;
    r.value = sign * read->value;
    const std::string amount = read->decimal_mark ? "#,##0.00" : "#,##0";
    if (read->scientific) r.format = "0.00E+00";
    else r.format = symbol_first ? c + amount : amount + c;
    r.kind = typedKindOf(*read, FormatKind::currency);
    return r;
  }

  // Dates come before numbers because the point may serve both. Where it separates groups and the
  // day comes first, "1.2.2026" is a date, while "1.234.567" has no valid month in "234" and goes
  // on to be read as 1234567.
  if (auto date = read_date(text, locale)) {
    TypedNumber r;
    r.value = date->serial;
    r.format = std::move(date->format);
    r.kind = FormatKind::date;
    return r;
  }

  auto read = read_number(t, decimal, group);
  if (!read) return std::move(read).error();
  TypedNumber r;
  r.value = read->value;
  // A number without an exponent or groups leaves the format unset, so "1234" carries a value and
  // no format of its own.
  if (read->scientific) r.format = "0.00E+00";
  else if (read->grouped) r.format = read->decimal_mark ? "#,##0.00" : "#,##0";
  return r;
}

// The entry point: gives the value, format and kind of a typed text, or nothing when no form fits.
std::optional<TypedNumber> read_entry(std::string_view text, const EntryLocale& locale) {
  const std::string_view t = utf8::trim_white_space(text);
  // Every form of a number has a digit: words and most texts stop here.
  if (t.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  // The symbols of the last locale read on this thread, kept: a paste reads thousands of entries.
  thread_local std::string symbolsOf = "$";
  thread_local std::vector<std::string> symbols = currency_symbols(EntryLocale{});
  if (symbolsOf != locale.currency_symbol) {
    // The two kept values belong together: changing the key without rebuilding the list would read
    // later entries with another locale's symbols.
    symbolsOf = locale.currency_symbol;
    symbols = currency_symbols(locale);
  }

  // An amount in parentheses is negative: "(1,234.50)", "($5)". A signed amount or a date
  // between parentheses means nothing as a number.
  if (t.size() > 2 && t.front() == '(' && t.back() == ')') {
    const std::string_view inner = utf8::trim_white_space(t.substr(1, t.size() - 2));
    if (inner.empty() || inner.front() == '-' || inner.front() == '+') return std::nullopt;
    Reading<TypedNumber> read = read_with_separators(inner, symbols, locale);
    // Inside parentheses no further form is tried, so "(14:30)" gives nothing.
    if (!read || read->kind == FormatKind::date) return std::nullopt;
    TypedNumber r = std::move(read).value();
    r.value = -r.value;
    return r;
  }

  if (Reading<TypedNumber> read = read_with_separators(t, symbols, locale)) return std::move(read).value();

  // Reached by texts the reading above refused, such as "3/15", which has too few parts for
  // `read_date` and a slash that no number holds.
  if (Reading<DateReading> written = read_written_date(t, locale))
    return TypedNumber{static_cast<double>(written->serial), std::move(written->format), FormatKind::date};

  if (std::optional<TimeReading> time = read_time(t)) return TypedNumber{time->fraction, time->format, FormatKind::date};

  // A date and a time of day: "2024-03-05 14:30", "3/5/2024 3:45 PM".
  std::size_t gap = 0;
  while (gap < t.size() && !typedSpace(t[gap])) ++gap;
  // The date part ends at the first blank, so a date written with blanks inside is not read with a
  // time. For "2024-03-05 14:30" the serial 45356 and the fraction 0.604 add up to about
  // 45356.604, with the format "yyyy-mm-dd h:mm".
  if (gap < t.size()) {
    if (Reading<DateReading> date = read_date(t.substr(0, gap), locale)) {
      if (std::optional<TimeReading> time = read_time(t.substr(gap))) {
        return TypedNumber{date->serial + time->fraction, date->format + " " + time->format, FormatKind::date};
      }
    }
  }

  // A decimal with a point where the locale writes a comma ("1.5" in German) still reads as
  // the number it is everywhere else, as stored files and pasted values write numbers.
  if (std::optional<double> plain = parse_finite(t)) return TypedNumber{*plain, std::nullopt, FormatKind::number};
  // Nothing fitted, though the text has a digit, as in "room 12".
  return std::nullopt;
}

}  // namespace typed_number
