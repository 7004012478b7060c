// What case rows cannot say: lookups share one read of a range within a recalculation and see
// edits made between recalculations; the links HYPERLINK records; whole-column references on a
// large sheet; random arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../evaluation/support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

class LookupRecalculation : public EvaluationFixture {
 protected:
  LookupRecalculation() {
    for (int row = 1; row <= 3; ++row) {
      number("A" + std::to_string(row), row);
      number("B" + std::to_string(row), row * 10);
    }
    formula("C1", "VLOOKUP(2,A1:B3,2,FALSE)");
    formula("C2", "MATCH(2,A1:A3,0)");
    formula("C3", "XLOOKUP(2,A1:A3,B1:B3)");
    formula("C4", "VLOOKUP(2,A1:B3,2,FALSE)+1");
  }
};

TEST_F(LookupRecalculation, EditsBetweenRecalculationsAreSeen) {
  model.evaluate_workbook();
  EXPECT_EQ(value("C1"), num(20));
  EXPECT_EQ(value("C2"), num(2));
  EXPECT_EQ(value("C3"), num(20));
  EXPECT_EQ(value("C4"), num(21));

  // The key moves to the third row: every lookup into the same cells must find it there.
  number("A2", 7);
  number("A3", 2);
  model.evaluate_workbook();
  EXPECT_EQ(value("C1"), num(30));
  EXPECT_EQ(value("C2"), num(3));
  EXPECT_EQ(value("C3"), num(30));
  EXPECT_EQ(value("C4"), num(31));

  // Outside a recalculation nothing is kept either.
  number("A1", 2);
  EXPECT_EQ(eval("MATCH(2,A1:A3,0)"), num(1));
}

TEST_F(LookupRecalculation, ALookedUpFormulaCellIsReadWithItsValue) {
  // The key column holds a formula that is evaluated while the column is read.
  formula("A3", "1+1");
  number("A2", 9);
  model.evaluate_workbook();
  EXPECT_EQ(value("C1"), num(30));
  EXPECT_EQ(value("C2"), num(3));
  EXPECT_EQ(value("C3"), num(30));
}

TEST_F(LookupRecalculation, HyperlinkRecordsItsLinkForItsCell) {
  formula("D1", "HYPERLINK(\"#Sheet2!A1\",\"go\")");
  formula("D2", "HYPERLINK(\"https://example.com/a\")");
  model.evaluate_workbook();
  EXPECT_EQ(value("D1"), str("go"));
  EXPECT_EQ(value("D2"), str("https://example.com/a"));
  ASSERT_EQ(model.formula_hyperlinks.count(at("D1")), 1u);
  EXPECT_EQ(model.formula_hyperlinks.at(at("D1")).target, "Sheet2!A1");
  EXPECT_TRUE(model.formula_hyperlinks.at(at("D1")).in_workbook);
  EXPECT_EQ(model.formula_hyperlinks.at(at("D2")).target, "https://example.com/a");
  EXPECT_FALSE(model.formula_hyperlinks.at(at("D2")).in_workbook);
}

// 100,000 rows in A and B: a sheet of 200,000 cells, read through whole columns.
class WholeColumns : public EvaluationFixture {
 protected:
  WholeColumns() {
    Worksheet& sheet = model.worksheet_at(0);
    for (int row = 1; row <= 100000; ++row) {
      (void)sheet.update_cell(row, 1, StoredCell::number(row));
      (void)sheet.update_cell(row, 2, StoredCell::number(row % 10));
    }
  }
};

TEST_F(WholeColumns, AggregatesAndLookupsReadTheWholeColumn) {
  EXPECT_EQ(eval("COUNTIF(A:A,\">=50000\")", "D1"), num(50001));
  EXPECT_EQ(eval("SUMIF(B:B,0,A:A)", "D1"), num(500050000.0));  // 10 + 20 + ... + 100000
  EXPECT_EQ(eval("COUNTIFS(A:A,\">50\",B:B,\"<>0\")", "D1"), num(90000 - 45));
  EXPECT_EQ(eval("AVERAGEIFS(A:A,B:B,5)", "D1"), num(50000));
  EXPECT_EQ(eval("MAXIFS(A:A,B:B,3)", "D1"), num(99993));
  EXPECT_EQ(eval("COUNT(A:B)", "D1"), num(200000));
  EXPECT_EQ(eval("COUNTBLANK(C:C)", "D1"), num(100000));
  EXPECT_EQ(eval("VLOOKUP(99999,A:B,2,FALSE)", "D1"), num(9));
  EXPECT_EQ(eval("MATCH(77777,A:A,0)", "D1"), num(77777));
  EXPECT_EQ(eval("XLOOKUP(100000,A:A,B:B)", "D1"), num(0));
}

TEST_F(WholeColumns, ArraysLargerThanTheLimitAreRefusedBeforeTheyAreRead) {
  EXPECT_TRUE(is_error(eval("SORT(A:B)", "D1"), ErrorKind::ERROR, "rows * columns exceeds matrix size limit of 100000"));
  EXPECT_TRUE(is_error(eval("TRANSPOSE(A:A)", "D1"), ErrorKind::VALUE, "columns exceeds sheet limit of 16384"));
  const CalcValue sorted = eval("SORT(A:A,1,-1)", "D1");
  ASSERT_TRUE(sorted.is<CalcValue::Array>());
  EXPECT_EQ(sorted.as<CalcValue::Array>().rows.front().front(), n(100000));
}

class RandomArrays : public EvaluationFixture {};

TEST_F(RandomArrays, StayWithinTheirBoundsAndAreWholeWhenAsked) {
  const CalcValue fractions = eval("RANDARRAY(50,2,5,10)");
  ASSERT_TRUE(fractions.is<CalcValue::Array>());
  const ArrayRows& rows = fractions.as<CalcValue::Array>().rows;
  ASSERT_EQ(rows.size(), 50u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    for (const ArrayElement& e : row) {
      const double x = std::get<double>(e.data);
      EXPECT_GE(x, 5);
      EXPECT_LT(x, 10);
    }
  }
  EXPECT_NE(eval("RANDARRAY(50,2,5,10)"), fractions);  // fresh numbers on every call

  const CalcValue dice = eval("RANDARRAY(200,1,1,6,TRUE)");
  ASSERT_TRUE(dice.is<CalcValue::Array>());
  bool seen[7] = {};
  for (const auto& row : dice.as<CalcValue::Array>().rows) {
    const double x = std::get<double>(row.front().data);
    ASSERT_EQ(x, std::floor(x));
    ASSERT_GE(x, 1);
    ASSERT_LE(x, 6);
    seen[static_cast<int>(x)] = true;
  }
  EXPECT_TRUE(seen[1] && seen[6]);  // both ends are reached (missing one in 200 throws is unlikely)
}

}  // namespace
}  // namespace vantrel
