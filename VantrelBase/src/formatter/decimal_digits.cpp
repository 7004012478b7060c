/*
 * Splits a decimal number text into sign, significant digits and exponent, and writes those parts
 * back without an exponent. shortest_plain chains the two steps on the output of number_text,
 * while fixed_rounded hands its work to number_text alone.
 */
#include "formatter/decimal_digits.h"

#include <cmath>

#include "common/number_text.h"

namespace vantrel::number_format {

DecimalDigits decimal_digits(std::string_view text) {
  DecimalDigits d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    d.negative = text[i] == '-';
    ++i;
  }
  std::string all;  // every mantissa digit
  int point = -1;   // digits before the point
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') point = static_cast<int>(all.size());
    else all.push_back(text[i]);
  }
  // Without a point, all mantissa digits are integer digits.
  if (point < 0) point = static_cast<int>(all.size());
  int exp10 = 0;
  if (i < text.size()) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size(); ++i) exp10 = exp10 * 10 + (text[i] - '0');
    if (neg) exp10 = -exp10;
  }
  std::size_t first = all.find_first_not_of('0');
  // Zero has no significant digit to count from. The sign read from "-0" is kept in `negative`,
  // and plain_text leaves it out.
  if (first == std::string::npos) {
    d.digits.assign(1, '0');
    d.exponent = 0;
    return d;
  }
  std::size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  // Trailing zeros don't matter here, as the exponent belongs to the first significant digit.
  // "0.00012" has point 1 and first 4, which gives 1 - 4 - 1 = -4.
  d.exponent = point - static_cast<int>(first) - 1 + exp10;
  return d;
}

std::string plain_text(const DecimalDigits& d) {
  std::string out;
  if (d.negative && d.digits != "0") out.push_back('-');
  const int k = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out += "0.";
    // Exponent -4 needs three zeros after the point: "12" becomes 0.00012.
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return out;
  }
  const int integer_digits = d.exponent + 1;
  // The digits end before the units place, so zeros fill up: "15" with exponent 20 gets 19 of
  // them. Otherwise the point falls inside the digits, as in "12345" with exponent 2, which gives
  // 123.45.
  if (k <= integer_digits) {
    out += d.digits;
    out.append(static_cast<std::size_t>(integer_digits - k), '0');
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(integer_digits));
    out.push_back('.');
    out += d.digits.substr(static_cast<std::size_t>(integer_digits));
  }
  return out;
}

std::string fixed_rounded(double magnitude, int decimals) {
  // One rounding rule for the engine's texts and the application's display.
  return number_text::spreadsheet_fixed(magnitude, decimals);
}

std::string shortest_plain(double value) {
  // Non-finite values are answered first because decimal_digits would take their letters for
  // digits.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return plain_text(decimal_digits(number_text::shortest(value)));
}

}  // namespace vantrel::number_format
