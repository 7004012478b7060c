// Numbers written by a compiled section: digits, grouping, decimals, scientific and
// engineering exponents, fractions and the literals around them.
#include "formatting/FormatSections.h"


#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/format_codes.h"
#include "common/number_text.h"
#include "model/IndexedColors.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace format_code {

// ---------------------------------------------------------------------------------------------
// Writing numbers.

// Places a digit string on a run of placeholders: the first placeholder writes the surplus
// leading digits, missing positions pad as the placeholder says ("0" zero, "?" space, "#"
// nothing), with the locale's group separator every three integer digits when asked.
class DigitRun {
 public:
  // The group separator is kept as a pointer, so the string must outlive the run; a null pointer
  // turns grouping off.
  DigitRun(std::string digits, int placeholders, const std::string* group)
      : digits_(std::move(digits)), count_(static_cast<int>(digits_.size())), placeholders_(placeholders), group_(group) {}

  // Call it once for each placeholder, with index rising from 0, because next_ remembers how far
  // the surplus digits have been written. "12345" on three placeholders writes "123" at index 0,
  // then "4", then "5"; with grouping the separator falls after the "2", giving "12,345".
  void write(std::string& out, int index, char placeholder) {
    if (count_ > placeholders_) {
      const int upto = index + count_ - placeholders_;
      for (; next_ <= upto && next_ < count_; ++next_) {
        out.push_back(digits_[static_cast<std::size_t>(next_)]);
        groupAfter(out, count_ - next_);
      }
      return;
    }
    // p is the digit that lines up with this placeholder from the right, negative where the number
    // is too short: "42" on "000" gives p = -1, 0, 1 and so "042".
    const int p = index + count_ - placeholders_;
    if (p >= 0 && p < count_) out.push_back(digits_[static_cast<std::size_t>(p)]);
    else if (placeholder == '0') out.push_back('0');
    else if (placeholder == '?') out.push_back(' ');
    else return;
    // Only a place that wrote something gets here, so an empty "#" brings no separator, while a
    // padded zero does: 42 on four grouped "0" places gives "0,042".
    groupAfter(out, placeholders_ - index);
  }

 private:
  // remaining counts the integer places from the one just written to the last, itself included. A
  // separator follows when a nonzero multiple of three is left after it.
  void groupAfter(std::string& out, int remaining) {
    if (group_ && remaining - 1 > 0 && (remaining - 1) % 3 == 0) out += *group_;
  }
  std::string digits_;
  int count_;
  int placeholders_;
  const std::string* group_;
  int next_ = 0;
};

