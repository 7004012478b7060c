#pragma once
// The arithmetic of the financial worksheet functions, apart from argument reading: annuities,
// discounted cash flows and their root finders, depreciation schedules, Treasury bills and
// coupon bonds. Failures come back as an error kind and its message; the bodies turn them into
// error values at the current cell.
//
// Every solver here has a fixed cap on its steps and every period walk is either bounded by the
// calendar (coupon schedules) or done in closed form, so no argument can make a call run long.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/values.h"

namespace vantrel::functions {

struct FinanceFailure {
  ErrorKind kind;
  std::string message;
};
using FinanceResult = Expected<double, FinanceFailure>;

inline FinanceFailure num_failure(std::string message) { return {ErrorKind::NUM, std::move(message)}; }

// ---- Annuities -----------------------------------------------------------------------------------
// `due` is the payment timing: false at the end of each period, true at the beginning.

FinanceResult fn_pmt(bool due, double rate, double nper, double pv, double fv);
FinanceResult fn_fv(bool due, double rate, double nper, double pmt, double pv);
FinanceResult interest_payment(bool due, double rate, double per, double nper, double pv, double fv);
FinanceResult principal_payment(bool due, double rate, double per, double nper, double pv, double fv);
// The sums of IPMT (interest) or PPMT (principal) over the whole periods first..last of a loan
// with fv 0, in closed form: the count of periods never matters. Checks as CUMIPMT.
FinanceResult cumulative_payment(bool principal, double rate, double nper, double pv, double first, double last,
                                 double type);

// ---- Cash flows ------------------------------------------------------------------------------------

struct NpvWithSlope {
  double value;
  double slope;  // d value / d rate
};
// Σ v_i / (1 + rate)^(i+1) and its derivative; not finite when the rate makes it so.
NpvWithSlope npv_with_derivative(double rate, const std::vector<double>& values);
// NPV's value with its failures: a rate of -1 divides by zero, any other non-finite sum is NUM.
FinanceResult npv_value(double rate, const std::vector<double>& values);
// Newton's method from the guess: at most 50 steps, stopping on a move below 1e-8.
FinanceResult irr_solve(const std::vector<double>& values, double guess);
// IRR: the guess run, then the sign search and bisection, then two more starting points.
FinanceResult irr_rate(const std::vector<double>& values, double guess);

// Σ v_i / (1 + rate)^((d_i - d_0) / 365) and its derivative (dates floored, d_0 first).
NpvWithSlope xnpv_with_derivative(double rate, const std::vector<double>& values, const std::vector<double>& dates);
FinanceResult xnpv_value(double rate, const std::vector<double>& values, const std::vector<double>& dates);
// Newton's method from the guess: at most 100 steps, stopping on a move below 1e-7.
FinanceResult xirr_solve(const std::vector<double>& values, const std::vector<double>& dates, double guess);
// XIRR: the guess run, then bisection or one more start at 200.
FinanceResult xirr_rate(const std::vector<double>& values, const std::vector<double>& dates, double guess);

// ---- Depreciation ---------------------------------------------------------------------------------

// The variable declining-balance depreciation accumulated up to time t (0 <= t <= life):
// each period the declining amount min((cost - D) · factor / life, cost - salvage - D), or the
// straight line over the remaining life when switching is allowed and that is larger; the
// fraction of t takes its share of the next period. Runs of equal kind are jumped over, so a
// life of 10^9 periods costs a handful of steps.
double vdb_cumulative(bool switch_allowed, double cost, double salvage, double life, double t, double factor);

// ---- Treasury bills ---------------------------------------------------------------------------------

// Whether the maturity lies within one year of the settlement (both whole serials), or
// "Invalid date" when either is not a date.
Expected<bool, std::string> tbill_core(std::int64_t settlement, std::int64_t maturity);

// ---- Coupon bonds ------------------------------------------------------------------------------------

struct BondTerms {
  std::int64_t settlement = 0;
  std::int64_t maturity = 0;
  double rate = 0;        // the coupon rate
  double redemption = 100;
  std::uint32_t frequency = 2;
  std::uint32_t basis = 0;
};
// What a bond's price depends on apart from the yield, read from the coupon dates once (a
// yield solver prices the same bond at many yields).
struct CouponSchedule {
  double count;    // N, coupons from the next coupon date to maturity
  double days;     // E, days of the coupon period holding the settlement
  double elapsed;  // A, days from its start to the settlement
  double to_next;  // DSC, days from the settlement to the next coupon date
};
// The schedule, or the coupon dates' failure as its text.
Expected<CouponSchedule, std::string> coupon_schedule(const BondTerms& bond);
// PRICE per 100 of face at a yield.
double bond_price(const BondTerms& bond, const CouponSchedule& schedule, double yld);
// The same, reading the schedule; its failure as its text.
Expected<double, std::string> bond_price(const BondTerms& bond, double yld);
// The Macaulay duration at a yield (coupon rate in the terms; redemption ignored).
FinanceResult bond_duration(const BondTerms& bond, double yld);

struct OddFirstTerms {
  BondTerms bond;
  std::int64_t issue = 0;
  std::int64_t first_coupon = 0;
};
// The odd-first-period bond's price apart from the yield: price = c·first_coupon / v^base
// + redemption / v^(base + regular) + Σ_{k=1..regular} c / v^(base + k) − c·accrued, with c the
// coupon and v = 1 + yield / frequency.
struct OddFirstSchedule {
  double first_coupon;  // the odd first coupon, in regular coupons
  double base;          // periods from the settlement to the first coupon date
  double regular;       // regular coupons after it
  double accrued;       // accrued interest, in regular coupons
};
Expected<OddFirstSchedule, std::string> odd_first_schedule(const OddFirstTerms& terms);
double odd_first_period_price(const OddFirstTerms& terms, const OddFirstSchedule& schedule, double yld);
Expected<double, std::string> odd_first_period_price(const OddFirstTerms& terms, double yld);

struct OddLastTerms {
  BondTerms bond;
  std::int64_t last_interest = 0;
};
// ODDLPRICE at a yield (want_price) or ODDLYIELD at a price.
Expected<double, std::string> odd_last_period_core(const OddLastTerms& terms, double yld_or_pr, bool want_price);

// The yield that makes price(y) equal to pr: Newton from the start value with a numerical
// slope (at most 100 steps), then bisection over (-0.9999, 100) (at most 200 halvings).
// `failure` is the message when no yield is found.
template <typename Price>
FinanceResult solve_yield(Price price, double pr, double start, const char* failure);

}  // namespace vantrel::functions

#include "functions/financial/yield_solver.h"
