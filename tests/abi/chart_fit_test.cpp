/*
 * Exercises the polynomial least-squares fit behind tarnell_chart_fit, which writes degree + 1
 * coefficients to out, constant term first. The return code carries the outcome: 0 for a fit, 1
 * for refused arguments, 2 when the x values cannot determine one. Inputs stay within -1 to 1
 * except where that limit itself is probed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnell_engine.h"

namespace {

TEST(ChartFit, FitsAParabolaThroughThreePointsExactly) {
  // y = 1 - 2x + 3x^2.
  const std::vector<double> x{-1, 0, 1}, y{6, 1, 2};
  double out[3] = {};
  ASSERT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 2, out), 0);
  EXPECT_NEAR(out[0], 1, 1e-12);
  EXPECT_NEAR(out[1], -2, 1e-12);
  EXPECT_NEAR(out[2], 3, 1e-12);
}

TEST(ChartFit, FitsEveryDegreeUpToSix) {
  std::vector<double> x, y;
  for (int i = 0; i <= 40; ++i) {
    // Gives 41 evenly spaced points from -1 to 1, since i / 20.0 runs from 0 to 2.
    const double t = -1 + i / 20.0;
    x.push_back(t);
    y.push_back(0.5 - t + 2 * std::pow(t, 3) - 0.25 * std::pow(t, 6));
  }
  double out[7] = {};
  ASSERT_EQ(tarnell_chart_fit(x.data(), y.data(), x.size(), 6, out), 0);
  const double expected[7] = {0.5, -1, 0, 2, 0, 0, -0.25};
  for (int d = 0; d <= 6; ++d) EXPECT_NEAR(out[d], expected[d], 1e-9) << "degree " << d;
  // A lower degree gives the least-squares line, not an error.
  ASSERT_EQ(tarnell_chart_fit(x.data(), y.data(), x.size(), 1, out), 0);
}

TEST(ChartFit, RefusesBadInputAndWritesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x{-1, 0, 1}, y{1, 0, 1};
  double out[8] = {42, 42, 42, 42, 42, 42, 42, 42};
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 0, out), 1);
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 7, out), 1);
  // Degree 2 has three unknown coefficients, so two points are too few.
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 2, 2, out), 1);
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 2, nullptr), 1);
  y[1] = nan;
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 2, out), 1);
  // Restores a finite y so that the next refusal can come only from x.
  y[1] = 0;
  x[2] = 1.0000002;
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 2, out), 1);
  x[2] = 1.00000005;  // within the rounding allowance of the caller's scaling
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 2, out), 0);
  // All x equal: a constant predictor has no fit.
  const std::vector<double> same{0.5, 0.5, 0.5};
  // A failed fit must leave the caller's buffer alone, so the 42s have to survive.
  double kept[3] = {42, 42, 42};
  EXPECT_EQ(tarnell_chart_fit(same.data(), y.data(), 3, 1, kept), 2);
  EXPECT_EQ(kept[0], 42);
  EXPECT_EQ(kept[1], 42);
}

TEST(ChartFit, ObservationsAreBoundedByTheDesignSize) {
  std::vector<double> x(100001), y(100001);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = -1 + 2.0 * static_cast<double>(i) / 100000.0;
    y[i] = 3 * x[i] + 1;
  }
  double out[7] = {};
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 100000, 1, out), 0);
  EXPECT_NEAR(out[0], 1, 1e-9);
  EXPECT_NEAR(out[1], 3, 1e-9);
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 100001, 1, out), 1);
  // The limit is on points times coefficients: 28571 * 7 = 199997 passes and 28572 * 7 = 200004
  // does not, just as 100000 * 2 = 200000 passes for a line.
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 28571, 6, out), 0);
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 28572, 6, out), 1);
}

}  // namespace
