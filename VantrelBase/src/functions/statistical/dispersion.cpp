// Spread and shape of a data set: the STDEV and VAR families, COVARIANCE, SKEW, KURT and
// STANDARDIZE. Sums of squared deviations are always taken about the mean in a second pass:
// the one-pass form sum(x^2) - sum(x)^2/n cancels catastrophically for data far from zero
// (10^9+1, 10^9+2, 10^9+3 would give 0 or a negative variance instead of 1).
#include <cmath>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/math/math_support.h"
#include "functions/statistical/stat_math.h"
#include "functions/statistical/stat_readers.h"

namespace vantrel::functions {
namespace {

// The numbers of the dispersion functions. Plain: a logical or a text typed directly as an
// argument counts as its number (a text that reads as none is #VALUE!); in ranges and arrays only
// genuine numbers count. A variant: typed logicals and texts are skipped, while cells of ranges (a
// reference to one cell included) count a boolean as 1 or 0 and a text as 0.
Arg<Numbers> dispersion_numbers(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool a_variant) {
  Numbers numbers;
  auto collect = [&](const WalkItem& item) -> WalkResult {
    // The first error met ends the walk and becomes the result of the whole function, whatever
    // numbers were collected before it.
    if (item.is_error()) return item.error_value(cell);
    // Genuine numbers count from every source and in both variants, so the branches below deal
    // only with what is not a number.
    if (item.is_number()) {
      numbers.push_back(item.number());
    } else if (!a_variant && item.source == ItemSource::argument && (item.is_boolean() || item.is_text())) {
      Arg<double> read = value_to_number(model, *item.value, cell);
      // The reader's own error is replaced, so that each unreadable typed text reports the same
      // #VALUE! message.
      if (!read) return stat_error(ErrorKind::VALUE, "Argument cannot be cast into number", cell);
      numbers.push_back(*read);
    } else if (a_variant && item.source == ItemSource::cell) {
      if (item.is_boolean()) numbers.push_back(item.number());
      else if (item.is_text()) numbers.push_back(0.0);
    }
    // An empty result lets the walk go on. Items that no branch took, such as a text cell in the
    // plain variant, are passed over silently and do not raise n.
    return std::nullopt;
  };
  if (WalkResult stop = walk_arguments(model, arguments, cell, WalkOptions{}, collect)) return std::move(*stop);
  return numbers;
}

// The settings that tell the eight STDEV and VAR functions apart. The wrappers below fill it by
// position, so reordering the fields would swap two flags without a type error.
struct Dispersion {
  const char* name;
  bool sample;       // divide by n - 1 (else n)
  bool square_root;  // standard deviation (else variance)
  bool a_variant;
  // Message of the #DIV/0! error given when fewer numbers remain than the divisor needs.
  const char* too_few;
};

// Shared body of the eight wrappers. For 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5 and the squared
// deviations sum to 32: over n = 8 the variance is 4 and the deviation 2, over n - 1 = 7 the
// variance is about 4.571.
CalcValue dispersion(Model& model, const NodeList& arguments, CellReferenceIndex cell, const Dispersion& d) {
  Arg<Numbers> numbers = dispersion_numbers(model, arguments, cell, d.a_variant);
  if (!numbers) return numbers.error();
  const std::size_t n = numbers->size();
  // Two numbers for a sample and one otherwise keep the divisor at 1 or more. The check must
  // precede the subtraction, as n is unsigned and n - 1 would wrap round for an empty set.
  if (n < (d.sample ? 2u : 1u)) return stat_error(ErrorKind::DIV, d.too_few, cell);
  const double divisor = static_cast<double>(d.sample ? n - 1 : n);
  const double v = stats::sum_of_squared_deviations(*numbers) / divisor;
  return math::finite_number(d.square_root ? std::sqrt(v) : v,
                             cell, (std::string("Invalid result for ") + d.name).c_str());
}

}  // namespace

CalcValue fn_stdev(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"STDEV.S", true, true, false, "STDEV.S requires at least two numeric values"});
}
CalcValue fn_stdev_p(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"STDEV.P", false, true, false, "STDEV.P with no numeric data"});
}
CalcValue fn_var_s(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"VAR.S", true, false, false, "VAR.S requires at least two numeric values"});
}
CalcValue fn_var_p(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"VAR.P", false, false, false, "VAR.P with no numeric data"});
}
// For a range holding 1, TRUE and the text "x" the numbers are 1, 1 and 0, giving about 0.577;
// STDEV.S finds only the 1 there and returns #DIV/0!.
CalcValue fn_stdeva(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"STDEVA", true, true, true, "STDEVA requires at least two numeric values"});
}
CalcValue fn_stdevpa(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"STDEVPA", false, true, true, "STDEVPA with no numeric data"});
}
CalcValue fn_vara(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"VARA", true, false, true, "VARA requires at least two numeric values"});
}
CalcValue fn_varpa(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return dispersion(model, arguments, cell, {"VARPA", false, false, true, "VARPA with no numeric data"});
}

