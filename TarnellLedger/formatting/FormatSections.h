#pragma once
// A number format code's sections compiled for writing: the lexing of a section (quotes,
// escapes, fills and bracketed tags), its conditions and colours, the compiled elements, and
// the writers of numbers (NumberSectionText.cpp) and of dates and times (DateSectionText.cpp).
// Used by CustomNumberFormat.cpp, which chooses the section and caches compiled codes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/format_codes.h"
#include "formatting/CustomNumberFormat.h"
#include "formatting/FormatLocale.h"

namespace tarnell {

// Named rather than anonymous: the compiled code, which the header declares, holds these types.
namespace format_code {

inline constexpr const char* kMinusSign = "\u2212";
inline constexpr double kLastSerial1900 = 2'958'466;  // first serial past 31 December 9999
inline constexpr double kLastSerial1904 = 2'957'004;
// Decimals beyond this never show a digit (at most 15 significant digits do).
inline constexpr int kMaxRoundingDecimals = 30;

char lowerAscii(char c);
std::string loweredAscii(std::string_view text);

// Lexing: graphemes with quotes, escapes, "_x", "*x" and bracketed tags resolved.
struct Lexeme {
  enum class Kind { syntax, literal, fill, tag };
  Kind kind = Kind::syntax;
  std::string text;  // the character, the literal text, the fill character or the tag's content
};

std::vector<std::string> graphemesOf(std::string_view text);
std::vector<Lexeme> lexSection(std::string_view section);
// The elapsed-time tags [h], [mm], [ss] (one letter repeated, any case): the letter and count.
std::optional<std::pair<char, int>> elapsedTag(std::string_view tag);

struct Condition {
  std::string op;
  double operand = 0;
};

bool conditionHolds(const Condition& condition, double v);
std::vector<std::string> sectionTags(std::string_view section);
std::optional<Condition> sectionCondition(std::string_view section);
std::optional<std::string> colorOfTag(std::string_view tag);

// Compiled sections.
enum class Part { integer, decimals, exponent, numerator, denominator };

struct Element {
  enum class Kind {
    literal,
    fill,
    textPlaceholder,
    general,
    digit,
    decimalPoint,
    exponent,
    fractionSlash,
    fixedDenominator,
    year2,
    year4,
    month,
    monthPadded,
    monthShort,
    monthName,
    monthLetter,
    day,
    dayPadded,
    dayShort,
    dayName,
    hour,
    hourPadded,
    minute,
    minutePadded,
    second,
    secondPadded,
    secondFraction,
    elapsedHours,
    elapsedMinutes,
    elapsedSeconds,
    amPm,
    aP,
  };
  Kind kind = Kind::literal;
  std::string text;      // literal text, fill character, "a"/"A" forms
  char placeholder = 0;  // '0', '#' or '?'
  int index = 0;         // position among the placeholders of its part
  Part part = Part::integer;
  int width = 0;         // digits of a second fraction or minimum digits of an elapsed count
  format_codes::ExponentMark exponentMark;  // how an exponent mark shows its letter and sign
  bool lowerCase = false;
};

struct CompiledSection {
  std::vector<Element> elements;
  const FormatLocale* locale = nullptr;
  bool isDate = false;
  bool timeFields = false;
  bool twelveHour = false;
  int secondDigits = 0;
  int percent = 0;
  int scale = 0;
  bool thousands = false;
  bool scientific = false;
  bool fraction = false;
  long long fixedDenominator = 0;
  int counts[5] = {0, 0, 0, 0, 0};  // placeholders by Part
  bool zeroPlaceholder = false;
  bool general = false;
  bool filled = false;  // only the first "*x" of a section fills
  int count(Part part) const { return counts[static_cast<int>(part)]; }
  bool hasDigits() const { return counts[0] + counts[1] + counts[2] + counts[3] + counts[4] > 0; }
};

using EK = Element::Kind;

const FormatLocale& sectionLocale(std::string_view section);
CompiledSection compileSection(std::string_view section, bool asText);
bool holdsTextPlaceholder(std::string_view section);

// The text being written, with the place of its fill.
struct Output {
  std::string text;
  std::optional<std::size_t> fillAt;
  std::string fillCharacter;

  void fill(const Element& e) {
    if (fillAt) return;
    fillAt = text.size();
    fillCharacter = e.text;
  }
  void prepend(std::string_view prefix) {
    text.insert(0, prefix);
    if (fillAt) *fillAt += prefix.size();
  }
  FormattedText done() && {
    FormattedText result;
    result.text = std::move(text);
    if (fillAt) result.fill = RepeatFill{*fillAt, std::move(fillCharacter)};
    return result;
  }
};

FormattedText writeNumber(const CompiledSection& s, double value, bool usesNegativeSection);
FormattedText writeDate(const CompiledSection& s, double value, bool usesNegativeSection, bool date1904);
FormattedText numError();
// `n` with leading zeros to at least `width` digits.
std::string padded(long long n, int width);

}  // namespace format_code
}  // namespace tarnell
