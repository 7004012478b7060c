// Time-value-of-money functions: PV, FV, PMT, NPER, RATE, IPMT, PPMT, CUMIPMT, CUMPRINC, ISPMT,
// the rate conversions EFFECT, NOMINAL, PDURATION and RRI, and the fractional prices DOLLARDE
// and DOLLARFR.
#include <cmath>

#include "functions/financial/financial_arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {

CalcValue fn_pv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  // The names bind by position and all are doubles, so a swapped pair would still compile. The
  // order has to be the formula's argument order, which differs from function to function here.
  const auto [rate, nper, pmt, fv, type] = *read;
  // The general formula divides by the rate, so a zero rate is a plain sum: 10 payments of -100
  // and no future value give 1000.
  if (rate == 0) return math::finite_number(-fv - pmt * nper, cell, kInvalidResult);
  // A rate of -1 makes the growth factor a power of 0, and that factor is a divisor below.
  if (rate == -1) return CalcValue::error(ErrorKind::DIV, "Rate must be != -1", cell);
  const double growth = std::pow(1 + rate, nper);
  // Any type other than 0 means payment at the start of the period, which earns one more period of
  // interest.
  const double due = type != 0 ? 1 : 0;
  // Solves pv * growth + pmt * (1 + rate * due) * (growth - 1) / rate + fv = 0 for pv. With rate
  // 0.1, two periods, no payment and fv -121, growth is 1.21 and the result is 12.1 / 0.121 = 100.
  return math::finite_number(-(fv * rate + pmt * (1 + rate * due) * (growth - 1)) / (rate * growth),
                             cell, kInvalidResult);
}

CalcValue fn_fv_body(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [rate, nper, pmt, pv, type] = *read;
  return finance_value(fn_fv(type != 0, rate, nper, pmt, pv), cell);
}

CalcValue fn_pmt_body(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [rate, nper, pv, fv, type] = *read;
  return finance_value(fn_pmt(type != 0, rate, nper, pv, fv), cell);
}

CalcValue fn_nper(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [rate, pmt, pv, fv, type] = *read;
  // Without interest the periods just divide the total: pv 1000 and pmt -100 give 10. With no
  // payment either, nothing would ever change the balance, so there is no count to return.
  if (rate == 0) {
    if (pmt == 0) return CalcValue::error(ErrorKind::DIV, "Divide by zero", cell);
    return math::finite_number(-(pv + fv) / pmt, cell, kInvalidResult);
  }
  if (rate < -1) return num_error("Rate must be > -1", cell);
  // This will hold (1 + rate) to the power nper, obtained by solving the annuity equation for the
  // growth factor; the logarithms below then give nper. With rate 0.1, pv 100, no payment and fv
  // -121 it is 1.21, which makes 2 periods.
  double ratio = 0;
  if (pmt == 0) {
    ratio = -fv / pv;
  } else {
    const double per_rate = (type != 0 ? 1 + rate : 1) * pmt / rate;
    ratio = (1 - fv / per_rate) / (1 + pv / per_rate);
  }
  // Written as a negation so that a ratio that is not a number fails too, as when pmt, pv and fv
  // are all 0. `ratio <= 0` would let it through.
  if (!(ratio > 0)) return num_error("Cannot compute.", cell);
  const double periods = std::log(ratio) / std::log1p(rate);
  // An infinite ratio is above 0 and gets this far, for example with pmt and pv 0 and fv -100.
  if (!std::isfinite(periods)) return num_error("Cannot compute.", cell);
  return CalcValue::number(periods);
}

CalcValue fn_rate(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<6>(model, arguments, cell, {0, 0, 0, 0, 0, 0.1});
  if (!read) return std::move(read).error();
  const auto [nper, pmt, pv, fv, type, guess] = *read;
  // The powers below are taken of 1 + rate, which has to start out positive.
  if (guess <= -1) return CalcValue::error(ErrorKind::VALUE, "Rate initial guess must be > -1", cell);
  const double due = type != 0 ? 1 : 0;
  double rate = guess;
  // Newton's method on the annuity equation, at most 50 steps. A step that lands on or below
  // -1 ends the search; a step that is not a number never converges.
  for (int step = 0; step < 50; ++step) {
    const double growth = std::pow(1 + rate, nper);
    const double before = std::pow(1 + rate, nper - 1);
    const double value = pv * growth + pmt * (1 + rate * due) * (growth - 1) / rate + fv;
    // The derivative of `value` by the rate. Since (1 + rate * due) / rate equals 1 / rate + due,
    // the payment timing drops out of the middle term and stays only in the last.
    const double slope = nper * pv * before - pmt * (growth - 1) / (rate * rate) +
                         nper * pmt * (1 + rate * due) * before / rate;
    const double next = rate - value / slope;
    if (next <= -1) break;
    // Convergence is judged by the change in the rate, not by how near `value` is to 0, and the
    // newer estimate is the one returned.
    if (std::abs(next - rate) < 1e-7) return CalcValue::number(next);
    rate = next;
  }
  return num_error("Failed to converge", cell);
}

