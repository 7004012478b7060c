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

// A cell's value as the fill table below writes it: a number, a text in quotes, an error's text.
std::string legacy_fill_text(const CalcValue& value) {
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    std::string text = std::to_string(number->value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }
  if (const auto* s = std::get_if<CalcValue::String>(&value.data)) return "\"" + s->text + "\"";
  if (const auto* error = value.get_if<CalcValue::Error>()) return english_error_text(error->kind);
  return "?";
}

// A legacy array formula's fixed area is filled as the files' programs fill it: a result of one
// element fills the whole area, one row repeats down, one column repeats across, and every cell
// past the result shows #N/A; an area smaller than the result shows its part.
TEST_F(CellEvaluation, ALegacyArrayFormulaFillsItsAreaByTheShapeOfItsResult) {
  struct Case {
    const char* formula;
    std::uint32_t rows;
    std::uint32_t columns;
    const char* expected;  // the area's rows apart by "/", their cells by " "
  };
  const Case cases[] = {
      {"{7}", 3, 3, "7 7 7/7 7 7/7 7 7"},
      {"TRANSPOSE(E1)", 3, 3, "1 1 1/1 1 1/1 1 1"},
      {"E1*5", 2, 2, "5 5/5 5"},
      {"{\"a\"}", 1, 2, "\"a\" \"a\""},
      {"{1,2,3}", 3, 4, "1 2 3 #N/A/1 2 3 #N/A/1 2 3 #N/A"},
      {"TRANSPOSE(E1:E3)", 2, 3, "1 2 3/1 2 3"},
      {"{1;2;3}", 4, 3, "1 1 1/2 2 2/3 3 3/#N/A #N/A #N/A"},
      {"E1:E3*1", 3, 2, "1 1/2 2/3 3"},
      {"{1;2}", 3, 1, "1/2/#N/A"},
      {"{1,2;3,4}", 3, 3, "1 2 #N/A/3 4 #N/A/#N/A #N/A #N/A"},
      {"{1,2;3,4}", 2, 2, "1 2/3 4"},
      {"{1,2,3;4,5,6}", 1, 2, "1 2"},
  };
  number("E1", 1);
  number("E2", 2);
  number("E3", 3);
  for (const Case& c : cases) {
    for (int row = 1; row <= 4; ++row)
      for (const char* column : {"A", "B", "C", "D"})
        ASSERT_TRUE(model.worksheet_at(0).clear_cell_keep_style(row, at(std::string(column) + "1").column).ok());
    array_formula("A1", c.formula, c.rows, c.columns);
    model.evaluate_workbook();
    std::string shown;
    for (std::uint32_t row = 0; row < c.rows; ++row) {
      if (row > 0) shown += "/";
      for (std::uint32_t column = 0; column < c.columns; ++column) {
        if (column > 0) shown += " ";
        shown += legacy_fill_text(value(std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1)));
      }
    }
    EXPECT_EQ(shown, c.expected) << c.formula << " over " << c.rows << " by " << c.columns;
  }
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
