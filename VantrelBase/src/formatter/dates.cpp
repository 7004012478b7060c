/*
 * Converts between day serials, calendar dates and weekdays, and evaluates year, month and day
 * parts into a serial. Conversions meet in a continuous day number: a serial is a day number minus
 * the base of the thread's date system, with one day of correction before March 1900 in the 1900
 * system. The system flag is thread-local and is read at each conversion, so it must be set before
 * the call and stay the same while serials are passed between functions.
 */
#include "formatter/dates.h"

#include <algorithm>
#include <cmath>

#include "common/typed_number.h"

namespace vantrel::dates {
namespace {

thread_local bool t_use_1904 = false;

constexpr std::int64_t kBase1900 = 693'594;  // 30 December 1899
constexpr std::int64_t kBase1904 = 695'056;  // 1 January 1904
constexpr CivilDate kFirstMarch1900{1900, 3, 1};

// Days since 1970-01-01 of a proleptic Gregorian date, as typed dates count them.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) { return typed_number::days_from_civil(y, m, d); }

// Counts years from 1 March, so that a leap day falls at the end of a year, in eras of 400 years
// or 146097 days. For z = 0 the shifted value gives era 4, doe 135080, yoe 369 and doy 306; mp is
// then 10, which means 1 January, and the year 1969 goes up to 1970.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  // Division truncates toward zero, so negative values are lowered first to get the floor and keep
  // doe within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year that began before them, hence the extra
  // year.
  return CivilDate{static_cast<std::int32_t>(y + (m <= 2)), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

// Day number of 1 January of year 1 is 1; days_from_civil gives -719162 for it.
constexpr std::int64_t kEpochShift = 719'163;

const std::int64_t kFirstDayNumber = days_from_civil(kFirstCalendarYear, 1, 1) + kEpochShift;
const std::int64_t kLastDayNumber = days_from_civil(kLastCalendarYear, 12, 31) + kEpochShift;

Failure outside_system() { return fail("Date serial outside the workbook date system"); }

bool serial_in_range(std::int64_t serial) { return serial >= first_serial() && serial <= last_serial(); }

// A double that is a whole number small enough for calendar arithmetic.
std::optional<std::int64_t> whole(double value) {
  // Must come first: NaN would slip through the range comparison below.
  if (!std::isfinite(value)) return std::nullopt;
  // Rounds down rather than toward zero, so -0.5 becomes -1.
  const double f = std::floor(value);
  if (f < -1e12 || f > 1e12) return std::nullopt;
  return static_cast<std::int64_t>(f);
}

}  // namespace

bool uses_1904_system() { return t_use_1904; }
void set_1904_system(bool value) { t_use_1904 = value; }

std::int64_t first_serial() { return t_use_1904 ? 0 : 1; }
std::int64_t last_serial() { return t_use_1904 ? kLastSerial1904 : kLastSerial1900; }

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
  // The month must be at least 1, as the index is month - 1.
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[(month - 1) % 12];
}

std::int64_t day_number(CivilDate date) { return days_from_civil(date.year, date.month, date.day) + kEpochShift; }

std::optional<CivilDate> date_from_day_number(std::int64_t n) {
  if (n < kFirstDayNumber || n > kLastDayNumber) return std::nullopt;
  return civil_from_days(n - kEpochShift);
}

int weekday_sunday_first(CivilDate date) {
  // 1 January of year 1 (day number 1) was a Monday.
  const std::int64_t n = day_number(date);
  // Day numbers before year 1 are zero or negative, and so is their remainder; adding 7 brings it
  // back to 0..6. Day -1 gives 6, a Saturday.
  return static_cast<int>(((n % 7) + 7) % 7);
}

Result<CivilDate> serial_to_date(std::int64_t serial) {
  if (!serial_in_range(serial)) return outside_system();
  std::int64_t n = (t_use_1904 ? kBase1904 : kBase1900) + serial;
  // Serials 1 to 59 lie one day closer to the base than their dates do, because serial 60 stands
  // for a day the calendar lacks. Serial 59 gives day 693,654, 28 February 1900; serial 60, left
  // unshifted, gives the same day, and 61 gives 1 March.
  if (!t_use_1904 && serial < 60) n += 1;
  auto date = date_from_day_number(n);
  if (!date) return outside_system();
  return *date;
}

Result<CivilDate> serial_to_date_unshifted(std::int64_t serial) {
  // Accepts serial 0 as well, which serial_to_date rejects. Days from 30 December 1899 to 28
  // February 1900 are within the calendar, so the dereference holds.
  if (!t_use_1904 && serial >= 0 && serial <= 60) return *date_from_day_number(kBase1900 + serial);
  return serial_to_date(serial);
}

// Does no range check: dates before the system's start give serials below first_serial(), which
// date_in_range relies on. 28 February 1900 gives 59 and 1 March gives 61, so serial 60 read as a
// date comes back as 59.
std::int64_t date_to_serial(CivilDate date) {
  const std::int64_t n = day_number(date);
  if (t_use_1904) return n - kBase1904;
  return n - kBase1900 - (date < kFirstMarch1900 ? 1 : 0);
}

Result<std::int64_t> ymd_to_serial(std::int64_t day, std::int64_t month, std::int64_t year) {
  // The month is checked before days_in_month uses it. Only the calendar limits are tested, so the
  // serial may still lie outside the date system.
  if (year < kFirstCalendarYear || year > kLastCalendarYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, static_cast<int>(month))) {
    return fail("Out of range parameters for date");
  }
  return date_to_serial(
      CivilDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)});
}

