// Continuous distributions: normal, log-normal, Student's t, chi-squared, F, gamma, beta,
// exponential and Weibull, with their inverses, and the special functions GAMMA, GAMMALN,
// GAUSS, PHI, FISHER and FISHERINV. Each body reads its scalars, checks them in a fixed order
// (the first failing check is the result), evaluates and checks that the value is finite.
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/complement.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/math/math_support.h"
#include "functions/statistical/distribution_math.h"
#include "functions/statistical/stat_math.h"
#include "functions/statistical/stat_readers.h"

namespace vantrel::functions {

namespace distributions {

// Reads one argument per letter of casts: B goes through boolean_argument and is stored as 1.0 or
// 0.0, S through numeric_argument, and any other letter through number_argument. The first
// argument that fails ends the reading, and its error is returned.
Arg<std::vector<double>> read_scalars(Model& model, const NodeList& arguments, std::string_view casts,
                                      CellReferenceIndex cell) {
  std::vector<double> values;
  values.reserve(casts.size());
  // Reading stops at the shorter of the two lists, so the result can hold fewer values than casts
  // has letters. A body with optional arguments must test the size before it indexes them.
  for (std::size_t i = 0; i < casts.size() && i < arguments.size(); ++i) {
    if (casts[i] == 'B') {
      Arg<bool> read = boolean_argument(model, arguments[i], cell);
      if (!read) return read.error();
      values.push_back(*read ? 1.0 : 0.0);
    } else {
      Arg<double> read = casts[i] == 'S' ? numeric_argument(model, arguments[i], cell)
                                         : number_argument(model, arguments[i], cell);
      if (!read) return read.error();
      values.push_back(*read);
    }
  }
  return values;
}

// Using erfc instead of one half plus erf keeps the digits of the lower tail: z = -10 gives about
// 7.6e-24 rather than a cancelled 0.
double normal_cdf(double z) { return 0.5 * boost::math::erfc(-z / std::sqrt(2.0), Policy()); }

// Inverse of normal_cdf. erfc_inv is positive for arguments below 1, so the minus sign puts p <
// 0.5 below zero; p = 0.975 gives 1.96. The range of p is not checked here, so callers must keep
// it strictly between 0 and 1.
double normal_quantile(double p) { return -std::sqrt(2.0) * boost::math::erfc_inv(2 * p, Policy()); }

}  // namespace distributions

namespace {

using distributions::Policy;
using distributions::read_scalars;

// Square roots of 2 and of 2 pi: the first scales a z value for erf and erfc, the second
// normalises the bell curve.
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;

// Finite and without a sign bit below zero (negative zero passes).
CalcValue finite_not_negative(double value, const char* message, CellReferenceIndex cell) {
  if (!std::isfinite(value) || value < 0) return num(message, cell);
  return CalcValue::number(value);
}

// Expands to statements containing a return, so it needs model, arguments and cell in scope and
// cannot serve as a single statement under an if. The named reference points into the _read local,
// which lives until the end of the enclosing block.
#define READ_SCALARS(values, casts)                                              \
  Arg<std::vector<double>> values##_read = read_scalars(model, arguments, casts, cell); \
  if (!values##_read) return values##_read.error();                             \
  const std::vector<double>& values = *values##_read

using StudentsT = boost::math::students_t_distribution<double, Policy>;
using FisherF = boost::math::fisher_f_distribution<double, Policy>;
using ChiSquared = boost::math::chi_squared_distribution<double, Policy>;
using GammaDistribution = boost::math::gamma_distribution<double, Policy>;
using BetaDistribution = boost::math::beta_distribution<double, Policy>;

// Upper limit on degrees of freedom for the chi-squared bodies; their messages spell it out as
// 10^10, so change both together.
constexpr double kMaxChiDegrees = 1e10;

}  // namespace

// Normal ----------------------------------------------------------------------------------------

CalcValue fn_norm_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNNB");
  const double x = v[0], mean = v[1], sd = v[2];
  if (sd <= 0) return num("standard_dev must be > 0 in NORM.DIST", cell);
  // A NaN deviation passes the test above, because comparisons with NaN are false; the negated
  // form here catches it.
  if (std::isnan(mean) || !(sd > 0)) return num("Invalid parameters for NORM.DIST", cell);
  const double z = (x - mean) / sd;
  // The cumulative form swaps x and mean to turn erfc into the lower tail: x one deviation above
  // the mean gives 0.8413. The density divides by sd as well, because z was scaled by it.
  const double value = v[3] != 0 ? 0.5 * boost::math::erfc((mean - x) / (sd * kSqrt2), Policy())
                                 : std::exp(-z * z / 2) / (sd * kSqrt2Pi);
  return math::finite_number(value, cell, "Invalid result for NORM.DIST");
}

CalcValue fn_norm_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double p = v[0], mean = v[1], sd = v[2];
  // Writing the range as a negated conjunction also refuses NaN. The ends 0 and 1 are excluded
  // because their quantiles are infinite.
  if (!(p > 0 && p < 1) || !(sd > 0) || std::isnan(mean)) return num("Invalid parameters for NORM.INV", cell);
  // The standard quantile scaled by sd and shifted by mean: p = 0.025, mean 100, sd 15 gives 100 -
  // 29.4 = 70.6.
  return math::finite_number(mean - sd * kSqrt2 * boost::math::erfc_inv(2 * p, Policy()),
                             cell, "Invalid result for NORM.INV");
}

