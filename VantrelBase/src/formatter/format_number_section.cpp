// Number sections ("#,##0.00", "0.00E+00", "0%") and the General section.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <utility>
#include <tuple>
#include <optional>

#include "formatter/format_sections.h"
#include "formatter/lexer.h"
#include "formatter/decimal_digits.h"
#include "common/format_codes.h"
#include "common/number_text.h"

namespace vantrel::number_format {
namespace {

using EK = FormatElement::Kind;

// Decimals beyond this are never shown (at most 15 digits are), so rounding further only costs
// text length.
constexpr int kMaxRoundingDecimals = 80;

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
      // A separator among the padding of '?' places is padding too: "?,???" shows 12 as "   12".
      out.push_back(' ');
      if (group_separator_ && placeholders_ - index - 1 > 0 && (placeholders_ - index - 1) % group_ == 0)
        out.push_back(' ');
      return;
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

// The fraction p/q nearest to x (x >= 0) with q at most max_q, from the continued fraction of x
// and the best semiconvergent at the limit; ties keep the smaller denominator.
std::pair<double, double> nearest_fraction(double x, double max_q) {
  double p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double y = x;
  for (int step = 0; step < 64; ++step) {
    const double a = std::floor(y);
    const double p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (q2 > max_q) {
      const double k = std::floor((max_q - q0) / q1);
      const double ps = p0 + k * p1, qs = q0 + k * q1;
      if (k > 0 && std::fabs(x - ps / qs) < std::fabs(x - p1 / q1)) return {ps, qs};
      return {p1, q1};
    }
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    if (y == a || std::fabs(x - p1 / q1) == 0) break;
    y = 1 / (y - a);
    if (!std::isfinite(y)) break;
  }
  return {p1, q1};
}

bool is_text_element(const FormatElement& e) {
  return e.kind == EK::Literal || e.kind == EK::Text || e.kind == EK::Spacer || e.kind == EK::Fill;
}

bool is_fixed_digit(const FormatElement& e) {
  return (e.kind == EK::Literal && e.character >= '1' && e.character <= '9') ||
         (e.kind == EK::Digit && e.placeholder == '0');
}

// What a text element writes, or as many spaces as it is wide.
void write_text_element(std::string& out, const FormatElement& e, bool as_spaces) {
  if (e.kind == EK::Text) {
    if (as_spaces) out.append(utf8_code_points(e.text).size(), ' ');
    else out += e.text;
  } else if (e.kind == EK::Literal && !as_spaces) {
    append_utf8(out, e.character);
  } else {
    out.push_back(' ');
  }
}

// A fraction section: "# ?/?" (a whole number, then the fraction of the rest), "?/??" (an
// improper fraction), "# ?/8" (a fixed denominator). A part that is zero is dropped, blanked or
// written as its placeholders say: '#' writes nothing, '?' a space, '0' a zero.
Result<std::string> format_fraction_section(const FormatSection& s, double value) {
  const std::vector<FormatElement>& el = s.elements;
  const std::size_t n = el.size();
  std::size_t slash = 0;
  bool digit_seen = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (el[i].kind == EK::Digit) digit_seen = true;
    if (digit_seen && el[i].kind == EK::Literal && el[i].character == '/') {
      slash = i;
      break;
    }
  }
  // The numerator: the run of adjacent placeholders nearest before the slash.
  std::size_t numerator_end = slash;
  while (numerator_end > 0 && el[numerator_end - 1].kind != EK::Digit) --numerator_end;
  std::size_t numerator_begin = numerator_end;
  while (numerator_begin > 0 && el[numerator_begin - 1].kind == EK::Digit) --numerator_begin;
  // The whole-number placeholders: every placeholder before the numerator.
  std::optional<std::size_t> integer_first, integer_last;
  for (std::size_t i = 0; i < numerator_begin; ++i) {
    if (el[i].kind != EK::Digit) continue;
    if (!integer_first) integer_first = i;
    integer_last = i;
  }
  const bool has_integer = integer_first.has_value();
  // The denominator: placeholders, or the digits of a fixed one, after the slash.
  std::size_t denominator_begin = slash + 1;
  while (denominator_begin < n && el[denominator_begin].kind != EK::Digit && !is_fixed_digit(el[denominator_begin]))
    ++denominator_begin;
  std::size_t denominator_end = denominator_begin;
  const bool fixed = denominator_begin < n && el[denominator_begin].kind == EK::Literal;
  double fixed_denominator = 0;
  if (fixed) {
    while (denominator_end < n && is_fixed_digit(el[denominator_end])) {
      fixed_denominator = fixed_denominator * 10 + (el[denominator_end].kind == EK::Digit ? 0 : el[denominator_end].character - '0');
      ++denominator_end;
    }
  } else {
    while (denominator_end < n && el[denominator_end].kind == EK::Digit) ++denominator_end;
  }

