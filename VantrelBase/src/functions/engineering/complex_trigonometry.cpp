// The trigonometric and hyperbolic functions of complex numbers: IMSIN, IMCOS, IMTAN, IMSEC,
// IMCSC, IMCOT and their hyperbolic forms. IMCOS, IMCOSH, IMCSC, IMCSCH and IMCOT refuse an
// empty text rather than read it as 0.
#include <cmath>

#include "functions/engineering/complex_number.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using engineering::ComplexNumber;

// With z = a + bi, sin z = sin a cosh b + i cos a sinh b. For b = 0 the imaginary part vanishes
// and the result prints as a plain real number.
ComplexNumber sin_rule(double a, double b) { return {std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)}; }
ComplexNumber cos_rule(double a, double b) { return {std::cos(a) * std::cosh(b), -std::sin(a) * std::sinh(b)}; }
// Computes (t + ih) / (1 - ith) with both sides multiplied by the conjugate 1 + ith. The divisor d
// is therefore a sum of 1 and a square and cannot reach 0.
ComplexNumber tan_rule(double a, double b) {
  const double t = std::tan(a);
  const double h = std::tanh(b);
  const double d = 1 + t * t * h * h;
  return {t * (1 - h * h) / d, h * (1 + t * t) / d};
}
ComplexNumber sinh_rule(double a, double b) { return {std::sinh(a) * std::cos(b), std::cosh(a) * std::sin(b)}; }
ComplexNumber cosh_rule(double a, double b) { return {std::cosh(a) * std::cos(b), std::sinh(a) * std::sin(b)}; }
// The reciprocal of cos z is its conjugate over its squared magnitude d. The imaginary part of cos
// z is -sa * shb, so the conjugate turns it positive.
ComplexNumber sec_rule(double a, double b) {
  const double ca = std::cos(a), sa = std::sin(a), chb = std::cosh(b), shb = std::sinh(b);
  const double d = ca * ca * chb * chb + sa * sa * shb * shb;
  return {ca * chb / d, sa * shb / d};
}
// Same method on sin z, whose imaginary part is positive and so changes sign here. At z = 0 both
// numerator and d are 0, the quotient is not a number, and complex_result answers #NUM!.
ComplexNumber csc_rule(double a, double b) {
  const double ca = std::cos(a), sa = std::sin(a), chb = std::cosh(b), shb = std::sinh(b);
  const double d = sa * sa * chb * chb + ca * ca * shb * shb;
  return {sa * chb / d, -ca * shb / d};
}
// The conjugate of cosh z over its squared magnitude, which is why the imaginary part is negative.
ComplexNumber sech_rule(double a, double b) {
  const double cha = std::cosh(a), sha = std::sinh(a), cb = std::cos(b), sb = std::sin(b);
  const double d = cha * cha * cb * cb + sha * sha * sb * sb;
  return {cha * cb / d, -sha * sb / d};
}
// The conjugate of sinh z over its squared magnitude. As with csc_rule, z = 0 divides 0 by 0 and
// ends as #NUM!.
ComplexNumber csch_rule(double a, double b) {
  const double cha = std::cosh(a), sha = std::sinh(a), cb = std::cos(b), sb = std::sin(b);
  const double d = sha * sha * cb * cb + cha * cha * sb * sb;
  return {sha * cb / d, -cha * sb / d};
}
ComplexNumber cot_rule(double a, double b) {
  // On either axis one of the reciprocals p and q below would be infinite, so both axes are
  // handled first. On the imaginary axis cot(bi) is -i coth b.
  if (a == 0 && b != 0) return {0, -1 / std::tanh(b)};
  // On the real axis this is the ordinary cotangent. Zero itself also lands here, since the test
  // above demands b != 0; 1 / tan(0) is infinite and complex_result makes it #NUM!.
  if (b == 0) return {1 / std::tan(a), 0};
  // With p = cot a and q = coth b, the cotangent is (pq - i) / (q + pi), expanded by the conjugate
  // q - pi; that gives d = p * p + q * q.
  const double p = 1 / std::tan(a);
  const double q = 1 / std::tanh(b);
  const double d = p * p + q * q;
  return {p * (q * q - 1) / d, -q * (p * p + 1) / d};
}

}  // namespace

// Each body below only chooses a rule and whether an empty text is refused. The rules see bare
// parts, so an argument such as "2j" gets its "j" back from complex_unary and not from the rule.
CalcValue fn_imsin(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, sin_rule); }
CalcValue fn_imcos(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, cos_rule, true); }
CalcValue fn_imtan(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, tan_rule); }
CalcValue fn_imsinh(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, sinh_rule); }
CalcValue fn_imcosh(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, cosh_rule, true); }
CalcValue fn_imsec(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, sec_rule); }
CalcValue fn_imcsc(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, csc_rule, true); }
CalcValue fn_imsech(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, sech_rule); }
CalcValue fn_imcsch(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, csch_rule, true); }
CalcValue fn_imcot(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, cot_rule, true); }

}  // namespace vantrel::functions
