#include <gtest/gtest.h>

#include <string>

#include "../../evaluation/support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

class RankOfAColumn : public EvaluationFixture {};

// Ranking against a range keeps one sorted copy of it for the pass; a new calculation after
// the cells change must sort them again, not answer from the old copy.
TEST_F(RankOfAColumn, ANewCalculationSeesChangedCells) {
  number("A1", 10);
  number("A2", 30);
  number("A3", 20);
  formula("B1", "RANK.EQ(A1,$A$1:$A$3)");
  formula("B2", "RANK.EQ(A2,$A$1:$A$3)");
  formula("B3", "RANK.AVG(A3,$A$1:$A$3,1)");
  model.evaluate_workbook();
  EXPECT_EQ(value("B1"), num(3));
  EXPECT_EQ(value("B2"), num(1));
  EXPECT_EQ(value("B3"), num(2));

  number("A1", 40);
  model.evaluate_workbook();
  EXPECT_EQ(value("B1"), num(1));
  EXPECT_EQ(value("B2"), num(2));
  EXPECT_EQ(value("B3"), num(1));
}

// A range whose cells are formulas is read (and so calculated) before it is sorted.
TEST_F(RankOfAColumn, FormulaCellsOfTheRangeAreCalculatedFirst) {
  formula("A1", "2*3");
  number("A2", 5);
  formula("A3", "A2+2");
  formula("B1", "RANK.EQ(5,A1:A3)");
  formula("B2", "RANK.EQ(7,A1:A3)");
  model.evaluate_workbook();
  EXPECT_EQ(value("B1"), num(3));
  EXPECT_EQ(value("B2"), num(1));
}

// Reading a long chain of formulas goes too deep for one descent: the read is cut short and
// taken up again bottom-up. What the cut-short read saw must not stand for the range.
TEST_F(RankOfAColumn, AReadCutShortIsNotKept) {
  constexpr int kChain = 600;
  // The ranking cells come first in the order of calculation, so the first one meets the chain.
  formula("A1", "RANK.EQ(B1,$B$1:$B$600)");
  formula("A2", "RANK.EQ(B2,$B$1:$B$600)");
  formula("A3", "RANK.EQ(B600,$B$1:$B$600)");
  for (int row = 1; row < kChain; ++row)
    formula("B" + std::to_string(row), "B" + std::to_string(row + 1) + "+1");
  number("B600", 1);
  model.evaluate_workbook();
  EXPECT_EQ(value("B1"), num(kChain));
  EXPECT_EQ(value("A1"), num(1));
  EXPECT_EQ(value("A2"), num(2));
  EXPECT_EQ(value("A3"), num(kChain));
}

}  // namespace
}  // namespace vantrel
