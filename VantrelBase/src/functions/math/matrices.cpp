// Matrix functions: MDETERM and MINVERSE by LU decomposition with partial pivoting, MMULT and
// MUNIT. Every input is measured against the array limits before its values are read, so a
// huge reference is refused instead of being copied.
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

// Below this pivot magnitude a matrix counts as singular.
constexpr double kSingularPivot = 2.220446049250313e-16;

// A dense matrix of numbers in row-major order; `transposed` reads it the other way round.
struct Matrix {
  // The counts describe the matrix as stored, whichever way it is read, and `values` holds rows *
  // columns numbers. Code that honours `transposed` must use height, width and at instead of these
  // fields.
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> values;
  bool transposed = false;

  std::size_t height() const { return transposed ? columns : rows; }
  std::size_t width() const { return transposed ? rows : columns; }
  // Transposing swaps the indices and leaves the stored numbers alone. For 2 stored rows of 3
  // columns read transposed, at(2, 1) is values[1 * 3 + 2], the last number of the second stored
  // row.
  double at(std::size_t r, std::size_t c) const { return transposed ? values[c * columns + r] : values[r * columns + c]; }
};

// Rows and columns of a reference or array before it is read; nothing for other values.
std::optional<std::pair<std::int64_t, std::int64_t>> extent_of(const CalcValue& value) {
  if (const auto* range = value.get_if<CalcValue::Range>())
    return std::make_pair(std::int64_t{range->right.row} - range->left.row + 1,
                          std::int64_t{range->right.column} - range->left.column + 1);
  if (const auto* array = value.get_if<CalcValue::Array>())
    return std::make_pair(static_cast<std::int64_t>(array->rows.size()),
                          static_cast<std::int64_t>(array_width(array->rows)));
  // A value that is neither a range nor an array has no extent, so bounded_array converts it
  // without a size check.
  return std::nullopt;
}

// The argument's values, refused by the array limits when it is too large to read.
Arg<ArrayRows> bounded_array(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  if (const auto extent = extent_of(value)) {
    if (auto refused = check_array_size(extent->first, extent->second, cell)) return *refused;
  }
  return value_to_array(model, std::move(value), cell);
}

// The square matrix of MDETERM and MINVERSE.
Arg<Matrix> matrix_from_rows(const ArrayRows& rows, CellReferenceIndex cell) {
  if (rows.empty()) return CalcValue::error(ErrorKind::VALUE, "matrix must be non-empty", cell);
  const std::size_t n = rows.size();
  for (const auto& row : rows) {
    // Every row must be as long as the number of rows. This also guarantees the n * n values that
    // lu_decompose indexes without further checks.
    if (row.size() != n) return CalcValue::error(ErrorKind::VALUE, "MDETERM/MINVERSE requires a square matrix", cell);
  }
  Matrix matrix{n, n, {}, false};
  matrix.values.reserve(n * n);
  for (const auto& row : rows) {
    for (const ArrayElement& element : row) {
      // The same variant positions as in element_number, but with a stricter reading: booleans
      // count as 1 and 0, while texts and empty cells are refused. The first bad element in row
      // order decides the error.
      switch (element.data.index()) {
        case 0: matrix.values.push_back(std::get<bool>(element.data) ? 1 : 0); break;
        case 1: matrix.values.push_back(std::get<double>(element.data)); break;
        case 3: return CalcValue::error(std::get<ErrorKind>(element.data), "matrix received an error value", cell);
        // A text, numeric or not, and an empty cell have no place in a matrix.
        default: return CalcValue::error(ErrorKind::VALUE, "matrix requires numeric values", cell);
      }
    }
  }
  return matrix;
}

// What elimination did to the rows. permutation[i] is the row exchanged with row i at step i, not
// the final place of a row, so the exchanges must be replayed in ascending order. `sign` flips
// with each real exchange, as the determinant does.
struct Decomposition {
  std::vector<std::size_t> permutation;
  double sign = 1;
};

// L below the diagonal (unit diagonal implied) and U on and above it, in place.
std::optional<Decomposition> lu_decompose(std::size_t n, std::vector<double>& a) {
  Decomposition d;
  d.permutation.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Looks for the largest magnitude in column i on or below the diagonal. Dividing by the
    // largest candidate keeps the multipliers at magnitude 1 or less, which limits the growth of
    // rounding errors.
    std::size_t pivot = i;
    double largest = std::fabs(a[i * n + i]);
    for (std::size_t k = i + 1; k < n; ++k) {
      const double magnitude = std::fabs(a[k * n + i]);
      if (magnitude > largest) {
        largest = magnitude;
        pivot = k;
      }
    }
    // NaN pivots are singular too.
    if (!(largest >= kSingularPivot)) return std::nullopt;
    d.permutation[i] = pivot;
    if (pivot != i) {
      // Whole rows are exchanged, including the multipliers already stored to the left of column
      // i. L therefore matches the final row order, and fn_minverse can apply all exchanges before
      // it starts solving.
      for (std::size_t l = 0; l < n; ++l) std::swap(a[i * n + l], a[pivot * n + l]);
      d.sign = -d.sign;
    }
    for (std::size_t k = i + 1; k < n; ++k) {
      // The multiplier is kept in the place that elimination would turn to zero. The loop below
      // starts at i + 1 so that it does not overwrite it.
      a[k * n + i] /= a[i * n + i];
      const double factor = a[k * n + i];
      for (std::size_t l = i + 1; l < n; ++l) a[k * n + l] -= factor * a[i * n + l];
    }
  }
  return d;
}

