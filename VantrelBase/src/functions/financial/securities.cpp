// Securities without a coupon schedule of their own: accrued interest (ACCRINT, ACCRINTM), the
// discounted securities (DISC, INTRATE, PRICEDISC, RECEIVED, YIELDDISC), interest paid at
// maturity (PRICEMAT, YIELDMAT) and Treasury bills (TBILLEQ, TBILLPRICE, TBILLYIELD).
#include <algorithm>
#include <cmath>
#include <limits>

#include "formatter/dates.h"
#include "functions/date_time/day_counts.h"
#include "functions/date_time/working_days.h"
#include "functions/financial/financial_arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {
namespace {

// The serial is floored first, so a time of day never changes the date. A serial outside the
// calendar becomes NUM with the converter's own message.
Expected<CivilDate, CalcValue> date_or_error(double serial, CellReferenceIndex cell) {
  const Result<CivilDate> date = dates::serial_to_date(floor_to_serial(serial));
  if (!date) return num_error(date.error().message, cell);
  return *date;
}

}  // namespace

// Adds up a share of coupon periods in two parts, then multiplies it by the interest of one
// period. The first part runs from the later of issue and accrual start to settlement; the second
// walks back from the accrual start to the issue.
CalcValue fn_accrint(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<7>(model, arguments, cell, {0, 0, 0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  // TRUE unless the eighth argument says otherwise. That argument is read before the range checks,
  // so an error in it wins over a bad rate or par.
  bool whole_periods = true;
  if (arguments.size() >= 8) {
    const Arg<bool> method = boolean_argument(model, arguments[7], cell);
    if (!method) return method.error();
    whole_periods = *method;
  }
  const auto [issue, first_interest, settlement, rate, par, frequency_read, basis_read] = *read;
  // Fractions are cut before the checks, so a frequency of 2.9 is taken as 2 and a basis of 4.9 as
  // 4.
  const double frequency = std::floor(frequency_read), basis = std::floor(basis_read);
  if (rate <= 0) return num_error("rate must be > 0", cell);
  if (par <= 0) return num_error("par must be > 0", cell);
  if (frequency != 1 && frequency != 2 && frequency != 4) return num_error("frequency must be 1, 2, or 4", cell);
  // Written as a negated range so that NaN is refused too; the cast to an unsigned integer below
  // relies on a value from 0 to 4.
  if (!(basis >= 0 && basis <= 4)) return num_error("basis must be between 0 and 4", cell);
  // Compared as whole days: 100.2 and 100.9 are the same day and are refused.
  if (std::floor(issue) >= std::floor(settlement)) return num_error("issue must be before settlement", cell);
  auto issued = date_or_error(issue, cell);
  if (!issued) return std::move(issued).error();
  auto first = date_or_error(first_interest, cell);
  if (!first) return std::move(first).error();
  auto settled = date_or_error(settlement, cell);
  if (!settled) return std::move(settled).error();
  const auto kind = static_cast<std::uint32_t>(basis);
  const std::int64_t months = 12 / static_cast<std::int64_t>(frequency);
  // Decided once, from the first interest date, and passed to every month step, so that all coupon
  // dates are derived under the same month-end rule.
  const bool end_of_month = date_is_month_end(*first);
  const Expected<CivilDate, std::string> previous = accrint_add_months(*first, -months, end_of_month);
  if (!previous) return num_error(previous.error(), cell);

  CivilDate start = *previous;
  // Only past the first interest date does the accrual start move to a later coupon. Otherwise it
  // stays one period before the first interest date, and with FALSE the days from there to
  // settlement are counted in one stretch.
  if (whole_periods && *settled > *first) {
    const Expected<AccrualPeriods, std::string> periods = accrint_periods(*first, *settled, months, end_of_month);
    if (!periods) return num_error(periods.error(), cell);
    start = periods->before;
  }
  // Taking the later date keeps days before the issue out when the issue falls inside the starting
  // period; the walk below then adds nothing.
  const Expected<std::int64_t, std::string> accrued =
      days_between_by_basis(std::max(*issued, start), *settled, true, kind);
  if (!accrued) return num_error(accrued.error(), cell);
  // Basis 0, 2 and 4 use a nominal period, 180 days at frequency 2. Basis 3 uses 182.5, and basis
  // 1 the actual days of the period ending at the first interest date.
  double period_length = 360 / frequency;
  if (kind == 1) period_length = static_cast<double>(actual_days_between(*first, *previous));
  else if (kind == 3) period_length = 365 / frequency;
  double share = static_cast<double>(*accrued) / period_length;

  // The periods between the issue and the accrual's start: whole ones count 1 (or nothing with
  // calc_method FALSE), the one holding the issue counts its part after the issue.
  for (CivilDate coupon = start; coupon > *issued;) {
    const Expected<CivilDate, std::string> before = accrint_add_months(coupon, -months, end_of_month);
    if (!before) return num_error(before.error(), cell);
    // Equality counts as a whole period: with an issue on 1 January and a half-yearly coupon on 1
    // July, the step back lands on the issue, adds 1, and the loop ends because the coupon is no
    // longer later than the issue.
    if (*before >= *issued) {
      share += whole_periods ? 1 : 0;
    } else {
      double days = 0, length = 0;
      // Basis 0 calls the 30/360 count directly because the part and the whole period need
      // different values of its last flag.
      if (kind == 0) {
        days = static_cast<double>(days_360_us(*issued, coupon, false));
        length = static_cast<double>(days_360_us(*before, coupon, true));
      } else {
        const Expected<std::int64_t, std::string> counted = days_between_by_basis(*issued, coupon, true, kind);
        if (!counted) return num_error(counted.error(), cell);
        days = static_cast<double>(*counted);
        if (kind == 3) {
          length = 365 / frequency;
        } else {
          const Expected<std::int64_t, std::string> span = days_between_by_basis(*before, coupon, false, kind);
          if (!span) return num_error(span.error(), cell);
          length = static_cast<double>(*span);
        }
      }
      share += days / length;
    }
    // Moving back by at least three months each time brings the walk to the issue; once the period
    // holding it has been counted, the coupon lies before the issue and the loop stops.
    coupon = *before;
  }
  // At par 1000, rate 0.1 and frequency 2 one period earns 1000 * 0.1 / 2 = 50, so a share of 1.5
  // gives 75.
  return math::finite_number(par * rate / frequency * share, cell, kInvalidResult);
}

CalcValue fn_accrintm(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 1000, 0});
  if (!read) return std::move(read).error();
  const auto [issue, settlement, rate, par, basis] = *read;
  if (rate <= 0) return num_error("rate must be > 0", cell);
  // Par is checked only when it was given; the default of 1000 passes in any case.
  if (arguments.size() >= 4 && par <= 0) return num_error("par must be > 0", cell);
  if (std::floor(issue) >= std::floor(settlement)) return num_error("issue must be before settlement", cell);
  Expected<double, CalcValue> fraction = year_fraction(issue, settlement, basis, cell);
  if (!fraction) return std::move(fraction).error();
  // Simple interest: rate 0.1 on par 1000 over half a year gives 50.
  return math::finite_number(rate * par * *fraction, cell, kInvalidResult);
}

