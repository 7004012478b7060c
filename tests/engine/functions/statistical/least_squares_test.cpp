#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "functions/statistical/tarnell_qr.h"

namespace vantrel::functions {
namespace {

using Rows = std::vector<std::vector<double>>;

Rows column(const std::vector<double>& x) {
  Rows rows;
  for (double v : x) rows.push_back({v});
  return rows;
}

TEST(LeastSquares, FitsALineWithAndWithoutIntercept) {
  const std::vector<double> y{1, 2, 3};
  std::optional<QrFit> fit = qr_least_squares(y, column({1, 2, 3}), 1, true);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->coefficients[0], 0, 1e-12);
  EXPECT_NEAR(fit->coefficients[1], 1, 1e-12);
  EXPECT_NEAR(fit->residual_sum_of_squares, 0, 1e-24);

  fit = qr_least_squares(y, column({1, 2, 3}), 1, false);
  ASSERT_TRUE(fit);
  ASSERT_EQ(fit->coefficients.size(), 1u);
  EXPECT_NEAR(fit->coefficients[0], 1, 1e-12);
  EXPECT_NEAR(fit->variance_factors[0], 1.0 / 14, 1e-15);
}

TEST(LeastSquares, VarianceFactorsAreTheDiagonalOfTheInverseNormalMatrix) {
  // x = 1..5 with an intercept: X'X = [[5, 15], [15, 55]], inverse diagonal (1.1, 0.1).
  const std::optional<QrFit> fit = qr_least_squares({1, 3, 2, 5, 4}, column({1, 2, 3, 4, 5}), 1, true);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->variance_factors[0], 1.1, 1e-13);
  EXPECT_NEAR(fit->variance_factors[1], 0.1, 1e-14);
  EXPECT_NEAR(fit->residual_sum_of_squares, 3.6, 1e-12);
}

TEST(LeastSquares, AsManyObservationsAsCoefficientsFitExactly) {
  const std::optional<QrFit> fit = qr_least_squares({3, 7}, column({1, 3}), 1, true);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->coefficients[0], 1, 1e-12);
  EXPECT_NEAR(fit->coefficients[1], 2, 1e-12);
  EXPECT_EQ(fit->residual_sum_of_squares, 0);
}

TEST(LeastSquares, InterceptAloneIsTheMean) {
  const std::optional<QrFit> fit = qr_least_squares({2, 4, 9}, Rows(3), 0, true);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->coefficients[0], 5, 1e-12);
  EXPECT_NEAR(fit->variance_factors[0], 1.0 / 3, 1e-15);
}

TEST(LeastSquares, ColumnOrderOnlyReordersTheCoefficients) {
  const Rows ab{{1, 2}, {2, 3}, {3, 5}, {4, 4}, {5, 6}};
  Rows ba;
  for (const auto& r : ab) ba.push_back({r[1], r[0]});
  const std::vector<double> y{6, 9, 14, 13, 18.5};
  const std::optional<QrFit> first = qr_least_squares(y, ab, 2, true);
  const std::optional<QrFit> second = qr_least_squares(y, ba, 2, true);
  ASSERT_TRUE(first && second);
  EXPECT_NEAR(first->coefficients[0], second->coefficients[0], 1e-12);
  EXPECT_NEAR(first->coefficients[1], second->coefficients[2], 1e-12);
  EXPECT_NEAR(first->coefficients[2], second->coefficients[1], 1e-12);
}

TEST(LeastSquares, DataFarFromZeroKeepsItsDigits) {
  // Centring first: x around 10^9 would square to 10^18 in the normal equations.
  std::vector<double> x, y;
  for (int i = 1; i <= 6; ++i) {
    x.push_back(1e9 + i);
    y.push_back(3 * (1e9 + i) + 7);
  }
  const std::optional<QrFit> fit = qr_least_squares(y, column(x), 1, true);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->coefficients[1], 3, 1e-9);
}