CalcValue fn_norm_s_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NB");
  const double z = v[0];
  // Standard case with mean 0 and deviation 1, so no parameter checks are needed; at z = 0 the
  // results are 0.5 cumulative and 0.3989 as density.
  const double value = v[1] != 0 ? distributions::normal_cdf(z) : std::exp(-z * z / 2) / kSqrt2Pi;
  return math::finite_number(value, cell, "Invalid result for NORM.S.DIST");
}

CalcValue fn_norm_s_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "N");
  if (!(v[0] > 0 && v[0] < 1)) return num("probability must be in (0,1) in NORM.S.INV", cell);
  return math::finite_number(distributions::normal_quantile(v[0]), cell, "Invalid result for NORM.S.INV");
}

CalcValue fn_lognorm_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNNB");
  const double x = v[0], mean = v[1], sd = v[2];
  // The logarithm below needs x > 0, so zero is refused along with negative x.
  if (!(x > 0) || !(sd > 0) || std::isnan(mean)) return num("Invalid parameter for LOGNORM.DIST", cell);
  double value;
  if (v[3] != 0) {
    // An infinite x is answered with its limit, 1 here and 0 for the density, so no infinite
    // logarithm enters the formulas.
    value = std::isinf(x) ? 1.0 : 0.5 * boost::math::erfc((mean - std::log(x)) / (sd * kSqrt2), Policy());
  } else if (std::isinf(x)) {
    value = 0;
  } else {
    const double d = std::log(x) - mean;
    // This is the normal density of ln x, divided by x for the change of variable; x = 1, mean =
    // 0, sd = 1 gives 0.3989.
    value = std::exp(-d * d / (2 * sd * sd)) / (x * sd * kSqrt2Pi);
  }
  return math::finite_number(value, cell, "Invalid parameter for LOGNORM.DIST");
}

CalcValue fn_lognorm_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double p = v[0], mean = v[1], sd = v[2];
  if (!(p > 0 && p < 1) || !(sd > 0) || std::isnan(mean)) return num("Invalid parameter for LOGNORM.INV", cell);
  // A log-normal quantile is the exponential of the normal one, so p = 0.5 gives exp(mean). A
  // large exponent overflows to infinity and is left to the finite check.
  return math::finite_number(std::exp(mean - sd * kSqrt2 * boost::math::erfc_inv(2 * p, Policy())),
                             cell, "Invalid parameter for LOGNORM.INV");
}

// The probability between 0 and z, negative for negative z: 1 gives 0.3413 and -1 gives -0.3413.
CalcValue fn_gauss(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "N");
  // erf directly: the CDF minus one half would lose every digit near zero.
  return math::finite_number(0.5 * boost::math::erf(v[0] / kSqrt2, Policy()), cell, "Invalid result for GAUSS");
}

CalcValue fn_phi(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // The S cast reads through numeric_argument, whereas GAUSS reads its argument through
  // number_argument.
  READ_SCALARS(v, "S");
  return math::finite_number(std::exp(-v[0] * v[0] / 2) / kSqrt2Pi, cell, "Invalid result for PHI");
}

// Student's t -------------------------------------------------------------------------------------

