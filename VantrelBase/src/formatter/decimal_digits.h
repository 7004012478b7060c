#pragma once
// The significant digits and decimal exponent of a number text written by number_text.
#include <string>
#include <string_view>

namespace vantrel::number_format {

// value = (negative ? -1 : 1) * d1.d2d3... * 10^exponent; digits has no leading or trailing
// zeros ("0" and exponent 0 for zero).
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Reads "123.45", "0.00012", "1.5e+20", "-1e-05". The text must be a finite decimal.
DecimalDigits decimal_digits(std::string_view text);

// Plain decimal notation without exponent ("1e+16" -> "10000000000000000", "1e-05" -> "0.00001").
std::string plain_text(const DecimalDigits& d);

// The shortest round-trip text of a double, never in exponent form ("NaN", "inf", "-inf" for
// the non-finite).
std::string shortest_plain(double value);

// Fixed notation of a finite magnitude (>= 0) with exactly `decimals` digits after the point,
// rounded as a spreadsheet shows numbers: from the value's 15 significant digits, halves away
// from zero ("0" shows 2.5 as "3", "0.00" shows 1.005 as "1.01").
std::string fixed_rounded(double magnitude, int decimals);

}  // namespace vantrel::number_format