namespace {

// COVARIANCE.P (sample false: over n) and COVARIANCE.S (over n - 1, at least two pairs). COVAR
// (`legacy`) is COVARIANCE.P that leaves out every pair with a non-number on either side, however
// many numbers each array holds, as the files of other programs cache it.
CalcValue covariance(Model& model, const NodeList& arguments, bool sample, CellReferenceIndex cell,
                     bool legacy = false) {
  const std::string name = legacy ? "COVAR" : sample ? "COVARIANCE.S" : "COVARIANCE.P";
  // Both arguments are indexed directly, so the caller must supply two. An error in the first is
  // returned before the second is read.
  Arg<OptionalNumbers> first = sample_argument(model, arguments[0], true, cell);
  if (!first) return first.error();
  Arg<OptionalNumbers> second = sample_argument(model, arguments[1], false, cell);
  if (!second) return second.error();
  // Sizes are compared with the non-numbers still in place, because pairs are formed by position;
  // the loop below relies on equal lengths.
  if (first->size() != second->size())
    return stat_error(ErrorKind::NA, name + " requires arrays of the same size", cell);
  const Numbers present1 = present_numbers(*first), present2 = present_numbers(*second);
  if (present1.empty() || present2.empty())
    return stat_error(ErrorKind::DIV,
                      name + (sample ? " requires numeric values in each array"
                                     : " requires at least one numeric value in each array"),
                      cell);
  // Only the counts are compared, not the positions: {1, text, 3} and {4, 5, text} both hold two
  // numbers and pass, although they share just the pair (1, 4).
  if (!legacy && present1.size() != present2.size())
    return stat_error(ErrorKind::NA, name + " arrays must have the same number of numeric data points", cell);
  Numbers x, y;
  // A pair enters only when both sides are present, which keeps x and y equally long and aligned.
  for (std::size_t i = 0; i < first->size(); ++i)
    if ((*first)[i] && (*second)[i]) x.push_back(*(*first)[i]), y.push_back(*(*second)[i]);
  // Each array can hold a number and still give no pair, as {1, text} and {text, 2} do, so the
  // earlier test for empty arrays does not cover this.
  if (!sample && x.empty()) return stat_error(ErrorKind::DIV, name + " has no paired numeric data points", cell);
  if (sample && x.size() < 2)
    return stat_error(ErrorKind::DIV, name + " requires at least two paired data points", cell);
  // For x = 1, 2, 3 and y = 2, 4, 6 the cross deviations sum to 4: COVARIANCE.P gives 4 / 3 and
  // COVARIANCE.S gives 4 / 2 = 2.
  const double n = static_cast<double>(sample ? x.size() - 1 : x.size());
  return math::finite_number(stats::sum_of_cross_deviations(x, y) / n, cell, ("Invalid result for " + name).c_str());
}

}  // namespace

CalcValue fn_covariance_p(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return covariance(model, arguments, false, cell);
}

// With {1, 2, 3} and {4, text, 6} this keeps the pairs (1, 4) and (3, 6) and returns 1, where
// COVARIANCE.P returns #N/A for the unequal counts.
CalcValue fn_covar(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return covariance(model, arguments, false, cell, true);
}

CalcValue fn_covariance_s(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return covariance(model, arguments, true, cell);
}

