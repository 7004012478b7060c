// Bessel functions (BESSELI, BESSELJ, BESSELK, BESSELY), the error functions and the step
// functions DELTA and GESTEP.
#include <cmath>
#include <limits>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "number_format/general.h"

namespace vantrel::functions {
namespace engineering {

// Modified Bessel functions of orders 0 and 1 by the polynomial approximations of
// Abramowitz and Stegun 9.8.1 to 9.8.8.
double bessel_i0(double x) {
  // The large-argument formula would divide infinity by infinity and yield NaN, so an infinite x
  // is answered here.
  if (std::isinf(x)) return 0;
  const double ax = std::fabs(x);
  // The split at 3.75 keeps t between 0 and 1 on both sides: below it the polynomial runs in the
  // square of x / 3.75, above it in 3.75 / ax, with the exponential growth as a separate factor.
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return 1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
  }
  const double t = 3.75 / ax;
  return (std::exp(ax) / std::sqrt(ax)) *
         (0.39894228 +
          t * (0.01328592 +
               t * (0.00225319 +
                    t * (-0.00157565 +
                         t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

// The function is odd in x. The small branch gets the sign from its leading factor x; the large
// one works on the absolute value and restores the sign at the end.
double bessel_i1(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return x * (0.5 + t * (0.87890594 +
                           t * (0.51498869 + t * (0.15084934 + t * (0.02658733 + t * (0.00301532 + t * 0.00032411))))));
  }
  const double t = 3.75 / ax;
  const double value =
      (std::exp(ax) / std::sqrt(ax)) *
      (0.39894228 +
       t * (-0.03988024 +
            t * (-0.00362018 +
                 t * (0.00163801 +
                      t * (-0.01031555 + t * (0.02282967 + t * (-0.02895312 + t * (0.01787654 - t * 0.00420059))))))));
  return x < 0 ? -value : value;
}

double bessel_k0(double x) {
  // The logarithm below needs a positive x. fn_besselk refuses zero and negative values before it
  // calls, so this 0 does not reach its results.
  if (x <= 0) return 0;
  // Up to 2 the logarithmic part is built on bessel_i0, so a change there alters these values too.
  // Above 2 the formula stands alone, with exp(-x) carrying the decay.
  if (x <= 2) {
    const double t = x * x / 4;
    return -std::log(x / 2) * bessel_i0(x) +
           (-0.57721566 +
            t * (0.42278420 + t * (0.23069756 + t * (0.03488590 + t * (0.00262698 + t * (0.00010750 + t * 0.0000074))))));
  }
  const double t = 2 / x;
  return (std::exp(-x) / std::sqrt(x)) *
         (1.25331414 +
          t * (-0.07832358 + t * (0.02189568 + t * (-0.01062446 + t * (0.00587872 + t * (-0.00251540 + t * 0.00053208))))));
}

double bessel_k1(double x) {
  // Unlike the 0 of bessel_k0, this NaN would be turned into an error by bessel_result.
  if (x <= 0) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 2) {
    const double t = x * x / 4;
    return std::log(x / 2) * bessel_i1(x) +
           (1 / x) * (1 + t * (0.15443144 +
                               t * (-0.67278579 + t * (-0.18156897 + t * (-0.01919402 + t * (-0.00110404 + t * -0.00004686))))));
  }
  const double t = 2 / x;
  return (std::exp(-x) / std::sqrt(x)) *
         (1.25331414 +
          t * (0.23498619 + t * (-0.03655620 + t * (0.01504268 + t * (-0.00780353 + t * (0.00325614 - t * 0.00068245))))));
}

}  // namespace engineering

namespace {

// Orders above this are refused: every recurrence runs a number of steps proportional to the
// order, and the values such orders give are far below anything a double shows apart from 0.
constexpr double kLargestOrder = 100000;

CalcValue bessel_error(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NUM, "Invalid parameter for Bessel function", cell);
}

struct BesselArguments {
  double x;
  int n;
};

Arg<BesselArguments> read_bessel(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = numeric_argument(model, arguments[0], cell);
  if (!x) return x.error();
  const Arg<double> order = numeric_argument(model, arguments[1], cell);
  if (!order) return order.error();
  const double n = std::trunc(*order);
  // The negated comparison refuses NaN, and the upper limit keeps the cast to int in range. An
  // order of 2.7 has already become 2, and -0.5 counts as 0.
  if (!(n >= 0) || n > kLargestOrder) return bessel_error(cell);
  return BesselArguments{*x, static_cast<int>(n)};
}

// The shared exit for the Bessel functions: overflow to infinity and NaN both become the NUM error
// instead of a cell value.
CalcValue bessel_result(double value, CellReferenceIndex cell) {
  if (!std::isfinite(value)) return bessel_error(cell);
  return CalcValue::number(value);
}

CalcValue step_result(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool delta) {
  const Arg<double> first = numeric_argument(model, arguments[0], cell);
  if (!first) return first.error();
  // An omitted second argument is 0, so DELTA then tests for zero and GESTEP for a value not below
  // zero.
  double second = 0;
  if (arguments.size() == 2) {
    const Arg<double> read = numeric_argument(model, arguments[1], cell);
    if (!read) return read.error();
    second = *read;
  }
  // Both sides go through the same formatting step, so the comparisons below see the formatted
  // values and not the raw doubles.
  const double a = number_format::format_general_value(*first, 16);
  const double b = number_format::format_general_value(second, 16);
  if (delta) return CalcValue::number(a == b ? 1 : 0);
  return CalcValue::number(a < b ? 0 : 1);
}

CalcValue error_function(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool complement) {
  const Arg<double> x = numeric_argument(model, arguments[0], cell);
  if (!x) return x.error();
  // Calling erfc directly keeps digits that 1 - erf(x) would lose: at x = 10 erf rounds to 1,
  // while erfc is still about 2.1e-45.
  return math::finite_number(complement ? std::erfc(*x) : std::erf(*x), cell);
}

}  // namespace

CalcValue fn_besselj(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<BesselArguments> read = read_bessel(model, arguments, cell);
  if (!read) return read.error();
  const auto [x, n] = *read;
  if (std::isnan(x)) return bessel_error(cell);
  if (n == 0) return bessel_result(::j0(x), cell);
  if (n == 1) return bessel_result(::j1(x), cell);
  return bessel_result(::jn(n, x), cell);
}

CalcValue fn_bessely(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<BesselArguments> read = read_bessel(model, arguments, cell);
  if (!read) return read.error();
  const auto [x, n] = *read;
  // Y has no finite value at 0 and no real one below it; the negated test also catches NaN.
  if (!(x > 0)) return bessel_error(cell);
  if (n == 0) return bessel_result(::y0(x), cell);
  if (n == 1) return bessel_result(::y1(x), cell);
  return bessel_result(::yn(n, x), cell);
}

CalcValue fn_besseli(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<BesselArguments> read = read_bessel(model, arguments, cell);
  if (!read) return read.error();
  const auto [x, n] = *read;
  if (n == 0) return bessel_result(engineering::bessel_i0(x), cell);
  // Must follow the order 0 case, because I0(0) is 1 while the higher orders are 0 there. It also
  // keeps the division by |x| below away from zero.
  if (x == 0) return CalcValue::number(0);
  if (n == 1) return bessel_result(engineering::bessel_i1(x), cell);
  if (std::fabs(x) > 1e10) return CalcValue::number(0);
  // Miller's downward recurrence, normalised by I0 at the end.
  const double tox = 2 / std::fabs(x);
  // Starts well above n so that the arbitrary seeds 0 and 1 have died out by the time order n is
  // reached. For n = 2 it is 2 * (2 + 8) = 20.
  const int start = 2 * (n + static_cast<int>(std::sqrt(40.0 * n)));
  double bip = 0, bi = 1, ans = 0;
  // Each step applies I(j-1) = I(j+1) + (2j / |x|) * I(j). On entry bi stands for order j and bip
  // for j + 1; afterwards they stand for j - 1 and j, all up to one common factor.
  for (int j = start; j > 0; --j) {
    const double bim = bip + tox * j * bi;
    bip = bi;
    bi = bim;
    // Rescaling prevents overflow. All three values must shrink together, since only their ratios
    // matter in the final normalisation.
    if (std::fabs(bi) > 1e10) {
      ans *= 1e-10;
      bi *= 1e-10;
      bip *= 1e-10;
    }
    // The values have already moved down one order, so order n is now in bip, not in bi.
    if (j == n) ans = bip;
  }
  // After the loop bi is the unscaled order 0, so I0(x) / bi is the factor that turns ans into the
  // true value.
  ans *= engineering::bessel_i0(x) / bi;
  // The recurrence used |x|; odd orders change sign with x, even ones do not.
  if (x < 0 && n % 2 == 1) ans = -ans;
  return bessel_result(ans, cell);
}

CalcValue fn_besselk(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<BesselArguments> read = read_bessel(model, arguments, cell);
  if (!read) return read.error();
  const auto [x, n] = *read;
  if (!(x > 0)) return bessel_error(cell);
  if (n == 0) return bessel_result(engineering::bessel_k0(x), cell);
  // K is built upward from orders 0 and 1 by K(j+1) = K(j-1) + (2j / x) * K(j). For n = 1 the loop
  // does not run and bk is already the answer; n = 3 takes two rounds.
  double bkm = engineering::bessel_k0(x);
  double bk = engineering::bessel_k1(x);
  const double tox = 2 / x;
  // The values grow with the order; once infinite they stay so.
  for (int j = 1; j < n && std::isfinite(bk); ++j) {
    const double bkp = bkm + tox * j * bk;
    bkm = bk;
    bk = bkp;
  }
  return bessel_result(bk, cell);
}

CalcValue fn_erf(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> lower = numeric_argument(model, arguments[0], cell);
  if (!lower) return lower.error();
  if (arguments.size() == 1) return math::finite_number(std::erf(*lower), cell);
  const Arg<double> upper = numeric_argument(model, arguments[1], cell);
  if (!upper) return upper.error();
  // Two arguments give the integral between the limits, so the result is negative when the upper
  // limit is below the lower one.
  return math::finite_number(std::erf(*upper) - std::erf(*lower), cell);
}

CalcValue fn_erf_precise(Model& m, const NodeList& a, CellReferenceIndex c) { return error_function(m, a, c, false); }
CalcValue fn_erfc(Model& m, const NodeList& a, CellReferenceIndex c) { return error_function(m, a, c, true); }
CalcValue fn_delta(Model& m, const NodeList& a, CellReferenceIndex c) { return step_result(m, a, c, true); }
CalcValue fn_gestep(Model& m, const NodeList& a, CellReferenceIndex c) { return step_result(m, a, c, false); }

}  // namespace vantrel::functions
