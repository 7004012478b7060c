#include "common/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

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

TEST(NumberText, ShortestAndGeneralRoundTrip) {
  EXPECT_EQ(number_text::shortest(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(number_text::general(0.1 + 0.2), "0.3");
  EXPECT_EQ(number_text::general(1234567890123456789.0), "1.23456789012346e+18");
  EXPECT_EQ(number_text::fixed(2.5, 2), "2.50");
  EXPECT_EQ(number_text::fixed(-0.004, 2), "-0.00");
  for (double v : {0.1, 1.0 / 3.0, 6.02214076e23, 5e-324, -1.7976931348623157e308})
    EXPECT_EQ(*number_text::parse_decimal(number_text::shortest(v)), v);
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
