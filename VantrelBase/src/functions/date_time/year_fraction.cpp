// YEARFRAC and the year fractions of the discounted and interest-at-maturity securities.
#include <cmath>
#include <utility>

#include "formatter/dates.h"
#include "functions/arguments.h"
#include "functions/date_time/date_time.h"
#include "functions/date_time/day_counts.h"
#include "functions/date_time/working_days.h"
#include "model/model.h"

namespace vantrel::functions {
namespace {

std::int64_t year_length(std::int64_t year) { return dates::is_leap_year(year) ? 366 : 365; }

// Actual/actual: the days over the length of the year they fall in; over a span of more
// than a year, over the average length of the years it touches.
double actual_actual(CivilDate start, CivilDate end, std::int64_t days) {
  // Puts the dates in order so that the tests below can rely on start <= end. The day count is
  // negated along with them, so it stays end minus start and is not negative from here on.
  if (end < start) {
    std::swap(start, end);
    days = -days;
  }
  // Within one calendar year that year's own length is the denominator: 1 January to 1 July 2024
  // is 182 / 366, about 0.4973.
  if (start.year == end.year) return static_cast<double>(days) / static_cast<double>(year_length(start.year));
  // The pairs compare month first, then day, so the end may fall on the anniversary but not after
  // it: 15 March 2023 to 15 March 2024 qualifies, while 16 March 2024 goes on to the average
  // below.
  const bool within_a_year = end.year == start.year + 1 &&
                             std::pair(end.month, end.day) <= std::pair(start.month, start.day);
  if (within_a_year) {
    // The length becomes 366 when the end is 29 February, when a leap start year is entered in
    // January or February, or when a leap end year is reached after February. From 10 March 2023
    // to 1 March 2024 the result is 357 / 366.
    std::int64_t length = 365;
    if (end.month == 2 && end.day == 29) length = 366;
    else if (dates::is_leap_year(start.year)) length = start.month <= 2 ? 366 : 365;
    else if (dates::is_leap_year(end.year) && end.month > 2) length = 366;
    return static_cast<double>(days) / static_cast<double>(length);
  }
  // Both end years count in full, however little of them the span covers. From 1 January 2023 to 1
  // July 2024 the average is (365 + 366) / 2 = 365.5, and 547 days give about 1.4966.
  std::int64_t total = 0;
  for (std::int64_t year = start.year; year <= end.year; ++year) total += year_length(year);
  const double average = static_cast<double>(total) / static_cast<double>(end.year - start.year + 1);
  return static_cast<double>(days) / average;
}

}  // namespace

Expected<double, CalcValue> year_fraction(double start, double end, double basis, CellReferenceIndex cell) {
  const std::int64_t first = floor_to_serial(start), last = floor_to_serial(end);
  Expected<CivilDate, CalcValue> start_date = dates::serial_to_date_value(first, cell);
  if (!start_date) return std::move(start_date).error();
  Expected<CivilDate, CalcValue> end_date = dates::serial_to_date_value(last, cell);
  if (!end_date) return std::move(end_date).error();
  // A fractional basis is cut toward zero, so 1.9 selects actual/actual and -0.5 selects basis 0.
  const double kind = std::trunc(basis);
  // The negated form also refuses NaN, which fails both comparisons, before the cast to int below
  // could meet it.
  if (!(kind >= 0 && kind <= 4)) return CalcValue::error(ErrorKind::NUM, "Invalid basis", cell);
  const std::int64_t days = last - first;
  double fraction = 0;
  switch (static_cast<int>(kind)) {
    case 0: fraction = static_cast<double>(days_360_nasd(*start_date, *end_date)) / 360.0; break;
    case 1: fraction = actual_actual(*start_date, *end_date, days); break;
    // Bases 2 and 3 share the actual day count and differ in the divisor: 45 days give 0.125 here
    // and about 0.1233 under basis 3.
    case 2: fraction = static_cast<double>(days) / 360.0; break;
    case 3: fraction = static_cast<double>(days) / 365.0; break;
    default: {
      // The European method of DAYS360 itself; both serials are dates, so it cannot fail.
      const std::optional<std::int64_t> thirty =
          days360_between(static_cast<double>(first), static_cast<double>(last), true);
      if (!thirty) return CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", cell);
      fraction = static_cast<double>(*thirty) / 360.0;
      break;
    }
  }
  // Dropping the sign means that a start after the end still gives a positive fraction.
  return std::abs(fraction);
}

CalcValue fn_yearfrac(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> start = number_argument(model, arguments[0], cell);
  if (!start) return start.error();
  const Arg<double> end = number_argument(model, arguments[1], cell);
  if (!end) return end.error();
  double basis = 0;
  if (arguments.size() == 3) {
    const Arg<double> read = number_argument(model, arguments[2], cell);
    if (!read) return read.error();
    basis = *read;
  }
  Expected<double, CalcValue> fraction = year_fraction(*start, *end, basis, cell);
  if (!fraction) return std::move(fraction).error();
  return CalcValue::number(*fraction);
}

Expected<double, CalcValue> discount_security_core(double settlement, double maturity, double basis,
                                                   CellReferenceIndex cell) {
  return year_fraction(settlement, maturity, basis, cell);
}

Expected<MaturityYearFractions, CalcValue> maturity_year_fractions(double issue, double settlement, double maturity,
                                                                   double basis, CellReferenceIndex cell) {
  Expected<double, CalcValue> to_settlement = year_fraction(issue, settlement, basis, cell);
  if (!to_settlement) return std::move(to_settlement).error();
  double to_maturity = 0;
  // Under basis 1 each span would get its own denominator from actual_actual. Scaling the first
  // fraction by the ratio of days keeps one denominator for both. With issue on 1 January 2023,
  // settlement on 1 July 2023 and maturity on 1 January 2025, it is 181/365 * 731/181 = 731/365,
  // not 731 over the three-year average.
  if (std::trunc(basis) == 1) {
    const std::int64_t first = floor_to_serial(issue);
    const std::int64_t settled = floor_to_serial(settlement);
    // Compares whole days, because their difference is the divisor below; two times on the same
    // day count as equal.
    if (settled == first) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
    Expected<double, CalcValue> checked = year_fraction(issue, maturity, basis, cell);  // maturity must be a date
    if (!checked) return std::move(checked).error();
    to_maturity = *to_settlement * static_cast<double>(floor_to_serial(maturity) - first) /
                  static_cast<double>(settled - first);
  } else {
    Expected<double, CalcValue> read = year_fraction(issue, maturity, basis, cell);
    if (!read) return std::move(read).error();
    to_maturity = *read;
  }
  // The last member is the difference of the other two, not a third call, so settlement to
  // maturity always agrees with them.
  return MaturityYearFractions{*to_settlement, to_maturity, to_maturity - *to_settlement};
}

}  // namespace vantrel::functions
