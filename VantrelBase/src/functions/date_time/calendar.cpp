// Serials to calendar parts, times of day, weekday numbering, ISO weeks and the 30/360 count.
#include <algorithm>
#include <cmath>

#include "formatter/dates.h"
#include "functions/arguments.h"
#include "functions/date_time/date_time.h"
#include "model/model.h"

namespace vantrel::functions {

// Turns serials into calendar parts, weekday numbers, week numbers and 30/360 day counts, and
// times into fractions of a day. The DAYS360 path runs through days360_parts and serial_to_parts
// to days360_count, shared by the worksheet function and days360_between. Weekdays and ISO weeks
// take the unshifted conversion instead, so they do not see the special early serials of the 1900
// system. Most results depend on the date system that dates reports, and a serial that cannot be
// converted comes back as an empty optional.
std::optional<CalendarParts> serial_to_parts(std::int64_t serial) {
  if (serial < 0 || serial > dates::last_serial()) return std::nullopt;
  if (!dates::uses_1904_system()) {
    if (serial == 0) return CalendarParts{1900, 1, 0};
    // The 1900 system counts a 29 February that the calendar lacks; adding 59 days to 1 January
    // would give 1 March instead.
    if (serial == 60) return CalendarParts{1900, 2, 29};
    if (serial < 60) {
      // Serial 1 is 1 January and serial 59 is 28 February, so the date lies well inside the
      // calendar and is read without a test.
      const std::optional<CivilDate> date = dates::add_days(CivilDate{1900, 1, 1}, serial - 1);
      return CalendarParts{date->year, date->month, date->day};
    }
  }
  const Result<CivilDate> date = dates::serial_to_date(serial);
  if (!date) return std::nullopt;
  return CalendarParts{date->year, date->month, date->day};
}

// Gives the whole second of the day, 0 to 86399. Rounding to milliseconds before cutting to
// seconds keeps a fraction stored slightly too small from losing a second.
std::int64_t fn_minute_second(double serial) {
  double fraction = serial - std::trunc(serial);
  // The fraction of -0.25 becomes 0.75, which is 18:00 of the day before.
  if (fraction < 0) fraction += 1;
  const auto millis = static_cast<std::int64_t>(std::round(fraction * 86'400.0 * 1'000.0));
  // A fraction that rounds up to a full day wraps to second 0 instead of 86400.
  return (millis % 86'400'000) / 1'000;
}

double time_fraction(std::int32_t hours, std::int32_t minutes, std::int32_t seconds) {
  // Wide arithmetic: the 32-bit total of the inputs TIMEVALUE accepts cannot overflow, and any
  // other input must not be undefined behaviour.
  const std::int64_t total = static_cast<std::int64_t>(hours) * 3600 + static_cast<std::int64_t>(minutes) * 60 + seconds;
  std::int64_t wrapped = total % 86'400;
  // The remainder takes the sign of the total: -3600 becomes 82800, which is 23:00.
  if (wrapped < 0) wrapped += 86'400;
  return static_cast<double>(wrapped) / 86'400.0;
}

// Only decides whether the three parts are acceptable; time_fraction does the conversion, and
// turns the accepted 23:60:00 and 23:59:60 into 0.
bool fn_timevalue(std::int64_t hours, std::int64_t minutes, std::int64_t seconds) {
  // Hours past a day ("25:00", an elapsed time as a cell reads it) wrap to the time of day.
  if (hours >= 0 && hours <= 9999 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59) return true;
  if (hours == 23 && minutes == 60 && seconds >= 0 && seconds <= 59) return true;
  return hours == 23 && minutes == 59 && seconds == 60;
}

namespace {

// Monday 0 .. Sunday 6 of the day of a serial counted without the 1900 leap-day correction.
std::optional<int> monday_first_weekday(double serial) {
  // Checked before the cast below, which is undefined for a double outside the integer's range.
  if (!std::isfinite(serial) || std::abs(serial) > 1e12) return std::nullopt;
  const Result<CivilDate> date = dates::serial_to_date_unshifted(static_cast<std::int64_t>(std::floor(serial)));
  if (!date) return std::nullopt;
  return (dates::weekday_sunday_first(*date) + 6) % 7;
}

}  // namespace

std::optional<int> fn_weekday_number(double return_type, double serial) {
  const std::optional<int> w = monday_first_weekday(serial);
  if (!w) return std::nullopt;
  if (return_type == 1 || return_type == 17) return (*w + 1) % 7 + 1;
  if (return_type == 2 || return_type == 11) return *w + 1;
  if (return_type == 3) return *w;
  // The type is compared as a double, so 12.5 is refused rather than rounded.
  if (return_type >= 12 && return_type <= 16 && return_type == std::floor(return_type)) {
    const int first = static_cast<int>(return_type) - 11;  // Monday 0 .. Saturday 5
    // With type 12 the week starts on Tuesday: Tuesday gives (1 - 1 + 7) % 7 + 1 = 1 and Monday (0
    // - 1 + 7) % 7 + 1 = 7.
    return (*w - first + 7) % 7 + 1;
  }
  return std::nullopt;
}

std::int64_t iso_week_number(CivilDate date) {
  const std::int64_t n = dates::day_number(date);
  const int w = (dates::weekday_sunday_first(date) + 6) % 7;
  // An ISO week belongs to the year of its Thursday. Friday 1 January 2021 has Thursday 31
  // December 2020, which lies 365 days after 1 January 2020: 365 / 7 + 1 = week 53.
  const std::int64_t thursday = n + 3 - w;
  const std::optional<CivilDate> thursday_date = dates::date_from_day_number(thursday);
  if (!thursday_date) return 1;
  const std::int64_t first = dates::day_number(CivilDate{thursday_date->year, 1, 1});
  return (thursday - first) / 7 + 1;
}

std::optional<int> fn_isoweeknum(double serial) {
  if (!std::isfinite(serial) || std::abs(serial) > 1e12) return std::nullopt;
  const Result<CivilDate> date = dates::serial_to_date_unshifted(static_cast<std::int64_t>(std::floor(serial)));
  if (!date) return std::nullopt;
  return static_cast<int>(iso_week_number(*date));
}

// Gives the last day of the month, not a given day; anniversary falls back on it when a year lacks
// the day.
Expected<CivilDate, std::string> datedif_step(std::int64_t year, std::int64_t month) {
  if (year < dates::kFirstCalendarYear || year > dates::kLastCalendarYear || month < 1 || month > 12)
    return std::string("Invalid date");
  return CivilDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                   static_cast<std::uint8_t>(dates::days_in_month(year, static_cast<int>(month)))};
}