CalcValue fn_t_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNB");
  // Fractional degrees of freedom are cut toward zero before the check, so 5.9 counts as 5 and 0.9
  // is refused.
  const double x = v[0], nu = std::trunc(v[1]);
  if (nu < 1) return num("deg_freedom must be >= 1 in T.DIST", cell);
  // Reached with a NaN count, which the comparison above lets through; the distribution must not
  // be built from it.
  if (!(nu > 0)) return num("Invalid parameters for T.DIST", cell);
  const StudentsT t(nu);
  const double value = v[2] != 0 ? boost::math::cdf(t, x) : boost::math::pdf(t, x);
  return math::finite_number(value, cell, "Invalid result for T.DIST");
}

CalcValue fn_t_dist_2t(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double x = v[0], nu = std::trunc(v[1]);
  if (x < 0) return num("x must be >= 0 in T.DIST.2T", cell);
  if (nu < 1) return num("deg_freedom must be >= 1 in T.DIST.2T", cell);
  if (!(nu > 0)) return num("Invalid parameters for T.DIST.2T", cell);
  // Twice the upper tail, taken from the complement so that small tails keep their digits. At x =
  // 0 it is 2 * 0.5 = 1, and the clamp holds back rounding just past 1.
  const double value = std::clamp(2 * boost::math::cdf(boost::math::complement(StudentsT(nu), x)), 0.0, 1.0);
  return math::finite_number(value, cell, "Invalid result for T.DIST.2T");
}

CalcValue fn_t_dist_rt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double x = v[0], nu = std::trunc(v[1]);
  if (nu < 1) return num("deg_freedom must be >= 1 in T.DIST.RT", cell);
  if (!(nu > 0)) return num("Invalid parameters for T.DIST.RT", cell);
  // The complement gives the right tail directly, where 1 - cdf would round a tiny tail to 0.
  // Negative x is accepted and gives more than 0.5.
  const double value = boost::math::cdf(boost::math::complement(StudentsT(nu), x));
  // The sign bit test also refuses negative zero, which finite_not_negative would let pass.
  if (!std::isfinite(value) || std::signbit(value)) return num("Invalid result for T.DIST.RT", cell);
  return CalcValue::number(value);
}

CalcValue fn_t_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double p = v[0], nu = std::trunc(v[1]);
  // The checks share one message; the negated forms refuse NaN as well as values out of range.
  if (!(p > 0 && p < 1) || !(nu >= 1)) return num("Invalid parameters for T.INV", cell);
  return math::finite_number(boost::math::quantile(StudentsT(nu), p), cell, "Invalid result for T.INV");
}

CalcValue fn_t_inv_2t(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double p = v[0], nu = std::trunc(v[1]);
  // Unlike T.INV, p = 1 is allowed: half of it is 0.5, whose upper quantile is 0.
  if (!(p > 0 && p <= 1) || !(nu >= 1)) return num("Invalid parameters for T.INV.2T", cell);
  // The upper quantile at p/2 directly: 1 - p/2 would round small p away.
  const double value = std::fabs(boost::math::quantile(boost::math::complement(StudentsT(nu), p / 2)));
  return math::finite_number(value, cell, "Invalid result for T.INV.2T");
}

CalcValue fn_confidence_t(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double alpha = v[0], sd = v[1], size = std::trunc(v[2]);
  if (!(alpha > 0 && alpha < 1) || !(sd > 0) || !(size > 0)) return num("Invalid parameters for CONFIDENCE.T", cell);
  // One observation leaves zero degrees of freedom, reported as a division error. A size that
  // truncates to 0 or below has already been refused as a bad parameter, so the order decides
  // which error appears.
  if (size < 2) return stat_error(ErrorKind::DIV, "Sample size must be at least 2", cell);
  // Critical value with alpha split over both tails: alpha = 0.05 and size 25 give t = 2.064 at 24
  // degrees, so sd = 2 yields 2.064 * 2 / 5 = 0.826.
  const double t = boost::math::quantile(boost::math::complement(StudentsT(size - 1), alpha / 2));
  if (!std::isfinite(t)) return num("Invalid quantile for CONFIDENCE.T", cell);
  return math::finite_number(sd * t / std::sqrt(size), cell, "Invalid result for CONFIDENCE.T");
}

