// Rounding: to a number of digits (ROUND, ROUNDUP, ROUNDDOWN, TRUNC), to a multiple (the
// CEILING and FLOOR families, MROUND), and the whole-number division of MOD and QUOTIENT.
#include <cmath>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using math::general_15;

// Mode 0 rounds half away from zero, 1 away from zero, 2 toward zero.
CalcValue round_by_mode(int mode, CellReferenceIndex cell, double value, double digits) {
  // Made only when it is the answer: its message would be an allocation on every rounding.
  const auto too_large = [cell] { return CalcValue::error(ErrorKind::NUM, "Result is too large", cell); };
  // A negative digit count divides by the positive power, which is exact where 10^-k is not.
  const bool negative = digits < 0;
  // The magnitude of the digit count is used, so the power is at least 1. It becomes infinite once
  // the count passes 308.
  const double power = std::pow(10.0, std::fabs(digits));
  // The rounding unit is then larger than any finite double. Nearest and toward zero both give 0,
  // while rounding a nonzero value away from zero would need that unit itself, so it fails.
  if (negative && std::isinf(power)) {
    if (mode == 1 && value != 0) return too_large();
    return CalcValue::number(0);
  }
  const double scaled = negative ? value / power : value * power;
  // With very many decimals the product overflows, as 1.5 with 400 digits does, or is NaN for 0
  // times infinity. There is nothing to round that far down, so the value comes back as it was.
  if (!std::isfinite(scaled)) return math::finite_number(value, cell);
  // Binary scaling can land just beside a tie or a whole number: 1.005 * 100 gives
  // 100.49999999999999, which would round to 100 instead of 101. This step has to come before the
  // switch.
  double y = general_15(scaled);
  switch (mode) {
    case 0: y = std::round(y); break;
    // Away from zero depends on the sign: 2.1 becomes 3 and -2.1 becomes -3.
    case 1: y = y > 0 ? std::ceil(y) : std::floor(y); break;
    default: y = std::trunc(y); break;
  }
  // Undoes the scaling with the inverse operation: 1234 with -2 digits is scaled to 12.34, rounded
  // to 12 in mode 0 and returned as 1200; mode 1 gives 1300.
  const double result = negative ? y * power : y / power;
  // Rounding up can leave the double range even for a finite input: 1.7e308 with -308 digits
  // becomes 2 * 1e308.
  if (!std::isfinite(result)) return too_large();
  return CalcValue::number(result);
}

// Shared by the four digit-rounding functions. The value is read before the digits, so its error
// is the one returned when both fail.
CalcValue round_body(Model& model, const NodeList& arguments, CellReferenceIndex cell, int mode) {
  const Arg<double> value = number_argument(model, arguments[0], cell);
  if (!value) return value.error();
  const double number = general_15(*value);
  double digits = 0;
  if (arguments.size() == 2) {
    const Arg<double> read = number_argument(model, arguments[1], cell);
    if (!read) return read.error();
    // A fractional digit count is cut toward zero: 2.9 counts as 2 and -1.5 as -1.
    digits = std::trunc(*read);
  }
  return round_by_mode(mode, cell, number, digits);
}

// The quotient of a number by a significance, with its last digits' noise rounded away
// before the whole-number step (0.3 / 0.1 is 2.9999999999999996).
double multiple_quotient(double number, double significance) { return values::round_to_15_digits(number / significance); }

// Reads the number and the optional significance (default 1) and mode (default 0).
struct MultipleArguments {
  double number = 0;
  double significance = 1;
  double mode = 0;
};

Arg<MultipleArguments> read_multiple_arguments(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  MultipleArguments read;
  // Slot order is argument order, and the array has room for three arguments at most.
  double* slots[] = {&read.number, &read.significance, &read.mode};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An omitted significance or mode keeps its default, as when it is not written at all.
    if (i > 0 && arguments[i].get_if<node::EmptyArgument>()) continue;
    const Arg<double> value = number_argument(model, arguments[i], cell);
    if (!value) return value.error();
    *slots[i] = *value;
  }
  return read;
}

// A nonzero mode swaps the direction for negative numbers only. For -5.5 with significance 2 the
// quotient is -2.75: ceiling gives -4 in mode 0 and -6 in mode 1, and floor gives -6 and -4.
CalcValue math_multiple(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool ceiling) {
  const Arg<MultipleArguments> read = read_multiple_arguments(model, arguments, cell);
  if (!read) return read.error();
  // Answered before the division below, which would otherwise yield an infinity or NaN.
  if (read->significance == 0) return CalcValue::number(0);
  const double s = std::fabs(read->significance);
  const double q = multiple_quotient(read->number, s);
  const bool reversed = read->number < 0 && read->mode != 0;
  const double whole = (ceiling != reversed) ? std::ceil(q) : std::floor(q);
  return math::finite_number(s * whole, cell);
}

}  // namespace

CalcValue fn_round(Model& m, const NodeList& a, CellReferenceIndex c) { return round_body(m, a, c, 0); }
CalcValue fn_roundup(Model& m, const NodeList& a, CellReferenceIndex c) { return round_body(m, a, c, 1); }
CalcValue fn_rounddown(Model& m, const NodeList& a, CellReferenceIndex c) { return round_body(m, a, c, 2); }
// Shares mode 2 with ROUNDDOWN, so a change to that mode affects both.
CalcValue fn_trunc(Model& m, const NodeList& a, CellReferenceIndex c) { return round_body(m, a, c, 2); }

