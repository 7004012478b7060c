/*
 * Checks how typed text is read as numbers, percentages, currency amounts, dates and times under a
 * locale. The fixture's helpers send each text through parse_number_with_separators with the
 * locale's currency symbols, then compare the value and suggested number format, or the refusal
 * message. Later tests call the date reader, the plain number reader, the coercion to an optional
 * value and the strict decimal parser directly. Tests that compare date serials hold a
 * DateSystemScope, because a serial has meaning only within one date system.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "formatter/dates.h"
#include "number_format/parse_number.h"

namespace vantrel {
namespace {

// The two dereferences unwrap the lookup result and then the pointer inside it, so the name has to
// be one that get_locale knows.
const Locale& parse_locale(const char* name) { return **locale::get_locale(name); }

struct Typed {
  const char* text;
  double value;
  // Stays empty when the text suggests no format of its own, as with "1234.5".
  std::optional<std::string> format;
};

struct Refused {
  const char* text;
  const char* message;
};

class TypedNumbers : public ::testing::Test {
 protected:
  static Result<number_format::SeparatedNumber> read(const char* text, const Locale& locale) {
    return number_format::parse_number_with_separators(text, number_format::currency_symbols_for(locale), locale);
  }
  static void expect_read(const std::vector<Typed>& cases, const Locale& locale) {
    for (const Typed& c : cases) {
      auto r = read(c.text, locale);
      // A fatal assertion leaves only this helper: the remaining cases of the list are skipped,
      // but the calling test goes on.
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
      EXPECT_DOUBLE_EQ(r->value, c.value) << c.text;
      EXPECT_EQ(r->format, c.format) << c.text;
    }
  }
  static void expect_refused(const std::vector<Refused>& cases, const Locale& locale) {
    for (const Refused& c : cases) {
      auto r = read(c.text, locale);
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
    }
  }
  // Lives as long as the fixture, so the expected serials and the parsed ones are computed under
  // the same date system.
  dates::DateSystemScope scope_{false};
};

// The format records what was typed, not how many decimals: "1,234.5" gets two decimal places, and
// a plain decimal gets no format. An exponent outranks the percent sign, so "1e3%" is 1000 / 100 =
// 10 in scientific format. A currency symbol keeps the side it was typed on.
TEST_F(TypedNumbers, NumbersPercentAndCurrencyInEnglish) {
  expect_read(
      {
          {"1,234", 1234, "#,##0"},
          {"1,234.5", 1234.5, "#,##0.00"},
          {"1234.5", 1234.5, std::nullopt},
          {"  42  ", 42, std::nullopt},
          {"-1,234,567", -1234567, "#,##0"},
          {"+7", 7, std::nullopt},
          {"5.", 5, std::nullopt},
          {".5", 0.5, std::nullopt},
          {"1e5", 100000, "0.00E+00"},
          {"2.5E-3", 0.0025, "0.00E+00"},
          {"50%", 0.5, "#,##0%"},
          {"12.5%", 0.125, "#,##0.00%"},
          {"1e3%", 10, "0.00E+00"},
          {"1,000 %", 10, "#,##0%"},
          {"$1,234.50", 1234.5, "$#,##0.00"},
          {"$5", 5, "$#,##0"},
          {"-$5.25", -5.25, "$#,##0.00"},
          {"$ -5", -5, "$#,##0"},
          {"5€", 5, "#,##0€"},
          {"€1,000", 1000, "€#,##0"},
          {"2.5 €", 2.5, "#,##0.00€"},
      },
      parse_locale("en"));
  // The message tells how far reading got: misplaced group separators or no number at all, then
  // leftover characters, then text of the right shape that gives no finite double, such as "." or
  // "1e999".
  expect_refused(
      {
          {"12,34", "Cannot parse number"},
          {",5", "Cannot parse number"},
          {"1,", "Cannot parse number"},
          {"1,,234", "Cannot parse number"},
          {"-", "Cannot parse number"},
          {"", "Cannot parse number"},
          {"%", "Cannot parse number"},
          {"$abc", "Could not parse number"},
          {"12abc", "Could not parse number"},
          {"1.2.3", "Could not parse number"},
          {".", "Failed to parse to double"},
          {"1e999", "Failed to parse to double"},
      },
      parse_locale("en"));
}

TEST_F(TypedNumbers, LocaleSeparatorsAndSymbols) {
  expect_read({{"1.234,5", 1234.5, "#,##0.00"}, {"12,5%", 0.125, "#,##0.00%"}, {"5,25 €", 5.25, "#,##0.00€"}},
              parse_locale("de"));
  // The comma is the decimal mark here, which leaves the point after "1,234" with no valid role.
  expect_refused({{"1,234.5", "Could not parse number"}}, parse_locale("de"));
  // The French group separator is the narrow no-break space.
  expect_read({{"1\u202F234,5", 1234.5, "#,##0.00"}}, parse_locale("fr"));
  // The locale's own symbol joins "$" and "€".
  expect_read({{"£12.50", 12.5, "£#,##0.00"}, {"-£3", -3, "£#,##0"}}, parse_locale("en-GB"));
  EXPECT_EQ(number_format::currency_symbols_for(parse_locale("en-GB")), (std::vector<std::string>{"$", "€", "£"}));
  // The German locale's own symbol is already in the list and is not added twice.
  EXPECT_EQ(number_format::currency_symbols_for(parse_locale("de")), (std::vector<std::string>{"$", "€"}));
}

TEST_F(TypedNumbers, Dates) {
  // ymd_to_serial takes day, month, year, so the lambda reorders its arguments; its result is
  // dereferenced unchecked and needs a real date.
  auto serial = [](int y, int m, int d) { return static_cast<double>(*dates::ymd_to_serial(d, m, y)); };
  // Two-digit years split between 29 and 30: "29" gives 2029 and "30" gives 1930. The format
  // mirrors the width of each part, so "3" becomes m and "14" becomes dd.
  expect_read(
      {
          {"3/14/2024", serial(2024, 3, 14), "m/dd/yyyy"},
          {"2024-03-14", serial(2024, 3, 14), "yyyy-mm-dd"},
          {"1.2.2024", serial(2024, 1, 2), "m.d.yyyy"},
          {"1/2/29", serial(2029, 1, 2), "m/d/yy"},
          {"1/2/30", serial(1930, 1, 2), "m/d/yy"},
          {"Mar-14-24", serial(2024, 3, 14), "mmm-dd-yy"},
          {"March/1/2024", serial(2024, 3, 1), "mmmm/d/yyyy"},
      },
      parse_locale("en"));
  // Month first in "en": 14 is no month, and the text is no plain number either.
  expect_refused({{"14/03/2024", "Could not parse number"}}, parse_locale("en"));
  expect_read(
      {
          {"14/03/2024", serial(2024, 3, 14), "dd/mm/yyyy"},
          {"14/3/24", serial(2024, 3, 14), "dd/m/yy"},
          {"14-Mar-24", serial(2024, 3, 14), "dd-mmm-yy"},
          {"1-Sept-24", serial(2024, 9, 1), "d-mmm-yy"},
      },
      parse_locale("en-GB"));
}

TEST(TextToDate, FailuresNameThePart) {
  dates::DateSystemScope scope(false);
  struct Case {
    const char* text;
    const char* locale;
    const char* message;
  };
  // Parts that read well but form no real date get the general message, as month 14 does. This
  // reader does not trim, so a trailing space spoils the year.
  const std::vector<Case> cases = {
      {"14/03/2024", "en", "Not a valid date"},  // month 14
      {"2/29/2023", "en", "Not a valid date"},
      {"12 March", "en", "Not a valid date"},
      {"1/2/3/4", "en", "Not a valid date"},
      {"2024/x/01", "en", "Not a valid date"},
      {"1/123/2024", "en", "Not a valid day"},
      {"1/x/2024", "en", "Not a valid day"},
      {"xx/1/2024", "en", "Not a valid month"},
      {"14-mar-24", "en-GB", "Not a valid month"},  // names match with their case
      {"1/2/2024 ", "en", "Not a valid year"},
      {"1/2/202", "en", "Not a valid year"},
      {"1/2/1899", "en", "Not a valid date"},  // before the date system
  };
  for (const Case& c : cases) {
    auto r = number_format::parse_text_to_date(c.text, parse_locale(c.locale));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  // The same text that failed under "en" succeeds where the day comes first.
  auto d = number_format::parse_text_to_date("14/03/2024", parse_locale("en-GB"));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*dates::serial_to_date(d->serial), (CivilDate{2024, 3, 14}));
}

TEST(TextToNumber, ReadingFlags) {
  auto r = number_format::parse_text_to_number("-1,234.5e2", '.', ',');
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->value, -123450);
  // Holds the code point of the decimal mark that was met, or 0 when the text had none.
  EXPECT_EQ(r->decimal_mark, static_cast<std::uint32_t>('.'));
  EXPECT_EQ(r->grouped, 1);
  EXPECT_EQ(r->scientific, 1);
  auto plain = number_format::parse_text_to_number("12", '.', ',');
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->decimal_mark, 0u);
  EXPECT_EQ(plain->grouped, 0);
  EXPECT_EQ(plain->scientific, 0);
  // An exponent letter must be followed by digits.
  EXPECT_EQ(number_format::parse_text_to_number("1e", '.', ',').error().message, "Could not parse number");
}

TEST(FormattedNumber, CoercesTextToAValue) {
  dates::DateSystemScope scope(false);
  const Locale& en = parse_locale("en");
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Times become fractions of a day: 13:30 is 13.5 / 24. The words "inf" and "nan" must stay text
  // and not turn into numbers.
  for (const Case& c : std::vector<Case>{{" 2.5 ", 2.5},
                                         {"1e3", 1000},
                                         {"$1,234.50", 1234.5},
                                         {"50%", 0.5},
                                         {"1/1/1900", 1},
                                         {"13:30", 13.5 / 24},
                                         {"5 pm", 17.0 / 24},
                                         {"abc", std::nullopt},
                                         {"inf", std::nullopt},
                                         {"nan", std::nullopt},
                                         {"", std::nullopt}}) {
    auto v = number_format::parse_formatted_number(en, c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    }
  }
}

// The whole text must be a decimal number, with no spaces trimmed, unlike parse_formatted_number.
// Overflow as in "1e400" gives no value instead of infinity.
TEST(FiniteF64, OnlyFiniteDecimals) {
  EXPECT_EQ(parse_finite_f64("-1.5e3"), -1500);
  EXPECT_EQ(parse_finite_f64("+.5"), 0.5);
  for (const char* text : {"inf", "-inf", "NaN", "infinity", "1e400", "0x10", " 1", "1 ", "", "1,5"}) {
    EXPECT_FALSE(parse_finite_f64(text).has_value()) << text;
  }
}

// Empty text counts as numeric, so a caller that needs at least one digit has to check for that
// itself. A true result does not promise a parsable integer either, since one half passes.
TEST(CharsAllNumeric, DigitsOfAnyScript) {
  EXPECT_TRUE(chars_all_numeric(""));
  EXPECT_TRUE(chars_all_numeric("0123"));
  EXPECT_TRUE(chars_all_numeric("\u0663\u00BD"));  // Arabic-Indic three, one half
  EXPECT_FALSE(chars_all_numeric("12a"));
  EXPECT_FALSE(chars_all_numeric("-1"));
}

}  // namespace
}  // namespace vantrel
