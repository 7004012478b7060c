#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formatter/dates.h"
#include "formatter/format.h"

namespace vantrel {
namespace {

struct Case {
  const char* code;
  double value;
  std::string text;
};

const Locale& en() { return locale::default_locale(); }
const Locale& locale_named(const char* name) { return **locale::get_locale(name); }

void expect_cases(const std::vector<Case>& cases, const Locale& locale) {
  for (const Case& c : cases) {
    const FormattedNumber r = number_format::format_number(c.code, c.value, locale);
    EXPECT_EQ(r.text, c.text) << "code " << c.code << " value " << c.value;
    EXPECT_FALSE(r.error.has_value()) << "code " << c.code << ": " << r.error.value_or("");
  }
}

TEST(FormatNumber, NumberSections) {
  expect_cases(
      {
          {"0", 2.6, "3"},
          {"0.00", 0.999, "1.00"},
          {"0", -1, "-1"},
          {"0.0", -0.04, "0.0"},  // no minus on a value that shows as zero
          {"0.0%", -0.0004, "0.0%"},
          {"#,##0", 1234567.891, "1,234,568"},
          {"#,##0", -1234567, "-1,234,567"},
          {"#,###,##0", 12345, "12,345"},
          {"0,000", 12, "0,012"},
          {"#,##0,,", 1234567890, "1,235"},
          {"#,##0.00", 0, "0.00"},
          {"#", 0, ""},
          {"00000", 123, "00123"},
          {"0%", 0.126, "13%"},
          {"0.??", 1, "1.  "},
          {"0.##", 1, "1."},
          {"0.", 5, "5"},
          // Shown numbers round from their 15 significant digits, halves away from zero, so
          // 1.005 (the double 1.00499999999999989...) shows as 1.01 and 2.5 as 3.
          {"0.00", 1.005, "1.01"},
          {"0", 2.5, "3"},
          {"0", -2.5, "-3"},
          {"0.0", 0.05, "0.1"},
          {"0", 0.49, "0"},
          {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
          {"[$€-407]#,##0.00", 5, "€5.00"},
          // Currency texts stand where they are written; a bare locale tag shows nothing.
          {"#,##0.00 [$€-407]", 1234.5, "1,234.50 €"},
          {"[$USD] #,##0", 1234.5, "USD 1,235"},
          {"[$-409]#,##0.0", 2.25, "2.3"},
          {"[$-409]mmmm d, yyyy", 45000, "March 15, 2023"},
          {"$#,##0;($#,##0)", -1234, "($1,234)"},
          {"#,##0.00_);(#,##0.00)", 5, "5.00 "},
          {"#,##0.00_);(#,##0.00)", -5, "(5.00)"},
          {"0;-0;\"zero\"", 0, "zero"},
          {"0;-0;\"zero\";@", -3, "-3"},
          {"@", 1234.5, "1234.5"},
          {"@ \"days\"", 1.25, "1.25 days"},
          {"0 @", 2.5, "3 3"},  // rounded to the placeholders shown
          {"0 @", 1e20, "100000000000000000000 100000000000000000000"},
          // At most 15 significant digits of decimals are shown.
          {"0.000", 1234567890123.4567, "1234567890123.460"},
      },
      en());
}

TEST(FormatNumber, ScientificSections) {
  expect_cases(
      {
          {"0.00E+00", 12345, "1.23E+04"},
          {"0.00E+00", -12345, "-1.23E+04"},
          {"0.00E+00", 99999, "1.00E+05"},
          {"0.00E+00", 9.999, "1.00E+01"},
          {"0.00E+00", 5, "5.00E+00"},
          {"0.00E+00", 0.000123, "1.23E-04"},
          {"0.00E+00", 0, "0.00E+00"},
          {"0.00E+00", 1e150, "1.00E+150"},
          {"0.00E+00", 1e-300, "1.00E-300"},
          {"0.0E-0", 1500, "1.5E3"},
          {"0.0E-0", 0.0015, "1.5E-3"},
          // Several integer placeholders step the exponent in their count (as the grid shows it).
          {"##0.0E+0", 12345, "12.3E+3"},
          {"##0.0E+0", 0.5, "500.0E-3"},
          {"##0.0E+0", 999999, "1.0E+6"},
          // An exponent letter followed directly by a digit shows as typed, with a sign only for
          // a negative exponent, as "e-" does; "e+" keeps its letter too (the files' cached TEXT
          // results).
          {"0e0", 100000, "1e5"},
          {"0e0", 0.00001, "1e-5"},
          {"0.0e0", -1500, "-1.5e3"},
          {"0.00e+00", 12345, "1.23e+04"},
          {"0.0e-0", 0.0015, "1.5e-3"},
          {"0.0e-0", 1500, "1.5e3"},
          {"0E0", 100000, "1E5"},
      },
      en());
}

TEST(FormatNumber, GeneralSections) {
  expect_cases(
      {
          {"General", 0.1 + 0.2, "0.3"},
          {"General", 1e12, "1E+12"},
          {"General", 123456789, "123456789"},
          {"General", 0, "0"},
          {"General", -5, "-5"},
          {"General", 1e-9, "1E-09"},
          {"General", 1.5e-9, "1.5E-09"},
          {"General", 123456789012, "1.23457E+11"},
          // The mantissa carries rather than showing "10E+12".
          {"General", 9.999999e12, "1E+13"},
          {"General;General", -2.5, "2.5"},
      },
      en());
  EXPECT_EQ(number_format::format_number("General", 1.5, locale_named("de")).text, "1,5");
  EXPECT_EQ(number_format::format_number("General", 1.5e20, locale_named("fr")).text, "1,5E+20");
}

TEST(FormatNumber, LocaleSeparators) {
  EXPECT_EQ(number_format::format_number("#,##0.00", 1234.5, locale_named("de")).text, "1.234,50");
  EXPECT_EQ(number_format::format_number("#,##0.00", 1234.5, locale_named("fr")).text, "1\u202F234,50");
  EXPECT_EQ(number_format::format_number("#,##0.00", 1234.5, locale_named("en-GB")).text, "1,234.50");
  EXPECT_EQ(number_format::format_number("0.00E+00", 12345, locale_named("it")).text, "1,23E+04");
}

TEST(FormatNumber, ColourOfTheChosenSection) {
  const FormattedNumber positive = number_format::format_number("[Red]0;[Blue]-0", 5, en());
  EXPECT_EQ(positive.text, "5");
  EXPECT_EQ(positive.has_color, 1u);
  EXPECT_EQ(positive.color_index, 2u);
  const FormattedNumber negative = number_format::format_number("[Red]0;[Blue]-0", -5, en());
  EXPECT_EQ(negative.text, "-5");
  EXPECT_EQ(negative.color_index, 4u);
  EXPECT_EQ(number_format::format_number("0", 5, en()).has_color, 0u);
}

TEST(FormatNumber, CodesThatCannotBeApplied) {
  struct Failing {
    const char* code;
    double value;
    const char* error;
  };
  for (const Failing& f : std::vector<Failing>{
           {"", 1, "Too many parts"},
           {"0;0;0;0;0", 1, "Too many parts"},
           {"[Color57]0", 1, "Problem parsing format string"},
           {"0;[Color57]0", -1, "Problem parsing format string"},
           {"0 d", 1, "Problem parsing format string"},
           {"yyyy-mm-dd", -1, "Invalid date value: '-1'"},
           {"yyyy-mm-dd", 2958466, "Invalid date value: '2958466'"},
           {"0%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%", 1, "Cannot format the value '1'"},
       }) {
    const FormattedNumber r = number_format::format_number(f.code, f.value, en());
    EXPECT_EQ(r.text, "#VALUE!") << f.code;
    EXPECT_EQ(r.error.value_or(""), f.error) << f.code;
    EXPECT_EQ(r.has_color, 0u);
  }
  EXPECT_EQ(number_format::format_number("0.00", std::nan(""), en()).error.value_or(""), "Cannot format the value 'NaN'");
  EXPECT_EQ(number_format::format_number("h:mm", HUGE_VAL, en()).error.value_or(""), "Invalid date value: 'inf'");
  EXPECT_EQ(number_format::format_number("General", -HUGE_VAL, en()).error.value_or(""), "Cannot format the value '-inf'");
}

TEST(FormatNumber, DateSections1900) {
  expect_cases(
      {
          {"yyyy-mm-dd", 0, "1900-01-00"},
          {"yyyy-mm-dd", 1, "1900-01-01"},
          {"yyyy-mm-dd", 59, "1900-02-28"},
          {"yyyy-mm-dd", 60, "1900-02-29"},
          {"yyyy-mm-dd", 61, "1900-03-01"},
          {"yyyy-mm-dd", 2958465, "9999-12-31"},
          {"yyyy-mm-dd", 45366.99, "2024-03-15"},  // no time shown: the day is not rounded up
          {"dddd", 1, "Sunday"},
          {"ddd", 7, "Sat"},
          {"d-mmm-yy", 45366, "15-Mar-24"},
          {"dddd, mmmm d, yyyy", 45366, "Friday, March 15, 2024"},
          {"m/d/yy", 36526, "1/1/00"},
          {"mmmmm", 45366, "M"},
          {"h:mm AM/PM", 0.75, "6:00 PM"},
          {"h:mm AM/PM", 0, "12:00 AM"},
          {"hh:mm AM/PM", 0.5, "12:00 PM"},
          {"[h]:mm", 1.5, "36:00"},
          {"[h]:mm", -1.5, "-36:00"},
          // Elapsed tokens between quoted texts are each the elapsed count; a negative time puts
          // its sign before everything the section writes (the files' cached texts).
          {"\"It was \"[h]\" [yes, \"[h]\"] hours\"", 1.125, "It was 27 [yes, 27] hours"},
          {"\"It was \"[h]\" [yes, \"[h]\"] hours\"", -1.125, "-It was 27 [yes, 27] hours"},
          {"\"It was \"[h]\" hours\"", -0.5, "-It was 12 hours"},
          {"\"[h]\" [h]:mm", 1.5, "[h] 36:00"},
          {"[h]\" h\"", 1.5, "36 h"},
          {"[mm]:ss", 1.5 / 1440, "01:30"},
          {"[m]", 0.5, "720"},
          {"[ss]", 5.0 / 86400, "05"},
          {"yyyy-mm-dd hh:mm:ss", 45366.5, "2024-03-15 12:00:00"},
          {"d @", 1.25, "1 1.25"},
      },
      en());
  EXPECT_EQ(number_format::format_number("dddd d. mmmm yyyy", 45366, locale_named("de")).text, "Freitag 15. März 2024");
  EXPECT_EQ(number_format::format_number("ddd d mmm", 45366, locale_named("fr")).text, "ven. 15 mars");
  EXPECT_EQ(number_format::format_number("dddd mmmmm", 45366, locale_named("it")).text, "venerdì M");
}

TEST(FormatNumber, DateSections1904) {
  dates::DateSystemScope scope(true);
  expect_cases(
      {
          {"yyyy-mm-dd", 0, "1904-01-01"},
          {"dddd", 0, "Friday"},
          {"yyyy-mm-dd", 2957003, "9999-12-31"},
      },
      en());
  EXPECT_EQ(number_format::format_number("yyyy-mm-dd", -1, en()).error.value_or(""), "Invalid date value: '-1'");
}

// Minutes must not be floored while seconds are rounded: 00:13:00 is stored as a fraction a
// hair below 13 minutes, and splitting it field by field shows "0:12:60".
TEST(FormatNumber, TimeFieldsCarryFromOneRounding) {
  const double thirteen_minutes = 13.0 / (24 * 60);
  const double typed = (0 * 3600 + 13 * 60 + 0) / 86400.0;
  expect_cases(
      {
          {"h:mm:ss", thirteen_minutes, "0:13:00"},
          {"h:mm:ss", typed, "0:13:00"},
          {"h:mm", thirteen_minutes, "0:13"},
          {"hh:mm:ss", 0.1 + 0.2, "07:12:00"},
          {"mm:ss", 1.5 / 1440, "01:30"},
          {"[h]:mm:ss", 1.0 / 3 * 3, "24:00:00"},
          {"h:mm:ss", 59.9999 / 86400, "0:01:00"},
          // Rounded up to midnight: the date carries too.
          {"h:mm:ss", 0.999999999, "0:00:00"},
          {"d h:mm", 1.9999999, "2 0:00"},
          // Rounded to whole seconds once; the fields above what is shown are cut, not rounded.
          {"h:mm", (10 * 3600 + 29 * 60 + 51) / 86400.0, "10:29"},
          {"h:mm:ss", (10 * 3600 + 29 * 60 + 51) / 86400.0, "10:29:51"},
          // Fractions of a second round at the finest digit shown and carry into the seconds.
          {"h:mm:ss.00", (10 * 3600 + 29 * 60 + 51.456) / 86400.0, "10:29:51.46"},
          {"mm:ss.000", 59.9996 / 86400.0, "01:00.000"},
          {"[ss].0", 75.25 / 86400.0, "75.3"},
      },
      en());
  for (int minute = 0; minute < 24 * 60; ++minute) {
    const double serial = minute / 1440.0;
    const std::string text = number_format::format_number("[h]:mm:ss", serial, en()).text;
    EXPECT_EQ(text.substr(text.size() - 2), "00") << minute;
  }
}

TEST(FormatNumber, ParsedFormatCanBeReused) {
  const ParsedFormat parsed = number_format::parse_format("#,##0.00");
  EXPECT_EQ(number_format::format_parsed(parsed, 1234.5, en()).text, "1,234.50");
  EXPECT_EQ(number_format::format_parsed(parsed, -0.001, en()).text, "0.00");
  // More distinct codes than the per-thread cache keeps: each still formats correctly.
  for (int i = 0; i < 600; ++i) {
    const std::string code = "0\" " + std::to_string(i) + "\"";
    EXPECT_EQ(number_format::format_number(code, 7, en()).text, "7 " + std::to_string(i));
  }
}

}  // namespace
}  // namespace vantrel
