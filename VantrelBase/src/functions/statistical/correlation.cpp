// Simple linear regression of paired data: CORREL, PEARSON, RSQ, SLOPE, INTERCEPT, STEYX and
// FORECAST. Pairs count only where both sides hold a number. The sums of squares and
// products are taken about the means in a second pass, never as n*sum(x^2) - sum(x)^2,
// which cancels to nothing (or below zero) for data far from zero.
#include <algorithm>
#include <cmath>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/math/math_support.h"
#include "functions/statistical/stat_math.h"
#include "functions/statistical/stat_readers.h"

namespace vantrel::functions {
namespace {

// Two arguments become one list of matched x and y values in read_pairs, pair_sums reduces that
// list to means and centred sums, and correlation or fit_line turns the sums into the answer.
// CORREL, PEARSON and RSQ share correl_like and differ only in their messages and in squaring the
// result. The regression functions read their y argument before their x argument and go through
// fit_line. A call stops at the first step that fails: an argument error is passed on, then come
// too few pairs, then a lack of spread. No state is kept between calls.
struct PairSums {
  double n = 0;
  double mean_x = 0, mean_y = 0;
  double sxx = 0, syy = 0, sxy = 0;  // about the means
};

// Both lists must have the same length, since y is indexed up to the size of x. For x = 1, 2, 3
// and y = 2, 4, 9 the means are 2 and 5, giving sxx = 2, syy = 26 and sxy = 3 + 0 + 4 = 7.
PairSums pair_sums(const Numbers& x, const Numbers& y) {
  PairSums s;
  s.n = static_cast<double>(x.size());
  if (x.empty()) return s;
  s.mean_x = stats::mean(x);
  s.mean_y = stats::mean(y);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - s.mean_x, dy = y[i] - s.mean_y;
    s.sxx += dx * dx;
    s.syy += dy * dy;
    s.sxy += dx * dy;
  }
  return s;
}

// The lists grow together, so x[i] and y[i] come from the same position of the two arguments.
struct XyPairs {
  Numbers x, y;
};

// The complete pairs of two arguments; with `y_first` the first argument holds the y values.
Arg<XyPairs> read_pairs(Model& model, const FormulaNode& first, const FormulaNode& second, bool y_first,
                      CellReferenceIndex cell) {
  Arg<PairedNumbers> paired = collect_paired_numbers(model, first, second, cell);
  if (!paired) return paired.error();
  XyPairs pairs;
  // Stopping at the shorter side keeps both indexes in bounds.
  const std::size_t length = std::min(paired->first.size(), paired->second.size());
  for (std::size_t i = 0; i < length; ++i) {
    // A gap on one side drops the whole position, so later pairs stay aligned: 1, gap, 3 against
    // 4, 5, 6 gives (1, 4) and (3, 6).
    if (!paired->first[i] || !paired->second[i]) continue;
    pairs.x.push_back(y_first ? *paired->second[i] : *paired->first[i]);
    pairs.y.push_back(y_first ? *paired->first[i] : *paired->second[i]);
  }
  return pairs;
}

// Pearson's r, or nothing when either side has no spread.
std::optional<double> correlation(const PairSums& s) {
  // The roots are taken before multiplying because sxx * syy can overflow when the result would
  // not: with both at 1e200 the product is infinite, while the product of the roots is 1e200.
  const double root = std::sqrt(s.sxx) * std::sqrt(s.syy);
  if (root == 0 || !std::isfinite(root)) return std::nullopt;
  // Rounding can push the ratio just past 1 for perfectly aligned data, so it is held to the range
  // of a correlation. Sums of 2, 26 and 7 give 7 / sqrt(52), about 0.971.
  return std::clamp(s.sxy / root, -1.0, 1.0);
}

CalcValue correl_like(Model& model, const NodeList& arguments, CellReferenceIndex cell, const char* too_few,
                      const char* no_spread, bool square) {
  Arg<XyPairs> pairs = read_pairs(model, arguments[0], arguments[1], false, cell);
  if (!pairs) return pairs.error();
  // The count is checked before the spread because a single pair has no spread either and would
  // otherwise report the wrong message.
  if (pairs->x.size() < 2) return stat_error(ErrorKind::DIV, too_few, cell);
  const std::optional<double> r = correlation(pair_sums(pairs->x, pairs->y));
  if (!r) return stat_error(ErrorKind::DIV, no_spread, cell);
  return math::finite_number(square ? *r * *r : *r, cell, no_spread);
}

// Slope and intercept of the least-squares line, or the "Division by zero" error.
struct Line {
  double slope = 0, intercept = 0;
};
// Only x needs spread. A constant y gives a valid flat line with slope 0, while a constant x makes
// sxx zero and leaves the slope undefined.
std::optional<Line> fit_line(const PairSums& s) {
  if (s.sxx == 0 || !std::isfinite(s.sxx) || !std::isfinite(s.sxy)) return std::nullopt;
  Line line;
  line.slope = s.sxy / s.sxx;
  // The least-squares line passes through the point of means. With slope 7 / 2 = 3.5 and means 2
  // and 5, the intercept is 5 - 7 = -2.
  line.intercept = s.mean_y - line.slope * s.mean_x;
  return line;
}

}  // namespace

