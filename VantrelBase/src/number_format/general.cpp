/*
 * Turns numbers and scalar values into General text. Both number writers first round to a count of
 * significant digits, then split the result into digits and a decimal exponent, and choose plain
 * or exponent form from that exponent. general_text uses 15 digits and an "E+20" style, and
 * value_to_text relies on it; format_general takes the digit count from its caller and writes
 * "e20". format_general_value reads the latter's text back, so number and text agree.
 */
#include "number_format/general.h"

#include <algorithm>
#include <cmath>

#include "formatter/decimal_digits.h"
#include "common/number_text.h"

namespace vantrel {
namespace number_format {
namespace {

// With two digits asked for, 7 gives "+07" and -7 gives "-07"; otherwise they give "7" and "-7".
std::string exponent_suffix(int e, bool at_least_two_digits) {
  std::string out;
  if (e < 0) out.push_back('-');
  else if (at_least_two_digits) out.push_back('+');
  const int magnitude = e < 0 ? -e : e;
  if (at_least_two_digits && magnitude < 10) out.push_back('0');
  out.append(std::to_string(magnitude));
  return out;
}

}  // namespace

std::string general_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";
  const DecimalDigits d = decimal_digits(number_text::general(value, 15));
  // The exponent is that of the rounded number: 999999999999999.9 rounds to 1E+15 at 15 digits and
  // so takes the exponent form.
  if (d.exponent >= -14 && d.exponent <= 14) return plain_text(d);
  std::string out = d.negative ? "-" : "";
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('E');
  out += exponent_suffix(d.exponent, true);
  return out;
}

std::string format_general(double value, int significant_digits) {
  if (!std::isfinite(value)) return number_text::shortest(value);
  // More than 17 significant digits cannot change a double.
  const int n = std::clamp(significant_digits, 1, 17);
  const std::optional<double> rounded = number_text::parse_decimal(number_text::general(value, n));
  // Rounding up can pass the largest double, as 1.79e308 does at one digit (2e308). A text that
  // cannot be read back is written as an infinity.
  if (!rounded) return value < 0 ? "-inf" : "inf";
  if (*rounded == 0) return "0";
  const DecimalDigits d = decimal_digits(number_text::shortest(*rounded));
  const int k = static_cast<int>(d.digits.size());
  const int x = d.exponent - (k - 1);  // exponent of the last digit
  // For 1234.5 the digits are "12345", so k = 5, x = -1 and q = 4, and the point goes after the
  // fourth digit. For 0.00015, k = 2 and q = -3, which puts three zeros after "0.".
  const int q = k + x;                 // position of the decimal point
  std::string out = d.negative ? "-" : "";
  if (x >= 0 && q <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(x), '0');
  } else if (q > 0 && q <= 16) {
    out.append(d.digits, 0, static_cast<std::size_t>(q));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(q));
  } else if (q > -5 && q <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-q), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    out += exponent_suffix(q - 1, false);
  }
  return out;
}

double format_general_value(double value, int significant_digits) {
  if (!std::isfinite(value)) return value;
  const std::string text = format_general(value, significant_digits);
  // A finite value gives these texts when its rounding overflowed, so the infinity is returned
  // directly instead of being parsed.
  if (text == "inf") return HUGE_VAL;
  if (text == "-inf") return -HUGE_VAL;
  return number_text::parse_decimal(text).value_or(value);
}

}  // namespace number_format

Expected<std::string, ErrorKind> value_to_text(const CalcValue& value) {
  if (const auto* b = value.get_if<CalcValue::Boolean>()) return std::string(b->value ? "TRUE" : "FALSE");
  if (const auto* n = value.get_if<CalcValue::Number>()) return number_format::general_text(n->value);
  if (const auto* s = value.get_if<CalcValue::String>()) return s->text;
  if (const auto* e = value.get_if<CalcValue::Error>()) return e->kind;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return std::string();
  return ErrorKind::VALUE;
}

}  // namespace vantrel