TEST(LeastSquares, RefusesWhatHasNoSoundFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A constant predictor with an intercept; two identical predictors; an all-zero column
  // without an intercept.
  EXPECT_FALSE(qr_least_squares({1, 2, 3}, column({4, 4, 4}), 1, true));
  EXPECT_FALSE(qr_least_squares({1, 2, 3}, Rows{{1, 1}, {2, 2}, {3, 3}}, 2, true));
  EXPECT_FALSE(qr_least_squares({1, 2, 3}, column({0, 0, 0}), 1, false));
  // A predictor that is a linear function of another, with an intercept.
  EXPECT_FALSE(qr_least_squares({1, 2, 3, 5}, Rows{{1, 3}, {2, 5}, {3, 7}, {4, 9}}, 2, true));
  // Sizes: no coefficient, more coefficients than observations, rows of another length.
  EXPECT_FALSE(qr_least_squares({1, 2}, Rows(2), 0, false));
  EXPECT_FALSE(qr_least_squares({1, 2}, Rows{{1, 2}, {3, 4}}, 2, true));
  EXPECT_FALSE(qr_least_squares({1, 2, 3}, Rows{{1}, {2, 3}, {4}}, 1, true));
  EXPECT_FALSE(qr_least_squares({1, 2, 3}, column({1, 2}), 1, true));
  // Non-finite data anywhere.
  EXPECT_FALSE(qr_least_squares({1, nan, 3}, column({1, 2, 3}), 1, true));
  EXPECT_FALSE(qr_least_squares({1, 2, 3}, column({1, inf, 3}), 1, true));
}

TEST(LeastSquares, SizeBoundsAreCheckedBeforeAnyArithmetic) {
  const std::size_t m = 300;
  EXPECT_FALSE(qr_least_squares(std::vector<double>(m, 1.0), Rows(m, std::vector<double>(257, 1.0)), 257, false));
  // 200,001 design entries: 200,001 observations of the intercept alone.
  EXPECT_FALSE(qr_least_squares(std::vector<double>(200001, 1.0), Rows(200001), 0, true));
  const std::optional<QrFit> at_bound = qr_least_squares(std::vector<double>(200000, 1.0), Rows(200000), 0, true);
  ASSERT_TRUE(at_bound);
  EXPECT_NEAR(at_bound->coefficients[0], 1, 1e-12);
}

// The chart trendline's polynomial fit is LINEST's factorisation with cheaper norms: on the same
// powers it gives LINEST's coefficients to 1e-9 relative, for every degree, for x on [-1, 1]
// (as the chart scales it) and, for a line, for x far from zero with a tiny spread.
TEST(LeastSquares, PolynomialFitAgreesWithTheSharedSolver) {
  struct Case {
    const char* label;
    double offset;
    double step;
    std::size_t count;
    std::size_t degree;
  };
  const Case cases[] = {{"line on [-1, 1]", -1, 2.0 / 2999, 3000, 1}, {"cubic on [-1, 1]", -1, 2.0 / 2999, 3000, 3},
                        {"sextic on [-1, 1]", -1, 2.0 / 2999, 3000, 6},
                        {"line at 1e9 with spread 3e-3", 1e9, 1e-6, 3000, 1},
                        {"line at -4.5e7, 100,000 points", -4.5e7, 0.25, 100000, 1}};
  for (const Case& c : cases) {
    std::vector<double> x(c.count), y(c.count);
    Rows rows(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      x[i] = c.offset + c.step * static_cast<double>(i);
      const double t = static_cast<double>(i) / static_cast<double>(c.count);
      y[i] = 7.5 - 3 * t + 2 * t * t * t + 0.3 * std::sin(37.0 * static_cast<double>(i));
      double power = 1;
      for (std::size_t d = 0; d < c.degree; ++d) rows[i].push_back(power *= x[i]);
    }
    const std::optional<QrFit> shared = qr_least_squares(y, rows, c.degree, true);
    const std::optional<std::vector<double>> fast = qr_polynomial_fit(x.data(), y.data(), c.count, c.degree);
    ASSERT_TRUE(shared) << c.label;
    ASSERT_TRUE(fast) << c.label;
    ASSERT_EQ(fast->size(), c.degree + 1) << c.label;
    for (std::size_t j = 0; j <= c.degree; ++j)
      EXPECT_NEAR((*fast)[j], shared->coefficients[j], 1e-9 * std::fabs(shared->coefficients[j]))
          << c.label << ", coefficient " << j;
  }
  // What the shared solver refuses, the fit refuses: equal x, too few points, a non-finite value.
  const std::vector<double> same{0.5, 0.5, 0.5}, y{1, 2, 3}, x{-1, 0, 1};
  EXPECT_FALSE(qr_polynomial_fit(same.data(), y.data(), 3, 1));
  EXPECT_FALSE(qr_polynomial_fit(x.data(), y.data(), 3, 3));
  const std::vector<double> gap{1, std::numeric_limits<double>::quiet_NaN(), 3};
  EXPECT_FALSE(qr_polynomial_fit(x.data(), gap.data(), 3, 1));
}

}  // namespace
}  // namespace vantrel::functions
