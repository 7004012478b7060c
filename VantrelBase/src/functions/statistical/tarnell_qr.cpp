// Least squares by QR. The predictor columns are centred and scaled to unit norm first, so
// that the rank test compares like with like; the design is factored with Householder
// reflections and column pivoting, a column whose remaining norm is within rounding of zero
// ends the fit (collinear predictors give no fit rather than a meaningless one), and the
// solution and the variance factors are mapped back to the caller's coordinates.
#include "functions/statistical/tarnell_qr.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace vantrel::functions {
namespace {

// Predictors and factors are held column by column: column j is [j * m, (j + 1) * m).
using ColumnMatrix = std::vector<double>;

// The norm LINEST has always used: accumulated with hypot, which neither overflows nor
// underflows, one element at a time.
struct HypotNorm {
  double operator()(const double* values, std::size_t length) const {
    double norm = 0;
    for (std::size_t r = 0; r < length; ++r) norm = std::hypot(norm, values[r]);
    return norm;
  }
};

// The same norm in two passes: scaled by the largest magnitude, so it neither overflows nor
// underflows either, at a small fraction of hypot's cost (used by the polynomial fit, which
// may hold 200,000 entries).
struct ScaledNorm {
  double operator()(const double* values, std::size_t length) const {
    double largest = 0;
    for (std::size_t r = 0; r < length; ++r) largest = std::max(largest, std::fabs(values[r]));
    if (!(largest > 0) || !std::isfinite(largest)) return largest;
    double sum = 0;
    for (std::size_t r = 0; r < length; ++r) {
      const double scaled = values[r] / largest;
      sum += scaled * scaled;
    }
    return largest * std::sqrt(sum);
  }
};

// Compensated mean of m values.
template <typename Term>
double qr_kahan_mean(std::size_t m, Term term) {
  const double md = static_cast<double>(m);
  double s = 0, c = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const double u = term(i) / md - c;
    const double next = s + u;
    c = (next - s) - u;
    s = next;
  }
  return s;
}

// The fit of y (m values) on the k raw predictor columns of x (m values each): the columns are
// centred and scaled to unit norm, factored with Householder reflections and column pivoting,
// and the solution mapped back. With variance, the diagonal of (X'X)^-1 and the residual sum
// of squares are filled in too.
template <typename Norm>
std::optional<QrFit> qr_fit_columns(const double* y, const std::vector<const double*>& x, std::size_t m,
                                    bool with_intercept, bool with_variance, Norm norm_of) {
  const std::size_t k = x.size();
  const std::size_t a = with_intercept ? 1 : 0;
  const std::size_t p = k + a;
  const double root_m = std::sqrt(static_cast<double>(m));

  ColumnMatrix A(m * p, 0.0);
  std::vector<double> means(k, 0.0), scales(k, 0.0);
  for (std::size_t j = 0; j < k; ++j) {
    const double* raw = x[j];
    if (with_intercept) means[j] = qr_kahan_mean(m, [&](std::size_t i) { return raw[i]; });
    double* column = A.data() + (a + j) * m;
    for (std::size_t i = 0; i < m; ++i) column[i] = raw[i] - means[j];
    const double norm = norm_of(column, m);
    if (!std::isfinite(norm) || !(norm > 0)) return std::nullopt;
    scales[j] = norm;
    for (std::size_t i = 0; i < m; ++i) column[i] /= norm;
  }
  if (with_intercept)
    for (std::size_t i = 0; i < m; ++i) A[i] = 1 / root_m;
  const double y_mean = with_intercept ? qr_kahan_mean(m, [&](std::size_t i) { return y[i]; }) : 0.0;
  std::vector<double> z(m);
  for (std::size_t i = 0; i < m; ++i) z[i] = y[i] - y_mean;

  const auto at = [&](std::size_t row, std::size_t column) -> double& { return A[column * m + row]; };
  std::vector<std::size_t> perm(p);
  for (std::size_t j = 0; j < p; ++j) perm[j] = j;
  const double tolerance = 8 * std::numeric_limits<double>::epsilon() * static_cast<double>(std::max(m, p));

  std::vector<double> v(m);
  std::vector<double> remaining(p);
  for (std::size_t i = 0; i < p; ++i) {
    const std::size_t length = m - i;
    // Pivot: the largest remaining norm, the rightmost among equals.
    for (std::size_t c = i; c < p; ++c) remaining[c] = norm_of(&at(i, c), length);
    std::size_t best = i;
    for (std::size_t c = i + 1; c < p; ++c)
      if (!(remaining[best] > remaining[c])) best = c;
    if (best != i) {
      std::swap_ranges(A.begin() + static_cast<std::ptrdiff_t>(i * m), A.begin() + static_cast<std::ptrdiff_t>((i + 1) * m),
                       A.begin() + static_cast<std::ptrdiff_t>(best * m));
      std::swap(perm[i], perm[best]);
      std::swap(remaining[i], remaining[best]);
    }
    const double n = remaining[i];
    if (!(n > tolerance) || !std::isfinite(n)) return std::nullopt;
    double* pivot = &at(i, i);
    const double alpha = std::signbit(pivot[0]) ? -n : n;
    v[0] = pivot[0] + alpha;
    for (std::size_t r = 1; r < length; ++r) v[r] = pivot[r];
    const double v_norm = norm_of(v.data(), length);
    if (!std::isfinite(v_norm) || v_norm == 0) return std::nullopt;
    for (std::size_t r = 0; r < length; ++r) v[r] /= v_norm;
    const auto reflect = [&](double* target) {
      double d = 0;
      for (std::size_t r = 0; r < length; ++r) d += target[r] * v[r];
      d *= 2;
      for (std::size_t r = 0; r < length; ++r) target[r] -= d * v[r];
    };
    for (std::size_t c = i; c < p; ++c) reflect(&at(i, c));
    reflect(z.data() + i);
    pivot[0] = -alpha;
    for (std::size_t r = 1; r < length; ++r) pivot[r] = 0;
  }

  // Back substitution, then the pivoting undone.
  std::vector<double> beta(p, 0.0);
  for (std::size_t i = p; i-- > 0;) {
    double s = z[i];
    for (std::size_t j = i + 1; j < p; ++j) s -= at(i, j) * beta[j];
    beta[i] = s / at(i, i);
  }
  std::vector<double> c(p);
  for (std::size_t j = 0; j < p; ++j) c[perm[j]] = beta[j];

  QrFit fit;
  fit.coefficients.assign(p, 0.0);
  for (std::size_t j = 0; j < k; ++j) fit.coefficients[a + j] = c[a + j] / scales[j];
  if (with_intercept) {
    double b0 = y_mean + c[0] / root_m;
    for (std::size_t j = 0; j < k; ++j) b0 -= means[j] * fit.coefficients[a + j];
    fit.coefficients[0] = b0;
  }
  for (double value : fit.coefficients)
    if (!std::isfinite(value)) return std::nullopt;
  if (!with_variance) return fit;

  // The inverse of the triangular factor, rows put back in the caller's order.
  std::vector<std::vector<double>> r_inverse(p, std::vector<double>(p, 0.0));
  for (std::size_t col = 0; col < p; ++col) {
    for (std::size_t r = p; r-- > 0;) {
      double s = r == col ? 1.0 : 0.0;
      for (std::size_t j = r + 1; j < p; ++j) s -= at(r, j) * r_inverse[j][col];
      r_inverse[r][col] = s / at(r, r);
    }
  }
  std::vector<std::vector<double>> u(p);
  for (std::size_t r = 0; r < p; ++r) u[perm[r]] = r_inverse[r];
  fit.variance_factors.assign(p, 0.0);
  for (std::size_t t = 0; t < p; ++t) {
    double total = 0;
    for (std::size_t col = 0; col < p; ++col) {
      double g;
      if (with_intercept && t == 0) {
        g = u[0][col] / root_m;
        for (std::size_t j = 0; j < k; ++j) g -= means[j] * u[j + 1][col] / scales[j];
      } else {
        g = u[t][col] / scales[t - a];
      }
      total += g * g;
    }
    fit.variance_factors[t] = total;
  }
  double residual = 0;
  for (std::size_t i = p; i < m; ++i) residual += z[i] * z[i];
  fit.residual_sum_of_squares = residual;

  for (double value : fit.variance_factors)
    if (!std::isfinite(value)) return std::nullopt;
  if (!std::isfinite(residual)) return std::nullopt;
  return fit;
}

}  // namespace

