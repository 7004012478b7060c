// Annuity formulas (PMT, FV, IPMT, PPMT and their sums over periods) and the discounted sums of
// cash flows with the root finders of IRR and XIRR.
#include <algorithm>
#include <cmath>

#include "common/number_text.h"
#include "functions/financial/finance.h"

namespace vantrel::functions {

FinanceResult fn_pmt(bool due, double rate, double nper, double pv, double fv) {
  if (rate == 0) {
    if (nper == 0) return num_failure("Period count must be non zero");
    const double payment = -(pv + fv) / nper;
    if (!std::isfinite(payment)) return num_failure("Invalid result");
    return payment;
  }
  // At rate -1 nothing of the present value is left after the first period: the payment only
  // builds the future value, except when paid at the start of a period, where it is lost too.
  if (rate < -1 || (rate == -1 && due)) return num_failure("Rate must be > -1");
  const double growth = nper == 0 ? 1.0 : std::pow(1 + rate, nper);
  const double payment = due ? rate * (fv + pv * growth) / ((1 + rate) * (1 - growth))
                             : (rate * fv + rate * pv * growth) / (1 - growth);
  if (!std::isfinite(payment)) return num_failure("Invalid result");
  return payment + 0.0;  // no negative zero
}

FinanceResult fn_fv(bool due, double rate, double nper, double pmt, double pv) {
  double value = 0;
  if (rate == 0) {
    value = -pv - pmt * nper;
  } else {
    if (rate == -1 && nper < 0) return FinanceFailure{ErrorKind::DIV, "Divide by zero"};
    const double growth = std::pow(1 + rate, nper);
    const double payment = due ? (1 + rate) * pmt : pmt;
    value = -pv * growth - payment * (growth - 1) / rate;
  }
  if (std::isnan(value)) return num_failure("Invalid result");
  if (std::isinf(value)) return FinanceFailure{ErrorKind::DIV, "Divide by zero"};
  return value;
}

namespace {

FinanceFailure period_failure(double nper) {
  return num_failure("Period must be between 1 and " + number_text::general(nper + 1));
}

}  // namespace

FinanceResult interest_payment(bool due, double rate, double per, double nper, double pv, double fv) {
  FinanceResult payment = fn_pmt(due, rate, nper, pv, fv);
  if (!payment) return payment;
  if (!(per >= 1 && per < nper + 1)) return period_failure(nper);
  double periods = 0, extra = 0;
  if (per == 1) {
    if (due) return 0.0;
  } else if (due) {
    periods = per - 2;
    extra = -*payment;
  } else {
    periods = per - 1;
  }
  FinanceResult balance = fn_fv(due, rate, periods, *payment, pv);
  if (!balance) return balance;
  return rate * (extra + *balance);
}

FinanceResult principal_payment(bool due, double rate, double per, double nper, double pv, double fv) {
  FinanceResult payment = fn_pmt(due, rate, nper, pv, fv);
  if (!payment) return payment;
  FinanceResult interest = interest_payment(due, rate, per, nper, pv, fv);
  if (!interest) return interest;
  return *payment - *interest;
}

FinanceResult cumulative_payment(bool principal, double rate, double nper, double pv, double first, double last,
                                 double type) {
  if (type != 0 && type != 1) return num_failure("invalid period type");
  const double start = std::ceil(first), end = std::trunc(last);
  if (start > end) return num_failure("start period should come before end period");
  if (rate <= 0 || nper <= 0 || pv <= 0 || start < 1) return num_failure("invalid parameters");
  const bool due = type == 1;
  FinanceResult payment = fn_pmt(due, rate, nper, pv, 0);
  if (!payment) return payment;
  // The terms run in order, so the first failing one is the first period past the loan.
  if (!(end < nper + 1)) return period_failure(nper);
  const double p = *payment;
  // The interest of period k is rate times the balance owed before it, and the balances grow
  // geometrically: Σ_{j=a}^{a+m-1} (1+r)^j = (1+r)^a ((1+r)^m - 1) / r. With payments at the
  // start of the period the first period carries no interest.
  const double from = due ? std::max(start, 2.0) : start;
  const double count = end - from + 1;
  double interest = 0;
  if (count > 0) {
    const double offset = due ? from - 2 : from - 1;
    // pv + p / r (or pv + p (1+r) / r when due) is -pv / ((1+r)^n - 1) for either timing;
    // written so it is not the difference of two nearly equal amounts.
    const double log_growth = std::log1p(rate);
    const double carried = -pv / std::expm1(nper * log_growth);
    const double growth = std::exp(offset * log_growth) * std::expm1(count * log_growth);
    interest = -carried * growth + count * p;
  }
  const double result = principal ? (end - start + 1) * p - interest : interest;
  if (!std::isfinite(result)) return num_failure("Invalid result");
  return result;
}

// ---- Cash flows -------------------------------------------------------------------------------------

NpvWithSlope npv_with_derivative(double rate, const std::vector<double>& values) {
  // With x = 1 / (1 + rate): value = Σ v_i x^(i+1), slope = -Σ (i+1) v_i x^(i+2).
  const double x = 1 / (1 + rate);
  double power = x, value = 0, slope = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    value += values[i] * power;
    slope -= static_cast<double>(i + 1) * values[i] * power * x;
    power *= x;
  }
  return {value, slope};
}

