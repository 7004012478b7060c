#pragma once
// Rules of number-format codes that the engine's formatter (TEXT) and the application's (the
// grid) both follow, so that one code shows one text in both.
#include <optional>

namespace format_codes {

// How an exponent mark of a scientific code shows before the exponent's digits.
struct ExponentMark {
  char letter = 'E';                // the letter written before a positive exponent (or zero)
  char negative_letter = 'E';       // the letter written before a negative one, always with "-"
  bool plus_when_positive = true;   // "+" before a positive exponent
};

// The mark that an exponent letter and the character after it make, or nothing when they make
// none, as the files' cached texts show them:
// - "E+" and "e+" write "E+" or "E-" ("0.00e+00" shows 1.23E+04);
// - "E-" writes "E", signed only for a negative exponent;
// - "e-" writes "e" before a positive exponent but "E-" before a negative one ("#e-#" shows 1e5,
//   "0.0e-0" shows 1.2E-4 for 0.00012);
// - a letter directly before a digit placeholder shows as typed, signed only when negative
//   ("0e0" shows 1e5 and 1e-5).
constexpr std::optional<ExponentMark> exponent_mark(char32_t letter, char32_t next) {
  if (letter != U'E' && letter != U'e') return std::nullopt;
  if (next == U'+') return ExponentMark{'E', 'E', true};
  if (next == U'-') return ExponentMark{static_cast<char>(letter), 'E', false};
  if (next == U'0' || next == U'#' || next == U'?')
    return ExponentMark{static_cast<char>(letter), static_cast<char>(letter), false};
  return std::nullopt;
}

// Whether the section's percent signs multiply the value by 100 and its commas after the
// digits divide it by 1,000. In a scientific section they do not: the exponent already carries
// the scale, so "#%e-#" shows 1%e5 and "#,e-#" shows 1e5 for 123456.789 (a percent sign stays
// as written, such a comma shows nothing).
constexpr bool scales_value(bool scientific) { return !scientific; }

// The step of a scientific section's exponent: with more than one integer placeholder the
// exponent is a multiple of their count, so "##0.0E+0" writes 12.3E+3 (engineering form).
constexpr int exponent_step(int integer_placeholders) { return integer_placeholders > 1 ? integer_placeholders : 1; }

}  // namespace format_codes
