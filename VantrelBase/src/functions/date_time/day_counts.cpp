// The 30/360 and actual day counts, and month stepping with the end-of-month rule.
#include "functions/date_time/day_counts.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::functions {
namespace {

// Counts days between two dates under the 30/360 and actual conventions, and steps dates by
// months. Each 30/360 rule only settles the two day numbers and leaves the shared formula to
// thirty_360, while the actual counts subtract day numbers. Two selectors map a basis number to a
// rule, one for accrual and one for coupons, and they differ at bases 0 and 2. accrint_periods
// builds on accrint_add_months to find the stepped dates on either side of an end date. Failures
// are returned as message texts.
std::int64_t thirty_360(CivilDate start, CivilDate end, std::int64_t d1, std::int64_t d2) {
  return (static_cast<std::int64_t>(end.year) - start.year) * 360 + (static_cast<std::int64_t>(end.month) - start.month) * 30 +
         (d2 - d1);
}

// D1' of every US rule: 30 for the last day of February or a 31st.
std::int64_t us_start_day(CivilDate start) {
  // 28 February 2023 counts as 30, but 28 February 2024 stays 28 because that month ends on the
  // 29th.
  return is_last_day_of_february(start) || start.day == 31 ? 30 : start.day;
}

CivilDate last_day_of_month(CivilDate date) {
  return CivilDate{date.year, date.month, static_cast<std::uint8_t>(dates::days_in_month(date.year, date.month))};
}

}  // namespace

bool is_last_day_of_february(CivilDate date) {
  return date.month == 2 && date.day == (dates::is_leap_year(date.year) ? 29 : 28);
}

bool date_is_month_end(CivilDate date) { return date.day == dates::days_in_month(date.year, date.month); }

std::int64_t days_360_nasd(CivilDate start, CivilDate end) {
  std::int64_t d2 = end.day;
  // The second test uses the start's own day, not the adjusted one. From 28 February to 31 March
  // 2023 the end stays 31 and the count is 31, where days_360_us gives 30.
  if ((is_last_day_of_february(start) && is_last_day_of_february(end)) || (start.day >= 30 && end.day == 31)) d2 = 30;
  return thirty_360(start, end, us_start_day(start), d2);
}

std::int64_t days_360_period(CivilDate start, CivilDate end) {
  // The end is adjusted whatever the start is: 15 January to 28 February 2023 counts 45 days here
  // and 43 under days_360_nasd.
  const std::int64_t d2 = is_last_day_of_february(end) || end.day == 31 ? 30 : end.day;
  return thirty_360(start, end, us_start_day(start), d2);
}

std::int64_t days_360_us(CivilDate start, CivilDate end, bool flag) {
  const std::int64_t d1 = us_start_day(start);
  std::int64_t d2 = end.day;
  if (is_last_day_of_february(end)) {
    if (is_last_day_of_february(start) || flag) d2 = 30;
  } else if (end.day == 31) {
    // From 15 January to 31 March the count is 76 with the flag clear and 75 with it set.
    d2 = d1 < 30 && !flag ? 31 : 30;
  }
  return thirty_360(start, end, d1, d2);
}

std::int64_t days_360_european(CivilDate start, CivilDate end) {
  return thirty_360(start, end, std::min<std::int64_t>(start.day, 30), std::min<std::int64_t>(end.day, 30));
}

// The later date comes first, the reverse of the 30/360 functions, so callers pass end before
// start.
std::int64_t actual_days_between(CivilDate later, CivilDate earlier) {
  return dates::day_number(later) - dates::day_number(earlier);
}

Expected<std::int64_t, std::string> days_between_by_basis(CivilDate start, CivilDate end, bool actual,
                                                          std::uint32_t basis) {
  switch (basis) {
    case 0: return days_360_us(start, end, false);
    case 1:
    case 3: return actual_days_between(end, start);
    // This is the only basis for which `actual` makes a difference.
    case 2: return actual ? actual_days_between(end, start) : days_360_us(start, end, false);
    case 4: return days_360_european(start, end);
    default: return std::string("Invalid date");
  }
}

Expected<std::int64_t, std::string> coupon_days_by_basis(CivilDate start, CivilDate end, std::uint32_t basis) {
  switch (basis) {
    case 0: return days_360_nasd(start, end);
    case 1:
    case 2:
    case 3: return actual_days_between(end, start);
    case 4: return days_360_european(start, end);
    default: return std::string("Invalid basis");
  }
}

CivilDate february_28_for_basis(CivilDate date, std::uint32_t basis) {
  if ((basis == 1 || basis == 3) && date.month == 2 && dates::is_leap_year(date.year) && date.day >= 28)
    return CivilDate{date.year, 2, 28};
  return date;
}

Expected<CivilDate, std::string> add_months_eom(CivilDate date, std::int64_t months, bool end_of_month) {
  const std::optional<CivilDate> moved = dates::add_months(date, months);
  if (!moved) return std::string("Date arithmetic error");
  return end_of_month ? last_day_of_month(*moved) : *moved;
}

Expected<CivilDate, std::string> accrint_add_months(CivilDate date, std::int64_t months, bool end_of_month) {
  const std::optional<CivilDate> moved = dates::add_months(date, months);
  if (!moved) return std::string("Invalid date");
  return end_of_month ? last_day_of_month(*moved) : *moved;
}

Expected<AccrualPeriods, std::string> accrint_periods(CivilDate start, CivilDate end, std::int64_t step,
                                                      bool end_of_month) {
  const auto still_before = [&](CivilDate date) { return step > 0 ? date < end : end < date; };
  if (!still_before(start)) return AccrualPeriods{start, end};
  // Has to come before the division by the stride below, which would otherwise divide by zero.
  if (step == 0) return std::string("Invalid date");
  // Jump close to the end: k0 periods cannot reach the end month, so they all lie before it.
  const std::int64_t month_gap = std::abs((static_cast<std::int64_t>(end.year) - start.year) * 12 +
                                          (static_cast<std::int64_t>(end.month) - start.month));
  const std::int64_t stride = std::abs(step);
  // Taking one period off keeps a jump at least one stride short of the end month. From 15 January
  // 2020 to 10 March 2024 in steps of 6, the gap is 50 months and k starts at 50 / 6 - 1 = 7,
  // which is 15 July 2023. The loop then passes 15 January 2024 and stops at 15 July 2024.
  std::int64_t k = std::max<std::int64_t>(0, month_gap / stride - 1);
  Expected<CivilDate, std::string> current = accrint_add_months(start, k * step, end_of_month);
  if (!current) return current.error();
  CivilDate before = end;  // replaced below: the loop runs at least once
  while (still_before(*current)) {
    before = *current;
    ++k;
    // Counting from the start again keeps its day: monthly steps from 31 January 2024 give 29
    // February, then 31 March rather than 29 March.
    current = accrint_add_months(start, k * step, end_of_month);
    if (!current) return current.error();
  }
  return AccrualPeriods{*current, before};
}

}  // namespace vantrel::functions