// An MMULT operand: TRANSPOSE of one argument is read as the inner matrix marked transposed.
Arg<ArrayRows> mmult_rows(Model& model, const FormulaNode& node, CellReferenceIndex cell, bool& transposed) {
  const FormulaNode* inner = &node;
  transposed = false;
  // Each TRANSPOSE layer is peeled off without being evaluated and flips the flag, so two nested
  // ones cancel out. Any other call, or one with a different number of arguments, ends the loop
  // and is evaluated normally.
  while (const auto* call = inner->get_if<node::Function>()) {
    if (call->kind != FunctionKind::TRANSPOSE || call->args.size() != 1) break;
    inner = &call->args.front();
    transposed = !transposed;
  }
  return bounded_array(model, *inner, cell);
}

// Needs rows of equal length, because row[c] is read up to the common width without a check;
// fn_mmult calls rectangular first for this reason. Unlike matrix_from_rows, it refuses booleans
// too.
Arg<Matrix> mmult_matrix(const ArrayRows& rows, bool transposed, CellReferenceIndex cell) {
  Matrix matrix{rows.size(), array_width(rows), {}, transposed};
  matrix.values.reserve(matrix.rows * matrix.columns);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < matrix.columns; ++c) {
      const ArrayElement& element = row[c];
      if (element.is_number()) matrix.values.push_back(std::get<double>(element.data));
      else if (element.is_error())
        return CalcValue::error(std::get<ErrorKind>(element.data), "MMULT received an error value", cell);
      else return CalcValue::error(ErrorKind::VALUE, "MMULT requires numeric values", cell);
    }
  }
  return matrix;
}

// Compares each row with the first. With no rows the loop does not run, so front() is not touched
// and the answer is true.
bool rectangular(const ArrayRows& rows) {
  for (const auto& row : rows) {
    if (row.size() != rows.front().size()) return false;
  }
  return true;
}

}  // namespace

CalcValue fn_mdeterm(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<ArrayRows> rows = bounded_array(model, arguments[0], cell);
  if (!rows) return rows.error();
  Arg<Matrix> matrix = matrix_from_rows(*rows, cell);
  if (!matrix) return matrix.error();
  const std::size_t n = matrix->rows;
  const std::optional<Decomposition> lu = lu_decompose(n, matrix->values);
  // A singular matrix is a valid input here, with determinant 0, whereas fn_minverse has to report
  // an error for it.
  if (!lu) return CalcValue::number(0);
  double determinant = lu->sign;
  // The determinant is the product of U's diagonal times the sign of the row exchanges. For {1, 2;
  // 3, 4} the rows are exchanged, U's diagonal is 3 and 2 - 4/3 = 2/3, and the result is -1 * 3 *
  // 2/3 = -2, up to rounding.
  for (std::size_t i = 0; i < n; ++i) determinant *= matrix->values[i * n + i];
  return math::finite_number(determinant, cell);
}