namespace {

// A DAYS360 date: the serial rounded to the second, then floored, split into calendar parts.
std::optional<CalendarParts> days360_parts(double serial) {
  // Rounding first lets 44999.9999999 count as day 45000, not 44999.
  const double whole = std::floor(std::round(serial * 86'400.0) / 86'400.0);
  if (!std::isfinite(whole) || std::abs(whole) >= 1e12) return std::nullopt;
  return serial_to_parts(static_cast<std::int64_t>(whole));
}

// From 15 January to 31 March the European count is 60 + 15 = 75, the other 60 + 16 = 76, because
// there an end on the 31st is cut to 30 only when the start is, or becomes, day 30.
std::int64_t days360_count(const CalendarParts& start, const CalendarParts& end, bool european) {
  std::int64_t d1 = start.day, d2 = end.day;
  if (european) {
    d1 = std::min<std::int64_t>(d1, 30);
    d2 = std::min<std::int64_t>(d2, 30);
  } else {
    const bool last_of_february = start.month == 2 && d1 == (dates::is_leap_year(start.year) ? 29 : 28);
    if (d1 == 31 || last_of_february) {
      d1 = 30;
      if (d2 == 31) d2 = 30;
    } else if (d2 == 31 && d1 == 30) {
      d2 = 30;
    }
  }
  return (end.year - start.year) * 360 + (end.month - start.month) * 30 + (d2 - d1);
}

}  // namespace

std::optional<std::int64_t> days360_between(double start, double end, bool european) {
  const std::optional<CalendarParts> first = days360_parts(start);
  const std::optional<CalendarParts> second = days360_parts(end);
  if (!first || !second) return std::nullopt;
  return days360_count(*first, *second, european);
}

CalcValue fn_days360(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalendarParts parts[2];
  // Each date is read and converted before the next is evaluated, so a bad first date decides the
  // error.
  for (int i = 0; i < 2; ++i) {
    const Arg<double> x = number_argument(model, arguments[static_cast<std::size_t>(i)], cell);
    if (!x) return x.error();
    const std::optional<CalendarParts> p = days360_parts(*x);
    if (!p) return CalcValue::error(ErrorKind::NUM, "", cell);
    parts[i] = *p;
  }
  bool european = false;
  if (arguments.size() == 3) {
    const Arg<bool> method = boolean_argument(model, arguments[2], cell);
    if (!method) return method.error();
    european = *method;
  }
  return CalcValue::number(static_cast<double>(days360_count(parts[0], parts[1], european)));
}

}  // namespace vantrel::functions