namespace {

// Selects both the closing formula and the wording of the amount error in discounted_security.
enum class Discounted { disc, intrate, pricedisc, received, yielddisc };

// The five functions share their argument order and checks: settlement, maturity, two amounts,
// basis. What the two amounts mean depends on the kind, hence their neutral names.
CalcValue discounted_security(Model& model, const NodeList& arguments, CellReferenceIndex cell, Discounted kind) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, first_amount, second_amount, basis] = *read;
  // Checked before the dates, so when both are wrong the amount error is the one reported.
  // Positive amounts also keep the quotients below from dividing by zero.
  if (first_amount <= 0 || second_amount <= 0) {
    switch (kind) {
      case Discounted::disc:
      case Discounted::yielddisc: return num_error("pr and redemption must be > 0", cell);
      case Discounted::intrate: return num_error("investment and redemption must be > 0", cell);
      case Discounted::pricedisc: return num_error("discount and redemption must be > 0", cell);
      case Discounted::received: return num_error("investment and discount must be > 0", cell);
    }
  }
  if (std::floor(settlement) >= std::floor(maturity)) return num_error("settlement must be before maturity", cell);
  Expected<double, CalcValue> fraction = discount_security_core(settlement, maturity, basis, cell);
  if (!fraction) return std::move(fraction).error();
  const double years = *fraction;
  // Only for the kinds that divide by the year fraction, where 0 gives DIV. PRICEDISC and RECEIVED
  // multiply by it, so with 0 they simply return the redemption or the investment.
  const auto divided = [&](double numerator) {
    if (years == 0) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
    return math::finite_number(numerator / years, cell, kInvalidResult);
  };
  switch (kind) {
    // With pr 97, redemption 100 and half a year: (1 - 0.97) / 0.5 = 0.06.
    case Discounted::disc: return divided(1 - first_amount / second_amount);
    // Measured against the amount paid, not the redemption: 100 growing to 103 in half a year
    // gives 0.03 / 0.5 = 0.06.
    case Discounted::intrate: return divided(second_amount / first_amount - 1);
    case Discounted::yielddisc: return divided(second_amount / first_amount - 1);
    case Discounted::pricedisc: return math::finite_number(second_amount * (1 - first_amount * years),
                                                           cell, kInvalidResult);
    case Discounted::received: {
      // An investment of 97 at discount 0.06 for half a year gives 97 / 0.97 = 100. At 0 or below,
      // the discount would eat the whole redemption and no amount answers the question.
      const double denominator = 1 - second_amount * years;
      if (denominator <= 0) return num_error("discount * yearfrac >= 1", cell);
      return math::finite_number(first_amount / denominator, cell, kInvalidResult);
    }
  }
  // Each enumerator returns inside the switch, so this only gives the function a result on every
  // path.
  return num_error("Invalid result", cell);
}

}  // namespace

