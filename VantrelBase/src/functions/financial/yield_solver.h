/*
 * Finds the yield at which a price function meets a given price. Newton steps from the caller's
 * start come first, with the slope taken from prices just above and below; if they stall, leave
 * the domain or run out, bisection over a fixed interval takes over from scratch. FinanceResult
 * and num_failure must already be declared where this header is included.
 */
#pragma once
// The yield solver of YIELD and ODDFYIELD (included by finance.h).
#include <cmath>
#include <optional>

namespace vantrel::functions {

template <typename Price>
FinanceResult solve_yield(Price price, double pr, double start, const char* failure) {
  // f(y) = price at y - pr; empty when the price cannot be computed or is not finite.
  const auto f = [&](double y) -> std::optional<double> {
    const auto value = price(y);
    if (!value) return std::nullopt;
    const double difference = *value - pr;
    if (!std::isfinite(difference)) return std::nullopt;
    return difference;
  };
  double y = start;
  for (int step = 0; step < 100; ++step) {
    const std::optional<double> here = f(y);
    const std::optional<double> up = f(y + 1e-5);
    const std::optional<double> down = f(y - 1e-5);
    if (!here || !up || !down) break;
    const double slope = (*up - *down) / 2e-5;
    if (!std::isfinite(slope) || std::abs(slope) < 1e-15) break;
    const double next = y - *here / slope;
    // The negated test also stops on NaN.
    if (!(next > -1)) break;
    if (std::abs(next - y) < 1e-8) return next;
    y = next;
  }
  double low = -0.9999, high = 100;
  const std::optional<double> at_low = f(low);
  const std::optional<double> at_high = f(high);
  if (!at_low || !at_high) return num_failure("bisection failed");
  // Equal signs at both ends mean no bracketed root.
  if (*at_low * *at_high > 0) return num_failure(failure);
  double f_low = *at_low;
  // The ends are ordered by sign, so low may exceed high from here on.
  if (f_low > 0) {
    std::swap(low, high);
    f_low = *at_high;
  }
  for (int step = 0; step < 200; ++step) {
    const double middle = (low + high) / 2;
    const std::optional<double> at_middle = f(middle);
    if (!at_middle) return num_failure("bisection failed");
    if (std::abs(*at_middle) < 1e-8 || std::abs(high - low) < 1e-12) return middle;
    if ((*at_middle < 0) != (f_low < 0)) {
      high = middle;
    } else {
      low = middle;
      f_low = *at_middle;
    }
  }
  return num_failure(failure);
}

}  // namespace vantrel::functions