CalcValue fn_correl(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return correl_like(model, arguments, cell, "CORREL requires at least two numeric data points in each range",
                     "Division by zero in CORREL", false);
}

CalcValue fn_pearson(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return correl_like(model, arguments, cell, "PEARSON requires at least two numeric pairs",
                     "PEARSON cannot be computed when one series has zero variance", false);
}

CalcValue fn_rsq(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return correl_like(model, arguments, cell, "RSQ requires at least two numeric data points in each range",
                     "Division by zero in RSQ", true);
}

CalcValue fn_slope(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<XyPairs> pairs = read_pairs(model, arguments[0], arguments[1], true, cell);
  if (!pairs) return pairs.error();
  if (pairs->x.size() < 2) return stat_error(ErrorKind::DIV, "SLOPE requires at least two numeric data points", cell);
  const std::optional<Line> line = fit_line(pair_sums(pairs->x, pairs->y));
  if (!line) return stat_error(ErrorKind::DIV, "Division by zero in SLOPE", cell);
  return math::finite_number(line->slope, cell, "Division by zero in SLOPE");
}

CalcValue fn_intercept(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<XyPairs> pairs = read_pairs(model, arguments[0], arguments[1], true, cell);
  if (!pairs) return pairs.error();
  if (pairs->x.size() < 2)
    return stat_error(ErrorKind::DIV, "INTERCEPT requires at least two numeric data points", cell);
  const std::optional<Line> line = fit_line(pair_sums(pairs->x, pairs->y));
  if (!line) return stat_error(ErrorKind::DIV, "Division by zero in INTERCEPT", cell);
  return math::finite_number(line->intercept, cell, "Division by zero in INTERCEPT");
}

CalcValue fn_steyx(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<XyPairs> pairs = read_pairs(model, arguments[0], arguments[1], true, cell);
  if (!pairs) return pairs.error();
  const std::size_t n = pairs->x.size();
  // Two points always lie on their line and would make the divisor n - 2 zero, hence the minimum
  // of three.
  if (n < 3) return stat_error(ErrorKind::DIV, "STEYX requires at least three numeric data points", cell);
  const std::optional<Line> line = fit_line(pair_sums(pairs->x, pairs->y));
  if (!line) return stat_error(ErrorKind::DIV, "Division by zero in STEYX", cell);
  double residual = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = pairs->y[i] - (line->intercept + line->slope * pairs->x[i]);
    residual += e * e;
  }
  return math::finite_number(std::sqrt(residual / static_cast<double>(n - 2)), cell, "Numerical error in STEYX");
}

CalcValue fn_forecast(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // The point to predict is read first, so its error wins over an error in the data ranges.
  Arg<double> x = number_argument(model, arguments[0], cell);
  if (!x) return x.error();
  Arg<XyPairs> pairs = read_pairs(model, arguments[1], arguments[2], true, cell);
  if (!pairs) return pairs.error();
  if (pairs->x.size() < 2)
    return stat_error(ErrorKind::DIV, "FORECAST requires at least two numeric data points", cell);
  const std::optional<Line> line = fit_line(pair_sums(pairs->x, pairs->y));
  if (!line) return stat_error(ErrorKind::DIV, "Division by zero in FORECAST: all x values are equal", cell);
  return math::finite_number(*x * line->slope + line->intercept, cell, "Numerical error in FORECAST");
}

}  // namespace vantrel::functions
