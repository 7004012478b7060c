#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantrel
