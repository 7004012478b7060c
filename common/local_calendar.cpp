/*
 * Gives the current instant and finds the offset or the year of an instant in a named time zone
 * from ICU's zone data. A clock reading prefers the calling thread's fixed instant, which a scope
 * object sets and restores. The year comes from shifting the instant by the zone's offset and
 * counting whole days from 1970.
 */
#include "common/local_calendar.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace local_calendar {
namespace {

thread_local std::optional<std::int64_t> t_fixed_clock_millis;

// Rounds down where `/` rounds toward zero: -1 ms over a day of 86,400,000 gives -1, so the
// instant just before 1970 falls on 31 December 1969.
std::int64_t calendar_floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::optional<std::int64_t> now_millis() {
  const std::int64_t millis =
      t_fixed_clock_millis ? *t_fixed_clock_millis
                           : std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  if (millis < 0) return std::nullopt;
  return millis;
}

// Keeping the earlier value lets scopes nest: when the inner one ends, the outer instant or the
// system clock is back.
FixedClockScope::FixedClockScope(std::int64_t millis) : previous_(t_fixed_clock_millis) {
  t_fixed_clock_millis = millis;
}
FixedClockScope::~FixedClockScope() { t_fixed_clock_millis = previous_; }

std::string host_zone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  std::string identifier;
  if (zone) {
    icu::UnicodeString id;
    zone->getID(id);
    id.toUTF8String(identifier);
  }
  if (identifier.empty() || identifier == "Etc/Unknown") return "UTC";
  return identifier;
}

std::optional<std::int64_t> zone_offset_millis(std::string_view zone, std::int64_t utc_millis) {
  if (zone.empty()) return 0;
  const std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<std::int32_t>(zone.size())))));
  // ICU answers an unknown name with its unknown zone, not with null, so both are checked.
  if (!tz || *tz == icu::TimeZone::getUnknown()) return std::nullopt;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz->getOffset(static_cast<UDate>(utc_millis), false, raw, dst, status);
  if (U_FAILURE(status)) return std::nullopt;
  return static_cast<std::int64_t>(raw) + dst;
}

std::optional<std::int32_t> local_year(std::string_view zone, std::int64_t utc_millis) {
  const std::optional<std::int64_t> offset = zone_offset_millis(zone, utc_millis);
  if (!offset) return std::nullopt;
  using namespace std::chrono;
  const sys_days day{days(calendar_floor_div(utc_millis + *offset, 86'400'000))};
  return static_cast<std::int32_t>(year_month_day(day).year());
}

}  // namespace local_calendar
