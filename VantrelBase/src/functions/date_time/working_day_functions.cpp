// NETWORKDAYS, NETWORKDAYS.INTL, WORKDAY and WORKDAY.INTL.
#include <algorithm>
#include <cmath>
#include <limits>

#include "formatter/dates.h"
#include "functions/arguments.h"
#include "functions/date_time/working_days.h"
#include "functions/bodies.h"
#include "model/model.h"

namespace vantrel::functions {
namespace {

// The .INTL forms read the weekend from their third argument; the others rest on Saturday
// and Sunday.
Expected<WeekendMask, CalcValue> weekend_of_call(Model& model, const NodeList& arguments, CellReferenceIndex cell,
                                                 bool intl) {
  // Without the .INTL form the third argument is the holiday list, so it must not be read as a
  // weekend here.
  if (!intl) return kSaturdaySundayWeekend;
  return weekend_mask_argument(model, arguments.size() >= 3 ? &arguments[2] : nullptr, cell);
}

// Arguments: start, end, [weekend], [holidays]; `intl` says whether the weekend is given.
CalcValue network_days_call(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool intl) {
  // The holidays are the last argument a call can have: index 3 in the .INTL form, index 2
  // otherwise.
  const std::size_t most = intl ? 4 : 3;
  const Arg<double> start = numeric_argument(model, arguments[0], cell);
  if (!start) return start.error();
  const Arg<double> end = numeric_argument(model, arguments[1], cell);
  if (!end) return end.error();
  // The weekend is read before the holidays, so when both are bad the caller sees the weekend's
  // error.
  Expected<WeekendMask, CalcValue> weekend_read = weekend_of_call(model, arguments, cell, intl);
  if (!weekend_read) return std::move(weekend_read).error();
  const WeekendMask weekend = *weekend_read;
  std::vector<std::int64_t> holidays;
  // Only a full argument list carries holidays. A three-argument .INTL call ends with the weekend,
  // and its holiday list stays empty.
  if (arguments.size() == most) {
    Expected<std::vector<std::int64_t>, CalcValue> read = networkdays_core(model, arguments[most - 1], cell);
    if (!read) return std::move(read).error();
    holidays = std::move(*read);
  }
  // Both ends are floored, so a time of day is dropped: 45000.9 counts as serial 45000.
  Expected<std::int64_t, CalcValue> count =
      network_days(floor_to_serial(*start), floor_to_serial(*end), weekend, holidays, cell);
  if (!count) return std::move(count).error();
  return CalcValue::number(static_cast<double>(*count));
}

// Arguments: start, days, [weekend], [holidays].
CalcValue workday_call(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool intl) {
  const std::size_t most = intl ? 4 : 3;
  const Arg<double> start = numeric_argument(model, arguments[0], cell);
  if (!start) return start.error();
  // The start is converted before the day count is evaluated, so a start outside the date system
  // is reported ahead of an error in the second argument.
  Expected<CivilDate, CalcValue> start_date = dates::serial_to_date_value(floor_to_serial(*start), cell);
  if (!start_date) return std::move(start_date).error();
  // The count is floored rather than truncated: 1.9 steps forward one day, while -1.5 steps back
  // two.
  const Arg<double> days = numeric_argument(model, arguments[1], cell);
  if (!days) return days.error();
  // Any count beyond the 32-bit range leaves the date system anyway.
  const auto steps = static_cast<std::int64_t>(
      std::clamp(std::floor(*days), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  Expected<WeekendMask, CalcValue> weekend_read = weekend_of_call(model, arguments, cell, intl);
  if (!weekend_read) return std::move(weekend_read).error();
  const WeekendMask weekend = *weekend_read;
  // These are day numbers, as the calendar expects, not the serials that networkdays_core gives.
  Expected<std::vector<std::int64_t>, CalcValue> holidays =
      workday_core(model, arguments.size() == most ? &arguments[most - 1] : nullptr, cell);
  if (!holidays) return std::move(holidays).error();
  // With no working day at all, a nonzero step could only end as NUM. This check answers VALUE
  // instead, and does so for a step of zero too.
  if (intl && std::all_of(weekend.begin(), weekend.end(), [](bool day_off) { return day_off; }))
    return CalcValue::error(ErrorKind::VALUE, "Invalid weekend mask", cell);

  const WorkingDayCalendar calendar(weekend, std::move(*holidays));
  // The search is bounded by the first and last serials of the date system, so the day it reaches
  // can be turned back into a date and serial below.
  const std::int64_t lowest = dates::day_number(*dates::serial_to_date(dates::first_serial()));
  const std::int64_t highest = dates::day_number(*dates::serial_to_date(dates::last_serial()));
  // A step of zero returns the start itself, even when that is a weekend day or holiday.
  const std::optional<std::int64_t> reached = calendar.step(dates::day_number(*start_date), steps, lowest, highest);
  if (!reached) return CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", cell);
  return CalcValue::number(static_cast<double>(dates::date_to_serial(*dates::date_from_day_number(*reached))));
}

}  // namespace

// Argument order is start, end, [holidays].
CalcValue fn_networkdays(Model& m, const NodeList& a, CellReferenceIndex c) { return network_days_call(m, a, c, false); }

CalcValue fn_networkdays_intl(Model& m, const NodeList& a, CellReferenceIndex c) {
  return network_days_call(m, a, c, true);
}

CalcValue fn_workday(Model& m, const NodeList& a, CellReferenceIndex c) { return workday_call(m, a, c, false); }

// Argument order is start, days, [weekend], [holidays].
CalcValue fn_workday_intl(Model& m, const NodeList& a, CellReferenceIndex c) { return workday_call(m, a, c, true); }

}  // namespace vantrel::functions
