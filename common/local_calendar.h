#pragma once
// The clock and the calendar a person sees: the current instant, which a test may fix for its
// thread, and the local date of an instant in a time zone of the zone database. The engine's
// NOW and TODAY and a date typed without its year, in the engine and in the application alike,
// read this one clock in the zone of the person's computer, so both agree on what "this year"
// is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace local_calendar {

// Milliseconds since 1970-01-01 00:00 UTC: the system clock, or the instant the calling thread
// fixed; nothing for an instant before 1970.
std::optional<std::int64_t> now_millis();

// Fixes the clock of the calling thread for a scope (tests): every reading gives `millis`.
class FixedClockScope {
 public:
  explicit FixedClockScope(std::int64_t millis);
  ~FixedClockScope();
  FixedClockScope(const FixedClockScope&) = delete;
  FixedClockScope& operator=(const FixedClockScope&) = delete;

 private:
  std::optional<std::int64_t> previous_;
};

// The zone-database name of this computer's time zone ("Europe/Berlin"); "UTC" when it names
// none.
std::string host_zone();

// How far local time in `zone` (a zone-database name; "" is UTC) is ahead of UTC at the
// instant, daylight saving included; nothing for a zone the database does not know.
std::optional<std::int64_t> zone_offset_millis(std::string_view zone, std::int64_t utc_millis);

// The year of the local date in `zone` at the instant; nothing for an unknown zone.
std::optional<std::int32_t> local_year(std::string_view zone, std::int64_t utc_millis);

}  // namespace local_calendar
