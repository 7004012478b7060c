/*
 * Converts between calendar dates, day counts from 1970-01-01 and sheet serial numbers, and writes
 * dates out by a number-format code. Serials are built on the day count: dateSerial adds the epoch
 * offset to daysFromCivil, and civilFromSerial takes it off again before civilFromDays. The
 * functions keep no state and do not check that a CivilDate is a real date.
 */
#include "delimited/ImportDates.h"

#include <cmath>

namespace tarnell {

namespace {

constexpr double kUnixEpochSerial = 25'569;
constexpr double k1904Offset = 1'462;

// The sign is set aside so that zeros go between it and the digits: -5 at width 4 gives "-0005".
// Longer numbers are not cut.
std::string padded(std::int64_t value, std::size_t width) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

// Howard Hinnant's days-from-civil and civil-from-days, over 400-year eras.
std::int64_t daysFromCivil(const CivilDate& date) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so the 399 makes negative years round down: year -1 falls in
  // era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (date.month + 9) % 12;
  // The fraction gives the days before month mp, with March as 0: April is 1, and (153 + 2) / 5 is
  // 31.
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the zero day from 0000-03-01 to 1970-01-01, for which era 4 and doe 135,080 add up to
  // exactly 719,468.
  return era * 146'097 + doe - 719'468;
}

CivilDate civilFromDays(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t doe = days - era * 146'097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era.
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kLengths[month - 1];
}

double dateSerial(const CivilDate& date, bool date1904) {
  double serial = static_cast<double>(daysFromCivil(date)) + kUnixEpochSerial;
  if (date1904) return serial - k1904Offset;
  // 1900-02-28 comes to 60 here and becomes 59, while 1900-03-01 stays 61.
  if (serial < 61) serial -= 1;
  return serial;
}

std::optional<CivilDate> civilFromSerial(double serial) {
  // The bound also keeps the conversion to a 64-bit integer below in range.
  if (!std::isfinite(serial) || std::fabs(serial) > 1e9) return std::nullopt;
  double whole = std::floor(serial);
  // Undoes the step in dateSerial. Serial 60 has no real day of its own and gives 1 March 1900, as
  // 61 does.
  if (whole < 61) whole += 1;
  return civilFromDays(static_cast<std::int64_t>(whole - kUnixEpochSerial));
}

std::string formatDateSection(const CivilDate& date, std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      // A quote that is never closed copies the rest of the code as text.
      const std::size_t end = close == std::string_view::npos ? code.size() : close;
      out.append(code.substr(i + 1, end - i - 1));
      i = end == code.size() ? end : end + 1;
      continue;
    }
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == 'y' || lower == 'm' || lower == 'd') {
      std::size_t run = 1;
      while (i + run < code.size() && (code[i + run] == c || code[i + run] == lower)) ++run;
      if (lower == 'y') out += run <= 2 ? padded(((date.year % 100) + 100) % 100, 2) : padded(date.year, 4);
      if (lower == 'm') out += padded(date.month, run >= 2 ? 2 : 1);
      if (lower == 'd') out += padded(date.day, run >= 2 ? 2 : 1);
      i += run;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace tarnell
