// Discrete distributions: binomial, hypergeometric, negative binomial and Poisson, and the
// counting functions PERMUT and PERMUTATIONA. No sum runs over the support term by term:
// cumulative values come from the regularised incomplete beta and gamma functions, masses
// from their derivatives (log space), and the remaining loops are bounded.
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <limits>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/math/math_support.h"
#include "functions/statistical/distribution_math.h"
#include "functions/statistical/stat_math.h"
#include "functions/statistical/stat_readers.h"

namespace vantrel::functions {
namespace {

using distributions::Policy;
using distributions::read_scalars;

using Binomial = boost::math::binomial_distribution<double, Policy>;
using Hypergeometric = boost::math::hypergeometric_distribution<double, Policy>;
using NegativeBinomial = boost::math::negative_binomial_distribution<double, Policy>;
using Poisson = boost::math::poisson_distribution<double, Policy>;

constexpr double kTwoTo64 = 18446744073709551616.0;
// Beyond some 10^10 trials (or events) the incomplete beta and gamma functions lose their
// digits near the middle of the distribution and slow down without bound; such counts are
// refused rather than answered wrongly or never.
constexpr double kMaxCount = 1e10;

#define READ_SCALARS(values, casts)                                                       \
  Arg<std::vector<double>> values##_read = read_scalars(model, arguments, casts, cell);   \
  if (!values##_read) return values##_read.error();                                       \
  const std::vector<double>& values = *values##_read

// P(X <= k) for the binomial distribution of n trials with success probability p.
double binomial_cdf(double n, double p, double k) {
  if (k < 0) return 0;
  if (k >= n) return 1;
  if (p == 0) return 1;
  if (p == 1) return 0;
  return boost::math::ibeta(n - k, k + 1, 1 - p, Policy());
}

// P(X <= k) of the hypergeometric distribution (sample n, K successes, population N), as a
// sum of masses by their ratio recurrence: from k down when k lies below the mode, else the
// upper tail from k + 1 up. Terms fall off like a normal curve away from the mode, so the sum
// stops within some ten standard deviations; a sum that has not settled within the bound
// gives NaN.
double hypergeometric_cdf(const Hypergeometric& h, double k, double n, double big_k, double big_n) {
  const double lowest = std::max(0.0, n + big_k - big_n), highest = std::min(n, big_k);
  if (k >= highest) return 1;
  if (k < lowest) return 0;
  constexpr int kMaxTerms = 10'000'000;
  const double mode = std::floor((n + 1) * (big_k + 1) / (big_n + 2));
  const bool lower = k <= mode;
  double i = lower ? k : k + 1;
  double term = boost::math::pdf(h, static_cast<unsigned>(i));
  double sum = term;
  for (int steps = 0;; ++steps) {
    if (steps == kMaxTerms) return std::numeric_limits<double>::quiet_NaN();
    if (lower ? i <= lowest : i >= highest) break;
    if (lower) {
      term *= i * (big_n - big_k - n + i) / ((big_k - i + 1) * (n - i + 1));
      i -= 1;
    } else {
      term *= (big_k - i) * (n - i) / ((i + 1) * (big_n - big_k - n + i + 1));
      i += 1;
    }
    sum += term;
    if (term <= sum * 1e-17) break;
  }
  return lower ? sum : 1 - sum;
}

}  // namespace

CalcValue fn_binom_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNNB");
  const double s = std::trunc(v[0]), n = std::trunc(v[1]), p = v[2];
  if (s > n || s < 0 || n < 0 || !(p >= 0 && p <= 1)) return num("Invalid parameters for BINOM.DIST", cell);
  if (n > kTwoTo64 || n > kMaxCount) return num("Number of trials too large", cell);
  double value;
  if (v[3] != 0) {
    value = binomial_cdf(n, p, s);
  } else if (p == 0) {
    value = s == 0 ? 1 : 0;
  } else if (p == 1) {
    value = s == n ? 1 : 0;
  } else {
    value = boost::math::pdf(Binomial(n, p), s);
  }
  return math::finite_number(value, cell, "Invalid result for BINOM.DIST");
}

CalcValue fn_binom_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double n = std::trunc(v[0]), p = v[1], alpha = v[2];
  if (n < 0 || n > kTwoTo64 || !(p >= 0 && p < 1) || !(alpha >= 0 && alpha <= 1))
    return num("Invalid parameters for BINOM.INV", cell);
  if (n > kMaxCount) return num("Number of trials too large", cell);
  // Bisection over 0..n: at most 35 evaluations of the distribution.
  double lo = 0, hi = n;
  while (lo < hi) {
    const double mid = lo + std::floor((hi - lo) / 2);
    if (alpha <= binomial_cdf(n, p, mid)) hi = mid;
    else lo = mid + 1;
  }
  return CalcValue::number(lo);
}