CalcValue fn_confidence_norm(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double alpha = v[0], sd = v[1], n = std::floor(v[2]);
  if (!(alpha > 0 && alpha < 1) || !(sd > 0)) return num("Invalid parameters for CONFIDENCE.NORM", cell);
  // A size of 1 is enough here, because the normal quantile uses no degrees of freedom; 0.5 floors
  // to 0 and is refused.
  if (!(n >= 1)) return num("Sample size must be at least 1", cell);
  // The quantile at alpha / 2 is negative, so it is negated to get the half-width factor: alpha =
  // 0.05 gives 1.96.
  const double q = -distributions::normal_quantile(alpha / 2);
  if (!std::isfinite(q)) return num("Invalid quantile for CONFIDENCE.NORM", cell);
  return math::finite_number(sd * q / std::sqrt(n), cell, "Invalid result for CONFIDENCE.NORM");
}

// Chi-squared ---------------------------------------------------------------------------------------

CalcValue fn_chisq_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNB");
  const double x = v[0], df = std::trunc(v[1]);
  if (x < 0) return num("x must be >= 0 in CHISQ.DIST", cell);
  // The negated range catches NaN and infinity too, before the distribution is built on the next
  // line.
  if (!(df >= 1 && df <= kMaxChiDegrees)) return num("degrees of freedom must be in [1, 10^10] in CHISQ.DIST", cell);
  const ChiSquared chi(df);
  // The cumulative value is the regularised lower gamma function at half of each input: df = 2, x
  // = 2 gives 1 - exp(-1) = 0.632. The distribution object serves only the density.
  const double value = v[2] != 0 ? boost::math::gamma_p(df / 2, x / 2, Policy()) : boost::math::pdf(chi, x);
  return math::finite_number(value, cell, "Invalid result for CHISQ.DIST");
}

CalcValue fn_chisq_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double p = v[0], df = std::trunc(v[1]);
  if (!(p >= 0 && p <= 1)) return num("probability must be in [0,1] in CHISQ.INV", cell);
  if (!(df >= 1 && df <= kMaxChiDegrees)) return num("degrees of freedom must be in [1, 10^10] in CHISQ.INV", cell);
  // Undoes the halving of x in CHISQ.DIST, hence the factor 2: df = 2, p = 0.632 leads back to
  // about 2.
  return math::finite_number(2 * boost::math::gamma_p_inv(df / 2, p, Policy()), cell, "Invalid result for CHISQ.INV");
}

CalcValue fn_chisq_dist_rt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double x = v[0], df = std::trunc(v[1]);
  if (x < 0) return num("x must be >= 0 in CHISQ.DIST.RT", cell);
  if (!(df >= 1 && df <= kMaxChiDegrees)) return num("degrees of freedom must be in [1, 10^10] in CHISQ.DIST.RT", cell);
  // The ends are answered exactly, 1 at zero and 0 at infinity. Between them gamma_q computes the
  // upper tail itself, so small tails are not lost in 1 - gamma_p.
  const double value = x == 0 ? 1.0 : std::isinf(x) ? 0.0 : boost::math::gamma_q(df / 2, x / 2, Policy());
  return finite_not_negative(value, "Invalid result for CHISQ.DIST.RT", cell);
}

CalcValue fn_chisq_inv_rt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NN");
  const double p = v[0], df = std::trunc(v[1]);
  if (!(p >= 0 && p <= 1)) return num("probability must be in [0,1] in CHISQ.INV.RT", cell);
  if (!(df >= 1 && df <= kMaxChiDegrees)) return num("degrees of freedom must be in [1, 10^10] in CHISQ.INV.RT", cell);
  // Here p is the upper tail, so gamma_q_inv takes it as it stands; forming 1 - p first would
  // round a small p away.
  return finite_not_negative(2 * boost::math::gamma_q_inv(df / 2, p, Policy()), "Invalid result for CHISQ.INV.RT",
                             cell);
}

// F -----------------------------------------------------------------------------------------------------