  double v = value;
  for (int i = 0; i < s.percent_count && std::isfinite(v); ++i) v *= 100;
  if (!std::isfinite(v) || std::fabs(v) >= 1e15) return fail("Cannot format the value '" + number_text_of(value) + "'");
  const bool negative = v < 0;
  const double a = std::fabs(v);
  double whole = has_integer ? std::floor(a) : 0;
  const double rest = a - whole;
  double numerator = 0, denominator = 1;
  if (fixed) {
    denominator = fixed_denominator;
    numerator = std::round(rest * denominator);
  } else {
    const int digits = std::clamp(static_cast<int>(denominator_end - denominator_begin), 1, 7);
    std::tie(numerator, denominator) = nearest_fraction(rest, std::pow(10.0, digits) - 1);
  }
  if (has_integer && numerator >= denominator && denominator > 0) {
    whole += 1;
    numerator = 0;
  }
  if (numerator == 0 && !fixed) denominator = 1;

  const auto placeholder_at = [&](std::size_t i) { return el[i].placeholder; };
  bool numerator_has_zero = false, any_question = false;
  for (std::size_t i = numerator_begin; i < numerator_end; ++i) {
    numerator_has_zero = numerator_has_zero || placeholder_at(i) == '0';
    any_question = any_question || placeholder_at(i) == '?';
  }
  for (std::size_t i = denominator_begin; i < denominator_end && !fixed; ++i)
    any_question = any_question || placeholder_at(i) == '?';
  const char integer_kind = has_integer ? placeholder_at(*integer_last) : '#';
  const char numerator_first = numerator_begin < numerator_end ? placeholder_at(numerator_begin) : '#';

  // What each part shows.
  const bool fraction_zero = numerator == 0;
  std::string integer_digits;
  if (whole > 0) integer_digits = number_text::fixed(whole, 0);
  else if (fraction_zero && !(numerator_has_zero && integer_kind == '#')) integer_digits = "0";
  enum class Show { digits, spaces, hidden };
  Show fraction_show = Show::digits;
  if (has_integer && fraction_zero && !integer_digits.empty() && !numerator_has_zero)
    fraction_show = any_question || integer_kind == '?' ? Show::spaces : Show::hidden;
  // Between a whole part of zero and the numerator: kept after a '0', blank after a '?', and
  // after a '#' blank only before a '?' numerator.
  Show gap_show = Show::digits;
  if (has_integer && integer_digits.empty())
    gap_show = integer_kind == '0' ? Show::digits
               : (integer_kind == '?' || numerator_first == '?') ? Show::spaces : Show::hidden;

  std::string numerator_digits = number_text::fixed(numerator, 0);
  std::string denominator_digits = number_text::fixed(denominator, 0);
  const int denominator_places = static_cast<int>(denominator_end - denominator_begin);

