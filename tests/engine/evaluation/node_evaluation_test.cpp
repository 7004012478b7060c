/*
 * Checks the evaluator beneath the functions: operators, ranges, names, value conversions, size
 * limits and the walk over stored cells. The NodeEvaluation tests mostly evaluate formulas over
 * cells that the fixture fills. The plain TEST cases call the helpers directly, on values, a Model
 * or a Worksheet of their own. Fallible helpers return a result whose value is read with * and
 * whose failure is read with error().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "functions/arguments.h"
#include "functions/value_helpers.h"
#include "model/cell_iter.h"
#include "support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

// Each cell in A1:A10 holds its own row number, so a value read from the column shows which row
// was picked. These are also the sheet's last used rows, which the clipping test relies on.
class NodeEvaluation : public EvaluationFixture {
 protected:
  NodeEvaluation() {
    for (int row = 1; row <= 10; ++row) {
      std::string a1 = "A";
      a1 += std::to_string(row);
      number(a1, row);
    }
    number("B1", 100);
    number("C1", 200);
    text("D1", "12%");
  }
};

TEST_F(NodeEvaluation, OperatorsOverScalarsAndArrays) {
  // A lone row or column stretches to fit, so 1 x 2 with 3 x 1 gives 3 x 2, but 1 x 3 with 1 x 2
  // leaves #N/A in the third column. Text that reads as a percentage counts as its number: D1*2 is
  // 0.12*2. (-8)^(1/3) must give the real root -2, where std::pow alone returns NaN. In
  // comparisons numbers sort before text, and 0.1+0.2 equals 0.3 although the doubles differ in
  // their last bits.
  const std::vector<std::pair<const char*, CalcValue>> cases = {
      {"\"a\"\"b\"", str("a\"b")},
      {"-TRUE", num(-1)},
      {"{1,\"2\",\"x\"}%", rows({{n(0.01), n(0.02), e(ErrorKind::VALUE)}})},
      {"\"x\"&{1;2}", rows({{s("x1")}, {s("x2")}})},
      {"{1,2,3}&{\"a\",\"b\"}", rows({{s("1a"), s("2b"), e(ErrorKind::NA)}})},
      {"{1,2}&{\"a\";\"b\";\"c\"}", rows({{s("1a"), s("2a")}, {s("1b"), s("2b")}, {s("1c"), s("2c")}})},
      {"A1:A2*10", rows({{n(10)}, {n(20)}})},
      {"{1,2}+{10;20}", rows({{n(11), n(12)}, {n(21), n(22)}})},
      {"D1*2", num(0.24)},
      {"(-8)^(1/3)", num(-2)},
      {"\"abc\"=\"ABC\"", boolean(true)},
      {"1<\"1\"", boolean(true)},
      {"0.1+0.2=0.3", boolean(true)},
      {"A1:A3>1", rows({{b(false)}, {b(true)}, {b(true)}})},
      {"A1&TRUE", str("1TRUE")},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(eval(formula), expected) << formula;
  EXPECT_TRUE(is_error(eval("1/0"), ErrorKind::DIV, "Divide by 0"));
  EXPECT_TRUE(is_error(eval("0^0"), ErrorKind::NUM, "Unknown error"));
  EXPECT_TRUE(is_error(eval("\"x\"+1"), ErrorKind::VALUE, "Expecting number"));
  EXPECT_TRUE(is_error(eval("#N/A=1"), ErrorKind::NA, ""));
}

TEST_F(NodeEvaluation, ImplicitIntersectionAndRanges) {
  // The formula's own position picks the cell: from C5 a column range gives row 5, and from B5 a
  // row range gives column B. E5 lies outside columns A to C, so nothing can be picked.
  EXPECT_EQ(eval("@A1:A10", "C5"), num(5));
  EXPECT_EQ(eval("@A1:C1", "B5"), num(100));
  const CalcValue outside = eval("@A1:C1", "E5");
  EXPECT_TRUE(is_error(outside, ErrorKind::VALUE, "The range has no single cell in the row or column of Sheet1!E5."));
  // Corners may come in either order, and a chained range grows to cover its parts: A1:A1:A3 has 3
  // rows.
  EXPECT_EQ(eval("ROWS(B5:A1)"), num(5));
  EXPECT_EQ(eval("ROWS(A1:A1:A3)"), num(3));
}

TEST_F(NodeEvaluation, NamesAndVariablesThatAreMissing) {
  // An unknown name and a call to an unknown name share the error kind and differ in the message.
  EXPECT_TRUE(is_error(eval("NoSuchThing"), ErrorKind::NAME, "Variable name \"NoSuchThing\" not found"));
  EXPECT_TRUE(is_error(eval("NoSuchThing(1)"), ErrorKind::NAME, "Invalid function: NoSuchThing"));
}

TEST_F(NodeEvaluation, GetNumberReadsRangesAsArrays) {
  formula("E1", "A1*2");
  // The context takes the column before the row, so 26, 100 is Z100, the same cell as the second
  // argument.
  const CalcValue values = model.get_number(model.formula_parser().parse("A1:A2", {"Sheet1", 26, 100}), at("Z100"));
  EXPECT_EQ(values, rows({{n(1)}, {n(2)}}));
  // E1 is stored as a pending formula, so the workbook must be evaluated before a range can read
  // its 2. The range E1:E1 stays an array, and the result is 1 x 1 instead of a plain 6.
  model.evaluate_workbook();
  EXPECT_EQ(eval("E1:E1*3"), rows({{n(6)}}));
}

TEST_F(NodeEvaluation, FormulaTextOfACell) {
  formula("E2", "SUM(A1:A3)*2");
  // The arguments are sheet, row, column, so this is E2. The result has two layers: failure for a
  // bad sheet index, and an empty optional for a cell without a formula, such as A1. The text is
  // available without evaluating the workbook.
  auto text = model.get_cell_formula_text(0, 2, 5);
  ASSERT_TRUE(text.ok());
  ASSERT_TRUE(text->has_value());
  EXPECT_EQ(**text, "=SUM(A1:A3)*2");
  auto none = model.get_cell_formula_text(0, 1, 1);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(model.get_cell_formula_text(5, 1, 1).error().message, "Invalid sheet index");
}

TEST(ArgumentCasts, ConversionsOfValues) {
  Model model;
  model.worksheets.emplace_back("Sheet1", 1);
  const CellReferenceIndex cell{0, 1, 1};
  EXPECT_EQ(*functions::value_to_number(model, str("50%"), cell), 0.5);
  EXPECT_EQ(*functions::value_to_number(model, boolean(true), cell), 1.0);
  // A 1 x 1 array counts as its element, including an error element, which becomes the failure.
  // Larger arrays are refused instead of being cut to their first element.
  EXPECT_EQ(*functions::value_to_number(model, CalcValue::array({{n(7)}}), cell), 7.0);
  EXPECT_TRUE(is_error(functions::value_to_number(model, str("abc"), cell).error(), ErrorKind::VALUE, "Expecting number"));
  EXPECT_TRUE(is_error(functions::value_to_number(model, CalcValue::array({{n(1), n(2)}}), cell).error(),
                       ErrorKind::NIMPL, "Arrays not supported yet"));
  EXPECT_TRUE(is_error(functions::value_to_number(model, CalcValue::array({{e(ErrorKind::NA)}}), cell).error(),
                       ErrorKind::NA, "#N/A"));
  EXPECT_EQ(*functions::value_to_boolean(model, str("True"), cell), true);
  EXPECT_EQ(*functions::value_to_boolean(model, num(-0.5), cell), true);
  EXPECT_TRUE(is_error(functions::value_to_boolean(model, str("yes"), cell).error(), ErrorKind::VALUE, "Expected boolean"));
  EXPECT_TRUE(is_error(functions::value_to_array(model, CalcValue::lambda(0), cell).error(), ErrorKind::VALUE,
                       "LAMBDA cannot be used as an array"));
  // An omitted argument becomes a 1 x 1 array holding 0, not an empty array.
  EXPECT_EQ(*functions::value_to_array(model, CalcValue::empty_arg(), cell), ArrayRows({{n(0)}}));
}

TEST(ArgumentCasts, ArraySizeLimits) {
  const CellReferenceIndex cell{0, 1, 1};
  // A returned value is the error, and an empty optional means the size is allowed. Limits are
  // inclusive: 100000 x 1 passes, while 1000 x 101 makes 101000 elements and fails though both
  // sides fit.
  EXPECT_TRUE(is_error(*functions::check_array_size(100001, 1, cell), ErrorKind::VALUE, "rows exceeds sheet limit of 100000"));
  EXPECT_TRUE(is_error(*functions::check_array_size(1, 16385, cell), ErrorKind::VALUE, "columns exceeds sheet limit of 16384"));
  EXPECT_TRUE(is_error(*functions::check_array_size(1000, 101, cell), ErrorKind::ERROR,
                       "rows * columns exceeds matrix size limit of 100000"));
  EXPECT_FALSE(functions::check_array_size(100000, 1, cell).has_value());
}

TEST(SheetIteration, CellsInRowThenColumnOrderAndTheUsedExtent) {
  Worksheet sheet("Sheet1", 1);
  EXPECT_EQ(sheet.dimension(), (CellExtent{1, 1, 1, 1}));
  ASSERT_TRUE(sheet.update_cell(1024, 2, StoredCell::number(1)).ok());
  // A cell without a value still counts: it is visited by the iterator and moves the used extent
  // to row 1023 and column 9. Row 1023 is added after row 1024 to show that the order comes from
  // position, not insertion.
  ASSERT_TRUE(sheet.update_cell(1023, 9, StoredCell::empty(3)).ok());
  for (int column = 5; column <= 7; ++column) ASSERT_TRUE(sheet.update_cell(2000, column, StoredCell::number(column)).ok());
  std::vector<std::pair<int, int>> seen;
  CellIter it(sheet.cells);
  while (std::optional<CellIterItem> item = it.next()) seen.emplace_back(item->row, item->column);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1023, 9}, {1024, 2}, {2000, 5}, {2000, 6}, {2000, 7}}));
  EXPECT_EQ(sheet.dimension(), (CellExtent{1023, 2000, 2, 9}));
}

TEST_F(NodeEvaluation, WholeColumnsAreCutToTheUsedRows) {
  // A range from row 1 to kMaxRow is cut to the last used row, 10. The next one starts at row 2,
  // so it is no whole column and keeps its end.
  auto clipped = functions::clip_range_to_used_area(model, 0, 1, 1, kMaxRow, 1);
  ASSERT_TRUE(clipped.ok());
  EXPECT_EQ(clipped->first, 10);
  auto kept = functions::clip_range_to_used_area(model, 0, 2, 1, kMaxRow, 1);
  EXPECT_EQ(kept->first, kMaxRow);
  EXPECT_EQ(functions::clip_range_to_used_area(model, 7, 1, 1, kMaxRow, 1).error().message, "Invalid worksheet index: '7'");
}

TEST(ValueHelpers, CriteriaSteps) {
  // Text and errors count as false here instead of failing the row.
  EXPECT_EQ(array_row_truth_flags({b(true), n(0), n(2), s("x"), e(ErrorKind::NA)}),
            (std::vector<bool>{true, false, true, false, false}));
  std::vector<double> numbers = {1, std::nan(""), 2, std::nan("")};
  // NaN marks an entry to drop; the rest keep their order. A NaN left behind would fail the
  // comparison below, since NaN equals nothing.
  retain_not_nan(numbers);
  EXPECT_EQ(numbers, (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace vantrel