CalcValue fn_f_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "SSSB");
  const double x = v[0], d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
  if (x < 0) return num("x must be >= 0 in F.DIST", cell);
  if (!(d1 >= 1) || !(d2 >= 1)) return num("degrees of freedom must be >= 1 in F.DIST", cell);
  // Infinity satisfies the >= 1 test above, so it needs this separate check.
  if (!std::isfinite(d1) || !std::isfinite(d2)) return num("Invalid parameters for F distribution", cell);
  double value;
  if (v[3] != 0) {
    // Maps x to u = d1 x / (d1 x + d2) in [0, 1) for the incomplete beta; d1 = d2 = 2, x = 1 gives
    // u = 0.5 and the result 0.5. An infinite x would make u infinity over infinity, so it is
    // answered first.
    value = std::isinf(x) ? 1.0 : boost::math::ibeta(d1 / 2, d2 / 2, d1 * x / (d1 * x + d2), Policy());
  } else {
    value = boost::math::pdf(FisherF(d1, d2), x);
  }
  return math::finite_number(value, cell, "Invalid result for F.DIST");
}

CalcValue fn_f_dist_rt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "SSS");
  const double x = v[0], d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
  if (x < 0) return num("x must be >= 0 in F.DIST.RT", cell);
  if (!(d1 >= 1) || !(d2 >= 1)) return num("degrees of freedom must be >= 1 in F.DIST.RT", cell);
  if (!std::isfinite(d1) || !std::isfinite(d2)) return num("Invalid parameters for F distribution", cell);
  // The upper tail as its own incomplete beta, so that small tails keep their digits.
  const double value = std::isinf(x) ? 0.0 : boost::math::ibeta(d2 / 2, d1 / 2, d2 / (d2 + d1 * x), Policy());
  // For d1 = d2 = 2 and x = 3 the argument is 2 / 8 = 0.25, and so is the tail.
  return finite_not_negative(value, "Invalid result for F.DIST.RT", cell);
}

CalcValue fn_f_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double p = v[0], d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
  if (!(p >= 0 && p <= 1)) return num("probability must be in [0,1] in F.INV", cell);
  if (!(d1 >= 1) || !(d2 >= 1)) return num("degrees of freedom must be >= 1 in F.INV", cell);
  if (!std::isfinite(d1) || !std::isfinite(d2)) return num("Invalid parameters for F distribution", cell);
  // The lower-tail quantile, so p is the probability below the result; F.INV.RT takes the
  // probability above it.
  return math::finite_number(boost::math::quantile(FisherF(d1, d2), p), cell, "Invalid result for F.INV");
}

CalcValue fn_f_inv_rt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "SSS");
  const double p = v[0], d1 = std::trunc(v[1]), d2 = std::trunc(v[2]);
  // p = 0 is refused because its point lies at infinity; p = 1 is kept and maps to 0.
  if (!(p > 0 && p <= 1)) return num("probability must be in (0,1] in F.INV.RT", cell);
  if (!(d1 >= 1) || !(d2 >= 1)) return num("degrees of freedom must be >= 1 in F.INV.RT", cell);
  if (!std::isfinite(d1) || !std::isfinite(d2)) return num("Invalid parameters for F distribution", cell);
  // P(F > x) = p means I_u(d2/2, d1/2) = p with u = d2 / (d2 + d1 x); 1 - u comes with u, so
  // neither tail loses its digits.
  double one_minus_u = 0;
  const double u = p == 1 ? 1.0 : boost::math::ibeta_inv(d2 / 2, d1 / 2, p, &one_minus_u, Policy());
  // Solves u = d2 / (d2 + d1 x) for x: with d1 = d2 = 2 and p = 0.25, u is 0.25 and x = 2 * 0.75 /
  // (2 * 0.25) = 3.
  const double value = p == 1 ? 0.0 : d2 * one_minus_u / (d1 * u);
  return finite_not_negative(value, "Invalid result for F.INV.RT", cell);
}

// Gamma -----------------------------------------------------------------------------------------------

CalcValue fn_gamma_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNNB");
  const double x = v[0], alpha = v[1], beta = v[2];
  if (x < 0) return num("x must be >= 0 in GAMMA.DIST", cell);
  if (alpha <= 0 || beta <= 0) return num("alpha and beta must be > 0 in GAMMA.DIST", cell);
  // The reciprocal of an infinite beta is 0 and that of NaN is NaN, so both fail the first test; a
  // NaN alpha would otherwise slip past the <= 0 check.
  if (!(1 / beta > 0) || (std::isinf(alpha) && std::isinf(beta)) || std::isnan(alpha))
    return num("Invalid parameters for Gamma distribution", cell);
  // beta is a scale, not a rate, so x is divided by it: alpha = 1, beta = 2, x = 2 gives 1 -
  // exp(-1) = 0.632.
  const double value = v[3] != 0 ? boost::math::gamma_p(alpha, x / beta, Policy())
                                 : boost::math::pdf(GammaDistribution(alpha, beta), x);
  return math::finite_number(value, cell, "Invalid result for GAMMA.DIST");
}

