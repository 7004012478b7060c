// The p-values of the classical tests: CHISQ.TEST, F.TEST, T.TEST and Z.TEST. Sample
// variances are taken about the mean (two passes). Upper tails are evaluated as tails, not as
// one minus a CDF near 1, so small p-values keep their digits.
#include <boost/math/distributions/complement.hpp>
#include <boost/math/distributions/fisher_f.hpp>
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
namespace {

using distributions::Policy;

// A p-value a rounding step outside [0, 1] is brought back to the end it missed.
double clamp_p_value(double p) {
  // A value further out than these margins comes back unchanged. NaN fails both comparisons and
  // also passes through, for the finite check in p_value to meet.
  if (p > -1e-15 && p < 0) return 0;
  if (p > 1 && p < 1.000000000000001) return 1;
  return p;
}

// Each test returns its result through here, so the clamp comes before the finite check and the
// error text names the worksheet function.
CalcValue p_value(double p, const char* name, CellReferenceIndex cell) {
  return math::finite_number(clamp_p_value(p), cell, (std::string("Invalid result for ") + name).c_str());
}

// Divides by n - 1, so callers must first make sure there are at least two values: one value would
// give 0 / 0, and with none the unsigned size would wrap.
double sample_variance(const Numbers& x) {
  return stats::sum_of_squared_deviations(x) / static_cast<double>(x.size() - 1);
}

}  // namespace

// Sums the squared differences over the expected values, takes the degrees of freedom from the
// shape of the data, and returns the chi-square upper tail.
CalcValue fn_chisq_test(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<PairedNumbers> paired = collect_paired_numbers(model, arguments[0], arguments[1], cell);
  if (!paired) return paired.error();
  const std::size_t pairs = std::min(paired->first.size(), paired->second.size());
  if (pairs < 2) return stat_error(ErrorKind::NUM, "CHISQ.TEST requires at least two data points", cell);
  double chi = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    // A position without a number on either side counts as the pair (1, 1), adding nothing.
    const double actual = paired->first[i] && paired->second[i] ? *paired->first[i] : 1;
    const double expected = paired->first[i] && paired->second[i] ? *paired->second[i] : 1;
    // The sign is tested before the zero, so a pair with actual -1 and expected 0 reports #NUM!
    // rather than a division error. The first bad position ends the call.
    if (actual < 0 || expected < 0) return stat_error(ErrorKind::NUM, "Negative value in CHISQ.TEST data", cell);
    if (expected == 0) return stat_error(ErrorKind::DIV, "Zero expected value in CHISQ.TEST", cell);
    // Actual 12 against expected 10 adds 4 / 10 = 0.4.
    chi += (actual - expected) * (actual - expected) / expected;
  }
  if (chi > -1e-12 && chi < 0) chi = 0;
  const std::int64_t r = paired->rows, c = paired->columns;
  if (r * c < 2) return stat_error(ErrorKind::NUM, "CHISQ.TEST degrees of freedom is zero", cell);
  // A table of 3 rows and 2 columns has 2 x 1 = 2 degrees of freedom. A single row or column of 5
  // cells has 4, because the product form would give zero there. The shape counts, not the number
  // of numeric pairs, so a position read as (1, 1) still contributes.
  const double df = r > 1 && c > 1 ? static_cast<double>((r - 1) * (c - 1)) : static_cast<double>(r * c - 1);
  // The regularized upper incomplete gamma function at (df / 2, chi / 2) is the chi-square upper
  // tail. With df 2 and chi 2 it is Q(1, 1) = exp(-1), about 0.368.
  return p_value(boost::math::gamma_q(df / 2, chi / 2, Policy()), "CHISQ.TEST", cell);
}

// Compares two sample variances through their ratio, with the larger one on top. The samples are
// filtered separately and may differ in length.
CalcValue fn_f_test(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<OptionalNumbers> first = sample_argument(model, arguments[0], true, cell);
  if (!first) return first.error();
  Arg<OptionalNumbers> second = sample_argument(model, arguments[1], false, cell);
  if (!second) return second.error();
  const Numbers x = present_numbers(*first), y = present_numbers(*second);
  if (x.size() < 2 || y.size() < 2)
    return stat_error(ErrorKind::DIV, "F.TEST requires at least two numeric values in each sample", cell);
  const double v1 = sample_variance(x), v2 = sample_variance(y);
  // A sample of equal values has no variance, and the ratio below would divide by zero. NaN gets
  // past this test and is caught by the finite check on f.
  if (v1 <= 0 || v2 <= 0) return stat_error(ErrorKind::DIV, "Variance of one sample is zero in F.TEST", cell);
  double f, d1, d2;
  // The degrees of freedom swap along with the variances, d1 belonging to the numerator. Variances
  // 2 and 8 give f = 4, with d1 taken from the second sample.
  if (v1 / v2 < 1) f = v2 / v1, d1 = static_cast<double>(y.size() - 1), d2 = static_cast<double>(x.size() - 1);
  else f = v1 / v2, d1 = static_cast<double>(x.size() - 1), d2 = static_cast<double>(y.size() - 1);
  if (!std::isfinite(f)) return stat_error(ErrorKind::NUM, "Invalid result for F.TEST", cell);
  // The F upper tail written as an incomplete beta function. With d1 = d2 = 2 and f = 4 the
  // argument is 2 / (2 + 8) = 0.2, and I(1, 1) at 0.2 is 0.2.
  const double upper = boost::math::ibeta(d2 / 2, d1 / 2, d2 / (d2 + d1 * f), Policy());
  return p_value(2 * upper, "F.TEST", cell);
}