FinanceResult npv_value(double rate, const std::vector<double>& values) {
  if (1 + rate == 0) return FinanceFailure{ErrorKind::DIV, "Division by zero"};
  const double value = npv_with_derivative(rate, values).value;
  if (!std::isfinite(value)) return num_failure("Invalid result");
  return value;
}

namespace {

bool has_both_signs(const std::vector<double>& values) {
  const bool negative = std::any_of(values.begin(), values.end(), [](double v) { return v < 0; });
  const bool positive = std::any_of(values.begin(), values.end(), [](double v) { return v > 0; });
  return negative && positive;
}

// The bisection shared by IRR and XIRR: from the end whose value is not positive towards the
// other, keeping the not-positive side, at most 49 halvings.
template <typename Value>
FinanceResult bisect(Value value, double low_end, double high_end, double at_low, double tolerance) {
  double x = at_low < 0 ? low_end : high_end;
  double step = at_low < 0 ? high_end - low_end : low_end - high_end;
  for (int halving = 0; halving < 49; ++halving) {
    step /= 2;
    const double middle = x + step;
    const double at_middle = value(middle);
    if (std::isnan(at_middle)) break;
    if (at_middle <= 0) x = middle;
    if (std::abs(step) < tolerance || std::abs(at_middle) < tolerance) return middle;
  }
  return num_failure("Failed to converge");
}

}  // namespace

FinanceResult irr_solve(const std::vector<double>& values, double guess) {
  double x = guess;
  for (int step = 0; step < 50; ++step) {
    const NpvWithSlope here = npv_with_derivative(x, values);
    if (!std::isfinite(here.slope)) return num_failure("NaN");
    const double next = x - here.value / here.slope;
    if (std::abs(next - x) < 1e-8) {
      if (next <= -1) return num_failure("converged to invalid rate");
      return next;
    }
    x = next;
  }
  return num_failure("Failed to converge");
}

FinanceResult irr_rate(const std::vector<double>& values, double guess) {
  if (!has_both_signs(values)) return num_failure("Failed to converge");
  FinanceResult found = irr_solve(values, guess);
  if (found) return found;
  const auto value = [&](double rate) { return npv_with_derivative(rate, values).value; };
  const double low = -0.99999, high = 100;
  // Far below the root the sum can overflow; its sign still tells the side.
  const double at_low = value(low), at_high = value(high);
  if (std::isnan(at_low) || std::isnan(at_high)) return num_failure("Failed to converge");
  if (at_low * at_high <= 0) return bisect(value, low, high, at_low, 1e-10);
  for (double start : {200.0, -2.0}) {
    found = irr_solve(values, start);
    if (found) return found;
  }
  return num_failure("Failed to converge");
}

NpvWithSlope xnpv_with_derivative(double rate, const std::vector<double>& values, const std::vector<double>& dates) {
  if (values.empty()) return {0, 0};
  double value = values[0], slope = 0;
  const double base = 1 + rate;
  const double log_base = std::log(base);
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double years = (dates[i] - dates[0]) / 365;
    const double term = values[i] * std::exp(-years * log_base);
    value += term;
    slope -= years * term / base;
  }
  return {value, slope};
}

FinanceResult xnpv_value(double rate, const std::vector<double>& values, const std::vector<double>& dates) {
  double value = values.empty() ? 0 : values[0];
  for (std::size_t i = 1; i < values.size(); ++i)
    value += values[i] / std::pow(1 + rate, (dates[i] - dates[0]) / 365);
  if (!std::isfinite(value)) return num_failure("NaN");
  return value;
}

FinanceResult xirr_solve(const std::vector<double>& values, const std::vector<double>& dates, double guess) {
  double x = guess;
  for (int step = 0; step < 100; ++step) {
    const NpvWithSlope here = xnpv_with_derivative(x, values, dates);
    if (!std::isfinite(here.slope)) return num_failure("NaN");
    const double next = x - here.value / here.slope;
    if (std::abs(next - x) < 1e-7) return next;
    x = next;
  }
  return num_failure("Failed to converge");
}

FinanceResult xirr_rate(const std::vector<double>& values, const std::vector<double>& dates, double guess) {
  if (!has_both_signs(values)) return num_failure("Failed to converge");
  FinanceResult found = xirr_solve(values, dates, guess);
  if (found && std::isfinite(*found)) return found;
  const auto value = [&](double rate) { return xnpv_with_derivative(rate, values, dates).value; };
  const double low = -0.9999, high = 100;
  const double at_low = value(low), at_high = value(high);
  if (std::isnan(at_low) || std::isnan(at_high)) return num_failure("Failed to converge");
  if (at_low * at_high <= 0) return bisect(value, low, high, at_low, 1e-8);
  found = xirr_solve(values, dates, 200);
  if (found && std::isfinite(*found)) return found;
  return num_failure("Failed to converge");
}

}  // namespace vantrel::functions
