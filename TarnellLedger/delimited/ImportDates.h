#pragma once
// Calendar arithmetic for imported dates: the proleptic Gregorian calendar in UTC, and the
// serial day numbers a sheet stores (day 25,569 is 1970-01-01; serials below 61 skip the
// 29 February 1900 that never was; the 1904 system counts 1,462 days less).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnell {

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's length

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 (negative before it), and back.
std::int64_t daysFromCivil(const CivilDate& date);
CivilDate civilFromDays(std::int64_t days);
int daysInMonth(std::int64_t year, int month);

// The serial number of a date, in the 1900 or the 1904 date system.
double dateSerial(const CivilDate& date, bool date1904);
// The date of a serial in the 1900 system (its fraction ignored); nothing when it is not finite
// or too far from the present for a calendar.
std::optional<CivilDate> civilFromSerial(double serial);

// The date part of a number-format code applied to a date: "yyyy", "yy", "mm", "m", "dd", "d"
// give the year, month and day; text in double quotes and every other character are copied.
std::string formatDateSection(const CivilDate& date, std::string_view numberCode);

}  // namespace tarnell