CalcValue fn_gamma_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNN");
  const double p = v[0], alpha = v[1], beta = v[2];
  if (!(p >= 0 && p <= 1)) return num("probability must be in [0,1] in GAMMA.INV", cell);
  if (alpha <= 0 || beta <= 0) return num("alpha and beta must be > 0 in GAMMA.INV", cell);
  if (!(1 / beta > 0) || (std::isinf(alpha) && std::isinf(beta)) || std::isnan(alpha))
    return num("Invalid parameters for Gamma distribution", cell);
  // Finds the quantile for scale 1 and multiplies by beta: alpha = 1, beta = 2, p = 0.5 gives 2 *
  // 0.693 = 1.386.
  return finite_not_negative(beta * boost::math::gamma_p_inv(alpha, p, Policy()), "Invalid result for GAMMA.INV",
                             cell);
}

CalcValue fn_gammaln(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "N");
  // lgamma works on the absolute value of gamma and would return a number for, say, -0.5, so
  // negative input has to be refused here.
  if (v[0] < 0) return num("Invalid parameter for Gamma function", cell);
  // Taking the logarithm directly avoids overflow: for 200 it is about 857.9, while gamma itself
  // exceeds a double.
  return math::finite_number(boost::math::lgamma(v[0], Policy()), cell, "Invalid parameter for Gamma Ln function");
}

CalcValue fn_gamma(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "N");
  const double x = v[0];
  // Gamma has poles at zero and the negative integers. Other negative values pass, so -0.5 gives
  // about -3.545.
  if (x == 0 || (x < 0 && x == std::floor(x))) return num("Invalid parameter for Gamma function", cell);
  return math::finite_number(boost::math::tgamma(x, Policy()), cell, "Invalid parameter for Gamma function");
}

// Beta --------------------------------------------------------------------------------------------------

namespace {

// BETA.DIST's cumulative argument has its own reading: "TRUE"/"FALSE" in any case, a number,
// a boolean, blank as FALSE; a range or array is refused.
Arg<bool> beta_cumulative(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) return boolean->value;
  if (auto* number = value.get_if<CalcValue::Number>()) return number->value != 0;
  if (auto* text = value.get_if<CalcValue::String>()) {
    std::string upper = text->text;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The text must match in full once ASCII letters are raised, so "True" is accepted, while "1"
    // or a word with surrounding spaces ends in a VALUE error.
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    return stat_error(ErrorKind::VALUE, "cumulative must be TRUE/FALSE or numeric", cell);
  }
  // An error from the evaluated argument is passed on unchanged, ahead of the generic refusal at
  // the end.
  if (value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return false;
  return stat_error(ErrorKind::VALUE, "Invalid cumulative argument", cell);
}

}  // namespace

CalcValue fn_beta_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // The fourth argument needs beta_cumulative, so only the first three are read together. Reading
  // follows argument order, so the leftmost failing argument supplies the error, before any range
  // check.
  Arg<std::vector<double>> head = read_scalars(model, arguments, "SSS", cell);
  if (!head) return head.error();
  Arg<bool> cumulative = beta_cumulative(model, arguments[3], cell);
  if (!cumulative) return cumulative.error();
  // The bounds default to the unit interval when the fifth and sixth arguments are absent.
  double a = 0, b = 1;
  if (arguments.size() > 4) {
    Arg<double> read = numeric_argument(model, arguments[4], cell);
    if (!read) return read.error();
    a = *read;
  }
  if (arguments.size() > 5) {
    Arg<double> read = numeric_argument(model, arguments[5], cell);
    if (!read) return read.error();
    b = *read;
  }
  const double x = (*head)[0], alpha = (*head)[1], beta = (*head)[2];
  if (alpha <= 0 || beta <= 0) return num("alpha and beta must be > 0 in BETA.DIST", cell);
  // Reversed bounds are refused too, since no x can then satisfy both comparisons. Equal bounds
  // must stop here, because the next step divides by b - a.
  if (x > b || x < a || a == b) return num("x must be between A and B and A < B in BETA.DIST", cell);
  if (!std::isfinite(alpha) || !std::isfinite(beta)) return num("Invalid parameters for Beta distribution", cell);
  // Moves x to the unit interval: a = 1, b = 3, x = 2 gives z = 0.5.
  const double z = (x - a) / (b - a);
  double value;
  if (*cumulative) {
    // With both shapes 1 the distribution is uniform, so the cumulative value is z itself and
    // ibeta is not called.
    value = z < 0 ? 0.0 : z >= 1 ? 1.0 : (alpha == 1 && beta == 1) ? z : boost::math::ibeta(alpha, beta, z, Policy());
  } else if (z < 0 || z > 1) {
    value = 0;
  } else {
    // Stretching the unit interval to width b - a lowers the density by that factor: the uniform
    // case on 1 to 3 gives 1 / 2 = 0.5.
    value = (alpha == 1 && beta == 1 ? 1.0 : boost::math::pdf(BetaDistribution(alpha, beta), z)) / (b - a);
  }
  return math::finite_number(value, cell, "Invalid result for BETA.DIST");
}