// The significance keeps its sign, which sets the direction for negative numbers: -7 with 2 gives
// -6, but -7 with -2 has the quotient 3.5 and gives -8.
CalcValue fn_ceiling(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = number_argument(model, arguments[0], cell);
  if (!x) return x.error();
  const Arg<double> s = number_argument(model, arguments[1], cell);
  if (!s) return s.error();
  if (*s == 0) return CalcValue::number(0);
  if (*x > 0 && *s < 0)
    return CalcValue::error(ErrorKind::NUM, "Significance must be positive when value is positive", cell);
  return math::finite_number(*s * std::ceil(multiple_quotient(*x, *s)), cell);
}

// The sign of the significance is dropped, so the result goes toward positive infinity: -7 gives
// -6 with either 2 or -2.
CalcValue fn_ceiling_precise(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<MultipleArguments> read = read_multiple_arguments(model, arguments, cell);
  if (!read) return read.error();
  if (read->significance == 0) return CalcValue::number(0);
  const double s = std::fabs(read->significance);
  return math::finite_number(s * std::ceil(multiple_quotient(read->number, s)), cell);
}

// Counterpart toward negative infinity: -7 gives -8 with either 2 or -2.
CalcValue fn_floor_precise(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<MultipleArguments> read = read_multiple_arguments(model, arguments, cell);
  if (!read) return read.error();
  if (read->significance == 0) return CalcValue::number(0);
  const double s = std::fabs(read->significance);
  return math::finite_number(s * std::floor(multiple_quotient(read->number, s)), cell);
}

CalcValue fn_ceiling_math(Model& m, const NodeList& a, CellReferenceIndex c) { return math_multiple(m, a, c, true); }
CalcValue fn_floor_math(Model& m, const NodeList& a, CellReferenceIndex c) { return math_multiple(m, a, c, false); }

// As in fn_ceiling the significance stays signed: -7 with 2 gives -8, and -7 with -2 gives -6.
CalcValue fn_floor(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = number_argument(model, arguments[0], cell);
  if (!x) return x.error();
  const Arg<double> s = number_argument(model, arguments[1], cell);
  if (!s) return s.error();
  // Unlike fn_ceiling, a zero significance is accepted only for a zero number.
  if (*s == 0) {
    if (*x == 0) return CalcValue::number(0);
    return CalcValue::error(ErrorKind::DIV, "Divide by 0", cell);
  }
  if (*x > 0 && *s < 0)
    return CalcValue::error(ErrorKind::NUM, "Significance must be positive when value is positive", cell);
  return math::finite_number(*s * std::floor(multiple_quotient(*x, *s)), cell);
}

CalcValue fn_mround(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue values[2] = {evaluate(model, arguments[0], cell), evaluate(model, arguments[1], cell)};
  for (CalcValue& value : values) {
    // Both arguments are checked before either is converted, so an empty second argument wins over
    // a first one that fails conversion.
    if (value.is<CalcValue::EmptyArg>()) return CalcValue::error(ErrorKind::NA, "Bad argument for MROUND", cell);
  }
  for (CalcValue& value : values) {
    value = value_to_scalar(model, std::move(value), cell);
    if (value.is<CalcValue::Boolean>()) return CalcValue::error(ErrorKind::VALUE, "Expecting number", cell);
  }
  const Arg<double> number = value_to_number(model, std::move(values[0]), cell);
  if (!number) return number.error();
  const Arg<double> multiple = value_to_number(model, std::move(values[1]), cell);
  if (!multiple) return multiple.error();
  if (*multiple == 0) return CalcValue::number(0);
  // A zero number passes with a multiple of either sign.
  if ((*number > 0 && *multiple < 0) || (*number < 0 && *multiple > 0))
    return CalcValue::error(ErrorKind::NUM, "number and multiple must have the same sign", cell);
  // The signs agree here, so the quotient is not negative and ties move away from zero: 7.5 with 5
  // gives 10, and -7.5 with -5 gives -10.
  return math::finite_number(*multiple * std::round(*number / *multiple), cell);
}

CalcValue fn_mod(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  const Arg<double> divisor = number_argument(model, arguments[1], cell);
  if (!divisor) return divisor.error();
  if (*divisor == 0) return CalcValue::error(ErrorKind::DIV, "Divide by 0", cell);
  // Flooring the quotient gives a nonzero remainder the sign of the divisor: -7 and 3 give -7 + 9
  // = 2, while 7 and -3 give 7 - 9 = -2.
  return math::finite_number(*number - *divisor * std::floor(*number / *divisor), cell);
}

CalcValue fn_quotient(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> numerator = numeric_argument(model, arguments[0], cell);
  if (!numerator) return numerator.error();
  const Arg<double> denominator = numeric_argument(model, arguments[1], cell);
  if (!denominator) return denominator.error();
  if (*denominator == 0) return CalcValue::error(ErrorKind::DIV, "Divide by 0", cell);
  // Truncates where fn_mod floors, so the two differ when the signs do: -7 and 2 give -3 here, but
  // fn_mod works from -4.
  return math::finite_number(std::trunc(*numerator / *denominator), cell);
}

}  // namespace vantrel::functions