namespace {

// IPMT and PPMT take the same arguments in the same order, so one reader serves both and the flag
// only picks the helper.
CalcValue payment_part(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool principal) {
  auto read = read_numbers<6>(model, arguments, cell, {0, 0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [rate, per, nper, pv, fv, type] = *read;
  return finance_value(principal ? principal_payment(type != 0, rate, per, nper, pv, fv)
                                 : interest_payment(type != 0, rate, per, nper, pv, fv),
                       cell);
}

// Unlike payment_part, this hands `type` on as the number read, not reduced to a yes or no, so
// cumulative_payment sees its actual value.
CalcValue cumulative(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool principal) {
  auto read = read_numbers<6>(model, arguments, cell, {0, 0, 0, 0, 0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [rate, nper, pv, first, last, type] = *read;
  return finance_value(cumulative_payment(principal, rate, nper, pv, first, last, type), cell);
}

}  // namespace

CalcValue fn_ipmt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return payment_part(model, arguments, cell, false);
}

CalcValue fn_ppmt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return payment_part(model, arguments, cell, true);
}

CalcValue fn_cumipmt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return cumulative(model, arguments, cell, false);
}

CalcValue fn_cumprinc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return cumulative(model, arguments, cell, true);
}

CalcValue fn_ispmt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<4>(model, arguments, cell, {0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [rate, per, nper, pv] = *read;
  if (nper == 0) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
  // Interest on the part of the principal still owed when it is repaid in equal portions, with the
  // sign reversed. For rate 0.1, per 1, nper 4 and pv 1000 it is (0.25 - 1) * 100 = -75, and it
  // reaches 0 when per equals nper.
  return math::finite_number((per / nper - 1) * (rate * pv), cell, kInvalidResult);
}

namespace {

// EFFECT and NOMINAL: npery floored, both checked the same way.
CalcValue rate_conversion(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool to_effective) {
  auto read = read_numbers<2>(model, arguments, cell, {0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const double rate = (*read)[0];
  // Floored before the check, so 12.9 counts as 12 and 0.5 becomes 0 and is refused.
  const double periods = std::floor((*read)[1]);
  if (rate <= 0 || periods < 1) return num_error("Invalid arguments", cell);
  // The two formulas undo each other: a nominal 0.1 over 2 periods is 1.05 squared less 1, or
  // 0.1025 effective, and 0.1025 converts back to 0.1.
  const double result = to_effective ? std::pow(1 + rate / periods, periods) - 1
                                     : periods * (std::pow(1 + rate, 1 / periods) - 1);
  // An overflow is singled out here to be reported as a division error before finite_number sees
  // the value.
  if (std::isinf(result)) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
  return math::finite_number(result, cell, kInvalidResult);
}

}  // namespace

CalcValue fn_effect(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return rate_conversion(model, arguments, cell, true);
}

CalcValue fn_nominal(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return rate_conversion(model, arguments, cell, false);
}

CalcValue fn_pduration(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<3>(model, arguments, cell, {0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [rate, pv, fv] = *read;
  // Both amounts go through a logarithm and the rate ends up in the divisor, so all three must be
  // above 0.
  if (rate <= 0 || pv <= 0 || fv <= 0) return num_error("Invalid arguments", cell);
  // Subtracting logarithms avoids forming fv / pv, which could overflow. Rate 0.1 from 100 to 121
  // takes 2 periods.
  const double periods = (std::log(fv) - std::log(pv)) / std::log1p(rate);
  if (std::isinf(periods)) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
  return math::finite_number(periods, cell, kInvalidResult);
}

CalcValue fn_rri(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<3>(model, arguments, cell, {0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [nper, pv, fv] = *read;
  if (nper <= 0) return num_error("nper should be >0", cell);
  // Tested before the zero check on pv, so two zero amounts give a rate of 0 and not an error.
  if (fv == pv) return CalcValue::number(0);
  if (pv == 0) return num_error("Division by 0", cell);
  // The constant rate that takes pv to fv: 100 to 121 in 2 periods is the square root of 1.21 less
  // 1, or 0.1.
  const double rate = std::pow(fv / pv, 1 / nper) - 1;
  if (std::isinf(rate)) return num_error("Division by 0", cell);
  // Amounts of opposite sign give a negative base, and its power is not a number when 1 / nper is
  // not whole, as with nper 2.
  if (std::isnan(rate)) return num_error("Invalid data for RRI", cell);
  return CalcValue::number(rate);
}

namespace {

// DOLLARDE and DOLLARFR: the fraction is truncated to a whole denominator.
CalcValue dollar_conversion(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool to_decimal) {
  auto read = read_numbers<2>(model, arguments, cell, {0, 0}, NumberCast::numeric);
  if (!read) return std::move(read).error();
  const auto [dollar, fraction] = *read;
  // Tested on the value before truncation, so -0.5 is #NUM! while 0.5, which truncates to 0, is
  // the division error below.
  if (fraction < 0) return num_error("fraction should be >= 1", cell);
  const double denominator = std::trunc(fraction);
  if (denominator < 1) return CalcValue::error(ErrorKind::DIV, "fraction should be >= 1", cell);
  // Truncation goes toward zero, so `part` keeps the sign of the price: -1.02 splits into -1 and
  // -0.02.
  const double whole = std::trunc(dollar);
  const double part = dollar - whole;
  // The power of ten that leaves room for the numerator's digits: 10 for a denominator of 8, 100
  // for 16. In sixteenths 1.02 means 1 and 2/16, so DOLLARDE gives 1 + 0.02 * 100 / 16 = 1.125 and
  // DOLLARFR turns 1.125 back into 1 + 0.125 * 16 / 100 = 1.02.
  const double scale = std::pow(10.0, std::ceil(std::log10(denominator)));
  return math::finite_number(to_decimal ? whole + part * scale / denominator
                                  : whole + part * denominator / std::abs(scale), cell, kInvalidResult);
}

}  // namespace

CalcValue fn_dollarde(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dollar_conversion(model, arguments, cell, true);
}

CalcValue fn_dollarfr(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dollar_conversion(model, arguments, cell, false);
}

}  // namespace vantrel::functions
