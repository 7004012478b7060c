/*
 * Checks two small conversions: cutting a one-element array down to a scalar value, and reading
 * one number of an R1C1 reference. Both tests call the engine functions directly with literal
 * input, without a workbook. The second walks a table of cases and hands the parser a position,
 * which a successful parse moves past the characters it has read.
 */
#include <gtest/gtest.h>

#include "cast/scalar.h"
#include "language/language.h"

namespace vantrel {
namespace {

TEST(ScalarReduction, OneElementArraysBecomeTheirElement) {
  const CellReferenceIndex here{0, 2, 3};
  const Language& en = language::default_language();
  EXPECT_EQ(cast::reduce_array_to_scalar(CalcValue::array({{ArrayElement::number(7)}}), here, en), CalcValue::number(7));
  const CalcValue pair = CalcValue::array({{ArrayElement::number(1), ArrayElement::number(2)}});
  EXPECT_EQ(cast::reduce_array_to_scalar(pair, here, en), pair);
  // The element holds only an error kind; the message and the origin cell are added by the
  // reduction.
  EXPECT_EQ(cast::reduce_array_to_scalar(CalcValue::array({{ArrayElement::error(ErrorKind::NA)}}), here, en),
            CalcValue::error(ErrorKind::NA, "#N/A", here));
  EXPECT_EQ(cast::reduce_array_to_scalar(CalcValue::array({{ArrayElement::empty()}}), here, en), CalcValue::empty_cell());
  EXPECT_EQ(cast::reduce_array_to_scalar(CalcValue::string("x"), here, en), CalcValue::string("x"));
}

TEST(R1C1Offsets, ReadsAbsoluteAndWrappedRelativeNumbers) {
  struct Case {
    const char* text;
    std::int32_t current;
    std::optional<std::int32_t> expected;
    const char* message;
    std::size_t end;
  };
  // A bracketed offset wraps around the sheet: 2 + 99999 = 100001 becomes 1, and 1 - 1 = 0 becomes
  // 100000. A bare number is absolute and comes back unchanged, even 0.
  const std::vector<Case> cases = {
      {"[0]", 5, 5, "", 3},
      {"[99999]", 2, 1, "", 7},
      {"[-1]", 1, 100000, "", 4},
      {"", 7, 7, "", 0},
      {"C", 7, 7, "", 0},
      {"0", 7, 0, "", 1},
      {"12C", 7, 12, "", 2},
      {"[100000]", 1, std::nullopt, "Invalid reference. The offset is larger than the sheet.", 8},
      {"2147483648", 1, std::nullopt, "Invalid reference. Expected a number.", 10},
      {"[]", 1, std::nullopt, "Invalid reference. Expected a number.", 2},
      {"[-]", 1, std::nullopt, "Invalid reference. Expected a number.", 3},
      {"[3", 1, std::nullopt, "Invalid reference. Expected ']'.", 2},
  };
  for (const Case& c : cases) {
    std::size_t position = 0;
    auto r = utils::parse_r1c1_offset(c.text, position, c.current, 100000);
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(*r, *c.expected) << c.text;
      EXPECT_EQ(position, c.end) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
    }
  }
  std::size_t position = 0;
  EXPECT_EQ(*utils::parse_r1c1_offset("[1]", position, 16384, 16384), 1);
}

}  // namespace
}  // namespace vantrel
