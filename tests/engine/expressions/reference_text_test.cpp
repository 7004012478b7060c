/*
 * Pins how cell reference text is read, validated and rewritten when rows or columns move.
 * Whole-string parsers return an optional or a result with an error message, while the consume
 * functions read from a Lexer and return a variant holding either a value or a LexerError. The two
 * paths differ in strictness, so similar inputs are checked against both. The shift tests build a
 * ReferenceShift from sheet, position and signed count, then apply it to text, rectangles and
 * single cells.
 */
#include <gtest/gtest.h>

#include "expressions/lexer/ranges.h"
#include "expressions/reference_shift.h"
#include "language/language.h"
#include "locale/locale.h"

namespace vantrel {
namespace {

TEST(ReferenceText, ColumnLetters) {
  EXPECT_EQ(*parse_column_letters("A"), 1);
  // Letters are base-26 digits running from 1 to 26 with no zero, so AA is 26 + 1 = 27 and XFD is
  // 24*676 + 6*26 + 4 = 16384, the last column.
  EXPECT_EQ(*parse_column_letters("Z"), 26);
  EXPECT_EQ(*parse_column_letters("AA"), 27);
  EXPECT_EQ(*parse_column_letters("XFD"), 16384);
  const std::vector<std::pair<const char*, const char*>> failures = {
      {"", "Column identifier cannot be empty."},
      {"É", "Column identifier must be ASCII."},
      {"ABCD", "Column is not valid."},
      {"XFE", "Column is not valid."},
      {"a1", "Column identifier can use only A-Z characters"},
  };
  for (const auto& [text, message] : failures) {
    auto r = parse_column_letters(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
  EXPECT_EQ(column_letters(1), "A");
  EXPECT_EQ(column_letters(16384), "XFD");
  // Formatting a column past the limit yields an empty string instead of an error, so callers must
  // check for it.
  EXPECT_EQ(column_letters(16385), "");
}

TEST(ReferenceText, WholeTextReaders) {
  // Fields are column, row, absolute column, absolute row, so B7 gives column 2 before row 7.
  EXPECT_EQ(parse_reference_a1("B7"), (ParsedReference{2, 7, false, false}));
  EXPECT_EQ(parse_reference_a1("$B$7"), (ParsedReference{2, 7, true, true}));
  EXPECT_EQ(parse_reference_a1("$$A1"), (ParsedReference{1, 1, true, false}));
  EXPECT_EQ(parse_reference_a1("b7"), (ParsedReference{2, 7, false, false}));
  EXPECT_TRUE(parse_reference_a1("XFD100000").has_value());
  // Row 0 and row 100001 both fall outside the accepted range of 1 to 100000.
  for (const char* no : {"A0", "XFE1", "A100001", "AB", "B$7$", "A1B"})
    EXPECT_FALSE(parse_reference_a1(no).has_value()) << no;

  // Bracketed numbers are stored as signed offsets with the absolute flag off: C[-1] becomes
  // column -1, not a resolved position.
  EXPECT_EQ(parse_reference_r1c1("R[2]C[-1]"), (ParsedReference{-1, 2, false, false}));
  EXPECT_EQ(parse_reference_r1c1("R10C"), (ParsedReference{0, 10, true, true}));
  EXPECT_TRUE(parse_reference_r1c1("RC12").has_value());
  for (const char* no : {"RC1", "R1", "R1C1X", "X1C1"}) EXPECT_FALSE(parse_reference_r1c1(no).has_value()) << no;
}

TEST(ReferenceText, RangeText) {
  // The sheet prefix is accepted but does not appear in the result, which is column, row, column,
  // row.
  EXPECT_EQ(*parse_range_text("Sheet1!A1:B3"), (std::array<std::int32_t, 4>{1, 1, 2, 3}));
  auto single = parse_range_text("A1");
  ASSERT_FALSE(single.ok());
  EXPECT_EQ(single.error().message, "Not a range");
}

TEST(ReferenceText, LexerSideReadersTakeRowZero) {
  // The whole-text reader rejects A0, but the lexer reader passes row 0 through, so its callers
  // cannot assume a row of at least 1.
  Lexer lexer("$A0", LexerMode::A1, locale::default_locale(), language::default_language());
  auto r = consume_range_a1(lexer);
  ASSERT_TRUE(std::holds_alternative<ReferenceRange>(r));
  EXPECT_EQ(std::get<ReferenceRange>(r).left.row, 0);

  lexer.set_input("0:3");
  auto rows = consume_range_a1(lexer);
  ASSERT_TRUE(std::holds_alternative<ReferenceRange>(rows));
  // A rows-only range is widened to columns 1 through 16384, marked absolute, while the rows stay
  // relative.
  EXPECT_EQ(std::get<ReferenceRange>(rows).left, (ParsedReference{1, 0, true, false}));
  EXPECT_EQ(*std::get<ReferenceRange>(rows).right, (ParsedReference{16384, 3, true, false}));
}

TEST(ReferenceText, RangeReaderMessages) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"A1:C", "Expecting reference in range"},
      {"1:100001", "Row too large in reference"},
      {"A:1", "Error parsing Range"},
      {"XFE:A", "Column is not valid."},
  };
  for (const auto& [text, message] : cases) {
    Lexer lexer(text, LexerMode::A1, locale::default_locale(), language::default_language());
    auto r = consume_range_a1(lexer);
    ASSERT_TRUE(std::holds_alternative<LexerError>(r)) << text;
    EXPECT_EQ(std::get<LexerError>(r).message, message) << text;
  }
}

TEST(ReferenceText, R1C1Readers) {
  struct Case {
    const char* text;
    // An empty optional marks a failure case; message is compared only then.
    std::optional<ParsedReference> expected;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"R1C1", ParsedReference{1, 1, true, true}, ""},
      {"R[-1]C[2]", ParsedReference{2, -1, false, false}, ""},
      {"R5C[0]", ParsedReference{0, 5, false, true}, ""},
      {"R[-5]C0", ParsedReference{0, -5, true, false}, ""},
      {"RC1", std::nullopt, "Expected row number"},
      {"R1C", std::nullopt, "Expected column number or '['"},
      {"R[]C1", std::nullopt, "Expected row number"},
      {"R1C1A", std::nullopt, "Expected end of reference"},
      {"R2C-2", std::nullopt, "Expected column number"},  // signs belong to bracketed offsets
      {"R+2C1", std::nullopt, "Expected row number"},
  };
  for (const Case& c : cases) {
    Lexer lexer(c.text, LexerMode::R1C1, locale::default_locale(), language::default_language());
    auto r = consume_reference_r1c1(lexer);
    if (c.expected) {
      ASSERT_TRUE(std::holds_alternative<ParsedReference>(r)) << c.text;
      EXPECT_EQ(std::get<ParsedReference>(r), *c.expected) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<LexerError>(r)) << c.text;
      EXPECT_EQ(std::get<LexerError>(r).message, c.message) << c.text;
    }
  }
}