  std::string out;
  if (negative && (whole > 0 || numerator > 0)) out.push_back('-');
  int integer_placeholders = 0;
  if (has_integer)
    for (std::size_t i = *integer_first; i <= *integer_last; ++i) integer_placeholders += el[i].kind == EK::Digit;
  DigitRun integer_run(integer_digits, integer_placeholders, nullptr, 3);
  DigitRun numerator_run(numerator_digits, static_cast<int>(numerator_end - numerator_begin), nullptr, 3);
  int integer_index = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const FormatElement& e = el[i];
    const bool in_fraction = has_integer && i > *integer_last && i < denominator_end;
    const bool in_gap = has_integer && i > *integer_last && i < numerator_begin;
    if (in_fraction && fraction_show == Show::hidden) continue;
    const bool blank = in_fraction && fraction_show == Show::spaces;
    if (in_gap && !blank && gap_show != Show::digits) {
      if (gap_show == Show::spaces && is_text_element(e)) write_text_element(out, e, true);
      continue;
    }
    if (blank) {
      if (is_text_element(e)) write_text_element(out, e, true);
      else out.push_back(' ');
      continue;
    }
    if (has_integer && i >= *integer_first && i <= *integer_last && e.kind == EK::Digit) {
      integer_run.write(out, integer_index++, e.placeholder);
    } else if (i >= numerator_begin && i < numerator_end) {
      numerator_run.write(out, static_cast<int>(i - numerator_begin), e.placeholder);
    } else if (i >= denominator_begin && i < denominator_end) {
      if (fixed) {
        if (i == denominator_begin) out += denominator_digits;
        continue;
      }
      // Written from the left: a '0' pads with a zero before the digits, a '?' with a space after.
      const int index = static_cast<int>(i - denominator_begin);
      if (index == 0) {
        const int missing = std::max(0, denominator_places - static_cast<int>(denominator_digits.size()));
        std::string zeros, spaces;
        for (int k = 0; k < missing; ++k) {
          const char kind = el[denominator_begin + static_cast<std::size_t>(denominator_places - 1 - k)].placeholder;
          if (kind == '0') zeros.push_back('0');
          else if (kind == '?') spaces.push_back(' ');
        }
        out += zeros + denominator_digits + spaces;
      }
    } else if (is_text_element(e)) {
      write_text_element(out, e, false);
    } else if (e.kind == EK::Digit) {
      continue;  // a placeholder after the denominator has nothing to show
    }
  }
  return out;
}

}  // namespace

std::string number_text_of(double value) { return shortest_plain(value); }

std::string format_general_section(double v, const Locale& locale) {
  return with_decimal_separator(number_text::general_format(v), locale);
}

Result<std::string> format_number_section(const FormatSection& s, double value, const Locale& locale) {
  if (s.fraction) return format_fraction_section(s, value);
  std::string out;

  double v = value;
  if (format_codes::scales_value(s.scientific)) {
    for (int i = 0; i < s.percent_count && std::isfinite(v); ++i) v *= 100;
    for (int i = 0; i < s.scaling_comma_count && v != 0; ++i) v /= 1000;
  }
  if (!std::isfinite(v)) return fail("Cannot format the value '" + number_text_of(value) + "'");
  const bool negative = v < 0;
  const double a = std::fabs(v);
  const int d = std::clamp(s.decimal_placeholders, 0, kMaxRoundingDecimals);

  std::string rounded;  // fixed-point text of the rounded magnitude (of the mantissa when scientific)
  int e = 0;
  if (s.scientific) {
    // With several integer placeholders the exponent steps in their count ("##0.0E+0": 12.3E+3).
    const int step = format_codes::exponent_step(s.integer_placeholders);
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
      const int below = ((e % step) + step) % step;  // e rounded down to a multiple of the step
      mantissa *= std::pow(10.0, below);
      e -= below;
    }
    rounded = fixed_rounded(mantissa, d);
    if (number_text::parse_decimal(rounded).value_or(0) >= std::pow(10.0, step)) {
      rounded = fixed_rounded(1.0, d);
      e += step;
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
  if (integer_digits.empty()) integer_digits = format_codes::zero_integer_digits(s.scientific);
  const int integer_count = static_cast<int>(integer_digits.size());
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t fraction_limit = integer_count > 15 ? 1 : static_cast<std::size_t>(15 - integer_count);
  if (fraction.size() > fraction_limit) fraction.resize(fraction_limit);

  DigitRun integer_run(integer_digits, s.integer_placeholders, s.thousands_separator ? &locale.group_separator : nullptr,
                       group_size(locale));
  DigitRun exponent_run(std::to_string(e < 0 ? -e : e), s.exponent_placeholders, nullptr, 3);
  const format_codes::ExponentMark mark{s.exponent_letter, s.exponent_sign_only_negative == 0};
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
          if (el.index == 0) out += format_codes::exponent_sign(mark, e < 0);
          exponent_run.write(out, static_cast<int>(el.index), el.placeholder);
        }
        break;
      case EK::ExponentMark:
        if (s.exponent_placeholders == 0) break;  // "0E+" writes no exponent at all
        out.push_back(mark.letter);
        break;
      default:
        break;  // date elements have no meaning here
    }
  }
  return out;
}

}  // namespace vantrel::number_format