CalcValue fn_beta_inv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "SSSSS");
  const double p = v[0], alpha = v[1], beta = v[2];
  // The vector holds only the arguments given, so its size decides whether the default bounds 0
  // and 1 apply.
  const double a = v.size() > 3 ? v[3] : 0.0, b = v.size() > 4 ? v[4] : 1.0;
  if (alpha <= 0 || beta <= 0) return num("alpha and beta must be > 0 in BETA.INV", cell);
  if (!(p > 0 && p < 1)) return num("probability must be in (0,1) in BETA.INV", cell);
  if (a >= b) return num("A must be < B in BETA.INV", cell);
  if (!std::isfinite(alpha) || !std::isfinite(beta)) return num("Invalid parameters for Beta distribution", cell);
  // Finds the quantile on the unit interval and maps it back to the bounds: p = 0.5 with both
  // shapes 1 on 1 to 3 gives 1 + 2 * 0.5 = 2.
  return math::finite_number(a + (b - a) * boost::math::ibeta_inv(alpha, beta, p, Policy()),
                             cell, "Invalid result for BETA.INV");
}

// Exponential, Weibull, Fisher -------------------------------------------------------------------------

CalcValue fn_expon_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "NNB");
  const double x = v[0], lambda = v[1];
  if (x < 0 || lambda <= 0) return num("Invalid parameters for EXPON.DIST", cell);
  // expm1 keeps small probabilities: for lambda * x = 1e-20 it gives 1e-20, where 1 - exp would
  // give 0.
  const double value = v[2] != 0 ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x);
  return math::finite_number(value, cell, "Invalid result for EXPON.DIST");
}

CalcValue fn_weibull_dist(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "SSSB");
  const double x = v[0], alpha = v[1], beta = v[2];
  if (!(x >= 0) || !(alpha > 0) || !(beta > 0)) return num("Invalid parameters for WEIBULL.DIST", cell);
  const double power = std::pow(x / beta, alpha);
  double value;
  // As in EXPON.DIST, expm1 protects small values. For the density, an infinite x has its own
  // branch because the general formula could multiply infinity by 0 and give NaN.
  if (v[3] != 0) value = -std::expm1(-power);
  else if (x == 0 && alpha == 1) value = 1 / beta;
  else if (std::isinf(x)) value = 0;
  else value = alpha * std::pow(x / beta, alpha - 1) * std::exp(-power) / beta;
  return math::finite_number(value, cell, "Invalid result for WEIBULL.DIST");
}

CalcValue fn_fisher(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "N");
  // The inverse hyperbolic tangent is infinite at -1 and 1, so both ends are refused; 0.5 gives
  // 0.549.
  if (std::fabs(v[0]) >= 1) return num("x must be between -1 and 1 (exclusive) in FISHER", cell);
  return math::finite_number(std::atanh(v[0]), cell, "Invalid result for FISHER");
}

CalcValue fn_fisherinv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  READ_SCALARS(v, "N");
  // Inverse of FISHER, defined for every real input: 0.549 leads back to 0.5.
  return math::finite_number(std::tanh(v[0]), cell, "Invalid result for FISHERINV");
}

}  // namespace vantrel::functions