std::optional<QrFit> qr_least_squares(const std::vector<double>& y, const std::vector<std::vector<double>>& rows,
                                      std::size_t k, bool with_intercept) {
  const std::size_t m = y.size();
  const std::size_t a = with_intercept ? 1 : 0;
  const std::size_t p = k + a;
  if (p == 0 || p > m) return std::nullopt;
  if (k > kQrMaxPredictors) return std::nullopt;
  if (m > kQrMaxEntries / p) return std::nullopt;  // m * p above the bound, without forming it
  if (m * p > kQrMaxEntries) return std::nullopt;
  if (rows.size() != m) return std::nullopt;
  for (double v : y)
    if (!std::isfinite(v)) return std::nullopt;
  for (const auto& row : rows) {
    if (row.size() != k) return std::nullopt;
    for (double v : row)
      if (!std::isfinite(v)) return std::nullopt;
  }
  ColumnMatrix x(m * k);
  std::vector<const double*> columns(k);
  for (std::size_t j = 0; j < k; ++j) {
    columns[j] = x.data() + j * m;
    for (std::size_t i = 0; i < m; ++i) x[j * m + i] = rows[i][j];
  }
  return qr_fit_columns(y.data(), columns, m, with_intercept, true, HypotNorm{});
}

std::optional<std::vector<double>> qr_polynomial_fit(const double* x, const double* y, std::size_t m,
                                                     std::size_t degree) {
  const std::size_t p = degree + 1;
  if (x == nullptr || y == nullptr || degree == 0 || degree > kQrMaxPredictors || p > m) return std::nullopt;
  if (m > kQrMaxEntries / p) return std::nullopt;
  for (std::size_t i = 0; i < m; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return std::nullopt;
  // Column d holds x^(d+1), each power one multiplication from the last; the first is x itself.
  ColumnMatrix powers(m * (degree - 1));
  std::vector<const double*> columns{x};
  for (std::size_t d = 1; d < degree; ++d) {
    double* power = powers.data() + (d - 1) * m;
    for (std::size_t i = 0; i < m; ++i) power[i] = columns.back()[i] * x[i];
    columns.push_back(power);
  }
  std::optional<QrFit> fit = qr_fit_columns(y, columns, m, true, false, ScaledNorm{});
  if (!fit) return std::nullopt;
  return std::move(fit->coefficients);
}

}  // namespace vantrel::functions
