/*
 * Checks how values become text, through tables of inputs and expected strings. general_text and
 * format_general both round to significant digits before choosing plain or exponent form, but they
 * switch at different sizes and write the exponent differently, as 1E+17 against 1e17.
 * format_general_value gives the number the rounded text stands for, and value_to_text writes
 * numbers in the first style or hands back an error kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "number_format/general.h"

namespace vantrel {
namespace {

// The form follows the exponent left after rounding: 999999999999999 has exponent 14 and stays
// plain, while 1e15 and 1e-15 fall just outside. Negative zero loses its sign.
TEST(GeneralText, FifteenDigitsPlainBetweenExponentsMinus14And14) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.1 + 0.2, "0.3"},
      {1e15, "1E+15"},
      {123456789012345678.0, "1.23456789012346E+17"},
      {0.00001, "0.00001"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "0"},
      {1e14, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {9999999999999999.0, "1E+16"},  // rounds to 15 digits and carries into the exponent
      {1e-14, "0.00000000000001"},
      {1.5e-14, "0.000000000000015"},
      {1e-15, "1E-15"},
      {-1.25e-20, "-1.25E-20"},
      {1e100, "1E+100"},
      {2.0 / 3, "0.666666666666667"},
      {1.0 / 3 * 3, "1"},
      {std::numeric_limits<double>::max(), "1.79769313486232E+308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::nan(""), "NaN"},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_format::general_text(c.value), c.text) << c.value;
}

// Rounding the largest double to 15 digits gives 1.79769313486232e308, which lies above the double
// range, hence inf here although general_text prints those digits.
TEST(FormatGeneral, RoundsToSignificantDigitsInShortestForm) {
  struct Case {
    double value;
    int digits;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.1 + 0.2, 15, "0.3"},
      {1e20, 15, "1e20"},
      {123456, 15, "123456"},
      {123.45, 4, "123.5"},
      {0.001, 15, "0.001"},
      {0.00001, 15, "0.00001"},
      {0.000001, 15, "1e-6"},
      {1.5e-7, 15, "1.5e-7"},
      {1e17, 15, "1e17"},
      {1234567890123456789.0, 17, "1.2345678901234568e18"},
      {1e15, 15, "1000000000000000"},
      {1e16, 15, "1e16"},
      {-2.5, 15, "-2.5"},
      {0, 15, "0"},
      {99999.5, 5, "100000"},
      {12345, 0, "10000"},  // at least one digit
      {std::numeric_limits<double>::max(), 15, "inf"},
      {-std::numeric_limits<double>::max(), 15, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_format::format_general(c.value, c.digits), c.text) << c.value << " / " << c.digits;
  }
}

TEST(FormatGeneral, ValueReadsTheTextBack) {
  // The sum is 0.30000000000000004 as a double, so exact equality with 0.3 holds only because of
  // the rounding to 15 digits.
  EXPECT_EQ(number_format::format_general_value(0.1 + 0.2, 15), 0.3);
  EXPECT_EQ(number_format::format_general_value(1.0 / 3, 3), 0.333);
  EXPECT_EQ(number_format::format_general_value(123456789, 2), 120000000);
  EXPECT_TRUE(std::isinf(number_format::format_general_value(HUGE_VAL, 15)));
  EXPECT_TRUE(std::isnan(number_format::format_general_value(std::nan(""), 15)));
  EXPECT_TRUE(std::isinf(number_format::format_general_value(std::numeric_limits<double>::max(), 15)));
}

TEST(ValueToText, Scalars) {
  EXPECT_EQ(*value_to_text(CalcValue::boolean(true)), "TRUE");
  EXPECT_EQ(*value_to_text(CalcValue::boolean(false)), "FALSE");
  EXPECT_EQ(*value_to_text(CalcValue::number(1e15)), "1E+15");
  EXPECT_EQ(*value_to_text(CalcValue::string("abc")), "abc");
  EXPECT_EQ(*value_to_text(CalcValue::empty_cell()), "");
  // An error value passes its own kind through, whereas a range is reported as VALUE.
  auto error = value_to_text(CalcValue::error(ErrorKind::DIV, "x", {}));
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), ErrorKind::DIV);
  auto range = value_to_text(CalcValue::range({}, {}));
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error(), ErrorKind::VALUE);
}

}  // namespace
}  // namespace vantrel