// For an empty or all-zero string the search returns npos, and the min turns that into erasing the
// whole string. Zero therefore comes back as empty text, which the callers test for.
std::string stripLeadingZeros(std::string digits) {
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  return digits;
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. The rounded value must fit a long
// long.
long long roundHalfAway(double x) { return static_cast<long long>(std::floor(std::fabs(x) + 0.5)) * (x < 0 ? -1 : 1); }

// The fraction nearest to x with a denominator up to maxDenominator (the smallest such
// denominator on a tie).
std::pair<long long, long long> nearestFraction(double x, long long maxDenominator) {
  // The nearest whole number over 1 is the starting candidate, so a whole x returns without
  // entering the loop.
  long long bestNumerator = roundHalfAway(x);
  long long bestDenominator = 1;
  double bestError = std::fabs(x - static_cast<double>(bestNumerator));
  for (long long d = 2; d <= maxDenominator && bestError > 1e-12; ++d) {
    const long long n = roundHalfAway(x * static_cast<double>(d));
    const double error = std::fabs(x - static_cast<double>(n) / static_cast<double>(d));
    // The small margin keeps an equal fraction with a larger denominator from winning through
    // rounding noise. For 0.3, 1/3 is found first, 2/6 is as near and is passed over, and 2/7 is
    // nearer and replaces it.
    if (error < bestError - 1e-15) {
      bestError = error;
      bestNumerator = n;
      bestDenominator = d;
    }
  }
  return {bestNumerator, bestDenominator};
}


FormattedText writeLiteralsOnly(const CompiledSection& s, double magnitude, bool negative) {
  Output out;
  bool shown = false;
  for (const Element& e : s.elements) {
    if (e.kind == EK::literal) out.text += e.text;
    if (e.kind == EK::fill) out.fill(e);
    if (e.kind == EK::general || e.kind == EK::textPlaceholder) {
      out.text += generalNumberText(magnitude);
      shown = shown || magnitude != 0;
    }
  }
  // The sign belongs to a written number. A negative value under a section of plain text shows
  // that text alone, and a zero never gets a minus.
  if (negative && shown) out.prepend("-");
  return std::move(out).done();
}

// Splits the magnitude into whole, numerator and denominator first, then walks the elements once
// to place them. All rounding is finished before any text is written, because blanks and the sign
// depend on the final parts.
FormattedText writeFraction(const CompiledSection& s, double a, bool negative) {
  const bool wholePart = s.count(Part::integer) > 0;
  long long maxDenominator = s.fixedDenominator;
  if (maxDenominator == 0) {
    maxDenominator = 1;
    for (int i = 0; i < std::min(s.count(Part::denominator), 4); ++i) maxDenominator *= 10;
    maxDenominator = std::max<long long>(maxDenominator - 1, 1);
  }
  // Past 15 digits a number has no fraction to show; the whole number is written instead.
  const bool whole15 = !(a * static_cast<double>(wholePart ? 1 : maxDenominator) < 1e15);
  // When whole15 holds, whole stays 0 so that a huge a is never cast; its digits are taken from a
  // itself below. Without an integer part the fraction carries everything: 1.5 under "#/#" becomes
  // 3/2.
  long long whole = wholePart && !whole15 ? static_cast<long long>(std::floor(a)) : 0;
  const double rest = a - static_cast<double>(whole);
  long long numerator = 0;
  long long denominator = 1;
  if (whole15) {
    // nothing: the whole number alone
  } else if (s.fixedDenominator > 0) {
    denominator = s.fixedDenominator;
    // A fixed denominator is kept as given and the fraction is not reduced: 0.5 over 8 shows 4/8.
    numerator = roundHalfAway(rest * static_cast<double>(denominator));
  } else {
    std::tie(numerator, denominator) = nearestFraction(rest, maxDenominator);
  }
  // Rounding can fill the fraction up to one, which has to carry. 2.99 under "# ?/?" has 1/1 as
  // its nearest fraction and so becomes 3 with no fraction.
  if (wholePart && numerator == denominator) {
    ++whole;
    numerator = 0;
  }
  const bool noFraction = (wholePart && numerator == 0) || whole15;
  std::string wholeDigits = whole15 ? number_text::spreadsheet_fixed(a, 0) : whole == 0 ? std::string() : std::to_string(whole);
  if (wholeDigits.empty() && noFraction) wholeDigits = "0";  // zero shows as "0", not as nothing
  // A section without an integer part writes a whole15 number on its numerator places, so the run
  // is sized by those instead.
  DigitRun wholeRun(wholeDigits, s.count(wholePart ? Part::integer : Part::numerator),
                    s.thousands ? &s.locale->groupSeparator : nullptr);
  DigitRun numeratorRun(std::to_string(numerator), s.count(Part::numerator), nullptr);
  const std::string denominatorDigits = std::to_string(denominator);

  // Between a whole part of zero and the numerator ("|#\:#/#|" shows 0.75 as "|3/4|"): the
  // text is kept after a '0' placeholder, blanked after a '?' or before a '?' numerator, and
  // dropped otherwise.
  std::size_t lastWhole = s.elements.size(), firstNumerator = s.elements.size();
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    if (s.elements[i].kind != EK::digit) continue;
    if (s.elements[i].part == Part::integer) lastWhole = i;
    if (s.elements[i].part == Part::numerator && firstNumerator == s.elements.size()) firstNumerator = i;
  }
  // Holding this also proves both positions are real elements, since the start value
  // elements.size() fails one of the comparisons. The placeholder reads that follow depend on it.
  const bool zeroWhole = wholePart && wholeDigits.empty() && lastWhole < firstNumerator && firstNumerator < s.elements.size();
  const char wholeKind = zeroWhole ? s.elements[lastWhole].placeholder : '0';
  const char numeratorKind = zeroWhole ? s.elements[firstNumerator].placeholder : '0';
  Output out;
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    const Element& e = s.elements[i];
    if (zeroWhole && i > lastWhole && i < firstNumerator && e.kind == EK::literal && wholeKind != '0') {
      if (wholeKind == '?' || numeratorKind == '?') out.text.append(graphemesOf(e.text).size(), ' ');
      continue;
    }
    switch (e.kind) {
      case EK::literal: out.text += e.text; break;
      case EK::fill: out.fill(e); break;
      case EK::digit:
        if (e.part == Part::integer || (whole15 && !wholePart && e.part == Part::numerator)) {
          wholeRun.write(out.text, e.index, e.placeholder);
        } else if (noFraction) {
          out.text.push_back(' ');  // a whole number keeps the fraction's width blank
        } else if (e.part == Part::numerator) {
          numeratorRun.write(out.text, e.index, e.placeholder);
        } else if (e.index == 0) {
          out.text += denominatorDigits;
          // The denominator reads from the left; its unused places pad after it.
          for (int pad = static_cast<int>(denominatorDigits.size()); pad < s.count(Part::denominator); ++pad)
            if (e.placeholder != '#') out.text.push_back(e.placeholder == '0' ? '0' : ' ');
        }
        break;
      case EK::fractionSlash: out.text.push_back(noFraction ? ' ' : '/'); break;
      case EK::fixedDenominator:
        out.text += noFraction ? std::string(e.text.size(), ' ') : e.text;
        break;
      case EK::general:
      case EK::textPlaceholder: out.text += generalNumberText(a); break;
      default: break;
    }
  }
  // A value that rounds to nothing loses its sign: -0.01 under "# ?/?" shows 0 without a minus.
  if (negative && (whole != 0 || numerator != 0 || whole15)) out.prepend(kMinusSign);
  return std::move(out).done();
}

