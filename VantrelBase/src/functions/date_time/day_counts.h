#pragma once
// Day-count conventions of the financial functions: the 30/360 rules, actual days, month
// stepping with the end-of-month rule, year fractions (YEARFRAC) and the coupon schedule counted
// back from maturity. Shared by YEARFRAC, the coupon functions and the security and bond
// functions; failures are NUM errors, given here as their message text where no cell is known.
//
// Bases: 0 US 30/360, 1 actual/actual, 2 actual/360, 3 actual/365, 4 European 30/360.
// Coupon frequencies: 1, 2 or 4 coupons a year (periods of 12, 6 or 3 months).
#include <cstdint>
#include <optional>
#include <string>

#include "base/values.h"
#include "expressions/formula_node.h"
#include "formatter/dates.h"

namespace vantrel {

class Model;

namespace functions {

// ---- Calendar tests -------------------------------------------------------------------------

// February 28 of a common year or February 29 of a leap year.
bool is_last_day_of_february(CivilDate date);
bool date_is_month_end(CivilDate date);

// ---- Day counts ---------------------------------------------------------------------------------
// The 30/360 counts are (Y2 - Y1)·360 + (M2 - M1)·30 + (D2' - D1'), where D1' is 30 when the
// start is the last day of February or its day is 31, else the start's day. They differ in D2'.

// D2' = 30 when both dates are the last day of February, or when the start's own day is 30
// or 31 and the end's day is 31; else the end's day. (YEARFRAC basis 0, coupon basis 0.)
std::int64_t days_360_nasd(CivilDate start, CivilDate end);
// D2' = 30 when the end is the last day of February or its day is 31. (A whole coupon period.)
std::int64_t days_360_period(CivilDate start, CivilDate end);
// For an end on the last day of February, D2' = 30 when the start is too or the flag is set;
// for an end day of 31, D2' stays 31 when D1' < 30 and the flag is clear, else 30. (Accrual.)
std::int64_t days_360_us(CivilDate start, CivilDate end, bool flag);
// Days of 31 count as 30 on both sides.
std::int64_t days_360_european(CivilDate start, CivilDate end);
// Whole calendar days from earlier to later (negative when later comes first).
std::int64_t actual_days_between(CivilDate later, CivilDate earlier);

// Accrual and amortisation days: basis 0 days_360_us (flag clear); 1 and 3 actual days; 2
// actual days when `actual` is set, else as basis 0; 4 European. Another basis: "Invalid date".
Expected<std::int64_t, std::string> days_between_by_basis(CivilDate start, CivilDate end, bool actual,
                                                          std::uint32_t basis);
// Coupon days: basis 0 days_360_nasd; 1, 2, 3 actual days; 4 European. Else "Invalid basis".
Expected<std::int64_t, std::string> coupon_days_by_basis(CivilDate start, CivilDate end, std::uint32_t basis);
// For bases 1 and 3, a day of 28 or 29 in February of a leap year becomes 28 February.
CivilDate february_28_for_basis(CivilDate date, std::uint32_t basis);

// ---- Month arithmetic -------------------------------------------------------------------------

// The date moved by whole months, its day cut to the new month's length ("Date arithmetic
// error" outside the calendar); with end_of_month set, the last day of the new month.
Expected<CivilDate, std::string> add_months_eom(CivilDate date, std::int64_t months, bool end_of_month);
// The same move with the failure "Invalid date" (the accrual functions' text).
Expected<CivilDate, std::string> accrint_add_months(CivilDate date, std::int64_t months, bool end_of_month);

struct AccrualPeriods {
  CivilDate reached;  // the first stepped date that no longer lies before the end
  CivilDate before;   // the stepped date just before it, or the end when no step was taken
};
// Dates start + k·step months (each counted from start, so a day cut short in one month is
// not carried into the next) for k = 0, 1, ... while the date lies before the end in the
// stepping direction (step > 0: date < end; step < 0: end < date). A step of 0 that would
// have to move gives "Invalid date".
Expected<AccrualPeriods, std::string> accrint_periods(CivilDate start, CivilDate end, std::int64_t step,
                                                      bool end_of_month);

// ---- Year fractions ----------------------------------------------------------------------------

// YEARFRAC of two serials (floored) and a basis (truncated toward zero): a serial outside the
// date system gives its conversion error, then a basis outside 0-4 NUM "Invalid basis". The
// result is never negative.
Expected<double, CalcValue> year_fraction(double start, double end, double basis, CellReferenceIndex cell);
// YEARFRAC(start, end, [basis]) over the call's arguments.
CalcValue fn_yearfrac(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// The year fraction of a discounted security (DISC, INTRATE, PRICEDISC, RECEIVED, YIELDDISC).
Expected<double, CalcValue> discount_security_core(double settlement, double maturity, double basis,
                                                   CellReferenceIndex cell);

struct MaturityYearFractions {
  double issue_to_settlement;   // A
  double issue_to_maturity;     // DIM
  double settlement_to_maturity;  // DSM = DIM - A
};
// PRICEMAT and YIELDMAT: for basis 1 DIM is A scaled by the day ratio (settlement on the issue
// date: DIV "Division by zero"), for the others its own year fraction.
Expected<MaturityYearFractions, CalcValue> maturity_year_fractions(double issue, double settlement, double maturity,
                                                                   double basis, CellReferenceIndex cell);

// ---- Coupons ---------------------------------------------------------------------------------------

struct CouponArguments {
  std::int64_t settlement = 0;
  std::int64_t maturity = 0;
  std::uint32_t frequency = 0;
  std::uint32_t basis = 0;
};

// "frequency must be 1, 2, or 4" unless 1, 2 or 4.
std::optional<std::string> coupon_frequency_check(std::uint32_t frequency);
// "basis must be 0–4" unless 0 to 4.
std::optional<std::string> day_count_basis_check(std::uint32_t basis);

// settlement, maturity, frequency, [basis] of the coupon functions, floored; frequency and
// basis checked, then settlement before maturity.
Expected<CouponArguments, CalcValue> coupon_dates_core(Model& model, const NodeList& arguments,
                                                       CellReferenceIndex cell);

struct CouponPeriod {
  CivilDate settlement;
  CivilDate previous;    // the last coupon date on or before the settlement
  CivilDate next;        // the coupon date after it (the maturity when none lies between)
};
// The coupon period holding the settlement. Coupon dates are the maturity moved back by whole
// periods, each counted from the maturity itself (with the end-of-month rule when the maturity
// is the last day of its month). Settlement and maturity must be dates of the date system.
Expected<CouponPeriod, std::string> coupon_search(std::int64_t settlement, std::int64_t maturity,
                                                  std::uint32_t frequency);
// COUPPCD and COUPNCD as serials.
Expected<std::int64_t, std::string> previous_coupon_date(std::int64_t settlement, std::int64_t maturity,
                                                         std::uint32_t frequency);
Expected<std::int64_t, std::string> next_coupon_date(std::int64_t settlement, std::int64_t maturity,
                                                     std::uint32_t frequency);
// COUPNUM: the coupons payable from the next coupon date to maturity.
Expected<std::int64_t, std::string> coupon_count(std::int64_t settlement, std::int64_t maturity,
                                                 std::uint32_t frequency);
// COUPDAYS: the days of the coupon period holding the settlement.
Expected<double, std::string> coupon_days(std::int64_t settlement, std::int64_t maturity, std::uint32_t frequency,
                                          std::uint32_t basis);
// COUPDAYBS: days from the period's start to the settlement.
Expected<std::int64_t, std::string> coupdaybs_core(std::int64_t settlement, std::int64_t maturity,
                                                   std::uint32_t frequency, std::uint32_t basis);
// COUPDAYSNC: days from the settlement to the next coupon date.
Expected<std::int64_t, std::string> coupdaysnc_core(std::int64_t settlement, std::int64_t maturity,
                                                    std::uint32_t frequency, std::uint32_t basis);

}  // namespace functions
}  // namespace vantrel
