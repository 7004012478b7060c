// COMPLEX and the IM functions other than the trigonometric ones. Arguments and results travel
// as texts; the result takes the suffix of the (first) argument. A part that is not a finite
// number is refused rather than written as "inf" or "NaN".
#include <cmath>

#include "functions/engineering/complex_number.h"
#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using engineering::complex_argument;
using engineering::complex_result;
using engineering::ComplexNumber;
using engineering::ComplexSuffix;

// The decimal logarithm of e and, below, its binary one. They rescale the angle, the imaginary
// part of the natural logarithm, to the other base.
constexpr double kLog10E = 0.4342944819032518;
constexpr double kLog2E = 1.4426950408889634;

using RealRule = double (*)(double a, double b);

CalcValue to_real(Model& model, const NodeList& arguments, CellReferenceIndex cell, RealRule rule) {
  const Arg<ComplexNumber> z = complex_argument(model, arguments[0], cell);
  if (!z) return z.error();
  return math::finite_number(rule(z->real, z->imaginary), cell, "Invalid operation");
}

using BinaryRule = Expected<ComplexNumber, CalcValue> (*)(const ComplexNumber& z, const ComplexNumber& w,
                                                           CellReferenceIndex cell);

// Errors surface in a fixed order: first operand, second operand, mismatched suffixes, then the
// rule itself. The rules compute only the two parts, so the agreed suffix is passed to
// complex_result separately.
CalcValue binary(Model& model, const NodeList& arguments, CellReferenceIndex cell, BinaryRule rule) {
  const Arg<ComplexNumber> z = complex_argument(model, arguments[0], cell);
  if (!z) return z.error();
  const Arg<ComplexNumber> w = complex_argument(model, arguments[1], cell);
  if (!w) return w.error();
  const std::optional<ComplexSuffix> suffix = engineering::common_suffix(*z, *w);
  if (!suffix) return CalcValue::error(ErrorKind::VALUE, "Different suffixes", cell);
  const Expected<ComplexNumber, CalcValue> result = rule(*z, *w, cell);
  if (!result) return result.error();
  return complex_result(*result, *suffix, cell);
}

// IMSUM and IMPRODUCT: every argument, and every cell of a range or element of an array, is a
// complex number (a number, or a text; an empty cell is skipped), folded from the left.
CalcValue fold_complex(Model& model, const NodeList& arguments, CellReferenceIndex cell, BinaryRule rule) {
  // Empty until the first number arrives. Starting from that number instead of 0 or 1 lets the
  // same fold serve sums and products.
  std::optional<ComplexNumber> total;
  auto add = [&](const ComplexNumber& z) -> WalkResult {
    if (!total) {
      total = z;
      return std::nullopt;
    }
    const std::optional<ComplexSuffix> suffix = engineering::common_suffix(*total, z);
    if (!suffix) return CalcValue::error(ErrorKind::VALUE, "Different suffixes", cell);
    // The rules return only the real and imaginary parts, so this flag is worked out before total
    // is overwritten and put back afterwards together with the suffix. Otherwise the next
    // common_suffix call would no longer see what the earlier arguments had settled.
    const bool written = total->suffix_written || z.suffix_written;
    Expected<ComplexNumber, CalcValue> next = rule(*total, z, cell);
    if (!next) return next.error();
    total = *next;
    total->suffix = *suffix;
    total->suffix_written = written;
    return std::nullopt;
  };
  auto visit = [&](const WalkItem& item) -> WalkResult {
    if (item.is_error()) return item.error_value(cell);
    // An empty item that is itself an argument counts as 0, which makes a whole product 0; an
    // empty item from any other source leaves the total alone.
    if (item.is_empty()) return item.source == ItemSource::argument ? add(ComplexNumber{0, 0, ComplexSuffix::I, false})
                                                                     : std::nullopt;
    if (item.is_boolean()) return CalcValue::error(ErrorKind::VALUE, "Expecting a complex number", cell);
    if (item.is_number()) return add(ComplexNumber{item.number(), 0, ComplexSuffix::I, false});
    if (!item.is_text()) return CalcValue::error(ErrorKind::VALUE, "Expecting a complex number", cell);
    // An empty text is taken as 0 without going through the parser, so in a product it gives 0 as
    // well.
    if (item.text().empty()) return add(ComplexNumber{0, 0, ComplexSuffix::I, false});
    Expected<ComplexNumber, std::string> z = engineering::parse_complex(item.text());
    // A text that cannot be parsed is a NUM error, while a value of the wrong type is a VALUE
    // error.
    if (!z) return CalcValue::error(ErrorKind::NUM, z.error(), cell);
    return add(*z);
  };
  // A result here means that a visit stopped the walk, and that error becomes the value of the
  // whole function.
  if (WalkResult stop = walk_arguments(model, arguments, cell, WalkOptions{}, visit)) return std::move(*stop);
  // With nothing to fold, IMSUM and IMPRODUCT both return the default ComplexNumber.
  if (!total) return complex_result(ComplexNumber{}, ComplexSuffix::I, cell);
  return complex_result(*total, total->suffix, cell);
}

