// Least-squares regression: LINEST and LOGEST (coefficients and the block of regression
// statistics), TREND and GROWTH (fitted values at new points). All four read their data the
// same way and fit through the QR solver; LOGEST and GROWTH fit ln(y) and map back with exp.
#include <cmath>
#include <limits>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/statistical/stat_readers.h"
#include "functions/statistical/tarnell_qr.h"

namespace vantrel::functions {
namespace {

// Turns worksheet arguments into a vector of y values and a matrix with one row per observation,
// fits them, and lays the result out as an array value. LINEST and LOGEST run through linest_like,
// TREND and GROWTH through trend_like; both call linest_arguments and then linest_fit, and the
// logarithmic pair replaces y by ln(y) between those two calls, after checking that every y is
// above zero. A fit that cannot be made comes back as an empty optional, which the caller turns
// into #NUM!. NaN marks a statistic that has no value and becomes #N/A only when the block is
// written.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One data set ready for fitting: x has as many rows as y has entries, and k is the width of its
// first row.
struct RegressionData {
  std::vector<double> y;
  NumberMatrix x;  // one row per observation
  std::size_t k = 0;
  // The y values came as one row and the x values lie along it: results keep that orientation.
  bool horizontal = false;
};

// Observations laid out along a row: each row of the matrix is one predictor.
NumberMatrix transposed(const NumberMatrix& m) {
  if (m.empty()) return {};
  NumberMatrix t(m.front().size(), std::vector<double>(m.size()));
  for (std::size_t r = 0; r < m.size(); ++r)
    for (std::size_t c = 0; c < m[r].size() && c < t.size(); ++c) t[c][r] = m[r][c];
  return t;
}

// A null known_x stands for an absent argument and gives the predictor 1, 2, ..., n. Errors from
// either read are returned unchanged, y before x.
Arg<RegressionData> linest_arguments(Model& model, const FormulaNode& known_y, const FormulaNode* known_x,
                                     CellReferenceIndex cell) {
  Arg<NumberMatrix> y_matrix = numeric_matrix_argument(model, known_y, cell);
  if (!y_matrix) return y_matrix.error();
  RegressionData data;
  // A block of y values is flattened row by row, so a 2 by 3 block is six observations and known_x
  // then needs six rows.
  for (const auto& row : *y_matrix) data.y.insert(data.y.end(), row.begin(), row.end());
  const std::size_t n = data.y.size();
  // An empty y argument reads as an empty matrix, so it ends here too with n = 0.
  if (n < 2) return stat_error(ErrorKind::VALUE, "Regression requires at least 2 data points", cell);
  const bool y_is_row = y_matrix->size() == 1;
  if (known_x) {
    Arg<NumberMatrix> x_matrix = numeric_matrix_argument(model, *known_x, cell);
    if (!x_matrix) return x_matrix.error();
    data.x = std::move(*x_matrix);
    // y given along a row with x values along rows of the same length: each row of x is then
    // one predictor, as a spreadsheet user lays out horizontal data.
    if (y_is_row && data.x.size() != n && !data.x.empty() && data.x.front().size() == n) {
      // With y in 1 row by 4 columns and x in 2 rows by 4 columns, x has 2 rows instead of 4 but
      // is 4 wide, so it turns into 4 observations of k = 2 predictors. A 4 by 4 x already has n
      // rows and is left alone, each row being one observation.
      data.x = transposed(data.x);
      data.horizontal = true;
    }
    if (data.x.size() != n)
      return stat_error(ErrorKind::REF, "Regression: known_y and known_x must have the same number of rows", cell);
    // The row count equals n here, which is at least 2, so front() has a row to look at.
    data.k = data.x.front().size();
  } else {
    data.x.resize(n);
    for (std::size_t i = 0; i < n; ++i) data.x[i] = {static_cast<double>(i + 1)};
    data.k = 1;
    data.horizontal = y_is_row;
  }
  return data;
}

// The result of one fit in the order LINEST shows it. Statistics keep NaN unless they were asked
// for and can be computed.
struct Fit {
  std::vector<double> coefficient_row;  // slopes last predictor first, then the intercept
  bool with_statistics = false;
  double r2 = kNaN, se_y = kNaN, f = kNaN, df = kNaN, ss_reg = kNaN, ss_resid = kNaN;
  std::vector<double> standard_errors;  // ordered as the coefficient row
};

// Returns nothing when there is no coefficient to fit, when there are fewer observations than
// coefficients, or when the solver gives no result. As many observations as coefficients is
// accepted and leaves zero degrees of freedom.
std::optional<Fit> linest_fit(const std::vector<double>& y, const NumberMatrix& x, std::size_t k, bool with_constant,
                              bool with_statistics) {
  const std::size_t p = k + (with_constant ? 1 : 0);
  if (p == 0 || y.size() < p) return std::nullopt;
  std::optional<QrFit> qr = qr_least_squares(y, x, k, with_constant);
  if (!qr) return std::nullopt;
  // The solver puts the intercept at index 0 when there is one, so predictor j sits at a + j in
  // both its coefficients and its variance factors.
  const std::size_t a = with_constant ? 1 : 0;
  Fit fit;
  // Walks the predictors backwards; testing j before the decrement lets the unsigned counter stop
  // at 0 without wrapping. The intercept place is filled even without a constant, so the row is k
  // + 1 wide either way.
  for (std::size_t j = k; j-- > 0;) fit.coefficient_row.push_back(qr->coefficients[a + j]);
  fit.coefficient_row.push_back(with_constant ? qr->coefficients[0] : 0.0);
  if (!with_statistics) return fit;
  fit.with_statistics = true;
  const double n = static_cast<double>(y.size());
  fit.ss_resid = qr->residual_sum_of_squares;
  // Negative zero is the exact identity of floating-point addition: it leaves the sign of a first
  // term of -0.0 as it was, which +0.0 would not.
  double ss_tot = -0.0;
  if (with_constant) {
    double sum = -0.0;
    for (double v : y) sum += v;
    const double mean = sum / n;
    for (double v : y) ss_tot += (v - mean) * (v - mean);
  } else {
    // Without a constant the total is taken about zero instead of the mean, so r2 and ss_reg are
    // measured against a model that predicts 0.
    for (double v : y) ss_tot += v * v;
  }
  fit.df = n - static_cast<double>(p);
  // For y = 1, 2, 4 at x = 1, 2, 3 the slope is 1.5, ss_tot 4.667 and ss_resid 0.167, so r2 is
  // about 0.964. Constant y values with an intercept leave ss_tot at 0, and r2 is then set to 1 to
  // avoid the division; the clamp below absorbs rounding just outside 0 to 1.
  double r2 = ss_tot > 0 ? 1 - fit.ss_resid / ss_tot : 1;
  fit.r2 = r2 < 0 ? 0 : r2 > 1 ? 1 : r2;
  fit.ss_reg = ss_tot - fit.ss_resid;
  double mse = kNaN;
  // With no degrees of freedom mse stays NaN, and so do se_y, f and the standard errors built from
  // it. In the example of three points and two coefficients df is 1, mse 0.167, and f is 4.5 /
  // 0.167 = 27.
  if (fit.df > 0) {
    mse = fit.ss_resid / fit.df;
    fit.se_y = std::sqrt(mse);
    fit.f = k != 0 ? (fit.ss_reg / static_cast<double>(k)) / mse : kNaN;
  }
  // The same backward order as the coefficient row, so that entry j of both rows describes the
  // same coefficient. A fixed zero intercept has no standard error and gets NaN.
  for (std::size_t j = k; j-- > 0;) fit.standard_errors.push_back(std::sqrt(mse * qr->variance_factors[a + j]));
  fit.standard_errors.push_back(with_constant ? std::sqrt(mse * qr->variance_factors[0]) : kNaN);
  return fit;
}

// Infinity becomes #N/A as well as NaN, as for f when the residual is exactly zero and the
// division by mse overflows to infinity.
ArrayElement number_or_na(double value) {
  return std::isfinite(value) ? ArrayElement::number(value) : ArrayElement::error(ErrorKind::NA);
}

// Without statistics the result is the coefficient row alone; with them it is five rows as wide as
// that row.
CalcValue linest_statistics(const Fit& fit) {
  const std::size_t width = fit.coefficient_row.size();
  ArrayRows rows;
  std::vector<ArrayElement>& first = rows.emplace_back();
  for (double value : fit.coefficient_row) first.push_back(ArrayElement::number(value));
  if (!fit.with_statistics) return CalcValue::array(std::move(rows));
  // Rows are filled with #N/A first, because the last three hold values only in their first two
  // columns. With k = 3 the block is 5 by 4 and columns 3 and 4 of those rows keep the filler.
  for (int r = 0; r < 4; ++r) rows.emplace_back(width, ArrayElement::error(ErrorKind::NA));
  for (std::size_t j = 0; j < width; ++j) rows[1][j] = number_or_na(fit.standard_errors[j]);
  rows[2][0] = ArrayElement::number(fit.r2);
  rows[3][0] = number_or_na(fit.f);
  rows[4][0] = number_or_na(fit.ss_reg);
  if (width > 1) {
    rows[2][1] = number_or_na(fit.se_y);
    rows[3][1] = number_or_na(fit.df);
    rows[4][1] = number_or_na(fit.ss_resid);
  }
  return CalcValue::array(std::move(rows));
}

// Written as !(v > 0) so that NaN is refused along with zero and negatives before any logarithm is
// taken.
bool all_positive(const std::vector<double>& y) {
  for (double v : y)
    if (!(v > 0)) return false;
  return true;
}

// The two flags are read before the data, so an error in a flag is returned ahead of one in the y
// or x values.
CalcValue linest_like(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool logarithmic) {
  Arg<bool> with_constant = optional_flag_argument(model, arguments, 2, true, cell);
  if (!with_constant) return with_constant.error();
  Arg<bool> with_statistics = optional_flag_argument(model, arguments, 3, false, cell);
  if (!with_statistics) return with_statistics.error();
  Arg<RegressionData> data =
      linest_arguments(model, arguments[0], arguments.size() > 1 ? &arguments[1] : nullptr, cell);
  if (!data) return data.error();
  if (logarithmic) {
    if (!all_positive(data->y))
      return stat_error(ErrorKind::NUM, "LOGEST: all known_y values must be positive", cell);
    for (double& v : data->y) v = std::log(v);
  }
  std::optional<Fit> fit = linest_fit(data->y, data->x, data->k, *with_constant, *with_statistics);
  if (!fit)
    return stat_error(ErrorKind::NUM, logarithmic ? "LOGEST: singular matrix" : "LINEST: singular matrix", cell);
  if (logarithmic) {
    // Only the coefficients are mapped back; standard errors and the other statistics stay those
    // of the fit to ln(y). Without a constant the stored 0 intercept becomes exp(0) = 1, the
    // neutral factor.
    for (double& v : fit->coefficient_row) v = std::exp(v);
    for (double v : fit->coefficient_row)
      if (!std::isfinite(v)) return stat_error(ErrorKind::NUM, "LOGEST: singular matrix", cell);
  }
  return linest_statistics(*fit);
}

// The known data is read and fitted before new_x is evaluated, so a failed fit is reported ahead
// of an error in the new points.
CalcValue trend_like(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool exponential) {
  bool with_constant = true;
  if (arguments.size() == 4) {
    Arg<bool> read = boolean_argument(model, arguments[3], cell);
    if (!read) return read.error();
    with_constant = *read;
  }
  Arg<RegressionData> data =
      linest_arguments(model, arguments[0], arguments.size() > 1 ? &arguments[1] : nullptr, cell);
  if (!data) return data.error();
  if (exponential) {
    if (!all_positive(data->y))
      return stat_error(ErrorKind::NUM, "GROWTH: all known_y values must be positive", cell);
    for (double& v : data->y) v = std::log(v);
  }
  std::optional<Fit> fit = linest_fit(data->y, data->x, data->k, with_constant, false);
  if (!fit)
    return stat_error(ErrorKind::NUM, exponential ? "GROWTH: singular matrix" : "TREND: singular matrix", cell);
  // Back in predictor order: slope j belongs to predictor j.
  const std::size_t k = data->k;
  std::vector<double> slopes(k);
  // For k = 2 the row is slope 2, slope 1, intercept, so slopes[0] comes from index 1 and
  // slopes[1] from index 0.
  for (std::size_t j = 0; j < k; ++j) slopes[j] = fit->coefficient_row[k - 1 - j];
  const double intercept = with_constant ? fit->coefficient_row[k] : 0.0;

  NumberMatrix new_x;
  bool horizontal = data->horizontal;
  if (arguments.size() >= 3) {
    Arg<NumberMatrix> read = numeric_matrix_argument(model, arguments[2], cell);
    if (!read) return read.error();
    new_x = std::move(*read);
    // Along a row, new x values come as one row per predictor, one column per point.
    horizontal = data->horizontal && new_x.size() == k && !(k == 1 && new_x.front().size() == 1);
    // From here on new_x has one point per row in both orientations, and the flag remembers to
    // write the answers along a row.
    if (horizontal) new_x = transposed(new_x);
  }
  // An empty place for new_x fits at the known points, as an absent one does.
  if (new_x.empty()) {
    new_x = data->x;
    horizontal = data->horizontal;
  }
  std::vector<double> fitted;
  fitted.reserve(new_x.size());
  for (const auto& row : new_x) {
    double value = intercept;
    for (std::size_t j = 0; j < row.size() && j < k; ++j) value += slopes[j] * row[j];
    // The exponent can overflow although the linear value was finite, so the finite check has to
    // come after it.
    if (exponential) value = std::exp(value);
    if (!std::isfinite(value))
      return stat_error(ErrorKind::NUM, exponential ? "Invalid result for GROWTH" : "Invalid result for TREND", cell);
    fitted.push_back(value);
  }
  ArrayRows rows;
  if (horizontal) {
    std::vector<ArrayElement>& row = rows.emplace_back();
    for (double v : fitted) row.push_back(ArrayElement::number(v));
  } else {
    for (double v : fitted) rows.push_back({ArrayElement::number(v)});
  }
  return CalcValue::array(std::move(rows));
}

}  // namespace

CalcValue fn_linest(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return linest_like(model, arguments, cell, false);
}
CalcValue fn_logest(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return linest_like(model, arguments, cell, true);
}
CalcValue fn_trend(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return trend_like(model, arguments, cell, false);
}
CalcValue fn_growth(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return trend_like(model, arguments, cell, true);
}

// Exponential smoothing is not offered: these answer without evaluating any argument.
CalcValue fn_forecast_ets(Model&, const NodeList&, CellReferenceIndex cell) {
  return stat_error(ErrorKind::NIMPL, "FORECAST.ETS not implemented", cell);
}
CalcValue fn_forecast_ets_confint(Model&, const NodeList&, CellReferenceIndex cell) {
  return stat_error(ErrorKind::NIMPL, "FORECAST.ETS.CONFINT not implemented", cell);
}
CalcValue fn_forecast_ets_seasonality(Model&, const NodeList&, CellReferenceIndex cell) {
  return stat_error(ErrorKind::NIMPL, "FORECAST.ETS.SEASONALITY not implemented", cell);
}
CalcValue fn_forecast_ets_stat(Model&, const NodeList&, CellReferenceIndex cell) {
  return stat_error(ErrorKind::NIMPL, "FORECAST.ETS.STAT not implemented", cell);
}

}  // namespace vantrel::functions