namespace {

// Sum of ((x - m) / s)^power over the numbers.
double standardized_power_sum(const Numbers& numbers, double mean, double s, int power) {
  double total = 0;
  for (double x : numbers) {
    const double z = (x - mean) / s;
    // Any power other than 3 is taken as the fourth. The callers rule out zero variance first, so
    // s is not zero here.
    total += power == 3 ? z * z * z : z * z * z * z;
  }
  return total;
}

}  // namespace

// Sample skewness. For 1, 2, 6 the mean is 3, ss is 14 and s is the root of 7; the cubed scores
// sum to about 0.972, and the factor 3 / (2 * 1) makes it about 1.458.
CalcValue fn_skew(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // SKEW, SKEW.P and KURT collect through average_collection, so a change to dispersion_numbers
  // does not reach them.
  Arg<Numbers> numbers = average_collection(model, arguments, cell);
  if (!numbers) return numbers.error();
  const double n = static_cast<double>(numbers->size());
  // Three points keep the factor n - 2 in the divisor at 1 or more.
  if (numbers->size() < 3) return stat_error(ErrorKind::DIV, "SKEW requires at least 3 data points", cell);
  const double mean = stats::mean(*numbers);
  const double ss = stats::sum_of_squared_deviations(*numbers);
  if (ss == 0) return stat_error(ErrorKind::DIV, "Zero variance in SKEW", cell);
  const double s = std::sqrt(ss / (n - 1));
  return math::finite_number(n / ((n - 1) * (n - 2)) * standardized_power_sum(*numbers, mean, s, 3),
                             cell, "Invalid result for SKEW");
}

CalcValue fn_skew_p(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> numbers = average_collection(model, arguments, cell);
  if (!numbers) return numbers.error();
  const double n = static_cast<double>(numbers->size());
  if (numbers->size() < 3) return stat_error(ErrorKind::DIV, "SKEW.P requires at least 3 data points", cell);
  const double mean = stats::mean(*numbers);
  const double ss = stats::sum_of_squared_deviations(*numbers);
  if (ss == 0) return stat_error(ErrorKind::DIV, "Zero variance in SKEW.P", cell);
  // The population form divides by n both here and in the final mean of cubes: 1, 2, 6 gives about
  // 0.595 against 1.458 from SKEW.
  const double s = std::sqrt(ss / n);
  return math::finite_number(standardized_power_sum(*numbers, mean, s, 3) / n, cell, "Invalid result for SKEW.P");
}

// Sample excess kurtosis. For 1, 2, 3, 4 the fourth powers of the scores sum to 3.69; times 20 / 6
// that is 12.3, and subtracting 27 / 2 leaves -1.2.
CalcValue fn_kurt(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> numbers = average_collection(model, arguments, cell);
  if (!numbers) return numbers.error();
  const double n = static_cast<double>(numbers->size());
  // Four points keep n - 3, a divisor in both terms of the result, at 1 or more.
  if (numbers->size() < 4) return stat_error(ErrorKind::DIV, "KURT requires at least 4 data points", cell);
  const double mean = stats::mean(*numbers);
  const double ss = stats::sum_of_squared_deviations(*numbers);
  if (ss == 0) return stat_error(ErrorKind::DIV, "Zero variance in KURT", cell);
  const double s = std::sqrt(ss / (n - 1));
  const double result = n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * standardized_power_sum(*numbers, mean, s, 4) -
                        3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  return math::finite_number(result, cell, "Invalid result for KURT");
}

CalcValue fn_standardize(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<double> x = numeric_argument(model, arguments[0], cell);
  if (!x) return x.error();
  Arg<double> mean = numeric_argument(model, arguments[1], cell);
  if (!mean) return mean.error();
  Arg<double> deviation = numeric_argument(model, arguments[2], cell);
  if (!deviation) return deviation.error();
  // Written as a negated comparison so that a NaN deviation is refused along with zero and
  // negative ones.
  if (!(*deviation > 0)) return stat_error(ErrorKind::NUM, "standard_dev must be > 0 in STANDARDIZE", cell);
  return math::finite_number((*x - *mean) / *deviation, cell, "Invalid result for STANDARDIZE");
}

}  // namespace vantrel::functions