// Each of the three types reduces its samples to a statistic t and degrees of freedom df; the
// checks and the tail computation at the end are then shared.
CalcValue fn_t_test(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<OptionalNumbers> first = sample_argument(model, arguments[0], true, cell);
  if (!first) return first.error();
  Arg<OptionalNumbers> second = sample_argument(model, arguments[1], false, cell);
  if (!second) return second.error();
  Arg<double> tails_read = number_argument(model, arguments[2], cell);
  if (!tails_read) return tails_read.error();
  // The fraction is dropped, so 1.9 counts as one tail. This is checked before the type is read,
  // so a bad tails value wins over an error in the fourth argument.
  const double tails = std::trunc(*tails_read);
  if (tails != 1 && tails != 2) return stat_error(ErrorKind::NUM, "tails must be 1 or 2", cell);
  Arg<double> type_read = number_argument(model, arguments[3], cell);
  if (!type_read) return type_read.error();
  const double type = std::trunc(*type_read);
  if (type != 1 && type != 2 && type != 3) return stat_error(ErrorKind::NUM, "type must be 1, 2, or 3", cell);

  Numbers x, y;
  if (type == 1) {
    const std::size_t length = std::min(first->size(), second->size());
    // Pairing goes by position and needs a number on both sides. With {1, blank, 3} and {2, 5,
    // blank} only (1, 2) survives, and whatever lies past the shorter sample is ignored.
    for (std::size_t i = 0; i < length; ++i)
      if ((*first)[i] && (*second)[i]) x.push_back(*(*first)[i]), y.push_back(*(*second)[i]);
  } else {
    // Without pairing, a gap in one sample must not remove a value from the other, so each is
    // filtered alone.
    x = present_numbers(*first);
    y = present_numbers(*second);
  }
  if (x.empty() || y.empty()) return stat_error(ErrorKind::DIV, "T.TEST requires non-empty samples", cell);
  double t, df;
  const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
  if (type == 1) {
    if (x.size() < 2) return stat_error(ErrorKind::DIV, "Paired T.TEST requires at least two pairs", cell);
    Numbers d(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
    const double s2 = sample_variance(d);
    // Differences that are all equal leave no spread to divide by, even when their mean is not
    // zero.
    if (s2 <= 0) return stat_error(ErrorKind::DIV, "Zero variance in paired T.TEST", cell);
    // Differences 1, 2, 3 have mean 2 and variance 1, so t = 2 / (1 / sqrt(3)), about 3.46, with 2
    // degrees of freedom.
    t = stats::mean(d) / (std::sqrt(s2) / std::sqrt(n1));
    df = n1 - 1;
  } else if (type == 2) {
    if (x.size() < 2 || y.size() < 2)
      return stat_error(ErrorKind::DIV, "Two-sample T.TEST type 2 requires at least two values in each sample", cell);
    const double v1 = sample_variance(x), v2 = sample_variance(y);
    df = n1 + n2 - 2;
    // Multiplying by n - 1 turns each variance back into its sum of squared deviations. Sizes 3
    // and 5 with variances 2 and 4 pool to (4 + 16) / 6, about 3.33. One constant sample is
    // accepted as long as the other varies.
    const double pooled = (v1 * (n1 - 1) + v2 * (n2 - 1)) / df;
    if (pooled <= 0) return stat_error(ErrorKind::DIV, "Zero pooled variance in T.TEST type 2", cell);
    const double s2 = (1 / n1 + 1 / n2) * pooled;
    if (s2 == 0) return stat_error(ErrorKind::DIV, "Zero denominator in T.TEST type 2", cell);
    t = (stats::mean(x) - stats::mean(y)) / std::sqrt(s2);
  } else {
    if (x.size() < 2 || y.size() < 2)
      return stat_error(ErrorKind::DIV, "Two-sample T.TEST type 3 requires at least two values in each sample", cell);
    const double a = sample_variance(x) / n1, b = sample_variance(y) / n2;
    const double s2 = a + b;
    if (s2 == 0) return stat_error(ErrorKind::DIV, "Zero denominator in T.TEST type 3", cell);
    const double q = a * a / (n1 - 1) + b * b / (n2 - 1);
    // The squares in q can underflow to zero while s2 is still positive, so this needs its own
    // test before the division.
    if (q == 0) return stat_error(ErrorKind::DIV, "Invalid degrees of freedom in T.TEST type 3", cell);
    t = (stats::mean(x) - stats::mean(y)) / std::sqrt(s2);
    // The Welch-Satterthwaite degrees of freedom, usually not whole and not rounded. With a = b =
    // 1 and five values in each sample, q is 0.5 and df is 4 / 0.5 = 8.
    df = s2 * s2 / q;
  }
  if (df <= 0) return stat_error(ErrorKind::DIV, "Degrees of freedom must be positive in T.TEST", cell);
  // NaN compares false with <= 0 above, hence the separate test before the distribution is built.
  if (std::isnan(df) || !std::isfinite(t))
    return stat_error(ErrorKind::NUM, "Invalid parameters for Student's t distribution", cell);
  const boost::math::students_t_distribution<double, Policy> student(df);
  // The absolute value makes the sign of t irrelevant, so swapping the samples gives the same
  // p-value. The distribution is symmetric, so doubling this tail covers both sides.
  const double one_tail = boost::math::cdf(boost::math::complement(student, std::fabs(t)));
  return p_value(tails == 1 ? one_tail : 2 * one_tail, "T.TEST", cell);
}

// Measures how far the sample mean lies above the second argument in standard errors and returns
// the upper tail. Data may be a single number, a range or an array.
CalcValue fn_z_test(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue data = evaluate(model, arguments[0], cell);
  Numbers x;
  if (auto* number = data.get_if<CalcValue::Number>()) {
    // A bare number is a sample of one, which can only succeed when sigma is given.
    x.push_back(number->value);
  } else if (auto* range = data.get_if<CalcValue::Range>()) {
    Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
    if (!read) return read.error();
    x = present_numbers(*read);
  } else if (auto* array = data.get_if<CalcValue::Array>()) {
    auto read = array_optional_numbers(array->rows);
    if (!read)
      return stat_error(ErrorKind::VALUE, std::string("Error in array argument: ") + error_kind_name(read.error()),
                        cell);
    x = present_numbers(*read);
  } else if (data.is<CalcValue::Error>()) {
    return data;
  } else {
    return stat_error(ErrorKind::VALUE, "Z.TEST first argument must be a range or array", cell);
  }
  if (x.empty()) return stat_error(ErrorKind::NA, "Z.TEST array has no numeric data", cell);
  CalcValue mu = evaluate(model, arguments[1], cell);
  if (mu.is<CalcValue::Error>()) return mu;
  // The value is evaluated without a cast, so anything but a number is refused; sigma is treated
  // the same way.
  if (!mu.is<CalcValue::Number>())
    return stat_error(ErrorKind::VALUE, "Z.TEST second argument (x) must be numeric", cell);
  const double n = static_cast<double>(x.size());
  double sigma;
  if (arguments.size() < 3) {
    if (x.size() == 1)
      return stat_error(ErrorKind::DIV, "Z.TEST requires at least two values when sigma is omitted", cell);
    const double s2 = sample_variance(x);
    if (s2 <= 0) return stat_error(ErrorKind::DIV, "Z.TEST standard deviation is zero", cell);
    sigma = std::sqrt(s2);
  } else {
    CalcValue given = evaluate(model, arguments[2], cell);
    if (given.is<CalcValue::Error>()) return given;
    if (!given.is<CalcValue::Number>())
      return stat_error(ErrorKind::VALUE, "Z.TEST sigma (third argument) must be numeric", cell);
    sigma = given.as<CalcValue::Number>().value;
    if (sigma == 0) return stat_error(ErrorKind::NUM, "Z.TEST sigma cannot be zero", cell);
  }
  // Four values with mean 12, tested against 10 with sigma 4, give se = 2, z = 1 and a p-value of
  // about 0.159.
  const double se = sigma / std::sqrt(n);
  if (se == 0) return stat_error(ErrorKind::DIV, "Z.TEST denominator is zero", cell);
  const double z = (stats::mean(x) - mu.as<CalcValue::Number>().value) / se;
  // 1 - Phi(z) as the upper tail itself.
  return p_value(0.5 * boost::math::erfc(z / std::sqrt(2.0), Policy()), "Z.TEST", cell);
}

}  // namespace vantrel::functions
