#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace number_text {
namespace {

std::string to_chars_text(double value, std::chars_format format, int precision) {
  char buffer[400];
  std::to_chars_result r = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value, format)
                                         : std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (r.ec != std::errc()) return {};
  return std::string(buffer, r.ptr);
}

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string shortest(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return to_chars_text(value, std::chars_format::general, -1);
}

std::string shortest_plain(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return to_chars_text(value, std::chars_format::fixed, -1);
}

std::optional<std::string> package_text_quick(double value) {
  const double magnitude = std::fabs(value);
  // Below 2^52 every whole number is exact and its shortest digits are its own; a decimal's
  // neighbours are under half a unit of 10^-k apart once scaled, so at most one k-digit
  // decimal reads back as the value, and it lies within one of the scaled value's nearest
  // whole number.
  if (!(magnitude >= 1e-4 && magnitude < 4503599627370496.0)) return std::nullopt;
  char buffer[48];
  char* end = buffer + sizeof buffer;
  char* at = end;
  std::uint64_t whole = 0;
  int decimals = 0;
  if (magnitude == std::trunc(magnitude)) {
    whole = static_cast<std::uint64_t>(magnitude);
    *--at = '0';
    *--at = '.';
  } else {
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // A decimal with k digits after the point reads back as the value exactly when the
    // correctly rounded quotient of its digits by 10^k (both exact) is the value: the same
    // rounding a reader does. The shortest is the one with the fewest k.
    for (decimals = 1;; ++decimals) {
      if (decimals > 22) return std::nullopt;
      const double scaled = magnitude * kTens[decimals];
      if (scaled >= 4503599627370496.0) return std::nullopt;
      const double nearest = std::nearbyint(scaled);
      // Far from a whole number no digits of this length can read back as the value: the
      // scaled value is off by at most a quarter of its own unit, the decimals that read back
      // lie within half of the value's unit (scaled), so a generous bound skips most lengths
      // without a division.
      if (std::fabs(scaled - nearest) > scaled * 0x1p-49 + 1e-300) continue;
      int found = 0;
      for (double candidate = nearest - 1; candidate <= nearest + 1; ++candidate) {
        if (candidate > 0 && candidate / kTens[decimals] == magnitude) {
          ++found;
          whole = static_cast<std::uint64_t>(candidate);
        }
      }
      if (found == 0) continue;
      if (found > 1 || whole % 10 == 0) return std::nullopt;
      break;
    }
    for (int digit = 0; digit < decimals; ++digit) {
      *--at = static_cast<char>('0' + whole % 10);
      whole /= 10;
    }
    *--at = '.';
  }
  do {
    *--at = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (value < 0) *--at = '-';
  return std::string(at, end);
}

std::string package_text(double value) {
  if (std::optional<std::string> quick = package_text_quick(value)) return std::move(*quick);
  return package_text_searched(value);
}

std::string package_text_searched(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-4 && magnitude < 9007199254740992.0) {
    std::string text = to_chars_text(value, std::chars_format::fixed, -1);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // Scientific shortest form, e.g. "1e-05" or "1.5e+16": at least two exponent digits.
  return to_chars_text(value, std::chars_format::scientific, -1);
}

std::string export_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0) return "0";
  // The package form's digits: a whole number drops its ".0", an exponent takes a capital E.
  std::string text = package_text(value);
  const std::size_t e = text.find('e');
  if (e != std::string::npos) {
    text[e] = 'E';
  } else if (text.ends_with(".0")) {
    text.resize(text.size() - 2);
  }
  return text;
}

