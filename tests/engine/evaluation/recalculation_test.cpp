/*
 * Recalculates whole workbooks and checks both the cell values and how often the run had to start
 * over. The tests store pending formulas, call evaluate_workbook and read results with value(),
 * which evaluates nothing itself. A formula that reads a spilled cell before its anchor has run
 * forces another pass, and the order found is kept in the model for later runs. Spills that no
 * order can satisfy must end as circular references within the pass limit.
 */
#include <gtest/gtest.h>

#include "support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

class Recalculation : public EvaluationFixture {};

TEST_F(Recalculation, ASpillReadTooEarlyCostsOnePassAndTheOrderIsLearnt) {
  // A1 is evaluated first and needs C2, which is filled once C1 spills. The repeated pass runs C1
  // earlier, so A1 becomes 20+1.
  formula("A1", "C2+1");
  formula("C1", "{10;20;30}", true);
  model.evaluate_workbook();
  EXPECT_EQ(model.recalculation_passes, 1u);
  EXPECT_EQ(value("A1"), num(21));
  EXPECT_EQ(value("C3"), num(30));

  model.evaluate_workbook();
  EXPECT_EQ(model.recalculation_passes, 0u);
  EXPECT_EQ(value("A1"), num(21));
}

TEST_F(Recalculation, AStoredSpillReadBeforeItsAnchorIsReorderedToo) {
  formula("C1", "{10;20;30}", true);
  model.evaluate_workbook();
  // A new reader placed before the anchor meets its spilled value first.
  formula("A1", "C3*2");
  Model& m = model;
  // Dropping the kept order puts A1 ahead of C1 again, so the run has to learn the order anew.
  m.evaluation_order.clear();
  model.evaluate_workbook();
  EXPECT_EQ(model.recalculation_passes, 1u);
  EXPECT_EQ(value("A1"), num(60));
}

TEST_F(Recalculation, ASpillWhoseSizeDependsOnItsOwnAreaEndsCircular) {
  // The size depends on A2, and a three-row spill from A1 would itself write A2. The failed anchor
  // must leave A2 empty.
  formula("A1", "MAKEARRAY(IF(A2=1,1,3),1,LAMBDA(r,c,r))", true);
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::CIRC, "Circular reference detected"));
  EXPECT_LE(model.recalculation_passes, Model::kMaxRecalculationPasses);
  EXPECT_EQ(value("A2"), CalcValue::empty_cell());
}

TEST_F(Recalculation, TwoSpillsThatEachNeedTheOtherFirstBothEndCircular) {
  formula("A1", "MAKEARRAY(2,1,LAMBDA(r,c,D2))", true);
  formula("D1", "MAKEARRAY(2,1,LAMBDA(r,c,A2))", true);
  // F1 and G1 take no part in the conflict and show that unrelated formulas still get their
  // values.
  number("F1", 2);
  formula("G1", "F1*2");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::CIRC, "Circular reference detected"));
  EXPECT_TRUE(is_error(value("D1"), ErrorKind::CIRC, "Circular reference detected"));
  EXPECT_EQ(value("G1"), num(4));
  EXPECT_LE(model.recalculation_passes, Model::kMaxRecalculationPasses);
}

// X (A2) held a 2 x 2 spill that blocks Z (B1); X itself reads Z and shrinks when Z fails.
// Each pass would find the same conflict again; the driver stops it as a circular reference.
TEST_F(Recalculation, AConflictThatTeachesNothingEndsInsteadOfRepeating) {
  formula("B1", "{7;8}", true);
  // With B1 at 7 this formula wants 2 x 2 cells, which include B2 and block B1's spill; with B1
  // failing it shrinks to one cell and frees B2 again, so neither state is stable.
  formula("A2", "IF(IFERROR(B1,-1)=-1,{1},{1,2;3,4})", true);
  StoredCell* x = model.worksheet_at(0).cells.cell_mut(2, 1);
  ASSERT_NE(x, nullptr);
  // The earlier spill is built by hand: the anchor's size is set to 2 x 2, and the three other
  // cells are marked as spilled from row 2, column 1.
  x->get_if<StoredCell::ArrayFormula>()->rows = 2;
  x->get_if<StoredCell::ArrayFormula>()->columns = 2;
  for (const char* a1 : {"B2", "A3", "B3"}) {
    const CellReferenceIndex c = at(a1);
    ASSERT_TRUE(model.worksheet_at(0).update_cell(c.row, c.column, StoredCell::spilled_value(CachedValue::number(0), 2, 1)).ok());
  }
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A2"), ErrorKind::CIRC, "Circular reference detected"));
  EXPECT_EQ(value("B1"), num(7));
  // Once A2 ends as an error it gives up its old area, so B1 can spill into B2 and A3 is empty.
  EXPECT_EQ(value("B2"), num(8));
  EXPECT_EQ(value("A3"), CalcValue::empty_cell());
  EXPECT_EQ(model.recalculation_passes, 2u);
}

TEST_F(Recalculation, AWorkbookWithoutFormulasRunsOnePass) {
  number("A1", 1);
  model.evaluate_workbook();
  // The counter holds the repeats after the first run, so a single run leaves it at 0.
  EXPECT_EQ(model.recalculation_passes, 0u);
  EXPECT_EQ(value("A1"), num(1));
}

TEST_F(Recalculation, DefinedNamesStandForCellsRangesFormulasAndLambdas) {
  number("A1", 2);
  number("A2", 3);
  model.defined_names.push_back({"Rate", "Sheet1!$A$1", std::nullopt, std::nullopt, 0});
  model.defined_names.push_back({"Block", "Sheet1!$A$1:$A$2", std::nullopt, std::nullopt, 0});
  model.defined_names.push_back({"Twice", "LAMBDA(x,x*2)", std::nullopt, std::nullopt, 0});
  model.defined_names.push_back({"Plus", "Sheet1!$A$1+1", std::nullopt, std::nullopt, 0});
  // The names are pushed straight into the model, so the parser must be rebuilt and the names
  // resolved before formula() is called, because it parses its text at once.
  model.rebuild_parser();
  model.resolve_defined_names();
  formula("B1", "Rate*10");
  formula("B2", "ROWS(Block)");
  formula("B3", "Twice(4)");
  formula("B4", "Plus");
  formula("B5", "Nothing(1)");
  model.evaluate_workbook();
  EXPECT_EQ(value("B1"), num(20));
  EXPECT_EQ(value("B2"), num(2));
  EXPECT_EQ(value("B3"), num(8));
  EXPECT_EQ(value("B4"), num(3));
  EXPECT_TRUE(is_error(value("B5"), ErrorKind::NAME, "Invalid function: Nothing"));
}

}  // namespace
}  // namespace vantrel
