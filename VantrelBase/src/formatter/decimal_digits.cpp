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
  if (first == std::string::npos) {
    d.digits.assign(1, '0');
    d.exponent = 0;
    return d;
  }
  std::size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  d.exponent = point - static_cast<int>(first) - 1 + exp10;
  return d;
}

std::string plain_text(const DecimalDigits& d) {
  std::string out;
  if (d.negative && d.digits != "0") out.push_back('-');
  const int k = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return out;
  }
  const int integer_digits = d.exponent + 1;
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
  if (decimals < 0) decimals = 0;
  DecimalDigits d = decimal_digits(number_text::general(std::fabs(magnitude), 15));
  std::string kept;
  int exponent = d.exponent;
  if (d.digits != "0") {
    // Digit i has the place value 10^(exponent - i); keep those down to 10^-decimals.
    const long long keep = static_cast<long long>(exponent) + decimals + 1;
    if (keep >= static_cast<long long>(d.digits.size())) {
      kept = d.digits;
    } else if (keep >= 0) {
      kept = d.digits.substr(0, static_cast<std::size_t>(keep));
      if (d.digits[static_cast<std::size_t>(keep)] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
          kept.insert(kept.begin(), '1');
          ++exponent;
        } else {
          ++kept[i - 1];
        }
      }
    }
  }
  DecimalDigits rounded;
  if (kept.empty() || kept.find_first_not_of('0') == std::string::npos) {
    rounded.digits.assign(1, '0');
  } else {
    rounded.digits = std::move(kept);
    rounded.exponent = exponent;
  }
  std::string out = plain_text(rounded);
  if (decimals > 0) {
    std::size_t point = out.find('.');
    if (point == std::string::npos) {
      out.push_back('.');
      point = out.size() - 1;
    }
    const std::size_t have = out.size() - point - 1;
    out.append(static_cast<std::size_t>(decimals) - have, '0');
  }
  return out;
}

std::string shortest_plain(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return plain_text(decimal_digits(number_text::shortest(value)));
}

}  // namespace vantrel::number_format
