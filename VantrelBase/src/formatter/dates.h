#pragma once
// Day serials in the two workbook date systems, and the per-thread choice between them.
//   1900 system: serial 1 is 1 January 1900, serial 60 the fictitious 29 February 1900,
//                valid serials 1 to 2,958,465.
//   1904 system: serial 0 is 1 January 1904, valid serials 0 to 2,957,003.
// The fraction of a serial is the time of day.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/values.h"

namespace vantrel {

// A proleptic Gregorian date.
struct CivilDate {
  std::int32_t year = 1900;
  std::uint8_t month = 1;  // 1..12
  std::uint8_t day = 1;    // 1..31

  auto operator<=>(const CivilDate&) const = default;
  bool operator==(const CivilDate&) const = default;
};

namespace dates {

inline constexpr std::int64_t kLastSerial1900 = 2'958'465;
inline constexpr std::int64_t kLastSerial1904 = 2'957'003;
// Years the calendar arithmetic accepts; results outside fail rather than overflow.
inline constexpr std::int32_t kFirstCalendarYear = -99'999;
inline constexpr std::int32_t kLastCalendarYear = 99'999;

// The calling thread's date system: false for 1900 (the default), true for 1904.
bool uses_1904_system();
void set_1904_system(bool value);

// Sets the thread's date system for a scope and puts the previous one back, also when the
// scope is left by an exception.
class DateSystemScope {
 public:
  explicit DateSystemScope(bool use_1904) : previous_(uses_1904_system()) { set_1904_system(use_1904); }
  ~DateSystemScope() { set_1904_system(previous_); }
  DateSystemScope(const DateSystemScope&) = delete;
  DateSystemScope& operator=(const DateSystemScope&) = delete;

 private:
  bool previous_;
};

// Smallest and largest valid serial of the current date system.
std::int64_t first_serial();
std::int64_t last_serial();

bool is_leap_year(std::int64_t year);
int days_in_month(std::int64_t year, int month);
// Days from the start of the common era, 1 January of year 1 being day 1.
std::int64_t day_number(CivilDate date);
// The inverse of day_number; empty outside the calendar's years.
std::optional<CivilDate> date_from_day_number(std::int64_t day_number);
// Weekday, Sunday 0 .. Saturday 6.
int weekday_sunday_first(CivilDate date);

// The date a serial stands for; serial 60 of the 1900 system reads as 28 February 1900.
Result<CivilDate> serial_to_date(std::int64_t serial);
// The same without the 1900 system's leap-day correction for serials 0 to 60, so that weekdays of
// early 1900 serials come out as the spreadsheet shows them (serial 1 is a Sunday).
Result<CivilDate> serial_to_date_unshifted(std::int64_t serial);
// The serial of a date in the current date system (no date gives the 1900 system's serial 60).
std::int64_t date_to_serial(CivilDate date);
// The serial of a calendar date, or "Out of range parameters for date".
Result<std::int64_t> ymd_to_serial(std::int64_t day, std::int64_t month, std::int64_t year);
// Whether the date's serial lies in the current date system's valid range.
bool date_in_range(CivilDate date);

// The calendar date moved by whole days or months (the day clamped to the month's length);
// empty when the result leaves the calendar's years.
std::optional<CivilDate> add_days(CivilDate date, std::int64_t days);
std::optional<CivilDate> add_months(CivilDate date, std::int64_t months);

// DATE(year, month, day): Number(serial), or Error of kind NUM without message.
CalcValue date_from_parts(double year, double month, double day, CellReferenceIndex origin = {});
// The date of a serial, or Error NUM "Out of range parameters for date" from origin.
Expected<CivilDate, CalcValue> serial_to_date_value(std::int64_t serial, CellReferenceIndex origin);

// A time of day written as text ("13:30", "1:30 PM", "5 pm", "13:30:15.25") as a fraction of a
// day; empty when the text is not a time.
std::optional<double> parse_date_time_text(std::string_view text);

}  // namespace dates
}  // namespace vantrel
