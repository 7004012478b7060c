// Numbers of one or two numbers: absolute value, logarithms, roots, exponentials, factorials,
// signs and rounding to whole numbers; PI and POWER.
#include <cmath>
#include <numbers>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using math::Outcome;

// 170! is the largest factorial a double holds; 300!! the largest double factorial.
constexpr double kLargestFactorial = 170;
constexpr double kLargestDoubleFactorial = 300;

// map_unary calls the rules below on numbers already read, one call per number or array element. A
// rule refuses only what lies outside its domain; an infinite or NaN result may be returned as it
// is, because map_unary turns it into a NUM error.
Outcome abs_rule(double x) { return std::fabs(x); }
Outcome log10_rule(double x) {
  // Zero is refused along with the negatives, since the logarithm has no finite value there.
  if (x <= 0) return math::kUnknownError;
  return std::log10(x);
}
Outcome ln_rule(double x) {
  if (x <= 0) return math::kUnknownError;
  return std::log(x);
}
Outcome sqrt_rule(double x) {
  // Zero passes and gives 0; only numbers below it are refused.
  if (x < 0) return math::kUnknownError;
  return std::sqrt(x);
}
Outcome sqrtpi_rule(double x) {
  if (x < 0) return math::kUnknownError;
  // The product is taken before the root, so 1 gives about 1.7725, the root of pi. An argument
  // large enough to overflow the product gives infinity, which map_unary reports as NUM.
  return std::sqrt(x * std::numbers::pi);
}
// No bound is needed here: exp(710) overflows to infinity and becomes a NUM error in map_unary,
// while a very negative argument simply underflows to 0.
Outcome exp_rule(double x) { return std::exp(x); }
// The product is exact while it stays below 2^53 and correctly rounded step by step after;
// beyond 170 it cannot be held, so the loop never runs to an absurd bound.
Outcome fact_rule(double x) {
  // Fractions are dropped downwards before the sign is tested, so 5.9 counts as 5 and gives 120,
  // while -0.5 becomes -1 and is refused. For 0 and 1 the loop does not run and the result is 1.
  const double n = std::floor(x);
  if (n < 0) return math::kUnknownError;
  if (n > kLargestFactorial) return math::kUnknownError;
  double product = 1;
  for (double i = 2; i <= n; ++i) product *= i;
  return product;
}
// Multiplies every second whole number from n down to 2 or 3: 7 gives 7 * 5 * 3 = 105 and 8 gives
// 8 * 6 * 4 * 2 = 384. The argument is floored first, and 0 and 1 leave the product at 1. The
// upper bound keeps both the product and the number of steps small.
Outcome factdouble_rule(double x) {
  const double n = std::floor(x);
  if (n < 0) return math::kUnknownError;
  if (n > kLargestDoubleFactorial) return math::kUnknownError;
  double product = 1;
  for (double i = n; i >= 2; i -= 2) product *= i;
  return product;
}
Outcome sign_rule(double x) {
  if (x > 0) return 1.0;
  if (x < 0) return -1.0;
  // Only zero and NaN get this far. Negative zero becomes plain 0, and NaN is handed on so that
  // map_unary can report it as NUM.
  return x == 0 ? 0.0 : x;
}
// Rounds towards negative infinity rather than towards zero, so -2.5 gives -3.
Outcome int_rule(double x) { return std::floor(x); }
// Rounds away from zero to an even number by working on the magnitude and putting the sign back: 3
// gives 2 * ceil(1.5) = 4, and -1 gives -(2 * ceil(0.5)) = -2. Even whole numbers stay as they
// are.
Outcome even_rule(double x) {
  const double sign = x < 0 ? -1.0 : 1.0;
  return sign * 2 * std::ceil(std::fabs(x) / 2);
}
// Rounds away from zero to an odd number. Taking 1 off the magnitude first makes odd numbers their
// own result: 2 gives 2 * ceil(0.5) + 1 = 3, and -1.5 gives -(2 * ceil(0.25) + 1) = -3. Zero
// counts as positive and gives 1.
Outcome odd_rule(double x) {
  const double sign = x < 0 ? -1.0 : 1.0;
  return sign * (2 * std::ceil((std::fabs(x) - 1) / 2) + 1);
}

