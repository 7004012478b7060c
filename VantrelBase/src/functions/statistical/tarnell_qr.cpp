// Least squares by QR. The predictor columns are centred and scaled to unit norm first, so
// that the rank test compares like with like; the design is factored with Householder
// reflections and column pivoting, a column whose remaining norm is within rounding of zero
// ends the fit (collinear predictors give no fit rather than a meaningless one), and the
// solution and the variance factors are mapped back to the caller's coordinates.
#include "functions/statistical/tarnell_qr.h"

#include <cmath>
#include <limits>
#include <utility>

namespace vantrel::functions {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Every norm is accumulated with hypot, which neither overflows nor underflows.
double column_norm(const Matrix& a, std::size_t column, std::size_t first_row) {
  double norm = 0;
  for (std::size_t r = first_row; r < a.size(); ++r) norm = std::hypot(norm, a[r][column]);
  return norm;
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

  const double md = static_cast<double>(m);
  const double root_m = std::sqrt(md);
  // Compensated means.
  auto kahan_mean = [&](auto term) {
    double s = 0, c = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const double u = term(i) / md - c;
      const double next = s + u;
      c = (next - s) - u;
      s = next;
    }
    return s;
  };
  std::vector<double> means(k, 0.0), scales(k, 0.0);
  for (std::size_t j = 0; j < k; ++j) {
    if (with_intercept) means[j] = kahan_mean([&](std::size_t i) { return rows[i][j]; });
    double norm = 0;
    for (std::size_t i = 0; i < m; ++i) norm = std::hypot(norm, rows[i][j] - means[j]);
    if (!std::isfinite(norm) || !(norm > 0)) return std::nullopt;
    scales[j] = norm;
  }
  const double y_mean = with_intercept ? kahan_mean([&](std::size_t i) { return y[i]; }) : 0.0;

  Matrix A(m, std::vector<double>(p, 0.0));
  for (std::size_t i = 0; i < m; ++i) {
    if (with_intercept) A[i][0] = 1 / root_m;
    for (std::size_t j = 0; j < k; ++j) A[i][a + j] = (rows[i][j] - means[j]) / scales[j];
  }
  std::vector<double> z(m);
  for (std::size_t i = 0; i < m; ++i) z[i] = y[i] - y_mean;
  std::vector<std::size_t> perm(p);
  for (std::size_t j = 0; j < p; ++j) perm[j] = j;
  const double tolerance = 8 * std::numeric_limits<double>::epsilon() * static_cast<double>(std::max(m, p));

  std::vector<double> v(m);
  for (std::size_t i = 0; i < p; ++i) {
    // Pivot: the largest remaining norm, the rightmost among equals.
    std::size_t best = i;
    for (std::size_t c = i + 1; c < p; ++c)
      if (!(column_norm(A, best, i) > column_norm(A, c, i))) best = c;
    if (best != i) {
      for (auto& row : A) std::swap(row[i], row[best]);
      std::swap(perm[i], perm[best]);
    }
    const double n = column_norm(A, i, i);
    if (!(n > tolerance) || !std::isfinite(n)) return std::nullopt;
    const double alpha = std::signbit(A[i][i]) ? -n : n;
    const std::size_t length = m - i;
    v[0] = A[i][i] + alpha;
    for (std::size_t r = 1; r < length; ++r) v[r] = A[i + r][i];
    double v_norm = 0;
    for (std::size_t r = 0; r < length; ++r) v_norm = std::hypot(v_norm, v[r]);
    if (!std::isfinite(v_norm) || v_norm == 0) return std::nullopt;
    for (std::size_t r = 0; r < length; ++r) v[r] /= v_norm;
    for (std::size_t c = i; c < p; ++c) {
      double d = 0;
      for (std::size_t r = 0; r < length; ++r) d += A[i + r][c] * v[r];
      d *= 2;
      for (std::size_t r = 0; r < length; ++r) A[i + r][c] -= d * v[r];
    }
    double d = 0;
    for (std::size_t r = 0; r < length; ++r) d += z[i + r] * v[r];
    d *= 2;
    for (std::size_t r = 0; r < length; ++r) z[i + r] -= d * v[r];
    A[i][i] = -alpha;
    for (std::size_t r = i + 1; r < m; ++r) A[r][i] = 0;
  }

  // Back substitution, then the pivoting undone.
  std::vector<double> beta(p, 0.0);
  for (std::size_t i = p; i-- > 0;) {
    double s = z[i];
    for (std::size_t j = i + 1; j < p; ++j) s -= A[i][j] * beta[j];
    beta[i] = s / A[i][i];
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

  // The inverse of the triangular factor, rows put back in the caller's order.
  Matrix r_inverse(p, std::vector<double>(p, 0.0));
  for (std::size_t col = 0; col < p; ++col) {
    for (std::size_t r = p; r-- > 0;) {
      double s = r == col ? 1.0 : 0.0;
      for (std::size_t j = r + 1; j < p; ++j) s -= A[r][j] * r_inverse[j][col];
      r_inverse[r][col] = s / A[r][r];
    }
  }
  Matrix u(p);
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

  for (double value : fit.coefficients)
    if (!std::isfinite(value)) return std::nullopt;
  for (double value : fit.variance_factors)
    if (!std::isfinite(value)) return std::nullopt;
  if (!std::isfinite(residual)) return std::nullopt;
  return fit;
}

}  // namespace vantrel::functions
