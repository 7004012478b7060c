// Trigonometric and hyperbolic functions of one number, lifted over arrays, and ATAN2.
#include <cmath>
#include <numbers>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using math::Outcome;

// No domain check is made here: outside [-1, 1] std::acos yields NaN, which goes to
// math::map_unary as the outcome.
Outcome acos_rule(double x) { return std::acos(x); }
Outcome acosh_rule(double x) { return std::acosh(x); }
Outcome asin_rule(double x) { return std::asin(x); }
Outcome asinh_rule(double x) { return std::asinh(x); }
Outcome atan_rule(double x) { return std::atan(x); }
// log1p keeps the accuracy of ln(1 + small) near 0.
Outcome atanh_rule(double x) { return 0.5 * std::log1p(2 * x / (1 - x)); }
Outcome cos_rule(double x) { return std::cos(x); }
Outcome cosh_rule(double x) { return std::cosh(x); }
Outcome sin_rule(double x) { return std::sin(x); }
Outcome sinh_rule(double x) { return std::sinh(x); }
Outcome tan_rule(double x) { return std::tan(x); }
Outcome tanh_rule(double x) { return std::tanh(x); }
// The angle lies strictly between 0 and pi for ordinary x, not in atan's range around 0. Zero,
// including negative zero, is answered first because 1 / x would be infinite.
Outcome acot_rule(double x) {
  if (x == 0) return std::numbers::pi / 2;
  const double angle = std::atan(1 / x);
  // atan(1 / x) is negative for negative x, so adding pi keeps the curve continuous through pi/2:
  // x = -1 gives -0.785 + 3.142 = 2.356.
  return x < 0 ? angle + std::numbers::pi : angle;
}
Outcome acoth_rule(double x) {
  // At 1 the quotient would divide by zero, and at -1 it would be log(0). Between them the
  // quotient is negative and the log is NaN; x = 2 gives 0.5 * ln 3 = 0.549.
  if (std::fabs(x) == 1) return math::kUnknownError;
  return 0.5 * std::log((x + 1) / (x - 1));
}
Outcome cot_rule(double x) {
  // Only an exact zero is caught. The double nearest pi has a sine of about 1.2e-16, so there the
  // result is a huge finite number rather than a division error.
  if (x == 0) return math::kDivideByZero;
  return std::cos(x) / std::sin(x);
}
Outcome coth_rule(double x) {
  if (x == 0) return math::kDivideByZero;
  // Beyond 20 the quotient is 1 to double precision; cosh and sinh alone would overflow later.
  if (std::fabs(x) > 20) return x > 0 ? 1.0 : -1.0;
  // Here |x| is at most 20, so both functions are finite. At the cutoff the quotient differs from
  // 1 by about 2 * exp(-40) = 8.5e-18, far below double spacing.
  return std::cosh(x) / std::sinh(x);
}
Outcome csc_rule(double x) {
  if (x == 0) return math::kDivideByZero;
  return 1 / std::sin(x);
}
Outcome csch_rule(double x) {
  if (x == 0) return math::kDivideByZero;
  // No cutoff is needed for large x: when sinh overflows to infinity the reciprocal is simply 0.
  return 1 / std::sinh(x);
}
// No zero test, because no double falls exactly on an odd multiple of pi/2.
Outcome sec_rule(double x) { return 1 / std::cos(x); }
Outcome sech_rule(double x) { return 1 / std::cosh(x); }
// The factor is pi / 180, so 180 becomes 3.14159; degrees_rule multiplies by the inverse, 180 /
// pi.
Outcome radians_rule(double x) { return x * 0.017453292519943295; }
Outcome degrees_rule(double x) { return x * 57.29577951308232; }

}  // namespace

// Each wrapper below only pairs a scalar rule with math::map_unary, so a rule sees one double and
// reports trouble through its Outcome.
CalcValue fn_acos(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, acos_rule); }
CalcValue fn_acosh(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, acosh_rule); }
CalcValue fn_asin(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, asin_rule); }
CalcValue fn_asinh(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, asinh_rule); }
CalcValue fn_atan(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, atan_rule); }
CalcValue fn_atanh(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, atanh_rule); }
CalcValue fn_cos(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, cos_rule); }
CalcValue fn_cosh(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, cosh_rule); }
CalcValue fn_sin(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sin_rule); }
CalcValue fn_sinh(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sinh_rule); }
CalcValue fn_tan(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, tan_rule); }
CalcValue fn_tanh(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, tanh_rule); }
CalcValue fn_acot(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, acot_rule); }
CalcValue fn_acoth(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, acoth_rule); }
CalcValue fn_cot(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, cot_rule); }
CalcValue fn_coth(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, coth_rule); }
CalcValue fn_csc(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, csc_rule); }
CalcValue fn_csch(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, csch_rule); }
CalcValue fn_sec(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sec_rule); }
CalcValue fn_sech(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, sech_rule); }
CalcValue fn_radians(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, radians_rule); }
CalcValue fn_degrees(Model& m, const NodeList& a, CellReferenceIndex c) { return math::map_unary(m, a, c, degrees_rule); }

// The formula passes x first and y second, while std::atan2 wants y first, hence the swap at the
// end: x = 1, y = 2 gives atan2(2, 1) = 1.107. An error in x is returned before y is read.
CalcValue fn_atan2(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = number_argument(model, arguments[0], cell);
  if (!x) return x.error();
  const Arg<double> y = number_argument(model, arguments[1], cell);
  if (!y) return y.error();
  // std::atan2 returns an ordinary number for two zeros, so the finite check below would not catch
  // this case.
  if (*x == 0 && *y == 0) return CalcValue::error(ErrorKind::DIV, "Arguments can't be both zero", cell);
  return math::finite_number(std::atan2(*y, *x), cell);
}

}  // namespace vantrel::functions
