#pragma once
// Numerical steps shared by the statistical functions.
#include <cmath>
#include <string>
#include <vector>

#include "base/values.h"

namespace vantrel::functions::stats {

inline double mean(const std::vector<double>& x) {
  double total = 0;
  for (double v : x) total += v;
  return total / static_cast<double>(x.size());
}

// Sum of (x - mean)^2, about the mean in a second pass; the small correction term takes back
// the rounding error of the mean itself.
inline double sum_of_squared_deviations(const std::vector<double>& x) {
  if (x.empty()) return 0;
  const double m = mean(x);
  double squares = 0, residue = 0;
  for (double v : x) {
    const double d = v - m;
    squares += d * d;
    residue += d;
  }
  const double result = squares - residue * residue / static_cast<double>(x.size());
  return result < 0 ? 0 : result;
}

// Sum of (x - mean x)(y - mean y) over pairs of equal length.
inline double sum_of_cross_deviations(const std::vector<double>& x, const std::vector<double>& y) {
  const double mx = mean(x), my = mean(y);
  double total = 0;
  for (std::size_t i = 0; i < x.size(); ++i) total += (x[i] - mx) * (y[i] - my);
  return total;
}


}  // namespace vantrel::functions::stats
