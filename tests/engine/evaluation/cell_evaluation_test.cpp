#include <gtest/gtest.h>

#include <string>

#include "support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

class CellEvaluation : public EvaluationFixture {};

// "A<row>" and the text around it, built by appending (GCC 12 warns falsely on operator+).
std::string column_a(int row, const char* before = "", const char* after = "") {
  std::string out(before);
  out += 'A';
  out += std::to_string(row);
  out += after;
  return out;
}

TEST_F(CellEvaluation, EveryCellOfACycleAndItsReadersHoldCirc) {
  formula("A1", "B1");
  formula("B1", "A1");
  formula("C1", "A1+1");
  model.evaluate_workbook();
  for (const char* cell : {"A1", "B1", "C1"})
    EXPECT_TRUE(is_error(value(cell), ErrorKind::CIRC, "Circular reference detected")) << cell;
}

TEST_F(CellEvaluation, ASelfReferenceIsCircularButItsNeighboursAreNot) {
  formula("A1", "A1*2");
  number("B1", 4);
  formula("C1", "B1*2");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::CIRC, "Circular reference detected"));
  EXPECT_EQ(value("C1"), num(8));
}

// A1 = A2+1, ..., A10000 = 1: far deeper than the stack guard allows in one descent.
TEST_F(CellEvaluation, TenThousandChainedCellsEvaluateWithoutDeepRecursion) {
  constexpr int kCells = 10000;
  for (int row = 1; row < kCells; ++row) store_formula({0, 1, row}, column_a(row + 1, "", "+1"));
  store_formula({0, 1, kCells}, "1");
  model.evaluate_workbook();
  EXPECT_EQ(value("A1"), num(kCells));
  EXPECT_EQ(value("A5000"), num(5001));
  EXPECT_EQ(model.recalculation_passes, 0u);
}

// Each link of this chain nests several nodes deep; the chain must not run into the limit
// for nodes nested within one formula.
TEST_F(CellEvaluation, ChainsOfWiderFormulasDoNotHitTheNestingLimit) {
  constexpr int kCells = 2000;
  for (int row = 1; row < kCells; ++row) {
    const std::string next = column_a(row + 1);
    std::string text = "IF(";
    text += next;
    text += ">0,SUM(";
    text += next;
    text += ",1),0)";
    store_formula({0, 1, row}, text);
  }
  store_formula({0, 1, kCells}, "1");
  model.evaluate_workbook();
  EXPECT_EQ(value("A1"), num(kCells));
}

TEST_F(CellEvaluation, NestingBeyondTheLimitIsAnErrorAndShallowRecursionIsNot) {
  formula("A1", "LET(f,LAMBDA(g,n,IF(n=0,0,1+g(g,n-1))),f(f,20))");
  formula("A2", "LET(f,LAMBDA(g,n,IF(n=0,0,1+g(g,n-1))),f(f,5000))");
  model.evaluate_workbook();
  EXPECT_EQ(value("A1"), num(20));
  EXPECT_TRUE(is_error(value("A2"), ErrorKind::ERROR, "Tarnell evaluation nesting limit reached"));
}

TEST_F(CellEvaluation, StoredResultsFollowTheFormulaKind) {
  struct Case {
    const char* formula;
    CalcValue expected;
  };
  const Case cases[] = {
      {"{7}", num(7)},
      {"1/0", CalcValue::error(ErrorKind::DIV, "Divide by 0", at("A1"))},
      {"\"a\"\"b\"", str("a\"b")},
      {"B9", num(0)},  // an empty cell stores 0
  };
  for (const Case& c : cases) {
    formula("A1", c.formula);
    model.evaluate_workbook();
    EXPECT_EQ(value("A1"), c.expected) << c.formula;
  }
  formula("A1", "{1,2}");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::VALUE, "Array result in scalar context"));
  EXPECT_EQ(value("B1"), CalcValue::empty_cell());
  formula("A1", "LAMBDA(x,x)");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::CALC, "A LAMBDA was returned but not called"));
  formula("A1", "10^400");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::NUM, "Unknown error"));
  formula("A1", "0^-1");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::DIV, "Divide by 0"));
}

TEST_F(CellEvaluation, ALegacyArrayFormulaFillsItsFixedArea) {
  array_formula("A1", "{1;2}", 3, 1);
  model.evaluate_workbook();
  EXPECT_EQ(value("A1"), num(1));
  EXPECT_EQ(value("A2"), num(2));
  const CalcValue third = value("A3");
  const auto* error = third.get_if<CalcValue::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, ErrorKind::VALUE);
}

TEST_F(CellEvaluation, ADynamicArraySpillsAndIsBlockedByAValue) {
  formula("B2", "{1,2;3,4;5,6}", true);
  model.evaluate_workbook();
  EXPECT_EQ(value("B2"), num(1));
  EXPECT_EQ(value("C3"), num(4));
  EXPECT_EQ(value("C4"), num(6));

  number("C3", 9);
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("B2"), ErrorKind::SPILL, "Cannot spill array result"));
  EXPECT_EQ(value("C3"), num(9));
  EXPECT_EQ(value("B3"), CalcValue::empty_cell());

  ASSERT_TRUE(model.worksheet_at(0).clear_cell_keep_style(3, 3).ok());
  model.evaluate_workbook();
  EXPECT_EQ(value("C3"), num(4));
}