CalcValue fn_binom_dist_range(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNNN");
  const double n = std::trunc(v[0]), p = v[1], s = std::trunc(v[2]);
  const double s2 = v.size() > 3 ? std::trunc(v[3]) : s;
  if (std::isnan(n) || std::isnan(p) || std::isnan(s) || std::isnan(s2) || s < 0 || s2 < 0 || !(p >= 0 && p <= 1))
    return num("Invalid parameters for BINOM.DIST.RANGE", cell);
  if (n > kTwoTo64 || n > kMaxCount) return num("Number of trials too large", cell);
  if (n < 0) return num("Invalid parameters for binomial distribution", cell);
  // A range that starts past the trials or ends before it starts is no range of successes: a
  // difference of two cumulative values would be a negative "probability".
  if (s > n || s2 > n || s2 < s) return num("Invalid parameters for BINOM.DIST.RANGE", cell);
  const double upper = binomial_cdf(n, p, s2);
  const double value = s == 0 ? upper : upper - binomial_cdf(n, p, s - 1);
  return math::finite_number(std::max(0.0, value), cell, "Invalid result for BINOM.DIST.RANGE");
}

CalcValue fn_hypgeom_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "SSSSB");
  const double k = std::trunc(v[0]), n = std::trunc(v[1]), big_k = std::trunc(v[2]), big_n = std::trunc(v[3]);
  if (k < 0 || k > std::min(n, big_k) || std::max(n + big_k - big_n, 0.0) > k || !(n > 0 && n <= big_n) ||
      !(big_k > 0 && big_k <= big_n))
    return num("Invalid parameters for HYPGEOM.DIST", cell);
  // The distribution's counts are 32-bit; a larger population has no exact evaluation here.
  if (big_n > std::numeric_limits<unsigned>::max()) return num("Invalid result for HYPGEOM.DIST", cell);
  const Hypergeometric h(static_cast<unsigned>(big_k), static_cast<unsigned>(n), static_cast<unsigned>(big_n));
  double value;
  if (v[4] != 0) value = hypergeometric_cdf(h, k, n, big_k, big_n);
  else value = boost::math::pdf(h, static_cast<unsigned>(k));
  return math::finite_number(value, cell, "Invalid result for HYPGEOM.DIST");
}

CalcValue fn_negbinom_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNNB");
  const double f = std::trunc(v[0]), s = std::trunc(v[1]), p = v[2];
  if (p > 1 || f < 0 || s < 1 || !(p > 0) || f > kTwoTo64) return num("Invalid parameter for NEGBINOM.DIST", cell);
  if (f > kMaxCount || s > kMaxCount) return num("Invalid parameter for NEGBINOM.DIST", cell);
  // Every trial succeeds: no failure ever comes before the s-th success.
  if (p == 1) return CalcValue::number(v[3] != 0 || f == 0 ? 1 : 0);
  const double value = v[3] != 0 ? boost::math::ibeta(s, f + 1, p, Policy())
                                 : boost::math::pdf(NegativeBinomial(s, p), f);
  return math::finite_number(value, cell, "Invalid parameter for NEGBINOM.DIST");
}

CalcValue fn_poisson_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNB");
  const double x = v[0], mean = v[1];
  if (x < 0 || mean < 0) return num("Invalid parameters for POISSON.DIST", cell);
  if (x > kTwoTo64) return num("x is too large for POISSON.DIST", cell);
  if (std::isnan(mean)) return num("Invalid parameters for POISSON.DIST", cell);
  if (x > kMaxCount) return num("x is too large for POISSON.DIST", cell);
  if (mean > kMaxCount) return num("Invalid result for POISSON.DIST", cell);
  const double k = std::trunc(x);
  double value;
  if (mean == 0) value = v[2] != 0 ? 1.0 : (k == 0 ? 1.0 : 0.0);
  else if (v[2] != 0) value = boost::math::gamma_q(k + 1, mean, Policy());
  else value = boost::math::pdf(Poisson(mean), k);
  return math::finite_number(value, cell, "Invalid result for POISSON.DIST");
}

CalcValue fn_permut(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double n = std::trunc(v[0]), k = std::trunc(v[1]);
  if (!(k <= n) || n < 0 || k < 0) return num("PERMUT: requires 0 ≤ k ≤ n", cell);
  // The factors are distinct whole numbers of at least 1, so the product passes the largest
  // double within some 170 steps: the loop ends there instead of running k times.
  double product = 1;
  for (double i = 0; i < k; ++i) {
    product *= n - i;
    if (!std::isfinite(product)) break;
  }
  return math::finite_number(product, cell, "Invalid result for PERMUT");
}

CalcValue fn_permutationa(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double n = std::trunc(v[0]), k = std::trunc(v[1]);
  if (n < 0 || k < 0) return num("PERMUTATIONA: requires n ≥ 0 and k ≥ 0", cell);
  return math::finite_number(std::pow(n, k), cell, "Invalid result for PERMUTATIONA");
}

}  // namespace vantrel::functions
