// Number sections ("#,##0.00", "0.00E+00", "0%") and the General section.
#include <algorithm>
#include <cmath>
#include <string>

#include "formatter/format_sections.h"
#include "formatter/lexer.h"
#include "formatter/decimal_digits.h"
#include "common/number_text.h"

namespace vantrel::number_format {
namespace {

using EK = FormatElement::Kind;

// Decimals beyond this are never shown (at most 15 digits are), so rounding further only costs
// text length.
constexpr int kMaxRoundingDecimals = 80;

std::string trim_fraction(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string with_decimal_separator(std::string text, const Locale& locale) {
  if (locale.decimal_separator == "." || locale.decimal_separator.empty()) return text;
  const auto dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, locale.decimal_separator);
  return text;
}

// Digits per group from the locale's decimal pattern ("#,##0.###" groups by 3).
int group_size(const Locale& locale) {
  const std::string& p = locale.decimal_pattern;
  const auto comma = p.rfind(',', p.find('.'));
  if (comma == std::string::npos) return 3;
  const auto end = std::min(p.find('.'), p.size());
  const int size = static_cast<int>(end - comma - 1);
  return size > 0 ? size : 3;
}

// Places a digit string on a run of placeholders: the first writes the surplus leading digits,
// missing positions pad as the placeholder says. Groups are written when group_separator is set.
class DigitRun {
 public:
  DigitRun(std::string digits, int placeholders, const std::string* group_separator, int group)
      : digits_(std::move(digits)),
        count_(static_cast<int>(digits_.size())),
        placeholders_(placeholders),
        group_separator_(group_separator),
        group_(group) {}

  void write(std::string& out, int index, char placeholder) {
    if (count_ > placeholders_) {
      const int upto = index + count_ - placeholders_;
      for (; next_ <= upto && next_ < count_; ++next_) {
        out.push_back(digits_[static_cast<std::size_t>(next_)]);
        group_after(out, count_ - next_);
      }
      return;
    }
    const int p = index + count_ - placeholders_;
    if (p >= 0 && p < count_) {
      out.push_back(digits_[static_cast<std::size_t>(p)]);
    } else if (placeholder == '0') {
      out.push_back('0');
    } else if (placeholder == '?') {
      out.push_back(' ');
    } else {
      return;
    }
    group_after(out, placeholders_ - index);
  }

 private:
  void group_after(std::string& out, int remaining) {
    if (group_separator_ && remaining - 1 > 0 && (remaining - 1) % group_ == 0) out += *group_separator_;
  }

