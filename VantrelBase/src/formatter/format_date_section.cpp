// Date and time sections ("yyyy-mm-dd", "h:mm AM/PM", "[h]:mm:ss").
#include <cmath>
#include <cstdint>
#include <string>

#include "common/format_codes.h"
#include "formatter/dates.h"
#include "formatter/format_sections.h"
#include "formatter/decimal_digits.h"

namespace vantrel::number_format {
namespace {

using EK = FormatElement::Kind;

// Beyond this many days no date exists and elapsed counts would lose whole seconds.
constexpr double kLargestDays = 1e11;

bool is_seconds(EK k) {
  return k == EK::Second || k == EK::SecondPadded || k == EK::ElapsedSeconds || k == EK::ElapsedSecondsPadded;
}
bool is_minutes(EK k) {
  return k == EK::Minute || k == EK::MinutePadded || k == EK::ElapsedMinutes || k == EK::ElapsedMinutesPadded;
}
bool is_hours(EK k) {
  return k == EK::Hour || k == EK::HourPadded || k == EK::ElapsedHours || k == EK::ElapsedHoursPadded;
}
bool needs_date(EK k) { return k >= EK::Day && k <= EK::Year4; }

std::string padded(std::int64_t n, std::size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct ShownDate {
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  int weekday = 0;  // Sunday 0
};

std::optional<ShownDate> shown_date(std::int64_t serial) {
  const bool system_1900 = !dates::uses_1904_system();
  ShownDate shown;
  if (system_1900 && serial == 0) {
    // The spreadsheet shows serial 0 as day 0 of January 1900.
    shown = ShownDate{1900, 1, 0, 0};
  } else {
    auto date = dates::serial_to_date(serial);
    if (!date) return std::nullopt;
    shown = ShownDate{date->year, date->month, date->day, 0};
    // Serial 60 is the 29 February 1900 that the 1900 system counts although it never was.
    if (system_1900 && serial == 60) shown.day = 29;
  }
  auto unshifted = dates::serial_to_date_unshifted(serial);
  if (unshifted) {
    shown.weekday = dates::weekday_sunday_first(*unshifted);
  } else {
    shown.weekday = dates::weekday_sunday_first(
        CivilDate{static_cast<std::int32_t>(shown.year), static_cast<std::uint8_t>(shown.month),
                  static_cast<std::uint8_t>(shown.day)});
  }
  return shown;
}

}  // namespace

Result<std::string> format_date_section(const FormatSection& s, double v, const Locale& locale) {
  const auto invalid = [&] { return fail("Invalid date value: '" + number_text_of(v) + "'"); };
  if (!std::isfinite(v) || std::fabs(v) > kLargestDays) return invalid();

  // Round once, to whole seconds, and split that count into fields: rounding the seconds alone
  // would show 0:13:00 as "0:12:60". Fields coarser than what is shown are cut, not rounded, so
  // "h:mm" shows 10:29:51 as "10:29" as a clock would. A section without time fields keeps the
  // day of the serial (no rounding into the next day).
  bool shows_seconds = false, shows_minutes = false, shows_hours = false;
  bool holds_elapsed_hours = false, holds_elapsed_seconds = false;
  for (const FormatElement& el : s.elements) {
    shows_seconds = shows_seconds || is_seconds(el.kind);
    shows_minutes = shows_minutes || is_minutes(el.kind);
    shows_hours = shows_hours || is_hours(el.kind);
    holds_elapsed_hours = holds_elapsed_hours || el.kind == EK::ElapsedHours || el.kind == EK::ElapsedHoursPadded;
    holds_elapsed_seconds =
        holds_elapsed_seconds || el.kind == EK::ElapsedSeconds || el.kind == EK::ElapsedSecondsPadded;
  }
  // A plain hour or second beside its elapsed field shows the elapsed count too.
  const bool hours_elapsed = format_codes::plain_field_shows_elapsed(format_codes::TimeUnit::hours, holds_elapsed_hours);
  const bool seconds_elapsed =
      format_codes::plain_field_shows_elapsed(format_codes::TimeUnit::seconds, holds_elapsed_seconds);
  std::uint32_t fraction_digits = 0;
  for (const FormatElement& el : s.elements)
    if (el.kind == EK::SecondFraction && el.index > fraction_digits) fraction_digits = el.index;
  const bool round_value = shows_seconds || shows_minutes || shows_hours;
  std::int64_t units_per_second = 1;
  for (std::uint32_t i = 0; i < fraction_digits; ++i) units_per_second *= 10;
  const std::int64_t units_per_day = 86'400 * units_per_second;
  const double scaled = v * static_cast<double>(units_per_day);
  const auto total = static_cast<std::int64_t>(round_value ? std::round(scaled) : std::floor(scaled));
  const std::int64_t serial = floor_div(total, units_per_day);
  const bool negative = total < 0;
  const std::int64_t magnitude = negative ? -total : total;
  const std::int64_t elapsed_seconds = magnitude / units_per_second;
  const std::int64_t fraction = magnitude % units_per_second;
  const std::int64_t day_seconds = (magnitude % units_per_day) / units_per_second;
  const std::int64_t hour = day_seconds / 3600;
  const std::int64_t minute = day_seconds / 60 % 60;
  const std::int64_t second = day_seconds % 60;
  const std::int64_t hour12 = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  const std::int64_t shown_hour = hours_elapsed ? elapsed_seconds / 3600 : s.twelve_hour ? hour12 : hour;
  const std::int64_t shown_second = seconds_elapsed ? elapsed_seconds : second;

  std::optional<ShownDate> date;
  bool date_looked_up = false;

  // A negative time puts its sign before everything the section writes, quoted texts included:
  // "-It was 27 hours", as the files' cached texts show.
  std::string out;
  if (negative && round_value) out.push_back('-');
  for (const FormatElement& el : s.elements) {
    if (needs_date(el.kind) && !date_looked_up) {
      date = shown_date(serial);
      date_looked_up = true;
    }
    if (needs_date(el.kind) && !date) return invalid();
    switch (el.kind) {
      case EK::Literal: append_utf8(out, el.character); break;
      case EK::Text: out += el.text; break;
      case EK::Spacer:
      case EK::Fill: out.push_back(' '); break;
      case EK::TextPlaceholder: out += shortest_plain(v); break;
      case EK::Day: out += std::to_string(date->day); break;
      case EK::DayPadded: out += padded(date->day, 2); break;
      case EK::DayNameShort: out += locale.day_names_short[static_cast<std::size_t>(date->weekday)]; break;
      case EK::DayName: out += locale.day_names[static_cast<std::size_t>(date->weekday)]; break;
      case EK::Month: out += std::to_string(date->month); break;
      case EK::MonthPadded: out += padded(date->month, 2); break;
      case EK::MonthNameShort: out += locale.month_names_short[static_cast<std::size_t>(date->month - 1)]; break;
      case EK::MonthName: out += locale.month_names[static_cast<std::size_t>(date->month - 1)]; break;
      case EK::MonthLetter: out += locale.month_letters[static_cast<std::size_t>(date->month - 1)]; break;
      case EK::Year2: out += padded(date->year % 100, 2); break;
      case EK::Year4: out += std::to_string(date->year); break;
      case EK::Hour: out += std::to_string(shown_hour); break;
      case EK::HourPadded: out += padded(shown_hour, 2); break;
      case EK::Minute: out += std::to_string(minute); break;
      case EK::MinutePadded: out += padded(minute, 2); break;
      case EK::Second: out += std::to_string(shown_second); break;
      case EK::SecondPadded: out += padded(shown_second, 2); break;
      case EK::ElapsedHours: out += std::to_string(elapsed_seconds / 3600); break;
      case EK::ElapsedHoursPadded: out += padded(elapsed_seconds / 3600, 2); break;
      case EK::ElapsedMinutes: out += std::to_string(elapsed_seconds / 60); break;
      case EK::ElapsedMinutesPadded: out += padded(elapsed_seconds / 60, 2); break;
      case EK::ElapsedSeconds: out += std::to_string(elapsed_seconds); break;
      case EK::ElapsedSecondsPadded: out += padded(elapsed_seconds, 2); break;
      case EK::AmPm:
        if (el.character != 0) append_utf8(out, hour < 12 ? el.character : el.second_character);
        else out += hour < 12 ? "AM" : "PM";
        break;
      case EK::SecondFraction:
        out.push_back('.');
        // The value was rounded to the finest fraction shown; coarser ones are cut.
        out += padded(fraction, fraction_digits).substr(0, el.index);
        break;
      case EK::Digit:
      case EK::DecimalPoint:
      case EK::ExponentMark: break;  // a date section never holds digits
    }
  }
  return out;
}

}  // namespace vantrel::number_format