namespace {

// Trailing zeros of a fraction and then a bare point dropped ("2.500" gives "2.5", "3.000" "3").
std::string without_trailing_zeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string general_format(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (value == 0) return "0";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-8 && magnitude < 1e11) {
    // Eleven characters: the whole digits ("0" below one), the point and the decimals.
    int whole_digits = 1;
    for (auto whole = static_cast<std::uint64_t>(magnitude); whole >= 10; whole /= 10) ++whole_digits;
    std::string text = without_trailing_zeros(fixed(value, std::clamp(10 - whole_digits, 0, 9)));
    // Rounding may carry into a twelfth digit (99999999999.5): that takes the exponent form.
    const std::size_t point = text.find('.');
    if ((point == std::string::npos ? text.size() : point) - (value < 0 ? 1 : 0) <= 11) return text;
  }
  int e = static_cast<int>(std::floor(std::log10(magnitude)));
  double mantissa = value / std::pow(10.0, e);
  if (!std::isfinite(mantissa)) mantissa = (value * 1e300) / std::pow(10.0, e + 300);
  std::string digits = without_trailing_zeros(fixed(mantissa, 5));
  // 9.999996E+12 carries into 1E+13, never "10E+12".
  if (std::fabs(parse_decimal(digits).value_or(0)) >= 10) {
    ++e;
    digits = without_trailing_zeros(fixed(mantissa / 10, 5));
  }
  digits += e < 0 ? "E-" : "E+";
  const int exponent = e < 0 ? -e : e;
  if (exponent < 10) digits.push_back('0');
  digits += std::to_string(exponent);
  return digits;
}

std::string general(double value, int digits) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (digits < 1) digits = 1;
  return to_chars_text(value, std::chars_format::general, digits);
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  if (decimals < 0) decimals = 0;
  return to_chars_text(value, std::chars_format::fixed, decimals);
}

std::string spreadsheet_fixed(double magnitude, int decimals) {
  if (decimals < 0) decimals = 0;
  // The 15 significant digits in scientific form: "d.ddddde+xx".
  const std::string scientific = to_chars_text(std::fabs(magnitude), std::chars_format::scientific, 14);
  std::string digits;
  int exponent = 0;
  const std::size_t e = scientific.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  if (e != std::string::npos) exponent = std::atoi(scientific.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0" || digits.empty() || !std::isfinite(magnitude)) digits.clear();

  // Digit i has the place value 10^(exponent - i); keep those down to 10^-decimals.
  const long long keep = static_cast<long long>(exponent) + decimals + 1;
  if (!digits.empty()) {
    if (keep < 0) {
      digits.clear();
    } else if (keep < static_cast<long long>(digits.size())) {
      const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
      digits.resize(static_cast<std::size_t>(keep));
      if (up) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
          digits.insert(digits.begin(), '1');
          ++exponent;
        } else {
          ++digits[i - 1];
        }
      }
    }
  }
  if (digits.find_first_not_of('0') == std::string::npos) digits.clear();

  // Place the kept digits: integer part, then exactly `decimals` fraction digits.
  std::string integer;
  std::string fraction(static_cast<std::size_t>(decimals), '0');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const long long place = static_cast<long long>(exponent) - static_cast<long long>(i);
    if (place >= 0) {
      if (integer.empty()) integer.assign(static_cast<std::size_t>(place) + 1, '0');
      integer[integer.size() - 1 - static_cast<std::size_t>(place)] = digits[i];
    } else if (-place <= decimals) {
      fraction[static_cast<std::size_t>(-place - 1)] = digits[i];
    }
  }
  if (integer.empty()) integer.assign(1, '0');
  if (decimals == 0) return integer;
  return integer + "." + fraction;
}

std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t body = i;
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  double value = 0;
  // from_chars refuses a leading '+', so the sign is applied here.
  std::from_chars_result r = std::from_chars(text.data() + body, text.data() + n, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    bool all_zero_or_tiny = true;
    for (std::size_t k = body; k < n && text[k] != 'e' && text[k] != 'E'; ++k)
      if (text[k] >= '1' && text[k] <= '9') all_zero_or_tiny = false;
    if (all_zero_or_tiny) return negative ? -0.0 : 0.0;
    const auto epos = text.find_first_of("eE", body);
    if (epos != std::string_view::npos && epos + 1 < n && text[epos + 1] == '-') return negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + n || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<long long> parse_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = 0;
  if (text[0] == '+') {
    start = 1;
    if (text.size() == 1 || text[1] == '-') return std::nullopt;
  }
  long long value = 0;
  std::from_chars_result r = std::from_chars(text.data() + start, text.data() + text.size(), value, 10);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace number_text
