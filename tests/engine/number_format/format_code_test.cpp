/*
 * Checks how a number format code is split into sections and each section into elements, counts
 * and flags. A code goes through parse_format once, and the tests read the sections, their
 * elements in order and the lexer's error text. Bad input throws nothing: it leaves a message on
 * the lexer or a section of kind Error. The last test asks only whether a code shows a date.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formatter/format_code.h"

namespace vantrel {
namespace {

using EK = FormatElement::Kind;
using SK = FormatSection::Kind;

// Reduces a section to its element kinds in order, so that one comparison covers both sequence and
// count. Characters, texts and indexes are left out and have to be checked separately.
std::vector<EK> kinds(const FormatSection& s) {
  std::vector<EK> out;
  for (const auto& e : s.elements) out.push_back(e.kind);
  return out;
}

// A semicolon closes a section but does not open one by itself, so "0;" has one section and "0;0"
// two. The empty code has none. Five sections are parsed as they stand; the parser sets no limit
// of four.
TEST(FormatCode, SectionCount) {
  struct Case {
    const char* code;
    std::size_t sections;
  };
  for (const Case& c : std::vector<Case>{{"", 0}, {";", 1}, {"0;", 1}, {"0;0", 2}, {"0;-0;\"zero\";@", 4},
                                         {"General;0.00", 2}, {"0;0;0;0;0", 5}}) {
    EXPECT_EQ(number_format::parse_format(c.code).sections.size(), c.sections) << c.code;
  }
  // The empty section before the semicolon still counts as a Number section, only without
  // elements.
  const ParsedFormat semicolon = number_format::parse_format(";");
  EXPECT_EQ(semicolon.sections[0].kind, SK::Number);
  EXPECT_TRUE(semicolon.sections[0].elements.empty());
}

// A comma between digits asks for thousands separators, while commas after the last digit scale:
// "#,##0,," has four integer placeholders and a scaling count of 2. A leading comma does neither.
TEST(FormatCode, PlaceholderCountsAndFlags) {
  struct Case {
    const char* code;
    // Digits before the decimal point, after it and in the exponent are counted apart. In ".00"
    // the period is a literal, so both zeros count as integers. In "0.0.0" only the first period
    // splits the number, which leaves one integer and two decimals.
    int integers, decimals, exponents, scaling, percent;
    bool thousands, scientific, sign_only_negative;
  };
  const std::vector<Case> cases = {
      {"#,##0", 4, 0, 0, 0, 0, true, false, false},
      {"#,##0,,", 4, 0, 0, 2, 0, true, false, false},
      {"0.00E+00", 1, 2, 2, 0, 0, false, true, false},
      {"0E-0", 1, 0, 1, 0, 0, false, true, true},
      {".00", 2, 0, 0, 0, 0, false, false, false},
      {"0.0.0", 1, 2, 0, 0, 0, false, false, false},
      {"0%", 1, 0, 0, 0, 1, false, false, false},
      {",0", 1, 0, 0, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ParsedFormat p = number_format::parse_format(c.code);
    // Must stop the test on failure, because the first section is read right after.
    ASSERT_EQ(p.sections.size(), 1u);
    const FormatSection& s = p.sections[0];
    EXPECT_EQ(s.kind, SK::Number);
    EXPECT_EQ(s.integer_placeholders, c.integers);
    EXPECT_EQ(s.decimal_placeholders, c.decimals);
    EXPECT_EQ(s.exponent_placeholders, c.exponents);
    EXPECT_EQ(s.scaling_comma_count, c.scaling);
    EXPECT_EQ(s.percent_count, c.percent);
    // The flags are stored as numbers, so they are turned into bool before being compared with the
    // table.
    EXPECT_EQ(s.thousands_separator != 0, c.thousands);
    EXPECT_EQ(s.scientific != 0, c.scientific);
    EXPECT_EQ(s.exponent_sign_only_negative != 0, c.sign_only_negative);
  }
}

TEST(FormatCode, LiteralCommaAndPeriodPlacement) {
  EXPECT_EQ(kinds(number_format::parse_format(",0").sections[0]), (std::vector<EK>{EK::Literal, EK::Digit}));
  EXPECT_EQ(number_format::parse_format(",0").sections[0].elements[0].character, U',');
  // ".00": the period comes before any digit, so it is a literal.
  EXPECT_EQ(kinds(number_format::parse_format(".00").sections[0]),
            (std::vector<EK>{EK::Literal, EK::Digit, EK::Digit}));
  // Takes a copy, because the parsed format is a temporary that is gone at the end of the
  // statement; a reference into it would dangle.
  const FormatSection s = number_format::parse_format("0.0.0").sections[0];
  EXPECT_EQ(kinds(s), (std::vector<EK>{EK::Digit, EK::DecimalPoint, EK::Digit, EK::Literal, EK::Digit}));
  EXPECT_EQ(s.elements[2].part, FormatElement::Decimals);
  EXPECT_EQ(s.elements[2].index, 0u);
  // The literal period between the two digits takes no index, so the second decimal is 1, not 2.
  EXPECT_EQ(s.elements[4].index, 1u);
}

// The pairs hold part and index: 0 for digits before the point, 1 for decimals, 2 for the
// exponent. "#0.00E+00" has two digits in each part, and the index starts at 0 again in each.
TEST(FormatCode, DigitIndexesRestartPerPart) {
  const FormatSection s = number_format::parse_format("#0.00E+00").sections[0];
  std::vector<std::pair<int, int>> parts;
  for (const auto& e : s.elements)
    if (e.kind == EK::Digit) parts.emplace_back(e.part, e.index);
  EXPECT_EQ(parts, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST(FormatCode, ColoursConditionsAndCurrency) {
  // Colour and condition are kept as fields of the section and add no elements, so one digit
  // remains of the whole code. Both brackets may stand together in front of it.
  const FormatSection red = number_format::parse_format("[Red][>=100]0").sections[0];
  EXPECT_EQ(red.kind, SK::Number);
  EXPECT_EQ(red.has_color, 1u);
  EXPECT_EQ(red.color_index, 2u);
  EXPECT_EQ(red.condition_operator, static_cast<std::uint8_t>(ConditionOperator::GreaterOrEqual));
  EXPECT_EQ(red.condition_value, 100);
  EXPECT_EQ(kinds(red), std::vector<EK>{EK::Digit});

  // The numbered form shares its index with the named one: [Color2] and [Red] both give 2. Names
  // are matched without regard to case, as [MAGENTA] shows.
  EXPECT_EQ(number_format::parse_format("[Color2]0").sections[0].color_index, 2u);
  EXPECT_EQ(number_format::parse_format("[Color56]0").sections[0].color_index, 56u);
  EXPECT_EQ(number_format::parse_format("[MAGENTA]0").sections[0].color_index, 6u);

  // A condition without a number compares with 0, whereas a lone minus, as in "[>-]", is an error.
  const FormatSection greater = number_format::parse_format("[>]0").sections[0];
  EXPECT_EQ(greater.condition_operator, static_cast<std::uint8_t>(ConditionOperator::Greater));
  EXPECT_EQ(greater.condition_value, 0);
  EXPECT_EQ(number_format::parse_format("[<=-1.5]0").sections[0].condition_value, -1.5);

  // The symbol is kept twice: as a code point in the section and as a Text element at the place
  // where it was written. The part from the hyphen on is not shown.
  const FormatSection euro = number_format::parse_format("[$€-407]#,##0").sections[0];
  EXPECT_EQ(euro.currency_symbol, 0x20AC);
  EXPECT_EQ(euro.elements.front().kind, EK::Text);
  EXPECT_EQ(euro.elements.front().text, "€");
  EXPECT_EQ(number_format::parse_format("[$£]0").sections[0].currency_symbol, 0xA3);
}

// The rows cover unknown names, numbers outside 1 to 56, input that ends too early and repeated
// letters such as "hhh". Case matters in places: "[color10]" fails although "[Color2]" parses, and
// "GENERAL" fails although "General" and "general" are accepted.
TEST(FormatCode, LexerErrorsMakeErrorSections) {
  struct Case {
    const char* code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"[color10]0", "Failed to parse color"},
      {"[Color57]0", "Failed to parse color"},
      {"[Color0]0", "Failed to parse color"},
      {"[Purple]0", "Failed to parse color"},
      {"[Red0", "Failed to parse color"},
      {"[>-]0", "Failed to parse condition"},
      {"[>5", "Failed to parse condition"},
      {"[$€", "Failed to parse currency"},
      {"hhh", "Unexpected character after 'h'"},
      {"sss", "Unexpected character after 's'"},
      {"0ex", "Unexpected char: x. Expected + or -"},
      {"0x", "Unexpected character: x"},
      {"GENERAL", "Unexpected character: G"},
      {"A/X", "Unexpected character after 'A'"},
      {"AM-PM", "Unexpected character after 'AM'"},
      {"AM/", "Unexpected character after 'AM'"},
      {"AM/PX", "Unexpected character after 'AMP'"},
      {"0E", "Unexpected end of input"},
      {"0E.", "Unexpected char: .. Expected + or -"},
      {"0\\", "Unexpected end of input"},
      {"0*", "Unexpected end of input"},
      {"[", "Unexpected end of input"},
      {"\"open", "Did not find end of text string"},
      {"0Q", "Unexpected character: Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ParsedFormat p = number_format::parse_format(c.code);
    // The message stays on the lexer, while the section being read when the error came up ends as
    // Error. It is the last one, hence back().
    EXPECT_EQ(p.lexer.error(), c.message);
    // Calling back() on an empty vector is undefined, so the test must stop here if there are no
    // sections.
    ASSERT_FALSE(p.sections.empty());
    EXPECT_EQ(p.sections.back().kind, SK::Error);
  }
}

// Without the C++ escapes the code reads "a""b"\x_)*-0. A backslash makes the next character a
// literal, an underscore leaves a space as wide as the next character, and an asterisk fills with
// it. In each case the next character is stored in the element.
TEST(FormatCode, QuotedTextEscapesAndFills) {
  const FormatSection s = number_format::parse_format("\"a\"\"b\"\\x_)*-0").sections[0];
  ASSERT_EQ(kinds(s), (std::vector<EK>{EK::Text, EK::Literal, EK::Spacer, EK::Fill, EK::Digit}));
  EXPECT_EQ(s.elements[0].text, "ab");  // two quoted texts side by side
  EXPECT_EQ(s.elements[1].character, U'x');
  EXPECT_EQ(s.elements[2].character, U')');
  EXPECT_EQ(s.elements[3].character, U'-');
}

TEST(FormatCode, GeneralSections) {
  // A colour may precede General, and each section gets its own kind, so a General section can
  // stand beside a Number section.
  const ParsedFormat p = number_format::parse_format("[Blue]General;0.00");
  ASSERT_EQ(p.sections.size(), 2u);
  EXPECT_EQ(p.sections[0].kind, SK::General);
  EXPECT_EQ(p.sections[0].color_index, 4u);
  EXPECT_EQ(p.sections[1].kind, SK::Number);
  EXPECT_EQ(number_format::parse_format("general").sections[0].kind, SK::General);
  // General does not mix with digit placeholders in one section.
  EXPECT_EQ(number_format::parse_format("0 General").sections[0].kind, SK::Error);
  // The token right after "General" goes with it.
  const ParsedFormat dropped = number_format::parse_format("General\"x\"");
  // The quoted text neither opens a second section nor turns the first one into an Error.
  ASSERT_EQ(dropped.sections.size(), 1u);
  EXPECT_EQ(dropped.sections[0].kind, SK::General);
}

// The letter m is a month or a minute depending on its neighbours: a minute after an hour or
// before a second, otherwise a month. One or two letters are open to this; three or more name the
// month. So "m/d/yy" starts with Month, while "mm:ss" starts with MinutePadded although the
// seconds are only seen later.
TEST(FormatCode, DateElements) {
  struct Case {
    const char* code;
    std::vector<EK> elements;
  };
  const std::vector<Case> cases = {
      {"yyyy-mm-dd h:mm",
       {EK::Year4, EK::Literal, EK::MonthPadded, EK::Literal, EK::DayPadded, EK::Literal, EK::Hour, EK::Literal,
        EK::MinutePadded}},
      {"h:mm", {EK::Hour, EK::Literal, EK::MinutePadded}},
      {"hh:mm:ss", {EK::HourPadded, EK::Literal, EK::MinutePadded, EK::Literal, EK::SecondPadded}},
      {"m/d/yy", {EK::Month, EK::Literal, EK::Day, EK::Literal, EK::Year2}},
      {"d-mmm-yy", {EK::Day, EK::Literal, EK::MonthNameShort, EK::Literal, EK::Year2}},
      {"dddd mmmm mmmmm mmmmmm", {EK::DayName, EK::Literal, EK::MonthName, EK::Literal, EK::MonthLetter,
                                   EK::Literal, EK::MonthName}},
      {"ddd y yyy", {EK::DayNameShort, EK::Literal, EK::Year2, EK::Literal, EK::Year4}},
      {"[h]:mm", {EK::ElapsedHours, EK::Literal, EK::MinutePadded}},
      {"[mm]:ss", {EK::ElapsedMinutesPadded, EK::Literal, EK::SecondPadded}},
      {"[ss]", {EK::ElapsedSecondsPadded}},
      {"h AM/PM", {EK::Hour, EK::Literal, EK::AmPm}},
      // Minutes before seconds, as in the built-in "mm:ss": not a month.
      {"mm:ss", {EK::MinutePadded, EK::Literal, EK::SecondPadded}},
      {"m \"min\" s", {EK::Minute, EK::Literal, EK::Text, EK::Literal, EK::Second}},
      // A month after a time item stays a minute; a month name clears that.
      {"h mmm m", {EK::Hour, EK::Literal, EK::MonthNameShort, EK::Literal, EK::Month}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ParsedFormat p = number_format::parse_format(c.code);
    ASSERT_EQ(p.sections.size(), 1u);
    EXPECT_EQ(p.sections[0].kind, SK::Date);
    EXPECT_EQ(kinds(p.sections[0]), c.elements);
  }
  // The AM/PM marker affects the hour written before it, so the section as a whole carries the
  // 12-hour flag.
  EXPECT_EQ(number_format::parse_format("h:mm AM/PM").sections[0].twelve_hour, 1);
  // Digit placeholders and date items in one section make it an Error.
  EXPECT_EQ(number_format::parse_format("0 d").sections[0].kind, SK::Error);
  // "[hhh]" is not an elapsed token and not a colour.
  EXPECT_EQ(number_format::parse_format("[hhh]").lexer.error(), "Failed to parse color");
}

// Only a day, month or year item makes a code a date. Times and elapsed hours alone do not, even
// though their sections are of kind Date, but "m/d/yy h:mm" is one through its date part. The
// quoted d in the last row is text, not a day.
TEST(FormatCode, IsDateFormat) {
  struct Case {
    const char* code;
    bool date;
  };
  for (const Case& c : std::vector<Case>{{"m/d/yy", true},
                                         {"d-mmm", true},
                                         {"yyyy", true},
                                         {"h:mm", false},
                                         {"h:mm:ss AM/PM", false},
                                         {"mm:ss", false},
                                         {"[h]:mm", false},
                                         {"#,##0.00", false},
                                         {"General", false},
                                         {"m/d/yy h:mm", true},
                                         {"\"d\"0", false}}) {
    EXPECT_EQ(number_format::is_date_format(c.code), c.date) << c.code;
  }
}

}  // namespace
}  // namespace vantrel
