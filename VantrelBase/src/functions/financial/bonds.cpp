// Coupon bonds: PRICE, YIELD, DURATION, MDURATION and the bonds with an odd first or last
// period (ODDFPRICE, ODDFYIELD, ODDLPRICE, ODDLYIELD).
#include <cmath>

#include "functions/date_time/day_counts.h"
#include "functions/date_time/working_days.h"
#include "functions/financial/financial_arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {
namespace {

// Frequency and basis floored; a frequency other than 1, 2 or 4 and a basis outside 0-4 (a
// negative one included) are refused.
Expected<BondTerms, CalcValue> checked_terms(double settlement, double maturity, double frequency, double basis,
                                             CellReferenceIndex cell) {
  // Flooring comes before the tests, so a frequency of 2.9 counts as 2 and a basis of 4.5 as 4,
  // while -0.5 becomes -1 and is refused.
  const double f = std::floor(frequency), b = std::floor(basis);
  if (f != 1 && f != 2 && f != 4) return num_error("frequency must be 1, 2, or 4", cell);
  // Written as a negated range so that NaN is refused too. Both tests must stay ahead of the casts
  // to unsigned below, which rely on small, non-negative values.
  if (!(b >= 0 && b <= 4)) return num_error("basis must be 0\u20134", cell);
  // Rate and redemption are not filled in here; each caller sets them after its own range checks,
  // before handing the terms to the bond formulas.
  BondTerms terms;
  terms.settlement = floor_to_serial(settlement);
  terms.maturity = floor_to_serial(maturity);
  terms.frequency = static_cast<std::uint32_t>(f);
  terms.basis = static_cast<std::uint32_t>(b);
  return terms;
}

// The pricing formulas return their number untested, so prices and the closed-form yield go
// through here to reach the cell: a failure text becomes a number error, and a value still has to
// pass math::finite_number.
CalcValue text_result(const Expected<double, std::string>& result, CellReferenceIndex cell) {
  if (!result) return num_error(result.error(), cell);
  return math::finite_number(*result, cell, kInvalidResult);
}

}  // namespace

