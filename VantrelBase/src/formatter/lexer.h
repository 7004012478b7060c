#pragma once
// Tokens of a number-format code ("#,##0.00", "[Red]0%", "d-mmm-yy", "h:mm AM/PM").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

enum class ConditionOperator : std::uint8_t {
  Equal = 0, Less = 1, Greater = 2, LessOrEqual = 3, GreaterOrEqual = 4, NotEqual = 5
};
inline constexpr std::uint8_t kNoCondition = 255;

struct FormatToken {
  enum class Kind : std::uint8_t {
    Color,             // [Red], [Color12]
    Condition,         // [>100]
    Currency,          // [$€-407]
    Literal,           // punctuation, "€", or "\" and any character
    Fill,              // "*" and a character
    Spacer,            // "_" and a character
    Unused,
    SectionSeparator,  // ;
    TextPlaceholder,   // @
    Percent,
    Comma,
    Period,
    DigitHash,
    DigitZero,
    DigitQuestion,
    ExponentPlus,   // E+
    ExponentMinus,  // E- (sign only when negative)
    General,
    Day, DayPadded, DayNameShort, DayName,
    Month, MonthPadded, MonthNameShort, MonthName, MonthLetter,
    Year2, Year4,
    Hour, HourPadded,
    Second, SecondPadded,
    ElapsedHours, ElapsedMinutes, ElapsedSeconds,
    ElapsedHoursPadded, ElapsedMinutesPadded, ElapsedSecondsPadded,
    AmPm,
    Illegal,
    EndOfInput,
    QuotedText,
  };

  Kind kind = Kind::EndOfInput;
  std::uint32_t color_index = 0;
  ConditionOperator condition = ConditionOperator::Equal;
  double condition_value = 0;
  char32_t character = 0;  // Currency, Literal, Fill, Spacer, the exponent letter as written; for AmPm 'A' or 'a' of a one-letter A/P
  char32_t second_character = 0;  // for a one-letter A/P: 'P' or 'p' as written
  std::string text;        // QuotedText, UTF-8

  bool is_digit_placeholder() const {
    return kind == Kind::DigitHash || kind == Kind::DigitZero || kind == Kind::DigitQuestion;
  }
  // A day, month, year, hour, minute-or-month, second, elapsed or AM/PM token.
  bool is_date_time() const { return kind >= Kind::Day && kind <= Kind::AmPm; }
};

class FormatLexer {
 public:
  explicit FormatLexer(std::string_view code);

  // The next token; end of input at the end and after an error.
  FormatToken next_token();

  const std::string& error() const { return error_; }
  std::size_t error_position() const { return error_position_; }

 private:
  bool at_end() const { return position_ >= chars_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return position_ + ahead < chars_.size() ? chars_[position_ + ahead] : 0;
  }
  FormatToken fail(std::string message);
  FormatToken bracket();
  FormatToken condition();
  FormatToken currency();
  FormatToken color();
  FormatToken letter_run(char32_t first);
  FormatToken am_pm();

  std::vector<char32_t> chars_;
  std::size_t position_ = 0;
  std::string error_;
  std::size_t error_position_ = 0;
};

// Code points of a UTF-8 text; malformed bytes read as U+FFFD.
std::vector<char32_t> utf8_code_points(std::string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace vantrel