TEST_F(CellEvaluation, SpillsStopAtMergedAreasAndTheSheetEdge) {
  formula("A1", "{1;2}", true);
  model.worksheet_at(0).merged_ranges.push_back(CellArea{2, 1, 2, 1});
  formula("XFD1", "{1,2}", true);
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::SPILL, "Cannot spill array result"));
  EXPECT_TRUE(is_error(value("XFD1"), ErrorKind::SPILL, "Spill would exceed worksheet bounds"));
}

TEST_F(CellEvaluation, AShrinkingSpillClearsItsFormerCellsKeepingTheirStyle) {
  number("B1", 3);
  formula("A1", "IF(B1=3,{1;2;3},{1})", true);
  model.evaluate_workbook();
  ASSERT_EQ(value("A3"), num(3));
  StoredCell* styled = model.worksheet_at(0).cells.cell_mut(3, 1);
  ASSERT_NE(styled, nullptr);
  styled->get_if<StoredCell::SpilledValue>()->style = 7;
  number("B1", 1);
  model.evaluate_workbook();
  EXPECT_EQ(value("A1"), num(1));
  std::optional<CellView> left = model.cell_at(0, 3, 1);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(**left, StoredCell::empty(7));
  EXPECT_EQ(value("A2"), CalcValue::empty_cell());
}

TEST_F(CellEvaluation, TheSpillOperatorGivesTheAnchorsArea) {
  formula("A1", "{1,2;3,4;5,6}", true);
  number("D1", 5);
  formula("E1", "ROWS(A1#)*10+COLUMNS(A1#)");
  model.evaluate_workbook();
  EXPECT_EQ(value("E1"), num(32));
  EXPECT_TRUE(is_error(eval("D1#"), ErrorKind::REF, "Cell does not contain a formula."));
  EXPECT_TRUE(is_error(eval("D9#"), ErrorKind::REF, "Cell does not exist."));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

using namespace testing_support;

class ErrorOrigins : public EvaluationFixture {};

// An error keeps the cell where it arose, also across sheets and through stored results.
TEST_F(ErrorOrigins, AnErrorPassedOnKeepsItsOrigin) {
  add_sheet("Data");
  formula("B2", "1/0", false, 1);
  formula("A1", "IF(TRUE,Data!B2)");
  formula("A2", "A1+1");
  model.evaluate_workbook();
  for (const char* cell : {"A1", "A2"}) {
    const CalcValue v = value(cell);
    const auto* error = v.get_if<CalcValue::Error>();
    ASSERT_NE(error, nullptr) << cell;
    EXPECT_EQ(error->kind, ErrorKind::DIV);
    EXPECT_EQ(error->message, "Divide by 0");
    EXPECT_EQ(error->origin, at("B2", 1)) << cell;
  }
}

// Cells that pass on one cell's error keep that cell's box of texts rather than a copy each:
// the texts read the same as a box of their own would, and a cell whose error arose in it, or
// came from a cell holding no such box, keeps its own.
TEST_F(ErrorOrigins, CellsPassingOnOneErrorShareItsTexts) {
  add_sheet("Data");
  formula("B2", "1/0", false, 1);
  ASSERT_TRUE(model.worksheet_at(1).update_cell(at("B3", 1).row, at("B3", 1).column, StoredCell::error(ErrorKind::NA)).ok());
  formula("A1", "IF(TRUE,Data!B2)");
  formula("A2", "A1+1");
  formula("A3", "Data!B3");
  formula("A4", "1/0");
  formula("A5", "A4*2");
  const auto stored = [&](const char* cell, std::uint32_t sheet) {
    const CellReferenceIndex c = at(cell, sheet);
    const StoredCell* held = model.worksheet_at(sheet).cells.entry_mut(c.row, c.column);
    const auto* formula = held ? held->get_if<StoredCell::Formula>() : nullptr;
    return formula ? std::get_if<FormulaResult::Error>(&formula->result.data) : nullptr;
  };
  for (int pass = 0; pass < 2; ++pass) {  // a second calculation meets the boxes of the first
    SCOPED_TRACE(pass);
    model.evaluate_workbook();
    const FormulaResult::Error* origin = stored("B2", 1);
    ASSERT_NE(origin, nullptr);
    for (const char* cell : {"A1", "A2"}) {
      const FormulaResult::Error* error = stored(cell, 0);
      ASSERT_NE(error, nullptr) << cell;
      EXPECT_EQ(error->kind(), ErrorKind::DIV) << cell;
      EXPECT_EQ(error->origin(), "Data!B2") << cell;
      EXPECT_EQ(error->message(), "Divide by 0") << cell;
      EXPECT_EQ(error->texts.get(), origin->texts.get()) << cell;
    }
    EXPECT_EQ(origin->texts.use_count(), 3u);

    const FormulaResult::Error* constant = stored("A3", 0);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->kind(), ErrorKind::NA);
    EXPECT_EQ(constant->origin(), "Data!B3");
    EXPECT_EQ(constant->texts.use_count(), 1u);

    const FormulaResult::Error* own = stored("A4", 0);
    const FormulaResult::Error* passed = stored("A5", 0);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(own->origin(), "Sheet1!A4");
    EXPECT_EQ(passed->origin(), "Sheet1!A4");
    EXPECT_EQ(passed->message(), own->message());
    EXPECT_NE(own->texts.get(), origin->texts.get());
    EXPECT_EQ(passed->texts.get(), own->texts.get());
    EXPECT_EQ(value("A5"), value("A4"));
  }
}

}  // namespace
}  // namespace vantrel