// hypot avoids squaring the parts in the open, so 3e200 and 4e200 give 5e200 where a plain sum of
// squares would overflow.
double modulus(double a, double b) { return std::hypot(a, b); }

ComplexNumber conjugate(double a, double b) { return {a, -b}; }
// Euler's formula: e^a is the length and b the angle in radians.
ComplexNumber exp_rule(double a, double b) { return {std::exp(a) * std::cos(b), std::exp(a) * std::sin(b)}; }
// Gives the principal value, as atan2 keeps the angle between -pi and pi: the logarithm of -1 is
// pi times i. For 0 the real part is minus infinity, which is not a finite part.
ComplexNumber ln_rule(double a, double b) { return {std::log(modulus(a, b)), std::atan2(b, a)}; }
ComplexNumber log10_rule(double a, double b) { return {std::log10(modulus(a, b)), std::atan2(b, a) * kLog10E}; }
ComplexNumber log2_rule(double a, double b) { return {std::log2(modulus(a, b)), std::atan2(b, a) * kLog2E}; }
// Takes the root of the modulus and halves the angle. The half angle stays within a quarter turn
// of zero, so this is the principal root: -4 has modulus 4 and angle pi, which gives 2i up to
// rounding.
ComplexNumber sqrt_rule(double a, double b) {
  const double r = std::sqrt(modulus(a, b));
  const double half = std::atan2(b, a) / 2;
  return {r * std::cos(half), r * std::sin(half)};
}
Expected<ComplexNumber, CalcValue> sum_rule(const ComplexNumber& z, const ComplexNumber& w, CellReferenceIndex) {
  return ComplexNumber{z.real + w.real, z.imaginary + w.imaginary};
}
Expected<ComplexNumber, CalcValue> sub_rule(const ComplexNumber& z, const ComplexNumber& w, CellReferenceIndex) {
  return ComplexNumber{z.real - w.real, z.imaginary - w.imaginary};
}
// The product of the imaginary parts is subtracted because i squared is -1: (1+2i)(3+4i) is (3 -
// 8) + (4 + 6)i = -5+10i.
Expected<ComplexNumber, CalcValue> product_rule(const ComplexNumber& z, const ComplexNumber& w, CellReferenceIndex) {
  return ComplexNumber{z.real * w.real - z.imaginary * w.imaginary, z.real * w.imaginary + z.imaginary * w.real};
}
Expected<ComplexNumber, CalcValue> div_rule(const ComplexNumber& z, const ComplexNumber& w, CellReferenceIndex cell) {
  // Multiplying above and below by the conjugate of w makes the divisor real. For (1+2i)/(3+4i) d
  // is 25, and the parts are 11/25 = 0.44 and 2/25 = 0.08.
  const double d = w.real * w.real + w.imaginary * w.imaginary;
  if (d == 0) return CalcValue::error(ErrorKind::NUM, "Invalid", cell);
  return ComplexNumber{(z.real * w.real + z.imaginary * w.imaginary) / d,
                       (z.imaginary * w.real - z.real * w.imaginary) / d};
}

