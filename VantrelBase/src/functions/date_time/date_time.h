#pragma once
// Calendar and clock helpers of the date and time worksheet functions: reading date texts,
// splitting serials into calendar parts, times of day, weekday numbering, the clock and the
// time zones of NOW and TODAY.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel {

class Model;

namespace date_and_time {

// A date text ("2024-02-29", "2/29/2024", "5-Sept-2024", "1/1/2024 36:00") as a day serial of the
// current date system, or one of "Not a valid date", "Not a valid day", "Not a valid month",
// "Not a valid year".
Expected<std::int64_t, std::string> parse_datetime_text(std::string_view text);

// The text without the runs of white space next to any of the separators; other runs stay.
std::string remove_space_around(std::string_view text, std::string_view separators);

}  // namespace date_and_time

namespace functions {

struct CalendarParts {
  std::int64_t year = 1900;
  std::int64_t month = 1;
  std::int64_t day = 0;
};

// The calendar parts of a whole serial: serial 0 of the 1900 system is day 0 of January 1900
// and serial 60 the fictitious 29 February 1900. Empty outside the date system's serials.
std::optional<CalendarParts> serial_to_parts(std::int64_t serial);

// Whole seconds since the start of the day of the serial, rounded to milliseconds first.
std::int64_t fn_minute_second(double serial);
// The seconds of the day wrapped into 0 .. 86,399, as a fraction of a day.
double time_fraction(std::int32_t hours, std::int32_t minutes, std::int32_t seconds);
// Whether TIMEVALUE accepts the time of day: the ordinary ones, and 24:mm:ss, 23:60:ss, 23:59:60.
bool fn_timevalue(std::int64_t hours, std::int64_t minutes, std::int64_t seconds);

// WEEKDAY's number of the day of a serial for a return type, or empty (NUM).
std::optional<int> fn_weekday_number(double return_type, double serial);
// The ISO 8601 week number of the day of a serial, or empty (NUM).
std::optional<int> fn_isoweeknum(double serial);
std::int64_t iso_week_number(CivilDate date);
// The last day of a month (the first of the following month minus one day), or "Invalid date".
Expected<CivilDate, std::string> datedif_step(std::int64_t year, std::int64_t month);

// The 30/360 day count of DAYS360 between two serials (each rounded to the second, then
// floored): the European method or the US one. Empty when either serial is not a date.
std::optional<std::int64_t> days360_between(double start, double end, bool european);
// DAYS360 over the call's arguments (2 or 3).
CalcValue fn_days360(Model& model, const NodeList& arguments, CellReferenceIndex cell);

// A zone name of the time-zone database (exact, case-sensitive), or "Invalid timezone: " + name.
Result<std::string> parse_time_zone(std::string_view name);

// The serial (with the time of day, to the second) of the current instant in a zone, or the
// error value of NOW and TODAY. The instant is local_calendar's clock, which a test may fix.
CalcValue now_serial(std::string_view zone_name, CellReferenceIndex cell);

}  // namespace functions

namespace dates {

// A date argument as a whole serial: a text is read as a date text, anything else as a number
// and floored. An error (of the argument or of the reading) comes back as the value.
Expected<std::int64_t, CalcValue> evaluate_date_argument(Model& model, const FormulaNode& node,
                                                         CellReferenceIndex cell);

}  // namespace dates
}  // namespace vantrel