TEST(ReferenceText, ShiftReferenceText) {
  const ReferenceShift insert_row = ReferenceShift::rows(0, 2, 1);
  EXPECT_EQ(shift_reference_text("A1:B2 D5", insert_row, 0), (std::vector<std::string>{"A1:B3", "D6"}));
  // A shifted reference is written back without its dollar signs.
  EXPECT_EQ(shift_reference_text("$A$1", insert_row, 0), (std::vector<std::string>{"A1"}));
  EXPECT_EQ(shift_reference_text("A1:B2:C3", insert_row, 0), (std::vector<std::string>{"A1:B2:C3"}));
  EXPECT_EQ(shift_reference_text("A5", insert_row, 1), (std::vector<std::string>{"A5"}));
  const ReferenceShift delete_rows = ReferenceShift::rows(0, 5, -2);
  // Rows 5 and 6 are deleted, so a5 has no new position and keeps its original text, lowercase
  // included, while A7 moves up to A5.
  EXPECT_EQ(shift_reference_text("a5 A7", delete_rows, 0), (std::vector<std::string>{"a5", "A5"}));
  EXPECT_EQ(shift_reference_text("A5:B10 C5:C6 A1:A3", delete_rows, 0),
            (std::vector<std::string>{"A5:B8", "C5:C6", "A1:A3"}));
  const ReferenceShift insert_columns = ReferenceShift::columns(0, 1, 2);
  // XFC is column 16383; adding 2 gives 16385, beyond the last column, so the text stays
  // unchanged.
  EXPECT_EQ(shift_reference_text("XFC1", insert_columns, 0), (std::vector<std::string>{"XFC1"}));
}

TEST(ReferenceShiftTest, RangesShrinkAndOnlyWholeDeletionRemoves) {
  const ReferenceShift del = ReferenceShift::rows(0, 5, -2);  // rows 5 and 6
  using Rect = ReferenceShift::Rect;
  // Rect lists row1, column1, row2, column2. Rows 7 to 10 survive and move up by 2, leaving 5 to
  // 8.
  auto moved = del.apply_to_range(0, Rect{5, 1, 10, 1}, false, false);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->row1, 5);
  EXPECT_EQ(moved->row2, 8);
  EXPECT_FALSE(del.apply_to_range(0, Rect{5, 1, 6, 1}, false, false));
  // Only the last row of 1 to 5 is deleted, so the end pulls back to 4 rather than the range
  // vanishing.
  auto above = del.apply_to_range(0, Rect{1, 1, 5, 1}, false, false);
  ASSERT_TRUE(above);
  EXPECT_EQ(above->row2, 4);
  // With the first flag set, a range spanning all rows keeps its end at 100000 instead of
  // shrinking to 99998.
  auto whole_column = del.apply_to_range(0, Rect{1, 1, 100000, 1}, true, false);
  EXPECT_EQ(whole_column->row2, 100000);
  EXPECT_FALSE(del.apply_to_cell(0, 6, 1, false, false));
  // The shift targets sheet 0, so the same cell on sheet 1 comes back untouched.
  EXPECT_EQ(del.apply_to_cell(1, 6, 1, false, false), (std::pair<std::int32_t, std::int32_t>{6, 1}));
}

}  // namespace
}  // namespace vantrel