// Scales the magnitude, hands sections without digits and fractions to their own writers, and
// otherwise rounds to decimal text and lays its digits on the elements. The sign is left out when
// usesNegativeSection says the section already speaks for negative values.
FormattedText writeNumber(const CompiledSection& s, double value, bool usesNegativeSection) {
  const bool negative = value < 0 && !usesNegativeSection;
  double a = std::fabs(value);
  if (format_codes::scales_value(s.scientific)) {
    for (int i = 0; i < s.percent && std::isfinite(a); ++i) a *= 100;
    for (int i = 0; i < s.scale; ++i) a /= 1000;
  }
  // This check follows the scaling because a percent step can overflow a large value to infinity.
  // It must precede the logarithm and the integer casts below, which need a finite number.
  if (!std::isfinite(a)) return FormattedText{"#NUM!", std::nullopt, std::nullopt, std::nullopt};
  if (!s.hasDigits()) return writeLiteralsOnly(s, a, negative);
  if (s.fraction) return writeFraction(s, a, negative);

  const int decimals = std::min(s.count(Part::decimals), kMaxRoundingDecimals);
  std::string rounded;
  int exponent = 0;
  if (s.scientific) {
    // "##0.0E+0" writes exponents in steps of its integer placeholders (engineering form).
    const int step = format_codes::exponent_step(s.count(Part::integer));
    if (a != 0) {
      const int e10 = static_cast<int>(std::floor(std::log10(a)));
      // The division is floored, not truncated, so that small numbers get a mantissa of at least
      // one. With step 3, 12345 has e10 = 4 and exponent 3, mantissa 12.345; 0.05 has e10 = -2 and
      // exponent -3, mantissa 50.
      exponent = static_cast<int>(std::floor(static_cast<double>(e10) / step)) * step;
    }
    // exponent is captured by reference, so calling this again after changing it gives the text
    // for the new exponent.
    const auto mantissaText = [&] {
      double mantissa = a == 0 ? 0 : a / std::pow(10.0, exponent);
      // For the tiniest doubles the power of ten underflows to 0 and the quotient is infinite.
      // Raising both sides by 300 powers of ten keeps them in range: 5e-324 with exponent -324 is
      // divided by 1e-24 instead.
      if (!std::isfinite(mantissa) || (a != 0 && mantissa == 0)) mantissa = (a * 1e300) / std::pow(10.0, exponent + 300);
      return number_text::spreadsheet_fixed(mantissa, decimals);
    };
    rounded = mantissaText();
    // log10 can be one off near powers of ten, and rounding can reach the next step.
    if (a != 0 && number_text::parse_decimal(rounded).value_or(0) < 1 && step == 1) {
      exponent -= 1;
      rounded = mantissaText();
    }
    // 9.996 with two decimals rounds to "10.00", which reaches 10 at step 1; the exponent rises
    // and the text becomes "1.00".
    if (number_text::parse_decimal(rounded).value_or(0) >= std::pow(10.0, step)) {
      exponent += step;
      rounded = mantissaText();
    }
  } else {
    rounded = number_text::spreadsheet_fixed(a, decimals);
  }

  const std::size_t point = rounded.find('.');
  std::string integerDigits = stripLeadingZeros(rounded.substr(0, point));
  std::string fraction = point == std::string::npos ? std::string() : rounded.substr(point + 1);
  // Zero is judged on the rounded text, so -0.004 under "0.00" shows "0.00" with no minus.
  const bool showsZero = integerDigits.empty() && fraction.find_first_not_of('0') == std::string::npos;
  if (integerDigits.empty()) integerDigits = format_codes::zero_integer_digits(s.scientific);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t integerCount = integerDigits.size();
  // Integer and fraction digits share 15 significant places: three integer digits leave twelve for
  // the fraction. Digits past the limit are cut without rounding, and their places then pad as if
  // the digits were missing.
  const std::size_t fractionLimit = integerCount > 15 ? 1 : 15 - integerCount;
  if (fraction.size() > fractionLimit) fraction.resize(fractionLimit);
  // Zero under a code without any "0" placeholder shows only its texts and the spaces of its
  // "?" placeholders ("#,###" shows nothing), unless it shows a mantissa digit.
  const bool bareZero = value == 0 && !s.zeroPlaceholder && integerDigits.empty();

  DigitRun integerRun(integerDigits, s.count(Part::integer), s.thousands ? &s.locale->groupSeparator : nullptr);
  DigitRun exponentRun(std::to_string(std::abs(exponent)), s.count(Part::exponent), nullptr);
  bool pendingPoint = false;
  const format_codes::ExponentMark* exponentMark = nullptr;  // met before the exponent's digits
  Output out;
  // The separator waits until a decimals place or the end of the section asks for it, and clearing
  // pendingPoint keeps it from being written twice. A bare zero drops it.
  const auto writePoint = [&] {
    if (pendingPoint && !bareZero) out.text += s.locale->decimalSeparator;
    pendingPoint = false;
  };
  for (const Element& e : s.elements) {
    switch (e.kind) {
      case EK::literal: out.text += e.text; break;
      case EK::fill: out.fill(e); break;
      case EK::decimalPoint: pendingPoint = true; break;
      case EK::exponent:
        out.text.push_back(e.exponentMark.letter);
        exponentMark = &e.exponentMark;
        break;
      case EK::digit:
        if (e.part == Part::integer) {
          integerRun.write(out.text, e.index, e.placeholder);
        } else if (e.part == Part::decimals) {
          if (static_cast<std::size_t>(e.index) < fraction.size()) {
            writePoint();
            out.text.push_back(fraction[static_cast<std::size_t>(e.index)]);
          } else {
            // The separator is written even when no decimal digit follows it: 5 under "0.##" gives
            // "5.".
            writePoint();
            if (e.placeholder == '0') out.text.push_back('0');
            if (e.placeholder == '?') out.text.push_back(' ');
          }
        } else {
          // The sign goes in front of the first exponent place only; exponentRun holds the
          // absolute value.
          if (e.index == 0 && exponentMark) out.text += format_codes::exponent_sign(*exponentMark, exponent < 0);
          exponentRun.write(out.text, e.index, e.placeholder);
        }
        break;
      case EK::general:
      // The number is read back from its rounded text so that it agrees with the digits written
      // elsewhere, with a as the fallback when the text does not parse.
      case EK::textPlaceholder: out.text += generalNumberText(number_text::parse_decimal(rounded).value_or(a)); break;
      default: break;
    }
  }
  // A section that ends in its decimal point, such as "0.", still has the separator pending here.
  writePoint();
  if (negative && !showsZero) out.prepend(kMinusSign);
  return std::move(out).done();
}

}  // namespace format_code
}  // namespace tarnell
