// Element-wise arithmetic over numbers and arrays, and the power rule of "^".
#include <cmath>

#include "cast/value_casts.h"

namespace vantrel::values {
namespace {

CalcValue operation_error(ErrorKind kind, CellReferenceIndex cell) {
  switch (kind) {
    case ErrorKind::VALUE: return CalcValue::error(kind, "Invalid number", cell);
    case ErrorKind::DIV: return CalcValue::error(kind, "Divide by 0", cell);
    default: return CalcValue::error(kind, "Unknown error", cell);
  }
}

// One position of an array result. The left side is converted before the right, so when both fail
// the left error is kept, and op runs only on two numbers.
ArrayElement apply(const ArrayElement& a, const ArrayElement& b, NumericOperation op) {
  Expected<double, ErrorKind> x = value_to_finite_number(a);
  if (!x) return ArrayElement::error(x.error());
  Expected<double, ErrorKind> y = value_to_finite_number(b);
  if (!y) return ArrayElement::error(y.error());
  Expected<double, ErrorKind> r = op(*x, *y);
  if (!r) return ArrayElement::error(r.error());
  return ArrayElement::number(*r);
}

}  // namespace

CalcValue broadcast_numeric_op(const CalcValue& left, const CalcValue& right, NumericOperation op,
                               CellReferenceIndex cell) {
  const auto* left_number = left.get_if<CalcValue::Number>();
  const auto* right_number = right.get_if<CalcValue::Number>();
  const auto* left_array = left.get_if<CalcValue::Array>();
  const auto* right_array = right.get_if<CalcValue::Array>();
  const auto* left_error = left.get_if<CalcValue::Error>();
  const auto* right_error = right.get_if<CalcValue::Error>();
  if (left_number && right_number) {
    Expected<double, ErrorKind> r = op(left_number->value, right_number->value);
    if (!r) return operation_error(r.error(), cell);
    return CalcValue::number(*r);
  }
  // An error facing a non-array ends the operation, the left one first when both sides are errors.
  // Against an array it is spread over the elements below, except an array-limit error, which
  // stays a single value.
  if (left_error && (!right_array || is_array_limit_error(left))) return left;
  if (right_error && (!left_array || is_array_limit_error(right))) return right;
  // Past the two returns above, an error on one side means an array on the other, so the pointer
  // read next is not null.
  if (left_error || right_error) {
    const ArrayRows& rows = left_error ? right_array->rows : left_array->rows;
    ArrayRows out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
      std::vector<ArrayElement> line;
      line.reserve(row.size());
      for (const ArrayElement& element : row) {
        if (left_error) {
          line.push_back(ArrayElement::error(left_error->kind));
        } else {
          // The array is the left operand here, so an element that fails to convert keeps its own
          // error ahead of the right one.
          Expected<double, ErrorKind> x = value_to_finite_number(element);
          line.push_back(ArrayElement::error(x ? right_error->kind : x.error()));
        }
      }
      out.push_back(std::move(line));
    }
    return CalcValue::array(std::move(out));
  }
  // Numbers and arrays: a number stands at every position.
  const ArrayRows single_left = left_number ? ArrayRows{{ArrayElement::number(left_number->value)}} : ArrayRows{};
  const ArrayRows single_right = right_number ? ArrayRows{{ArrayElement::number(right_number->value)}} : ArrayRows{};
  const ArrayRows& a = left_array ? left_array->rows : single_left;
  const ArrayRows& b = right_array ? right_array->rows : single_right;
  // Text, booleans, empty values and ranges are not converted here; they end as VALUE.
  if ((!left_array && !left_number) || (!right_array && !right_number))
    return CalcValue::error(ErrorKind::VALUE, "Invalid number", cell);
  // The result takes the larger extent each way: 1 x 3 with 2 x 1 gives 2 x 3, both sides
  // repeating. With 2 x 2 and 3 x 2, the third row meets #N/A on the left.
  const std::size_t rows = std::max(a.size(), b.size());
  const std::size_t columns = std::max(functions::array_width(a), functions::array_width(b));
  if (!array_size_allowed(rows, columns)) return array_limit_error(cell);
  ArrayRows out(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    out[r].reserve(columns);
    for (std::size_t c = 0; c < columns; ++c)
      out[r].push_back(apply(functions::element_broadcast(a, r, c), functions::element_broadcast(b, r, c), op));
  }
  return CalcValue::array(std::move(out));
}

Expected<double, ErrorKind> power(double base, double exponent) {
  // 0^0 is an error here, although std::pow would return 1; every other base to the power 0 gives
  // 1.
  if (exponent == 0) {
    if (base == 0) return ErrorKind::NUM;
    return 1.0;
  }
  double result;
  if (base < 0 && std::isfinite(exponent) && exponent != 0) {
    // std::pow gives NaN for a negative base with a fractional exponent, so odd roots are
    // recognised by the reciprocal: -8 with 1/3 has reciprocal 3, odd, and gives -pow(8, 1/3) =
    // -2. An exponent of 2 has reciprocal 0.5, which rounds to 1, misses the tolerance and goes to
    // std::pow as it is.
    const double reciprocal = 1.0 / exponent;
    const double r = std::round(reciprocal);  // half away from zero
    const bool odd = std::fmod(std::fabs(r), 2.0) == 1.0;
    // Exponents such as 1/3 are not exact in binary, so the reciprocal may miss the odd integer by
    // a relative 2^-48.
    if (odd && std::fabs(reciprocal - r) <= std::fabs(r) * std::ldexp(1.0, -48))
      result = -std::pow(-base, exponent);
    else
      result = std::pow(base, exponent);
  } else {
    result = std::pow(base, exponent);
  }
  // Only a zero base raised to a negative power divides by zero; a result too large for a number
  // (10^400) is #NUM!.
  if (std::isinf(result)) return base == 0 ? ErrorKind::DIV : ErrorKind::NUM;
  if (std::isnan(result)) return ErrorKind::NUM;
  return result;
}

}  // namespace vantrel::values
