#include <gtest/gtest.h>

#include "../../evaluation/support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

// A1:A5 hold 1, 2, 4, 8, 16. Row 2 is hidden by hand; rows 4 and 5 lie in a table on A3:A5 (or
// elsewhere, per test) and are hidden: row 4 by the table's filter when the table is filtered.
class SubtotalVisibility : public EvaluationFixture {
 protected:
  SubtotalVisibility() {
    double value = 1;
    for (const char* a1 : {"A1", "A2", "A3", "A4", "A5"}) {
      number(a1, value);
      value *= 2;
    }
    hide_row(2);
  }

  void hide_row(std::int32_t row) {
    RowInfo info;
    info.row = row;
    info.hidden = 1;
    model.worksheet_at(0).row_infos.push_back(info);
  }

  void add_table(std::string reference, bool filtered) {
    TableInfo table;
    table.name = "Table" + std::to_string(model.tables.size() + 1);
    table.sheet_name = "Sheet1";
    table.reference = std::move(reference);
    table.columns = {"Amount"};
    table.filtered = filtered;
    model.tables.push_back(std::move(table));
  }

  double result(std::string_view formula) {
    const CalcValue value = eval(formula);
    const auto* number = value.get_if<CalcValue::Number>();
    EXPECT_NE(number, nullptr) << formula;
    return number ? number->value : -1;
  }
};

TEST_F(SubtotalVisibility, RowsHiddenByHandCountOnlyForTheLowFunctionNumbers) {
  EXPECT_EQ(result("SUBTOTAL(9,A1:A5)"), 31);
  EXPECT_EQ(result("SUBTOTAL(109,A1:A5)"), 29);
  EXPECT_EQ(result("SUBTOTAL(2,A1:A5)"), 5);
  EXPECT_EQ(result("SUBTOTAL(102,A1:A5)"), 4);
  EXPECT_EQ(result("SUBTOTAL(103,A1:A5)"), 4);
  EXPECT_EQ(result("SUBTOTAL(105,A1:A5)"), 1);
  EXPECT_EQ(result("SUBTOTAL(104,A:A)"), 16);
  EXPECT_EQ(result("SUBTOTAL(109,A:A)"), 29);
}

TEST_F(SubtotalVisibility, RowsHiddenByAFilterAreLeftOutByEveryFunctionNumber) {
  add_table("A3:A5", true);
  hide_row(4);
  EXPECT_EQ(result("SUBTOTAL(9,A1:A5)"), 23);
  EXPECT_EQ(result("SUBTOTAL(109,A1:A5)"), 21);
  EXPECT_EQ(result("SUBTOTAL(3,A1:A5)"), 4);
  EXPECT_EQ(result("SUBTOTAL(10,A3:A5)"), 72);   // 4 and 16
  EXPECT_EQ(result("SUBTOTAL(110,A3:A5)"), 72);
  EXPECT_EQ(result("SUBTOTAL(11,A3:A5)"), 36);
  EXPECT_EQ(result("SUBTOTAL(111,A3:A5)"), 36);
}

TEST_F(SubtotalVisibility, AHiddenRowInATableWithoutAFilterCountsAsHiddenByHand) {
  add_table("A3:A5", false);
  hide_row(4);
  EXPECT_EQ(result("SUBTOTAL(9,A1:A5)"), 31);
  EXPECT_EQ(result("SUBTOTAL(109,A1:A5)"), 21);
}

TEST_F(SubtotalVisibility, TheTableIsLookedUpAtTheRangesFirstColumn) {
  // The filtered table covers column B only: in column A the hidden row is hidden by hand.
  add_table("B1:B5", true);
  hide_row(4);
  EXPECT_EQ(result("SUBTOTAL(9,A1:A5)"), 31);
  EXPECT_EQ(result("SUBTOTAL(109,A1:A5)"), 21);
}

TEST_F(SubtotalVisibility, NestedSubtotalsAreNotCountedTwice) {
  formula("A6", "SUBTOTAL(9,A1:A5)");
  formula("A7", "1+SUBTOTAL(9,A1:A5)");
  // A6 is left out; A7, whose formula only contains a SUBTOTAL call, counts.
  EXPECT_EQ(result("SUBTOTAL(9,A1:A7)"), 31 + 32);
  EXPECT_EQ(result("SUBTOTAL(109,A1:A7)"), 29 + 32);
  EXPECT_EQ(result("SUBTOTAL(9,A1:A5,SUBTOTAL(9,A1:A5))"), 31);
  EXPECT_EQ(result("SUBTOTAL(2,A:A)"), 6);
}

}  // namespace
}  // namespace vantrel