CalcValue fn_minverse(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<ArrayRows> rows = bounded_array(model, arguments[0], cell);
  if (!rows) return rows.error();
  Arg<Matrix> matrix = matrix_from_rows(*rows, cell);
  if (!matrix) return matrix.error();
  const std::size_t n = matrix->rows;
  // A reference, not a copy: lu_decompose rewrites these values in place, and the solving steps
  // below read L and U through it.
  const std::vector<double>& a = matrix->values;
  const std::optional<Decomposition> lu = lu_decompose(n, matrix->values);
  if (!lu) return CalcValue::error(ErrorKind::NUM, "matrix is singular", cell);
  ArrayRows inverse(n, std::vector<ArrayElement>(n, ArrayElement::number(0)));
  std::vector<double> b(n);
  // Column j of the inverse is the solution for column j of the identity, so one decomposition
  // serves all n solves. For {1, 2; 3, 4} and j = 0, b starts as {1, 0}, becomes {0, 1} after the
  // exchange, and ends as {-2, 1.5}, up to rounding.
  for (std::size_t j = 0; j < n; ++j) {
    std::fill(b.begin(), b.end(), 0.0);
    b[j] = 1;
    // Replays the row exchanges in the order lu_decompose made them; another order could give a
    // different arrangement.
    for (std::size_t i = 0; i < n; ++i) std::swap(b[i], b[lu->permutation[i]]);
    // Forward substitution through L. Its diagonal is an implied 1, so nothing is divided, and
    // b[0] is already final.
    for (std::size_t i = 1; i < n; ++i) {
      double sum = b[i];
      for (std::size_t k = 0; k < i; ++k) sum -= a[i * n + k] * b[k];
      b[i] = sum;
    }
    // Back substitution through U from the last row up. The index is unsigned, so it is tested
    // before being decremented and the loop ends after row 0.
    for (std::size_t i = n; i-- > 0;) {
      double sum = b[i];
      for (std::size_t k = i + 1; k < n; ++k) sum -= a[i * n + k] * b[k];
      // The divisor is a pivot that lu_decompose accepted, so it is not zero, though the quotient
      // can still overflow; the check below catches that.
      b[i] = sum / a[i * n + i];
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(b[i])) return CalcValue::error(ErrorKind::NUM, "matrix is singular", cell);
      inverse[i][j] = ArrayElement::number(b[i]);
    }
  }
  return CalcValue::array(std::move(inverse));
}

CalcValue fn_munit(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> read = number_argument(model, arguments[0], cell);
  if (!read) return read.error();
  const double n = std::trunc(*read);
  // Fractions are cut first, so 2.9 gives a 2 by 2 matrix and 0.9 is refused as 0. The negated
  // comparison refuses NaN as well.
  if (!(n >= 1)) return CalcValue::error(ErrorKind::VALUE, "MUNIT requires a positive integer", cell);
  // Capped before the conversion, because casting a double beyond the 64-bit range is undefined.
  // The size check then judges the capped number.
  const auto size = static_cast<std::int64_t>(std::fmin(n, 1e9));
  if (auto refused = check_array_size(size, size, cell)) return *refused;
  const auto count = static_cast<std::size_t>(size);
  ArrayRows identity(count, std::vector<ArrayElement>(count, ArrayElement::number(0)));
  for (std::size_t i = 0; i < count; ++i) identity[i][i] = ArrayElement::number(1);
  return CalcValue::array(std::move(identity));
}

CalcValue fn_mmult(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const CalcValue empty = CalcValue::error(ErrorKind::VALUE, "MMULT requires non-empty arrays", cell);
  // Omitted arguments are refused before either operand is evaluated.
  for (const FormulaNode& argument : arguments) {
    if (argument.get_if<node::EmptyArgument>()) return empty;
  }
  bool transposed[2];
  Arg<ArrayRows> first = mmult_rows(model, arguments[0], cell, transposed[0]);
  if (!first) return first.error();
  Arg<ArrayRows> second = mmult_rows(model, arguments[1], cell, transposed[1]);
  if (!second) return second.error();
  // Each empty() test guards the front() after it. Both operands are known to have at least one
  // row and one column from here on.
  if (first->empty() || first->front().empty() || second->empty() || second->front().empty()) return empty;
  if (!rectangular(*first)) return CalcValue::error(ErrorKind::VALUE, "MMULT array1 is not rectangular", cell);
  if (!rectangular(*second)) return CalcValue::error(ErrorKind::VALUE, "MMULT array2 is not rectangular", cell);
  Arg<Matrix> a = mmult_matrix(*first, transposed[0], cell);
  if (!a) return a.error();
  Arg<Matrix> b = mmult_matrix(*second, transposed[1], cell);
  if (!b) return b.error();
  // Compared through width and height, so a transposed operand counts with its swapped dimensions.
  if (a->width() != b->height()) return CalcValue::error(ErrorKind::VALUE, "MMULT dimension mismatch", cell);
  const std::size_t rows = a->height();
  const std::size_t columns = b->width();
  const std::size_t inner = a->width();
  // The product can be far larger than its operands: 1000 rows by 1 column times 1 row by 1000
  // columns makes a million elements. It needs its own check before anything is allocated.
  if (auto refused = check_array_size(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns), cell))
    return *refused;
  ArrayRows product(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    product[i].reserve(columns);
    for (std::size_t j = 0; j < columns; ++j) {
      double sum = 0;
      for (std::size_t k = 0; k < inner; ++k) sum += a->at(i, k) * b->at(k, j);
      // One infinite or NaN sum fails the whole product, unlike map_unary, which marks only the
      // element concerned.
      if (!std::isfinite(sum)) return CalcValue::error(ErrorKind::NUM, "MMULT result overflow", cell);
      product[i].push_back(ArrayElement::number(sum));
    }
  }
  return CalcValue::array(std::move(product));
}

}  // namespace vantrel::functions