// The checks run in a fixed order, which decides the error shown when several arguments are wrong:
// reading, frequency and basis, amounts, then dates.
CalcValue fn_price(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<7>(model, arguments, cell, {0, 0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, rate, yld, redemption, frequency, basis] = *read;
  Expected<BondTerms, CalcValue> terms = checked_terms(settlement, maturity, frequency, basis, cell);
  if (!terms) return std::move(terms).error();
  // Besides being argument rules, yld >= 0 with a frequency of at least 1 keeps 1 + yld / f at 1
  // or more, so bond_price raises a positive base to its power and does not divide by zero.
  if (rate < 0 || yld < 0 || redemption <= 0)
    return num_error("rate and yld must be >= 0; redemption must be > 0", cell);
  // Compares the converted serials, not the raw arguments, so the comparison sees the same dates
  // as the coupon schedule.
  if (terms->settlement >= terms->maturity) return num_error("settlement must be before maturity", cell);
  terms->rate = rate;
  terms->redemption = redemption;
  return text_result(bond_price(*terms, yld), cell);
}

// Has no closed form for several coupons, so it searches for the yield at which bond_price gives
// pr. A price of 0 is refused, unlike the yield of 0 that fn_price accepts.
CalcValue fn_yield(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<7>(model, arguments, cell, {0, 0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, rate, pr, redemption, frequency, basis] = *read;
  Expected<BondTerms, CalcValue> terms = checked_terms(settlement, maturity, frequency, basis, cell);
  if (!terms) return std::move(terms).error();
  if (rate < 0 || pr <= 0 || redemption <= 0) return num_error("pr and redemption must be > 0", cell);
  if (terms->settlement >= terms->maturity) return num_error("settlement must be before maturity", cell);
  terms->rate = rate;
  terms->redemption = redemption;
  // Copied only after rate and redemption are set, because the lambda below prices from this copy.
  // The lambda holds references to bond and schedule, so it must not outlive this call.
  const BondTerms bond = *terms;
  // The coupon dates are read once; a schedule that cannot be read fails every step, as before.
  const Expected<CouponSchedule, std::string> schedule = coupon_schedule(bond);
  // Each trial changes only y; the coupon count and day counts stay fixed, which leaves just the
  // arithmetic of bond_price to repeat.
  return finance_value(solve_yield(
                           [&](double y) -> Expected<double, std::string> {
                             if (!schedule) return schedule.error();
                             return bond_price(bond, *schedule, y);
                           },
                           pr, rate, "YIELD: failed to converge"),
                       cell);
}

// Takes no redemption argument and leaves that field of the terms unset, which works because
// bond_duration assumes 100.
CalcValue fn_duration(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<6>(model, arguments, cell, {0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, coupon, yld, frequency, basis] = *read;
  Expected<BondTerms, CalcValue> terms = checked_terms(settlement, maturity, frequency, basis, cell);
  if (!terms) return std::move(terms).error();
  if (coupon < 0 || yld < 0) return num_error("rate and yld must be >= 0", cell);
  if (terms->settlement >= terms->maturity) return num_error("settlement must be before maturity", cell);
  terms->rate = coupon;
  return finance_value(bond_duration(*terms, yld), cell);
}

// Runs fn_duration first and so inherits its argument checks and errors; anything other than a
// number is returned as it is. Only then are the arguments read a second time, for the yield and
// the frequency.
CalcValue fn_mduration(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue duration = fn_duration(model, arguments, cell);
  const auto* years = duration.get_if<CalcValue::Number>();
  if (!years) return duration;
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  // The frequency must be floored as in checked_terms, or the divisor would not match the duration
  // just computed. That call has already limited it to 1, 2 or 4 and the yield to 0 or more, so
  // the divisor below is at least 1. A duration of 5 at yield 0.06 and frequency 2 gives 5 / 1.03
  // = 4.854.
  const double yld = (*read)[3], frequency = std::floor((*read)[4]);
  return math::finite_number(years->value / (1 + yld / frequency), cell, kInvalidResult);
}

namespace {

// Serves both functions for an odd first period. The price flag tells whether the sixth argument
// is a yield or a price, and with it the range check and the way the result is found.
CalcValue odd_first(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool price) {
  auto read = read_numbers<9>(model, arguments, cell, {0, 0, 0, 0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, issue, first_coupon, rate, yld_or_pr, redemption, frequency, basis] = *read;
  Expected<BondTerms, CalcValue> terms = checked_terms(settlement, maturity, frequency, basis, cell);
  if (!terms) return std::move(terms).error();
  // The terms are copied into odd here, so from now on rate and redemption have to be set on
  // odd.bond; changing terms would have no effect.
  OddFirstTerms odd{*terms, floor_to_serial(issue), floor_to_serial(first_coupon)};
  // The first coupon may fall on the maturity itself: the bond then has no regular coupons. The
  // negated form refuses the set of dates as soon as one of the orderings fails.
  if (!(odd.bond.settlement < odd.bond.maturity && odd.issue < odd.first_coupon &&
        odd.first_coupon <= odd.bond.maturity))
    return num_error("invalid date ordering", cell);
  // A yield may be 0, but a price must be positive, hence two separate tests for the same
  // argument.
  if (price && (rate < 0 || yld_or_pr < 0 || redemption <= 0)) return num_error("invalid rate/yld/redemption", cell);
  if (!price && (rate < 0 || yld_or_pr <= 0 || redemption <= 0)) return num_error("invalid rate/pr/redemption", cell);
  odd.bond.rate = rate;
  odd.bond.redemption = redemption;
  // A price is one evaluation and can use the overload that builds its own schedule. The yield
  // below evaluates repeatedly and therefore keeps the schedule outside the lambda.
  if (price) return text_result(odd_first_period_price(odd, yld_or_pr), cell);
  // The coupon dates are read once; a schedule that cannot be read fails every step, as before.
  const Expected<OddFirstSchedule, std::string> schedule = odd_first_schedule(odd);
  return finance_value(solve_yield(
                           [&](double y) -> Expected<double, std::string> {
                             if (!schedule) return schedule.error();
                             return odd_first_period_price(odd, *schedule, y);
                           },
                           yld_or_pr, rate, "yield solver: failed to converge"),
                       cell);
}

// Follows the same steps as odd_first, but needs no solver: odd_last_period_core inverts its own
// formula, so price and yield share one call and both pass through text_result.
CalcValue odd_last(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool price) {
  auto read = read_numbers<8>(model, arguments, cell, {0, 0, 0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, last_interest, rate, yld_or_pr, redemption, frequency, basis] = *read;
  Expected<BondTerms, CalcValue> terms = checked_terms(settlement, maturity, frequency, basis, cell);
  if (!terms) return std::move(terms).error();
  OddLastTerms odd{*terms, floor_to_serial(last_interest)};
  // The last interest date must be strictly before maturity, since the core walks the periods
  // between the two.
  if (!(odd.bond.settlement < odd.bond.maturity && odd.last_interest < odd.bond.maturity))
    return num_error("invalid date ordering", cell);
  if (price && (rate < 0 || yld_or_pr < 0 || redemption <= 0)) return num_error("invalid rate/yld/redemption", cell);
  if (!price && (rate < 0 || yld_or_pr <= 0 || redemption <= 0)) return num_error("invalid rate/pr/redemption", cell);
  odd.bond.rate = rate;
  odd.bond.redemption = redemption;
  return text_result(odd_last_period_core(odd, yld_or_pr, price), cell);
}

}  // namespace

// The flag passed by these four wrappers is the only difference within each pair: true asks for a
// price from a yield, false for a yield from a price.
CalcValue fn_oddfprice(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return odd_first(model, arguments, cell, true);
}
CalcValue fn_oddfyield(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return odd_first(model, arguments, cell, false);
}
CalcValue fn_oddlprice(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return odd_last(model, arguments, cell, true);
}
CalcValue fn_oddlyield(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return odd_last(model, arguments, cell, false);
}

}  // namespace vantrel::functions