  std::string digits_;
  int count_;
  int placeholders_;
  const std::string* group_separator_;
  int group_;
  int next_ = 0;
};

}  // namespace

std::string number_text_of(double value) { return shortest_plain(value); }

std::string format_general_section(double v, const Locale& locale) {
  if (v == 0) return "0";
  const double a = std::fabs(v);
  if (a >= 1e-8 && a < 1e11) return with_decimal_separator(trim_fraction(number_text::fixed(v, 9)), locale);
  int e = static_cast<int>(std::floor(std::log10(a)));
  double mantissa = v / std::pow(10.0, e);
  if (!std::isfinite(mantissa)) mantissa = (v * 1e300) / std::pow(10.0, e + 300);
  std::string m = trim_fraction(number_text::fixed(mantissa, 5));
  // 9.999996E+12 must carry into 1E+13, never show "10E+12".
  if (std::fabs(number_text::parse_decimal(m).value_or(0)) >= 10) {
    ++e;
    m = trim_fraction(number_text::fixed(mantissa / 10, 5));
  }
  std::string out = with_decimal_separator(m, locale);
  out.push_back('E');
  out.push_back(e < 0 ? '-' : '+');
  const int magnitude = e < 0 ? -e : e;
  if (magnitude < 10) out.push_back('0');
  out.append(std::to_string(magnitude));
  return out;
}

Result<std::string> format_number_section(const FormatSection& s, double value, const Locale& locale) {
  std::string out;

  double v = value;
  for (int i = 0; i < s.percent_count && std::isfinite(v); ++i) v *= 100;
  for (int i = 0; i < s.scaling_comma_count && v != 0; ++i) v /= 1000;
  if (!std::isfinite(v)) return fail("Cannot format the value '" + number_text_of(value) + "'");
  const bool negative = v < 0;
  const double a = std::fabs(v);
  const int d = std::clamp(s.decimal_placeholders, 0, kMaxRoundingDecimals);

  std::string rounded;  // fixed-point text of the rounded magnitude (of the mantissa when scientific)
  int e = 0;
  if (s.scientific) {
    double mantissa = 0;
    if (a != 0) {
      e = static_cast<int>(std::floor(std::log10(a)));
      mantissa = a / std::pow(10.0, e);
      if (!std::isfinite(mantissa) || mantissa == 0) mantissa = (a * 1e300) / std::pow(10.0, e + 300);
      // log10 can be one off near powers of ten.
      if (mantissa >= 10) {
        mantissa /= 10;
        ++e;
      } else if (mantissa < 1) {
        mantissa *= 10;
        --e;
      }
    }
    rounded = fixed_rounded(mantissa, d);
    if (number_text::parse_decimal(rounded).value_or(0) >= 10) {
      rounded = fixed_rounded(1.0, d);
      ++e;
    }
  } else {
    rounded = fixed_rounded(a, d);
  }

  const auto point = rounded.find('.');
  std::string integer_digits = rounded.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : rounded.substr(point + 1);
  const bool shows_zero = integer_digits.find_first_not_of('0') == std::string::npos &&
                          fraction.find_first_not_of('0') == std::string::npos;
  integer_digits.erase(0, std::min(integer_digits.find_first_not_of('0'), integer_digits.size()));
  const int integer_count = static_cast<int>(integer_digits.size());
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t fraction_limit = integer_count > 15 ? 1 : static_cast<std::size_t>(15 - integer_count);
  if (fraction.size() > fraction_limit) fraction.resize(fraction_limit);

  DigitRun integer_run(integer_digits, s.integer_placeholders, s.thousands_separator ? &locale.group_separator : nullptr,
                       group_size(locale));
  DigitRun exponent_run(std::to_string(e < 0 ? -e : e), s.exponent_placeholders, nullptr, 3);
  bool pending_point = false;
  auto write_point = [&] {
    if (pending_point) out += locale.decimal_separator;
    pending_point = false;
  };

  for (const FormatElement& el : s.elements) {
    switch (el.kind) {
      case EK::Literal:
        append_utf8(out, el.character);
        break;
      case EK::Text:
        out += el.text;
        break;
      case EK::Spacer:
      case EK::Fill:
        out.push_back(' ');
        break;
      case EK::TextPlaceholder: {
        // Without any digit placeholder there is no precision to round to: "@" shows the value.
        const bool has_digits = s.integer_placeholders + s.decimal_placeholders + s.exponent_placeholders > 0;
        const double shown = has_digits ? number_text::parse_decimal(rounded).value_or(0) : a;
        out += shortest_plain(negative ? -shown : shown);
        break;
      }
      case EK::DecimalPoint:
        pending_point = true;
        break;
      case EK::Digit:
        if (el.part == FormatElement::Integer) {
          if (el.index == 0 && negative && !shows_zero) out.insert(out.begin(), '-');
          integer_run.write(out, static_cast<int>(el.index), el.placeholder);
        } else if (el.part == FormatElement::Decimals) {
          if (el.index < fraction.size()) {
            write_point();
            out.push_back(fraction[el.index]);
          } else if (el.placeholder == '0') {
            write_point();
            out.push_back('0');
          } else if (el.placeholder == '?') {
            write_point();
            out.push_back(' ');
          } else {
            write_point();
          }
        } else {
          if (el.index == 0) out += e < 0 ? "E-" : (s.exponent_sign_only_negative ? "E" : "E+");
          exponent_run.write(out, static_cast<int>(el.index), el.placeholder);
        }
        break;
      default:
        break;  // date elements have no meaning here
    }
  }
  return out;
}

}  // namespace vantrel::number_format