// The operation fn_power hands to the broadcast, so that array elements follow the same power rule
// as a pair of single numbers.
Expected<double, ErrorKind> power_operation(double base, double exponent) { return values::power(base, exponent); }

}  // namespace

// Like the other one-number bodies below, this reads arguments[0] through map_unary without
// checking the count, so the caller must supply at least one argument.
CalcValue fn_abs(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, abs_rule); }
CalcValue fn_log10(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, log10_rule); }
CalcValue fn_ln(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, ln_rule); }
CalcValue fn_sqrt(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sqrt_rule); }
CalcValue fn_sqrtpi(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sqrtpi_rule); }
CalcValue fn_exp(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, exp_rule); }
CalcValue fn_fact(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, fact_rule); }
CalcValue fn_factdouble(Model& m, const NodeList& a, CellReferenceIndex c) {
  return math::map_unary(m, a, c, factdouble_rule);
}
CalcValue fn_sign(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sign_rule); }
CalcValue fn_int(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, int_rule); }
CalcValue fn_even(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, even_rule); }
CalcValue fn_odd(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, odd_rule); }

CalcValue fn_pi(Model&, const NodeList&, CellReferenceIndex) {
  return CalcValue::number(std::numbers::pi);
}

CalcValue fn_log(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  // Written as a negated comparison so that NaN is refused together with zero and the negatives.
  // The number is checked before the base is evaluated, so its error wins when both are bad.
  if (!(*number > 0)) return CalcValue::error(ErrorKind::NUM, "Number must be positive", cell);
  // An omitted base is the default base 10.
  if (arguments.size() == 1 || arguments[1].get_if<node::EmptyArgument>())
    return math::finite_number(std::log(*number) / std::log(10.0), cell);
  const Arg<double> base = number_argument(model, arguments[1], cell);
  if (!base) return base.error();
  // The logarithm of 1 is 0 and would be the divisor below, so this base gets a DIV error of its
  // own, apart from the NUM error for bases that are not positive.
  if (*base == 1) return CalcValue::error(ErrorKind::DIV, "Logarithm base cannot be 1", cell);
  if (!(*base > 0)) return CalcValue::error(ErrorKind::NUM, "Logarithm base must be positive", cell);
  // Change of base through natural logarithms: 8 in base 2 is ln 8 / ln 2, which is 3 up to
  // rounding. A base between 0 and 1 is allowed and flips the sign of the result.
  return math::finite_number(std::log(*number) / std::log(*base), cell);
}

CalcValue fn_power(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue base = math::bounded_numbers(model, arguments[0], cell);
  CalcValue exponent = math::bounded_numbers(model, arguments[1], cell);
  const auto* b = base.get_if<CalcValue::Number>();
  const auto* e = exponent.get_if<CalcValue::Number>();
  // Two single numbers are handled here so that each kind of failure gets its own message. An
  // array or an error on either side goes to the broadcast at the end.
  if (b && e) {
    const Expected<double, ErrorKind> result = values::power(b->value, e->value);
    if (result) return math::finite_number(*result, cell, "Invalid arguments for POWER");
    // Tested before the error kind, so two zeros keep their specific message whichever kind
    // values::power reported.
    if (b->value == 0 && e->value == 0)
      return CalcValue::error(result.error(), "Arguments can't be both zero", cell);
    if (result.error() == ErrorKind::DIV) return CalcValue::error(ErrorKind::DIV, "POWER returned infinity", cell);
    return CalcValue::error(result.error(), "Invalid arguments for POWER", cell);
  }
  return values::broadcast_numeric_op(base, exponent, power_operation, cell);
}

}  // namespace vantrel::functions
