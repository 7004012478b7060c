#include "common/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(NumberText, PackageFormKeepsPointAndSwitchesToExponentAtTheEdges) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},         {2.5, "2.5"},           {-3.0, "-3.0"},        {0.1, "0.1"},
      {0.0001, "0.0001"},   {0.00001, "1e-05"},     {1.5e-7, "1.5e-07"},   {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},      {0.0, "0.0"},           {123456789.125, "123456789.125"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text::package_text(c.value), c.text) << c.value;
}

// The quick package form must give exactly what the digit search gives wherever it answers,
// and must answer for the whole numbers and short decimals most results are.
TEST(NumberText, QuickPackageFormMatchesTheDigitSearch) {
  std::vector<double> values;
  std::vector<double> mustAnswer;
  std::mt19937_64 random(20261215);
  const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  // Whole numbers, small and up to and past where doubles stop holding every one.
  for (double n = 1; n < 20'000; ++n) {
    mustAnswer.push_back(n);
    mustAnswer.push_back(-n);
  }
  for (int power = 0; power <= 60; ++power) {
    const double p = std::ldexp(1.0, power);
    for (double v : {p - 1, p, p + 1, p - 2, p + 2, -p}) values.push_back(v);
  }
  // Short decimals as typed and as ROUND gives them, at every scale of the fixed form.
  for (int i = 0; i < 200'000; ++i) {
    const int decimals = static_cast<int>(random() % 9) + 1;
    const double digits = static_cast<double>(random() % 100'000'000);
    const double v = digits / tens[decimals];
    (std::fmod(digits, 10) != 0 && v >= 1e-4 ? mustAnswer : values).push_back(random() % 2 ? v : -v);
  }
  // Values arithmetic gives (often 17 digits), their neighbours, what 15-digit General reads
  // back as, and raw bit patterns across the whole range: tiny, huge, subnormal.
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int i = 0; i < 100'000; ++i) {
    const double a = spread(random);
    const double product = a * spread(random) / 7;
    for (double v : {a, product, std::nextafter(a, 0.0), std::nextafter(product, 1e300), std::round(product * 100) / 100,
                     *number_text::parse_decimal(number_text::general(product, 15))})
      values.push_back(v);
    std::uint64_t bits = random();
    double raw = 0;
    std::memcpy(&raw, &bits, sizeof raw);
    values.push_back(raw);
  }
  for (double v : {0.0, -0.0, 1e-4, -1e-4, 9.999999999999999e-5, 5e-324, -5e-324, 2.2250738585072014e-308,
                   1.7976931348623157e308, 4503599627370495.5, 4503599627370496.0, 0.1 + 0.2, 1.0 / 3.0,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    values.push_back(v);
  for (double v : mustAnswer) {
    const std::optional<std::string> quick = number_text::package_text_quick(v);
    ASSERT_TRUE(quick.has_value()) << v;
    ASSERT_EQ(*quick, number_text::package_text_searched(v)) << v;
  }
  std::size_t answered = 0;
  for (double v : values) {
    const std::string searched = number_text::package_text_searched(v);
    ASSERT_EQ(number_text::package_text(v), searched) << v;
    if (const std::optional<std::string> quick = number_text::package_text_quick(v)) {
      ++answered;
      ASSERT_EQ(*quick, searched) << v;
    }
  }
  EXPECT_GT(answered, values.size() / 4);  // the rounded and short ones above
  for (double v : {0.0, -0.0, 5e-324, 1e-5, 0.1 + 0.2, 1e16, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(number_text::package_text_quick(v).has_value()) << v;
}

TEST(NumberText, ShortestAndGeneralRoundTrip) {
  EXPECT_EQ(number_text::shortest(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(number_text::general(0.1 + 0.2), "0.3");
  EXPECT_EQ(number_text::general(1234567890123456789.0), "1.23456789012346e+18");
  EXPECT_EQ(number_text::fixed(2.5, 2), "2.50");
  EXPECT_EQ(number_text::fixed(-0.004, 2), "-0.00");
  for (double v : {0.1, 1.0 / 3.0, 6.02214076e23, 5e-324, -1.7976931348623157e308})
    EXPECT_EQ(*number_text::parse_decimal(number_text::shortest(v)), v);
}

// What leaves the program for others: whole numbers without a point, every digit a reader
// needs to get the same double back, and the exponent form spreadsheets write.
TEST(NumberText, ExportFormIsTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {5.0, "5"},
      {1001.0, "1001"},
      {-3.0, "-3"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.25, "0.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-9864.189999999944, "-9864.189999999944"},
      {1234567890123456.0, "1234567890123456"},
      {9007199254740991.0, "9007199254740991"},   // 2^53 - 1, the last whole number written out
      {9007199254740992.0, "9.007199254740992E+15"},
      {1e16, "1E+16"},
      {1e20, "1E+20"},
      {-1.5e300, "-1.5E+300"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {1e-7, "1E-07"},
      {5e-324, "5E-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text::export_text(c.value), c.text) << c.text;
  std::mt19937_64 random(107);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int i = 0; i < 10'000; ++i) {
    std::uint64_t bits = random();
    double raw = 0;
    std::memcpy(&raw, &bits, sizeof raw);
    for (double v : {spread(random) * spread(random) / 7, raw}) {
      if (!std::isfinite(v)) continue;
      const std::string text = number_text::export_text(v);
      ASSERT_EQ(number_text::parse_decimal(text), v == 0 ? 0.0 : v) << text;
      ASSERT_FALSE(text.ends_with(".0")) << text;
    }
  }
}

// The General number format, one text for the engine's TEXT and the cells.
TEST(NumberText, GeneralFormatShowsElevenCharactersAtMost) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1579155.55 - 1589019.74, "-9864.19"},
      {2694867.47 - 2727485.42, "-32617.95"},
      {-404646.879999999, "-404646.88"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333"},
      {-2.0 / 3, "-0.666666667"},
      {3.14159265358979 * 100, "314.1592654"},
      {3836667, "3836667"},
      {123456789, "123456789"},
      {12345678901.4, "12345678901"},
      {99999999999.4, "99999999999"},
      {99999999999.6, "1E+11"},  // rounding carries past the plain range
      {123456789012, "1.23457E+11"},
      {1e12, "1E+12"},
      {9.999999e12, "1E+13"},
      {-1.5e20, "-1.5E+20"},
      {0.00001, "0.00001"},
      {1e-8, "0.00000001"},
      {1.23456e-8, "0.000000012"},
      {1e-9, "1E-09"},
      {-1.5e-9, "-1.5E-09"},
      {0.0, "0"},
      {-5.0, "-5"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text::general_format(c.value), c.text) << c.text;
}

TEST(NumberText, ParsingAcceptsOnlyFiniteDecimalSyntax) {
  EXPECT_EQ(number_text::parse_decimal("2.5"), 2.5);
  EXPECT_EQ(number_text::parse_decimal("+2.5e3"), 2500.0);
  EXPECT_EQ(number_text::parse_decimal("-.5"), -0.5);
  EXPECT_EQ(number_text::parse_decimal("5."), 5.0);
  EXPECT_EQ(number_text::parse_decimal("1e-400"), 0.0);
  for (const char* bad : {"", "+", "-", ".", "nan", "inf", "-inf", "0x10", "1e", "1e+", "2,5", " 1", "1 ", "1e999",
                          "--1", "1.2.3", "infinity"})
    EXPECT_FALSE(number_text::parse_decimal(bad).has_value()) << bad;
  EXPECT_EQ(number_text::parse_integer("-42"), -42);
  EXPECT_EQ(number_text::parse_integer("+7"), 7);
  EXPECT_FALSE(number_text::parse_integer("4.0").has_value());
  EXPECT_FALSE(number_text::parse_integer("99999999999999999999").has_value());
}

TEST(NumberText, IgnoresTheProcessLocale) {
  // A desktop set to German must not write or read "2,5".
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C.UTF-8");
  EXPECT_EQ(number_text::package_text(2.5), "2.5");
  EXPECT_EQ(number_text::parse_decimal("2.5"), 2.5);
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
