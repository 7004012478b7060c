// Dates, times and elapsed durations written by a compiled section.
#include "formatting/FormatSections.h"


#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/format_codes.h"
#include "common/number_text.h"
#include "model/IndexedColors.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace format_code {

// ---------------------------------------------------------------------------------------------
// Writing dates and times.

std::string padded(long long n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

struct ShownDate {
  long long year = 1900;
  int month = 1;
  int day = 0;
  int weekday = 0;  // Sunday 0
};

// The calendar date of a day serial. The 1900 system counts a 29 February 1900 (serial 60)
// and shows serial 0 as 0 January 1900; the 1904 system starts at 1 January 1904.
ShownDate dateOfSerial(long long serial, bool date1904) {
  using namespace std::chrono;
  ShownDate shown;
  if (date1904) {
    shown.weekday = static_cast<int>(((serial + 5) % 7 + 7) % 7);
    const year_month_day ymd{sys_days{year{1904} / January / 1} + days(static_cast<int>(serial))};
    shown.year = static_cast<int>(ymd.year());
    shown.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    shown.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return shown;
  }
  // Weekdays run on as if 1900 were a leap year, so serial 1 is a Sunday.
  shown.weekday = static_cast<int>(((serial + 6) % 7 + 7) % 7);
  if (serial == 0) return shown;
  if (serial == 60) {
    shown.month = 2;
    shown.day = 29;
    return shown;
  }
  const long long offset = serial < 60 ? serial : serial - 1;
  const year_month_day ymd{sys_days{year{1899} / December / 31} + days(static_cast<int>(offset))};
  shown.year = static_cast<int>(ymd.year());
  shown.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  shown.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return shown;
}

FormattedText numError() { return FormattedText{"#NUM!", std::nullopt, std::nullopt, std::nullopt}; }

FormattedText writeDate(const CompiledSection& s, double value, bool usesNegativeSection, bool date1904) {
  if (!std::isfinite(value) || std::fabs(value) >= (date1904 ? kLastSerial1904 : kLastSerial1900)) return numError();
  bool elapsed = false, elapsedHours = false, elapsedSecondsField = false;
  for (const Element& e : s.elements) {
    elapsed = elapsed || e.kind == EK::elapsedHours || e.kind == EK::elapsedMinutes || e.kind == EK::elapsedSeconds;
    elapsedHours = elapsedHours || e.kind == EK::elapsedHours;
    elapsedSecondsField = elapsedSecondsField || e.kind == EK::elapsedSeconds;
  }
  // A plain hour or second beside its elapsed field shows the elapsed count too.
  const bool hoursElapsed = format_codes::plain_field_shows_elapsed(format_codes::TimeUnit::hours, elapsedHours);
  const bool secondsElapsed =
      format_codes::plain_field_shows_elapsed(format_codes::TimeUnit::seconds, elapsedSecondsField);
  const double v = usesNegativeSection ? std::fabs(value) : value;
  // A date before the first day of the date system does not exist; elapsed times may be negative.
  if (v < 0 && !elapsed) return numError();

  // Round once, to the finest unit shown, and split that count into fields, so 0:13:00 never
  // shows as "0:12:60". Without time fields the day is kept (no rounding into the next day).
  long long unitsPerSecond = 1;
  for (int i = 0; i < s.secondDigits; ++i) unitsPerSecond *= 10;
  const long long unitsPerDay = 86'400 * unitsPerSecond;
  const double scaled = std::fabs(v) * static_cast<double>(unitsPerDay);
  const long long total = static_cast<long long>(s.timeFields ? std::floor(scaled + 0.5) : std::floor(scaled));
  const long long serial = total / unitsPerDay;
  const long long elapsedSeconds = total / unitsPerSecond;
  const long long fraction = total % unitsPerSecond;
  const long long daySeconds = (total % unitsPerDay) / unitsPerSecond;
  const long long hour = daySeconds / 3600;
  const long long minute = daySeconds / 60 % 60;
  const long long second = daySeconds % 60;
  const long long hour12 = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  const long long shownHour = hoursElapsed ? elapsedSeconds / 3600 : elapsed ? hour : s.twelveHour ? hour12 : hour;
  const long long shownSecond = secondsElapsed ? elapsedSeconds : second;
  // Fields below an elapsed count are the remainders of it: "[h]:mm" shows minutes of the hour.
  const FormatLocale& locale = *s.locale;
  std::optional<ShownDate> date;
  const auto theDate = [&]() -> const ShownDate& {
    if (!date) date = dateOfSerial(serial, date1904);
    return *date;
  };

  Output out;
  for (const Element& e : s.elements) {
    switch (e.kind) {
      case EK::literal: out.text += e.text; break;
      case EK::fill: out.fill(e); break;
      case EK::year2: out.text += padded(theDate().year % 100, 2); break;
      case EK::year4: out.text += std::to_string(theDate().year); break;
      case EK::month: out.text += std::to_string(theDate().month); break;
      case EK::monthPadded: out.text += padded(theDate().month, 2); break;
      case EK::monthShort: out.text += locale.monthsShort[static_cast<std::size_t>(theDate().month - 1)]; break;
      case EK::monthName: out.text += locale.months[static_cast<std::size_t>(theDate().month - 1)]; break;
      case EK::monthLetter: {
        const std::string& name = locale.months[static_cast<std::size_t>(theDate().month - 1)];
        const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(name);
        out.text += name.substr(0, bounds.size() > 1 ? bounds[1] : 0);
        break;
      }
      case EK::day: out.text += std::to_string(theDate().day); break;
      case EK::dayPadded: out.text += padded(theDate().day, 2); break;
      case EK::dayShort: out.text += locale.daysShort[static_cast<std::size_t>(theDate().weekday)]; break;
      case EK::dayName: out.text += locale.days[static_cast<std::size_t>(theDate().weekday)]; break;
      case EK::hour: out.text += std::to_string(shownHour); break;
      case EK::hourPadded: out.text += padded(shownHour, 2); break;
      case EK::minute: out.text += std::to_string(minute); break;
      case EK::minutePadded: out.text += padded(minute, 2); break;
      case EK::second: out.text += std::to_string(shownSecond); break;
      case EK::secondPadded: out.text += padded(shownSecond, 2); break;
      case EK::secondFraction:
        out.text += locale.decimalSeparator;
        // Rounded to the finest fraction shown; coarser ones are cut.
        out.text += padded(fraction, s.secondDigits).substr(0, static_cast<std::size_t>(e.width));
        break;
      case EK::elapsedHours: out.text += padded(elapsedSeconds / 3600, e.width); break;
      case EK::elapsedMinutes: out.text += padded(elapsedSeconds / 60, e.width); break;
      case EK::elapsedSeconds: out.text += padded(elapsedSeconds, e.width); break;
      case EK::amPm: {
        const std::string& period = hour < 12 ? locale.am : locale.pm;
        out.text += e.lowerCase ? loweredAscii(period) : period;
        break;
      }
      case EK::aP: out.text += hour < 12 ? (e.lowerCase ? "a" : "A") : (e.lowerCase ? "p" : "P"); break;
      default: break;
    }
  }
  if (v < 0 && total != 0) out.prepend(kMinusSign);
  return std::move(out).done();
}

}  // namespace format_code
}  // namespace tarnell
