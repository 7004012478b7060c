// Prices and durations of coupon bonds, regular and with an odd first or last period. The
// coupon schedule comes from the coupon-date helpers of the date family; every walk below is
// over coupon dates, so it is bounded by the calendar (at most four a year).
#include <algorithm>
#include <cmath>

#include "formatter/dates.h"
#include "functions/date_time/day_counts.h"
#include "functions/financial/finance.h"

namespace vantrel::functions {
namespace {

// Whatever reason the conversion gives for a bad serial is dropped here; callers receive the plain
// text "Invalid date", which ends up in the cell's error.
Expected<CivilDate, std::string> date_of(std::int64_t serial) {
  const Result<CivilDate> date = dates::serial_to_date(serial);
  if (!date) return std::string("Invalid date");
  return *date;
}

// Days by the coupon basis, never below 0.
Expected<double, std::string> odd_days(CivilDate start, CivilDate end, std::uint32_t basis) {
  // The clamp at 0 carries weight in the walks below: they intersect periods with max and min of
  // dates, and where the two do not overlap the start falls after the end. Such a reversed span
  // must add nothing instead of subtracting days.
  const Expected<std::int64_t, std::string> days = coupon_days_by_basis(start, end, basis);
  if (!days) return days.error();
  return static_cast<double>(std::max<std::int64_t>(0, *days));
}

// The same with the whole-period 30/360 rule for basis 0.
Expected<double, std::string> odd_days_period(CivilDate start, CivilDate end, std::uint32_t basis) {
  // Only basis 0 differs from odd_days. The last-period walk uses this for the length of a
  // quasi-coupon period and for the part up to maturity, so that numerator and denominator follow
  // the same rule.
  if (basis == 0) return static_cast<double>(std::max<std::int64_t>(0, days_360_period(start, end)));
  return odd_days(start, end, basis);
}

}  // namespace

// Collects what pricing needs from the calendar: coupons left, days in the current period, days
// since the last coupon and days to the next one. Neither the rate nor the yield enters, so one
// schedule serves any number of trial yields. The first helper that fails ends the work and its
// text is passed on.
Expected<CouponSchedule, std::string> coupon_schedule(const BondTerms& bond) {
  const Expected<std::int64_t, std::string> count = coupon_count(bond.settlement, bond.maturity, bond.frequency);
  if (!count) return count.error();
  const Expected<double, std::string> days = coupon_days(bond.settlement, bond.maturity, bond.frequency, bond.basis);
  if (!days) return days.error();
  const Expected<std::int64_t, std::string> elapsed =
      coupdaybs_core(bond.settlement, bond.maturity, bond.frequency, bond.basis);
  if (!elapsed) return elapsed.error();
  const Expected<std::int64_t, std::string> to_next =
      coupdaysnc_core(bond.settlement, bond.maturity, bond.frequency, bond.basis);
  if (!to_next) return to_next.error();
  return CouponSchedule{static_cast<double>(*count), *days, static_cast<double>(*elapsed), static_cast<double>(*to_next)};
}

// Price per 100 of face value: discounted coupons and redemption less the interest accrued since
// the last coupon. The caller must supply a schedule built from the same bond. The result is not
// tested for being finite here; that is left to the caller.
double bond_price(const BondTerms& bond, const CouponSchedule& schedule, double yld) {
  const double f = bond.frequency;
  const double coupon = 100 * bond.rate / f;
  const double to_next = schedule.to_next / schedule.days;
  const double accrued = coupon * schedule.elapsed / schedule.days;
  // With one payment left the discounting is simple interest, not a power. With rate 0.06,
  // frequency 2, redemption 100, yield 0.05 and 90 of 180 days to go: coupon 3, 103 / (1 + 0.5 *
  // 0.025) - 1.5 = 100.228.
  if (schedule.count == 1) return (coupon + bond.redemption) / (1 + to_next * yld / f) - accrued;
  const double v = 1 + yld / f;
  // Σ_{k=1..N} cf / v^(k-1+d): the first term, then each one period further discounted.
  double discount = std::pow(v, -to_next);
  double sum = 0;
  for (double k = 1; k <= schedule.count; ++k) {
    sum += coupon * discount;
    // The last round must not divide: discount has to stay at the factor of the final coupon
    // because the redemption is paid on that same date. With 3 coupons and half a period to the
    // next, the exponents are 0.5, 1.5 and 2.5, and the redemption uses 2.5.
    if (k < schedule.count) discount /= v;
  }
  return sum + bond.redemption * discount - accrued;
}

// Suits a single price. A yield search should build the schedule once and call the other overload,
// since this one walks the coupon dates on each call.
Expected<double, std::string> bond_price(const BondTerms& bond, double yld) {
  const Expected<CouponSchedule, std::string> schedule = coupon_schedule(bond);
  if (!schedule) return schedule.error();
  return bond_price(bond, *schedule, yld);
}

// Average time to the payments, weighted by their present values. Time is counted in coupon
// periods and turned into years at the end. The redemption is taken as 100 and bond.redemption is
// not read, so callers need not set it. Unlike bond_price, a single remaining coupon is still
// discounted by a power.
FinanceResult bond_duration(const BondTerms& bond, double yld) {
  const Expected<CouponSchedule, std::string> schedule = coupon_schedule(bond);
  if (!schedule) return num_failure(schedule.error());
  const double f = bond.frequency;
  const double coupon = 100 * bond.rate / f;
  const double v = 1 + yld / f;
  const double to_next = schedule->to_next / schedule->days;
  double weighted = 0, total = 0;
  double discount = std::pow(v, -to_next);
  double time = to_next;
  for (double k = 1; k <= schedule->count; ++k) {
    weighted += time * coupon * discount;
    total += coupon * discount;
    // Time and discount advance together and only between coupons. With 2 coupons and half a
    // period to the next, the times are 0.5 and 1.5, and last_time below gives the same 1.5.
    if (k < schedule->count) {
      discount /= v;
      time += 1;
    }
  }
  const double last_time = to_next + schedule->count - 1;
  const double redemption = 100 * std::pow(v, -last_time);
  const double denominator = redemption + total;
  // Tested before dividing so that the cell shows a division error and not the general failure for
  // a non-finite result.
  if (denominator == 0) return FinanceFailure{ErrorKind::DIV, "Division by zero"};
  // Dividing by f converts periods to years. Without coupons only the redemption counts: last_time
  // 1.5 at frequency 2 gives 0.75 years.
  const double duration = (last_time * redemption + weighted) / denominator / f;
  if (!std::isfinite(duration)) return num_failure("Invalid result");
  return duration;
}

// Reduces the dates to four numbers measured in coupon periods: the size of the odd coupon as a
// multiple of a regular one, the time from settlement to the first coupon, the number of regular
// coupons after it, and the accrued share. The yield is not involved, so a solver can reuse the
// result. Expects the first coupon to be no later than maturity.
Expected<OddFirstSchedule, std::string> odd_first_schedule(const OddFirstTerms& terms) {
  const BondTerms& bond = terms.bond;
  const std::uint32_t basis = bond.basis;
  const Expected<CivilDate, std::string> settlement = date_of(bond.settlement);
  if (!settlement) return settlement.error();
  const Expected<CivilDate, std::string> issue = date_of(terms.issue);
  if (!issue) return issue.error();
  const Expected<CivilDate, std::string> first = date_of(terms.first_coupon);
  if (!first) return first.error();

  // The first coupon date is passed where a maturity is expected, so E is the length of a period
  // in the schedule that ends at the first coupon. It is the unit for the shares below.
  const Expected<double, std::string> period_days = coupon_days(bond.settlement, terms.first_coupon, bond.frequency, basis);
  if (!period_days) return period_days.error();
  const double E = *period_days;
  const Expected<double, std::string> odd_length = odd_days(*issue, *first, basis);
  if (!odd_length) return odd_length.error();

  // Compares the days from issue to first coupon with a normal period: with E = 180, 120 days is
  // short and 300 is long. Exactly 180 takes the long branch.
  if (E > *odd_length) {
    // A short first period: one odd coupon, then the regular ones.
    const Expected<std::int64_t, std::string> count = coupon_count(bond.settlement, bond.maturity, bond.frequency);
    if (!count) return count.error();
    const Expected<double, std::string> to_first = odd_days(*settlement, *first, basis);
    if (!to_first) return to_first.error();
    const Expected<double, std::string> accrued = odd_days(*issue, *settlement, basis);
    if (!accrued) return accrued.error();
    const double n = static_cast<double>(*count);
    // The count includes the odd coupon, which is priced separately, hence n - 1. With E = 180,
    // 120 days from issue to first coupon and settlement 30 days after issue: coupon share 0.667,
    // time to first coupon 0.5, accrued share 0.167.
    return OddFirstSchedule{*odd_length / E, *to_first / E, n - 1, *accrued / E};
  }

  // A long first period: the odd coupon covers several quasi-coupon periods counted back from
  // the first coupon date.
  const Expected<std::int64_t, std::string> quasi = coupon_count(terms.issue, terms.first_coupon, bond.frequency);
  if (!quasi) return quasi.error();
  // Exact only for frequencies that divide 12; checked_terms admits just 1, 2 and 4, giving 12, 6
  // and 3 months.
  const std::int64_t months = 12 / bond.frequency;
  double share_coupon = 0, share_accrued = 0;
  // Runs backwards: i = 1 ends at the first coupon and i = *quasi is the earliest period, the one
  // holding the issue date. Both ends are computed from the first coupon itself and not from the
  // previous round, so a day adjusted for a short month is not carried into earlier periods.
  for (std::int64_t i = 1; i <= *quasi; ++i) {
    const Expected<CivilDate, std::string> end = add_months_eom(*first, -(i - 1) * months, false);
    if (!end) return end.error();
    const Expected<CivilDate, std::string> start = add_months_eom(*first, -i * months, false);
    if (!start) return start.error();
    double length = E;
    // Basis 1 measures each quasi-coupon period by its own actual days; the other bases divide by
    // the common E.
    if (basis == 1) length = static_cast<double>(actual_days_between(*end, *start));
    double counted = length;
    // Only the earliest period can be partly covered, so it counts from the issue date. Two
    // periods of 180 days with 60 days covered in the earliest give 60/180 + 1 = 1.333 coupons.
    if (i == *quasi) {
      const Expected<double, std::string> from_issue = odd_days(*issue, *end, basis);
      if (!from_issue) return from_issue.error();
      counted = *from_issue;
    }
    // The part of this period lying between issue and settlement. Periods after settlement give a
    // reversed span, which odd_days turns into 0.
    const Expected<double, std::string> accrued =
        odd_days(std::max(*start, *issue), std::min(*end, *settlement), basis);
    if (!accrued) return accrued.error();
    share_coupon += counted / length;
    share_accrued += *accrued / length;
  }
  const Expected<CouponPeriod, std::string> around = coupon_search(bond.settlement, terms.first_coupon, bond.frequency);
  if (!around) return around.error();
  double to_next = 0;
  // Bases 2 and 3 count the days to the next date directly. The others subtract the elapsed days
  // from E, so that both parts add up to a full period: 180 - 50 = 130.
  if (basis == 2 || basis == 3) {
    const Expected<double, std::string> days = odd_days(*settlement, around->next, basis);
    if (!days) return days.error();
    to_next = *days;
  } else {
    const Expected<double, std::string> days = odd_days(around->previous, *settlement, basis);
    if (!days) return days.error();
    to_next = E - *days;
  }
  const Expected<std::int64_t, std::string> to_first = coupon_count(bond.settlement, terms.first_coupon, bond.frequency);
  if (!to_first) return to_first.error();
  // The count includes the period settlement falls in, which is covered by to_next / E. A count of
  // 2 with 130 of 180 days left gives a base of 1 + 0.722.
  const double whole = static_cast<double>(*to_first - 1);
  double regular = 0;
  // A first coupon on the maturity date leaves no regular coupons, and coupon_count is not asked
  // about an empty span.
  if (terms.first_coupon < bond.maturity) {
    const Expected<std::int64_t, std::string> count = coupon_count(terms.first_coupon, bond.maturity, bond.frequency);
    if (!count) return count.error();
    regular = static_cast<double>(*count);
  }
  return OddFirstSchedule{share_coupon, whole + to_next / E, regular, share_accrued};
}

// The odd coupon falls due after base periods, regular coupon k after base + k, and the redemption
// with the last of them. With no regular coupons the loop is skipped and the redemption is
// discounted by base alone. Accrued interest is subtracted undiscounted.
double odd_first_period_price(const OddFirstTerms& terms, const OddFirstSchedule& schedule, double yld) {
  const BondTerms& bond = terms.bond;
  const double f = bond.frequency;
  const double coupon = 100 * bond.rate / f;
  const double v = 1 + yld / f;
  const double base = schedule.base;
  double price = coupon * schedule.first_coupon / std::pow(v, base) +
                 bond.redemption / std::pow(v, base + schedule.regular);
  for (double k = 1; k <= schedule.regular; ++k) price += coupon / std::pow(v, base + k);
  return price - coupon * schedule.accrued;
}

Expected<double, std::string> odd_first_period_price(const OddFirstTerms& terms, double yld) {
  const Expected<OddFirstSchedule, std::string> schedule = odd_first_schedule(terms);
  if (!schedule) return schedule.error();
  return odd_first_period_price(terms, *schedule, yld);
}

// Answers both questions in closed form: yld_or_pr is a yield when want_price is set, otherwise a
// price. All remaining payment falls at maturity and is discounted with simple interest, so the
// formula can be inverted without a search. Expects the last interest date to lie before maturity.
Expected<double, std::string> odd_last_period_core(const OddLastTerms& terms, double yld_or_pr, bool want_price) {
  const BondTerms& bond = terms.bond;
  const std::uint32_t basis = bond.basis;
  const double f = bond.frequency;
  const double coupon = 100 * bond.rate / f;
  const Expected<CivilDate, std::string> settlement = date_of(bond.settlement);
  if (!settlement) return settlement.error();
  const Expected<CivilDate, std::string> maturity = date_of(bond.maturity);
  if (!maturity) return maturity.error();
  const Expected<CivilDate, std::string> last = date_of(terms.last_interest);
  if (!last) return last.error();
  const Expected<std::int64_t, std::string> count = coupon_count(terms.last_interest, bond.maturity, bond.frequency);
  if (!count) return count.error();
  const std::int64_t months = 12 / bond.frequency;
  double share_coupon = 0, share_accrued = 0, share_remaining = 0;
  // Walks forward from the last interest date; the period with i = *count holds the maturity.
  // Three shares are summed, each in units of a coupon: the whole final coupon, the part accrued
  // by settlement and the part still to run.
  for (std::int64_t i = 1; i <= *count; ++i) {
    const Expected<CivilDate, std::string> start = add_months_eom(*last, (i - 1) * months, false);
    if (!start) return start.error();
    const Expected<CivilDate, std::string> end = add_months_eom(*last, i * months, false);
    if (!end) return end.error();
    const Expected<double, std::string> length = odd_days_period(*start, *end, basis);
    if (!length) return length.error();
    // The length divides all three shares, so an empty period has to stop the walk here.
    if (*length == 0) return std::string("Date error");
    double counted = *length;
    if (i == *count) {
      const Expected<double, std::string> to_maturity = odd_days_period(*start, *maturity, basis);
      if (!to_maturity) return to_maturity.error();
      counted = *to_maturity;
    }
    double accrued = 0;
    // A period that ended before settlement has accrued in full, one that settlement falls into
    // accrues from its start, and a later one adds nothing.
    if (*end < *settlement) {
      accrued = counted;
    } else if (*start < *settlement) {
      const Expected<double, std::string> days = odd_days(*start, *settlement, basis);
      if (!days) return days.error();
      accrued = *days;
    }
    const Expected<double, std::string> remaining =
        odd_days(std::max(*settlement, *start), std::min(*end, *maturity), basis);
    if (!remaining) return remaining.error();
    share_coupon += counted / *length;
    share_accrued += accrued / *length;
    share_remaining += *remaining / *length;
  }
  const double gross = bond.redemption + coupon * share_coupon;
  const double accrued = coupon * share_accrued;
  if (want_price) return gross / (1 + yld_or_pr * share_remaining / f) - accrued;
  const double paid = yld_or_pr + accrued;
  // The price formula solved for the yield. With f = 2, gross 103, accrued 1.5 and half a period
  // remaining, a yield of 0.05 prices at 100.228; going back, paid = 101.728 and (2 / 0.5) * (103
  // - 101.728) / 101.728 = 0.05.
  return (f / share_remaining) * (gross - paid) / paid;
}

}  // namespace vantrel::functions
