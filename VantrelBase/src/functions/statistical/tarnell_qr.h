#pragma once
// Least squares by Householder QR with column pivoting: the one solver behind LINEST, LOGEST,
// TREND, GROWTH and the chart trendline fit. Pure computation on numbers; every failure (bad
// sizes, non-finite data, a rank-deficient or numerically unsafe design) is "no fit".
#include <cstddef>
#include <optional>
#include <vector>

namespace vantrel::functions {

struct QrFit {
  // With an intercept: b0, then b1..bk; without: b1..bk.
  std::vector<double> coefficients;
  // The diagonal of (X'X)^-1 in the order of the coefficients: times the residual variance,
  // the variance of each coefficient.
  std::vector<double> variance_factors;
  double residual_sum_of_squares = 0;
};

// The design bounds: at most this many predictors and this many design-matrix entries.
inline constexpr std::size_t kQrMaxPredictors = 256;
inline constexpr std::size_t kQrMaxEntries = 200000;

// y: m observations; rows: m rows of k predictor values each.
std::optional<QrFit> qr_least_squares(const std::vector<double>& y, const std::vector<std::vector<double>>& rows,
                                      std::size_t k, bool with_intercept);

// The polynomial of the given degree through m points, by the same factorisation with an
// intercept: the coefficients, constant term first. The powers are formed column by column
// and norms are taken by scaling rather than hypot, so 100,000 points fit in a few passes.
std::optional<std::vector<double>> qr_polynomial_fit(const double* x, const double* y, std::size_t m,
                                                     std::size_t degree);

}  // namespace vantrel::functions