bool date_in_range(CivilDate date) { return serial_in_range(date_to_serial(date)); }

std::optional<CivilDate> add_days(CivilDate date, std::int64_t days) {
  const std::int64_t n = day_number(date);
  // Compares with the room left on either side instead of adding first, so a huge `days` cannot
  // overflow.
  if (days > kLastDayNumber - n || days < kFirstDayNumber - n) return std::nullopt;
  return date_from_day_number(n + days);
}

std::optional<CivilDate> add_months(CivilDate date, std::int64_t months) {
  // No move longer than the whole calendar can land inside it; refusing it here also keeps the sum
  // below from overflowing.
  const std::int64_t span = (static_cast<std::int64_t>(kLastCalendarYear) - kFirstCalendarYear + 1) * 12;
  if (months > span || months < -span) return std::nullopt;
  const std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
  // Floor division for negative indexes: one month before January of year 0 is index -1, which
  // gives year -1 and month 12.
  const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  const int month = static_cast<int>(index - year * 12) + 1;
  if (year < kFirstCalendarYear || year > kLastCalendarYear) return std::nullopt;
  // 31 January 2023 plus one month becomes 28 February.
  const int day = std::min<int>(date.day, days_in_month(year, month));
  return CivilDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

CalcValue date_from_parts(double year, double month, double day, CellReferenceIndex origin) {
  const CalcValue num = CalcValue::error(ErrorKind::NUM, "", origin);
  auto y = whole(year);
  auto m = whole(month);
  auto d = whole(day);
  if (!y || !m || !d || *y < 0) return num;
  // Years 0 to 1899 count from 1900, so 99 means 1999 and 1899 means 3799.
  if (*y < 1900) *y += 1900;
  if (*y > kLastCalendarYear) return num;
  // In the 1900 system serial 0 is day 0 of January 1900 (31 December 1899): DATE(1900,1,0) is 0,
  // as files written by other programs expect.
  const auto serial_allowed = [](std::int64_t serial) { return serial_in_range(serial) || (!t_use_1904 && serial == 0); };
  std::optional<CivilDate> date = CivilDate{static_cast<std::int32_t>(*y), 1, 1};
  // 1 January of the year must itself be valid, even if the month or day would move the result
  // into range. In the 1904 system the years 1900 to 1903 therefore fail.
  if (!serial_allowed(date_to_serial(*date))) return num;
  // Months outside 1..12 carry into other years: month 14 of 2024 is February 2025. The day is 1,
  // so nothing is clamped.
  date = add_months(*date, *m - 1);
  if (!date || !serial_allowed(date_to_serial(*date))) return num;
  // The days count on from the serial of the month's first day, as serials are stored: in the
  // 1900 system they step over the 29 February 1900 those serials hold (serial 60), so
  // DATE(1900,1,22222) is 22222 and DATE(1900,2,29) is 60.
  const std::int64_t first = date_to_serial(*date);
  if (*d - 1 > kLastDayNumber - kFirstDayNumber || *d - 1 < kFirstDayNumber - kLastDayNumber) return num;
  // Day 0 of March 1900 is 61 - 1 = 60, where calendar arithmetic would have given 59.
  const std::int64_t serial = first + (*d - 1);
  if (!serial_allowed(serial)) return num;
  return CalcValue::number(static_cast<double>(serial));
}

Expected<CivilDate, CalcValue> serial_to_date_value(std::int64_t serial, CellReferenceIndex origin) {
  auto date = serial_to_date(serial);
  // The failure's own text is replaced, so that the cell error carries this message and its
  // origin.
  if (!date) return CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", origin);
  return *date;
}

}  // namespace vantrel::dates
