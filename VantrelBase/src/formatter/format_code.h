#pragma once
// A number-format code read into up to four ';'-separated sections of output elements.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/lexer.h"

namespace vantrel {

struct FormatElement {
  enum class Kind : std::uint8_t {
    Literal, Text, Spacer, Fill, TextPlaceholder, Digit, DecimalPoint,
    Day, DayPadded, DayNameShort, DayName,
    Month, MonthPadded, MonthNameShort, MonthName, MonthLetter,
    Year2, Year4,
    Hour, HourPadded, Minute, MinutePadded, Second, SecondPadded,
    ElapsedHours, ElapsedHoursPadded, ElapsedMinutes, ElapsedMinutesPadded,
    ElapsedSeconds, ElapsedSecondsPadded,
    AmPm,
    SecondFraction,  // ".0" to ".000" after seconds: `index` holds the digit count
    ExponentMark,    // where the exponent's letter is written (its sign goes with the digits)
  };
  enum Part : std::uint8_t { Integer = 0, Decimals = 1, Exponent = 2 };

  Kind kind = Kind::Literal;
  char32_t character = 0;  // Literal, Spacer, Fill; AmPm: 'A' or 'a' of a one-letter A/P, else 0
  char32_t second_character = 0;  // AmPm: 'P' or 'p' of a one-letter A/P
  std::string text;        // Text
  char placeholder = 0;    // Digit: '#', '0' or '?'
  std::uint32_t index = 0;
  std::uint8_t part = Integer;

  bool operator==(const FormatElement&) const = default;
};

struct FormatSection {
  enum class Kind : std::uint8_t { Number, Date, Error, General };

  Kind kind = Kind::Number;
  std::vector<FormatElement> elements;
  std::uint32_t has_color = 0;
  std::uint32_t color_index = 0;
  // Number sections
  std::uint8_t condition_operator = kNoCondition;
  double condition_value = 0;
  std::int64_t currency_symbol = -1;  // first code point of the first currency text, -1 for none
  std::int32_t percent_count = 0;
  std::int32_t scaling_comma_count = 0;
  std::int32_t integer_placeholders = 0;
  std::int32_t decimal_placeholders = 0;
  std::int32_t exponent_placeholders = 0;
  std::uint8_t thousands_separator = 0;
  std::uint8_t scientific = 0;
  std::uint8_t exponent_sign_only_negative = 0;
  char exponent_letter = 'E';  // as written (format_codes::exponent_mark)
  // "# ?/?", "?/8": a '/' between digit placeholders (or before a fixed denominator) makes the
  // section a fraction
  std::uint8_t fraction = 0;
  // Date sections
  std::uint8_t twelve_hour = 0;
};

struct ParsedFormat {
  explicit ParsedFormat(std::string_view code) : lexer(code) {}

  std::vector<FormatSection> sections;
  FormatLexer lexer;
};

namespace number_format {

// Fills parsed.sections from its lexer. Never fails: a section that cannot be read becomes an
// Error section (the lexer keeps the message).
void parse_format_code(ParsedFormat& parsed);

// Reads a whole code.
ParsedFormat parse_format(std::string_view code);

// True when the code shows a day, month or year (hours, minutes, seconds and AM/PM alone do not
// make a date format).
bool is_date_format(std::string_view code);

}  // namespace number_format
}  // namespace vantrel