double real_rule(double a, double) { return a; }
double imaginary_rule(double, double b) { return b; }

}  // namespace

CalcValue fn_complex(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> real = number_argument(model, arguments[0], cell);
  if (!real) return real.error();
  const Arg<double> imaginary = number_argument(model, arguments[1], cell);
  if (!imaginary) return imaginary.error();
  ComplexSuffix suffix = ComplexSuffix::I;
  if (arguments.size() == 3) {
    const Arg<std::string> text = string_argument(model, arguments[2], cell);
    if (!text) return text.error();
    // The match is exact and case-sensitive: "j" selects J, "i" or an empty text keeps the
    // default, and anything else, "J" included, is refused.
    if (*text == "j") suffix = ComplexSuffix::J;
    else if (!text->empty() && *text != "i") return CalcValue::error(ErrorKind::VALUE, "Invalid suffix", cell);
  }
  return complex_result({*real, *imaginary}, suffix, cell);
}

CalcValue fn_imreal(Model& m, const NodeList& a, CellReferenceIndex c) { return to_real(m, a, c, real_rule); }
CalcValue fn_imaginary(Model& m, const NodeList& a, CellReferenceIndex c) { return to_real(m, a, c, imaginary_rule); }
CalcValue fn_imabs(Model& m, const NodeList& a, CellReferenceIndex c) { return to_real(m, a, c, modulus); }

CalcValue fn_imargument(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<ComplexNumber> z = complex_argument(model, arguments[0], cell);
  if (!z) return z.error();
  // Zero has no angle, yet atan2(0, 0) returns 0, so the case has to be caught before the call.
  if (z->real == 0 && z->imaginary == 0) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
  return math::finite_number(std::atan2(z->imaginary, z->real), cell, "Invalid operation");
}

CalcValue fn_imconjugate(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, conjugate); }
CalcValue fn_imexp(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, exp_rule); }
CalcValue fn_imln(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, ln_rule); }
CalcValue fn_imlog10(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, log10_rule); }
CalcValue fn_imlog2(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, log2_rule); }
CalcValue fn_imsqrt(Model& m, const NodeList& a, CellReferenceIndex c) { return engineering::complex_unary(m, a, c, sqrt_rule); }

// IMSUM and IMPRODUCT fold any number of values, ranges included; IMSUB and IMDIV take exactly two
// operands, whose order matters.
CalcValue fn_imsum(Model& m, const NodeList& a, CellReferenceIndex c) { return fold_complex(m, a, c, sum_rule); }
CalcValue fn_imsub(Model& m, const NodeList& a, CellReferenceIndex c) { return binary(m, a, c, sub_rule); }
CalcValue fn_improduct(Model& m, const NodeList& a, CellReferenceIndex c) { return fold_complex(m, a, c, product_rule); }
CalcValue fn_imdiv(Model& m, const NodeList& a, CellReferenceIndex c) { return binary(m, a, c, div_rule); }

CalcValue fn_impower(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<ComplexNumber> z = complex_argument(model, arguments[0], cell);
  if (!z) return z.error();
  const Arg<double> p = numeric_argument(model, arguments[1], cell);
  if (!p) return p.error();
  // Works in polar form: the modulus is raised to the power and the angle multiplied by it.
  // Squaring 1+i gives length 2 and angle pi/2, so 2i up to rounding. A zero base with power 0
  // gives 1, because pow(0, 0) is 1; with a negative power the length is infinite.
  const double r = std::pow(modulus(z->real, z->imaginary), *p);
  const double angle = *p * std::atan2(z->imaginary, z->real);
  return complex_result({r * std::cos(angle), r * std::sin(angle)}, z->suffix, cell);
}

}  // namespace vantrel::functions