CalcValue fn_disc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return discounted_security(model, arguments, cell, Discounted::disc);
}
CalcValue fn_intrate(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return discounted_security(model, arguments, cell, Discounted::intrate);
}
CalcValue fn_pricedisc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return discounted_security(model, arguments, cell, Discounted::pricedisc);
}
CalcValue fn_received(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return discounted_security(model, arguments, cell, Discounted::received);
}
CalcValue fn_yielddisc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return discounted_security(model, arguments, cell, Discounted::yielddisc);
}

namespace {

// One body for a formula and its inverse. The fifth argument is the yield when price is true and
// the price per 100 when it is false, which is why its lower limit differs: a yield may be 0, a
// price may not.
CalcValue interest_at_maturity(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool price) {
  auto read = read_numbers<6>(model, arguments, cell, {0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, issue, rate, fifth, basis] = *read;
  if (price && (rate < 0 || fifth < 0)) return num_error("rate and yld must be >= 0", cell);
  if (!price && (rate < 0 || fifth <= 0)) return num_error("price must be > 0 and rate >= 0", cell);
  // Together with the next check this enforces issue before settlement before maturity, by whole
  // days.
  if (std::floor(settlement) >= std::floor(maturity)) return num_error("settlement must be before maturity", cell);
  if (std::floor(issue) >= std::floor(settlement)) return num_error("issue must be before settlement", cell);
  Expected<MaturityYearFractions, CalcValue> fractions =
      maturity_year_fractions(issue, settlement, maturity, basis, cell);
  if (!fractions) return std::move(fractions).error();
  const double to_settlement = fractions->issue_to_settlement;
  const double to_maturity = fractions->issue_to_maturity;
  const double remaining = fractions->settlement_to_maturity;
  if (price) {
    const double denominator = 1 + fifth * remaining;
    if (denominator == 0) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
    // The maturity payment is discounted at the yield, then the interest accrued up to settlement
    // is taken off. With rate and yield 0.06 and two halves of a year: 100 * (1.06 / 1.03 - 0.03),
    // about 99.91.
    return math::finite_number(100 * ((1 + rate * to_maturity) / denominator - rate * to_settlement),
                               cell, kInvalidResult);
  }
  // The buyer pays the price plus the accrued interest, both per 1 of face value. From 99.9126 in
  // the example above: 0.999126 + 0.03 = 1.029126, and (1.06 / 1.029126 - 1) / 0.5 returns to
  // 0.06.
  const double denominator = fifth / 100 + rate * to_settlement;
  if (denominator == 0 || remaining == 0) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
  return math::finite_number(((1 + rate * to_maturity) / denominator - 1) / remaining, cell, kInvalidResult);
}

}  // namespace

CalcValue fn_pricemat(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return interest_at_maturity(model, arguments, cell, true);
}
CalcValue fn_yieldmat(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return interest_at_maturity(model, arguments, cell, false);
}

namespace {

enum class TreasuryBill { equivalent, price, yield };

// Used where the Treasury-bill formula has no meaningful value for the discount and period.
constexpr const char* kDiscountTooLarge = "The discount is too large for the period of the bill.";

// The date checks are common to all three kinds; third is the discount rate for price and
// equivalent, and the price per 100 for yield.
CalcValue treasury_bill(Model& model, const NodeList& arguments, CellReferenceIndex cell, TreasuryBill kind) {
  auto read = read_numbers<3>(model, arguments, cell, {0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [settlement, maturity, third] = *read;
  // Casting a double that does not fit into an integer is undefined, so NaN, infinities and huge
  // serials become the smallest int64 instead.
  const auto whole = [](double serial) {
    const double cut = std::trunc(serial);
    return std::isfinite(cut) && std::abs(cut) < 1e15 ? static_cast<std::int64_t>(cut)
                                                       : std::numeric_limits<std::int64_t>::min();
  };
  const Expected<bool, std::string> within_year = tbill_core(whole(settlement), whole(maturity));
  // The order matters: the optional result must hold a value before it is read below, and reversed
  // dates get their own message ahead of the one-year limit.
  if (!within_year) return num_error(within_year.error(), cell);
  if (settlement > maturity) return num_error("settlement should be <= maturity", cell);
  if (!*within_year) return num_error("maturity <= settlement + year", cell);
  if (third <= 0) return num_error("discount should be >0", cell);
  // Uses the serials as given, so times of day leave a fractional count. Equal dates pass the
  // checks and give 0.
  const double days = maturity - settlement;
  switch (kind) {
    case TreasuryBill::price: {
      // Discount 0.09 over 90 days gives 100 * (1 - 0.0225) = 97.75.
      const double price = 100 * (1 - third * days / 360);
      if (std::isinf(price)) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
      // A price of exactly 0 is still accepted; discount 5 over 90 days would give -25 and is
      // refused.
      if (price < 0) return num_error(kDiscountTooLarge, cell);
      return math::finite_number(price, cell, kInvalidResult);
    }
    // Price 97.75 over 90 days gives 2.25 * 360 / 8797.5, about 0.0921. With 0 days the quotient
    // is not finite and ends as NUM.
    case TreasuryBill::yield: return math::finite_number((100 - third) * 360 / (third * days), cell, kInvalidResult);
    case TreasuryBill::equivalent: {
      double result = 0;
      // Up to half a year simple interest is enough: discount 0.09 over 90 days gives 32.85 /
      // 351.9, about 0.0933.
      if (days < 183) {
        result = 365 * third / (360 - third * days);
      } else {
        // Only a span of exactly 366 days is measured against a leap year.
        const double year = days == 366 ? 366 : 365;
        const double price = 1 - third * days / 360;
        // Longer bills assume one compounding at mid-year: price * (1 + r / 2) * (1 + r * (days -
        // year / 2) / year) = 1. Multiplied out, that is the quadratic solved here, and the root
        // with the plus sign is the positive one. Discount 0.09 over 200 days gives price 0.95 and
        // a result of about 0.0957.
        const double a = (days - year / 2) * price / (2 * year);
        const double b = price * days / year;
        const double c = price - 1;
        result = (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
      }
      if (std::isinf(result)) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
      // A negative discriminant or a price of exactly 0, which makes both numerator and
      // denominator 0, ends up here.
      if (std::isnan(result)) return num_error(kDiscountTooLarge, cell);
      return CalcValue::number(result);
    }
  }
  return num_error("Invalid result", cell);
}

}  // namespace

CalcValue fn_tbilleq(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return treasury_bill(model, arguments, cell, TreasuryBill::equivalent);
}
CalcValue fn_tbillprice(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return treasury_bill(model, arguments, cell, TreasuryBill::price);
}
CalcValue fn_tbillyield(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return treasury_bill(model, arguments, cell, TreasuryBill::yield);
}

}  // namespace vantrel::functions
