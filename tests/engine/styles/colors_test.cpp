/*
 * Checks hue_to_rgb at its thresholds, between them and outside 0 to 1, with exact equality on
 * doubles, so even a reordered multiplication can fail a row.
 */
#include "colors/colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel::colors {
namespace {

// The rising edge at 1/12 gives 0 + 1 * 6 / 12 = 0.5. NaN fails every ordered comparison, so it
// has to end at p.
TEST(HueToRgb, ThresholdsWrappingAndRounding) {
  constexpr double p = 0.2;
  constexpr double q = 0.8;
  const struct {
    double p, q, t, expected;
    const char* what;
  } rows[] = {
      {p, q, 0.0, p, "t = 0"},
      {p, q, 1.0 / 6.0, q, "first branch not taken at its threshold"},
      {p, q, 1.0 / 3.0, q, "t = 1/3"},
      {p, q, 2.0 / 3.0, p, "t = 2/3"},
      {p, q, -1.0 / 3.0, p, "-1/3 read as 2/3"},
      {p, q, 4.0 / 3.0, q, "4/3 read as 1/3"},
      {p, q, -0.25, p, "-0.25 read as 0.75"},
      {p, q, 1.25, q, "1.25 read as 0.25"},
      {p, q, 1.0, p, "t = 1 is not wrapped"},
      {0.0, 1.0, 1.0 / 12.0, 0.5, "rising edge, exact"},
      {0.0, 1.0, 0.5, 0.9999999999999998, "falling edge in the stated order"},
      {0.0, 1.0, 0.6, 0.0 + ((1.0 - 0.0) * (2.0 / 3.0 - 0.6)) * 6.0, "falling edge"},
      {p, q, std::numeric_limits<double>::quiet_NaN(), p, "NaN gives p"},
  };
  for (const auto& row : rows) EXPECT_EQ(hue_to_rgb(row.p, row.q, row.t), row.expected) << row.what;
}

// With p equal to q the edges have no height, so rounding must not creep in.
TEST(HueToRgb, GreyIsTheSameForEveryHue) {
  for (double t : {-1.0 / 3.0, 0.0, 0.1, 1.0 / 6.0, 0.3, 0.5, 0.6, 2.0 / 3.0, 0.9, 4.0 / 3.0})
    EXPECT_EQ(hue_to_rgb(0.42, 0.42, t), 0.42) << t;
}

}  // namespace
}  // namespace vantrel::colors
