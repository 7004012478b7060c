// The time zones of NOW and TODAY, which read local_calendar's clock (a test may fix it for its
// thread).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <cmath>
#include <memory>

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "common/local_calendar.h"
#include "formatter/dates.h"
#include "functions/arguments.h"
#include "functions/date_time/date_time.h"
#include "model/model.h"

namespace vantrel {
namespace functions {
namespace {

// Computes the current date and time as a serial, checks zone names against the ICU database, and
// reads a date argument given as text or number. now_serial takes milliseconds from
// local_calendar, adds the zone's offset and splits the sum into days and seconds with floor_div,
// which rounds down so that moments before 1970 land on the right day. The sorted name list is the
// one piece of state kept here, built on first use. evaluate_date_argument stands apart from the
// clock.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// The zone names of the database, sorted; read once.
static const std::vector<std::string>& zone_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> all(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
    // A failure leaves an empty list for the rest of the process, and parse_time_zone then refuses
    // every name.
    if (U_FAILURE(status) || !all) return out;
    while (const char* next = all->next(nullptr, status)) {
      if (U_FAILURE(status)) break;
      out.emplace_back(next);
    }
    // The binary search in parse_time_zone needs this order.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

Result<std::string> parse_time_zone(std::string_view name) {
  // Exact and case-sensitive; custom offsets such as "GMT+5" are not names of the database.
  const std::vector<std::string>& names = zone_names();
  // The transparent comparison lets the string_view be compared with the stored strings directly.
  if (!std::binary_search(names.begin(), names.end(), name, std::less<>()))
    return fail("Invalid timezone: " + std::string(name));
  return std::string(name);
}

CalcValue now_serial(std::string_view zone_name, CellReferenceIndex cell) {
  std::int64_t offset_millis = 0;
  const std::optional<std::int64_t> millis = local_calendar::now_millis();
  if (!millis) return CalcValue::error(ErrorKind::ERROR, "Invalid date", cell);
  // Without a name the offset stays 0, so the result is in UTC.
  if (!zone_name.empty()) {
    const Result<std::string> zone = parse_time_zone(zone_name);
    if (!zone) return CalcValue::error(ErrorKind::VALUE, zone.error().message, cell);
    const std::optional<std::int64_t> offset = local_calendar::zone_offset_millis(*zone, *millis);
    if (!offset) return CalcValue::error(ErrorKind::ERROR, "Invalid date", cell);
    offset_millis = *offset;
  }
  // Whole seconds of local time since 1970-01-01 00:00.
  const std::int64_t local_seconds = floor_div(*millis + offset_millis, 1000);
  const std::int64_t days = floor_div(local_seconds, 86'400);
  // Stays within 0 to 86399 because the days were rounded down: second -1 is day -1, second 86399.
  const std::int64_t second_of_day = local_seconds - days * 86'400;
  const std::optional<CivilDate> date =
      dates::date_from_day_number(dates::day_number(CivilDate{1970, 1, 1}) + days);
  if (!date || !dates::date_in_range(*date)) return CalcValue::error(ErrorKind::ERROR, "Invalid date", cell);
  // The date is the whole part and the time the fraction, so 18:00 adds 64800 / 86400 = 0.75.
  return CalcValue::number(static_cast<double>(dates::date_to_serial(*date)) +
                           static_cast<double>(second_of_day) / 86'400.0);
}

}  // namespace functions

namespace dates {

Expected<std::int64_t, CalcValue> evaluate_date_argument(Model& model, const FormulaNode& node,
                                                         CellReferenceIndex cell) {
  CalcValue value = functions::value_to_scalar(model, model.evaluate_node(node, cell), cell);
  if (value.is<CalcValue::Error>()) return value;
  // Text is read as a date and never reaches the number conversion below, so text that is no date
  // is an error.
  if (const auto* text = value.get_if<CalcValue::String>()) {
    const Expected<std::int64_t, std::string> serial = date_and_time::parse_datetime_text(text->text);
    // The reader's own reason ("Not a valid month") is not what the user sees here.
    if (!serial) return CalcValue::error(ErrorKind::VALUE, "Invalid date", cell);
    return *serial;
  }
  const Arg<double> number = functions::value_to_number(model, std::move(value), cell);
  if (!number) return number.error();
  // The limit keeps the cast below defined.
  if (!std::isfinite(*number) || std::abs(*number) > 1e15)
    return CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", cell);
  // Drops the time of day: 45000.75 gives 45000, and -0.5 gives -1.
  return static_cast<std::int64_t>(std::floor(*number));
}

}  // namespace dates
}  // namespace vantrel
