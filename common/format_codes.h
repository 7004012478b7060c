#pragma once
// Rules of number-format codes that the engine's formatter (TEXT) and the application's (the
// grid) both follow, so that one code shows one text in both.
#include <optional>

namespace format_codes {

// How an exponent mark of a scientific code shows before the exponent's digits.
struct ExponentMark {
  char letter = 'E';                // the letter as written, before any exponent
  bool plus_when_positive = true;   // "+" before a positive exponent
};

// The mark that an exponent letter and the character after it make, or nothing when they make
// none, as the files' cached texts show them:
// Every mark keeps the case of its letter:
// - "E+" and "e+" sign the exponent either way ("0.00e+00" shows 1.23e+05 and 1.23e-04,
//   "0.00E+00" 1.23E+05);
// - "E-" and "e-" sign it only when negative ("#,e-#" shows 1e5 and 1e-5);
// - a letter directly before a digit placeholder is signed only when negative ("0e0" shows 1e5
//   and 1e-5).
constexpr std::optional<ExponentMark> exponent_mark(char32_t letter, char32_t next) {
  if (letter != U'E' && letter != U'e') return std::nullopt;
  if (next == U'+') return ExponentMark{static_cast<char>(letter), true};
  if (next == U'-' || next == U'0' || next == U'#' || next == U'?') return ExponentMark{static_cast<char>(letter), false};
  return std::nullopt;
}

// The sign of the exponent, which goes with its digits: it is written just before the first
// exponent digit placeholder, so that a literal the code puts between the letter and the digits
// stands before the sign ("|#|e+|#|" shows |1|e|+5|, "|#|E+|0|" shows |1|E|-4| for 0.000123;
// "#e+#" shows 1e+5 as the two meet).
constexpr const char* exponent_sign(const ExponentMark& mark, bool negative_exponent) {
  return negative_exponent ? "-" : mark.plus_when_positive ? "+" : "";
}

// Whether the section's percent signs multiply the value by 100 and its commas after the
// digits divide it by 1,000. In a scientific section they do not: the exponent already carries
// the scale, so "#%e-#" shows 1%e5 and "#,e-#" shows 1e5 for 123456.789 (a percent sign stays
// as written, such a comma shows nothing).
constexpr bool scales_value(bool scientific) { return !scientific; }

// The step of a scientific section's exponent: with more than one integer placeholder the
// exponent is a multiple of their count, so "##0.0E+0" writes 12.3E+3 (engineering form).
constexpr int exponent_step(int integer_placeholders) { return integer_placeholders > 1 ? integer_placeholders : 1; }

// The integer digits of a scientific mantissa of zero: one "0", which shows even under "#" and
// "?" ("#,e-#" shows 0e0 and "|?|e-|?|" shows |0|e|0| for 0, as the files cache them). Outside a
// scientific section zero has no integer digits, and "#" and "?" show nothing and a space.
constexpr const char* zero_integer_digits(bool scientific) { return scientific ? "0" : ""; }

// The units of a date section's time fields.
enum class TimeUnit { hours, minutes, seconds };

// Whether a plain field of a unit ("h", "hh"; "s", "ss") shows the elapsed count of that unit
// instead of the clock's: it does in a section that also holds the elapsed field of the unit
// ("[h]", "[hh]"; "[s]", "[ss]"). After it, as the files' cached texts show:
// "\"It was \"[h]\" [yes, \"h\"] hours\"" shows It was 75 [yes, 75] hours for 3.14159 days, and
// "[s]\" [yes, \"ss\"]\"" shows 271433 [yes, 271433]; before it as well, as other spreadsheets
// show "h\" then \"[h]". Minutes keep the clock's count, where the files show nothing and other
// spreadsheets disagree.
constexpr bool plain_field_shows_elapsed(TimeUnit unit, bool section_holds_elapsed_field) {
  return unit != TimeUnit::minutes && section_holds_elapsed_field;
}

}  // namespace format_codes
