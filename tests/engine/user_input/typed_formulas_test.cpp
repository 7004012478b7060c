// Typed formulas: which spill, how equal formulas share one index, and the number format a
// formula implies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "implied_format_table.h"
#include "user_input_fixture.h"

namespace vantrel::testing {
namespace {

using TypedFormulas = InputTest;

TEST_F(TypedFormulas, FormulasThatCanReturnArraysAreStoredAsDynamicArrays) {
  struct Case {
    const char* typed;
    bool dynamic;
  };
  for (const Case& c : std::vector<Case>{
           {"=A1:A3*2", true},
           {"=SEQUENCE(3)", true},
           {"=SUM(A1:A3)", false},
           {"=OFFSET(A1,1,1)", false},
           {"=OFFSET(A1,1,1,1,1)", false},
           {"=OFFSET(A1,1,1,2)", true},
           {"=A1:A1+1", true},
           {"=ABS(A1:A1)", false},
           {"=ABS(A1:A2)", true},
           {"=ABS({1,2})", true},
           {"=IF(A1>0,B1:B3,0)", true},
           {"=ROW()", false},
           {"=ROW(A1:B1)", false},
           {"=ROW(A1:A3)", true},
           {"=COLUMN(A1:A3)", false},
           {"=SUMIF(A1:A3,\">0\")", false},
           {"=SUMIF(A1:A3,B1:B3)", true},
           {"=REGEXEXTRACT(A1,\"x\",1)", true},
           {"=REGEXEXTRACT(A1,\"x\")", false},
           {"=CHOOSE(1,A1:A2,B1:B2)", true},
           {"=LET(x,1,x)", true},
           {"=A1&\"x\"", false},
           {"=-A1", false},
       }) {
    SCOPED_TRACE(c.typed);
    type_ok(6, 3, c.typed);
    const std::optional<StoredCell> stored = cell(6, 3);
    ASSERT_TRUE(stored);
    if (c.dynamic) {
      ASSERT_TRUE(stored->is<StoredCell::ArrayFormula>());
      const auto* array = stored->get_if<StoredCell::ArrayFormula>();
      EXPECT_TRUE(array->dynamic);
      EXPECT_TRUE(array->result.is_pending());
      EXPECT_EQ(array->rows, 1u);
      EXPECT_EQ(array->columns, 1u);
    } else {
      EXPECT_TRUE(stored->is<StoredCell::Formula>());
    }
  }
}

TEST_F(TypedFormulas, RangesWithMixedAnchoringAreMeasuredWhereTheyLie) {
  // In E5, $A$1:A3 covers three rows; counted as stored (an absolute 1 against a relative -2)
  // it would look like no range at all and ABS would not spill.
  type_ok(5, 5, "=ABS($A$1:A3)");
  ASSERT_TRUE(cell(5, 5)->is<StoredCell::ArrayFormula>());
  EXPECT_EQ(Model::infer_node_shape(tree_at(5, 5), CellReferenceIndex{0, 5, 5}), NodeShape::array(2, 0));
}

TEST(NodeShapes, ShapesOfLiteralsRangesAndOperators) {
  Model model = make_input_model();
  const FormulaCellContext at_b2{"Sheet1", 2, 2};
  struct Case {
    const char* formula;
    NodeShape shape;
  };
  for (const Case& c : std::vector<Case>{
           {"1", NodeShape::scalar()},
           {"A1", NodeShape::scalar()},
           {"A1:C4", NodeShape::range(3, 2)},
           {"{1,2,3;4,5,6}", NodeShape::array(2, 3)},
           {"{1,2,3}*A1:A2", NodeShape::array(1, 3)},
           {"A1:A1+1", NodeShape::array(0, 0)},
           {"-A1:B2", NodeShape::range(1, 1)},
           {"A1:INDEX(B1:B3,2)", NodeShape::dynamic()},
           {"CHOOSE(1,A1:A3,B1:C1)", NodeShape::range(2, 1)},
           {"SUMIF(A1:A3,C1:C2)", NodeShape::range(1, 0)},
           {"SEQUENCE(2)+1", NodeShape::dynamic()},
           {"NoSuchName", NodeShape::scalar()},
           {"NOSUCHFUNCTION(1)", NodeShape::dynamic()},
       }) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(Model::infer_node_shape(model.formula_parser().parse(c.formula, at_b2)), c.shape);
  }
}

TEST_F(TypedFormulas, EqualRelativeFormulasShareOneIndex) {
  type_ok(1, 2, "=A1+1");
  type_ok(2, 2, "=A2+1");  // the same relative formula one row down
  type_ok(3, 2, "=$A$1+1");
  type_ok(4, 2, "=$A$1+1");
  type_ok(5, 2, "=A1+1");  // four rows up: another formula
  EXPECT_EQ(formula_index(1, 2), formula_index(2, 2));
  EXPECT_EQ(formula_index(3, 2), formula_index(4, 2));
  EXPECT_NE(formula_index(1, 2), formula_index(3, 2));
  EXPECT_NE(formula_index(1, 2), formula_index(5, 2));

  const Worksheet& ws = model.worksheet_at(0);
  ASSERT_EQ(ws.formulas.size(), 3u);
  ASSERT_EQ(model.parsed_formulas.at(0).size(), 3u);
  EXPECT_EQ(formula_text(2, 2), "=A2+1");
  EXPECT_EQ(formula_text(5, 2), "=A1+1");
  // The sheet keeps the relative English form: no A1 text, no cell of its own.
  EXPECT_EQ(ws.formulas[*formula_index(3, 2)], "R1C1+1");

  // A formula on another sheet has its own list.
  type_ok(1, 2, "=A1+1", 1);
  EXPECT_EQ(formula_index(1, 2, 1), 0u);
  EXPECT_EQ(model.worksheet_at(1).formulas.size(), 1u);
}

TEST_F(TypedFormulas, TheRegistryCatchesUpWithFormulasAddedByOthers) {
  type_ok(1, 1, "=1+2");
  // A formula text appended directly, as a rebuilt sheet holds them (English, relative R1C1).
  const std::string canonical = formula_to_text_english(model.formula_parser().parse("SUM(C1:C3)", {"Sheet1", 3, 4}));
  model.worksheet_at(0).formulas.push_back(canonical);
  type_ok(4, 3, "=SUM(C1:C3)");
  EXPECT_EQ(formula_index(4, 3), 1u);
  ASSERT_EQ(model.parsed_formulas.at(0).size(), 2u);
  EXPECT_EQ(formula_text(4, 3), "=SUM(C1:C3)");

  // Texts rewritten in place (as a sheet rename does) are found again under their new form.
  model.worksheet_at(0).formulas[0] = "1+3";
  model.parsed_formulas[0][0].tree = std::make_shared<const FormulaNode>(model.formula_parser().parse("1+3", {"Sheet1", 1, 1}));
  type_ok(2, 2, "=1+2");
  EXPECT_EQ(formula_index(2, 2), 2u);
  type_ok(3, 2, "=1+3");
  EXPECT_EQ(formula_index(3, 2), 0u);
}

TEST_F(TypedFormulas, FormulasThatDifferOnlyInNamesTextsOrNumbersGetTheirOwnIndex) {
  // Equal trees are found again without printing them; trees that differ in any part must not
  // be taken for one another, whatever part the lookup looks at first.
  const std::vector<std::pair<const char*, const char*>> pairs{
      {"=alpha+1", "=beta+1"},
      {"=\"a\"&A1", "=\"b\"&A1"},
      {"=SUM(A1,1)", "=SUM(A1,2)"},
      {"={1,2}", "={1,3}"},
      {"=Sheet2!A1", "=A1"},
      {"=-A1", "=A1%"},
      // 15 digits do not tell these two apart; the stored texts must.
      {"=0.30000000000000004", "=0.3"},
      {"=1234567890123456", "=1234567890123460"},
  };
  std::int32_t row = 1;
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::string(first) + " / " + second);
    // Both typed into the same cell, so that their references are the same relative ones.
    type_ok(row, 4, first);
    const std::optional<std::uint32_t> first_index = formula_index(row, 4);
    type_ok(row, 4, second);
    EXPECT_NE(formula_index(row, 4), first_index);
    EXPECT_EQ(formula_text(row, 4), second);
    type_ok(row, 4, first);
    EXPECT_EQ(formula_index(row, 4), first_index);
    EXPECT_EQ(formula_text(row, 4), first);
    ++row;
  }
}

TEST_F(TypedFormulas, NumbersBeyondFifteenDigitsKeepTheirOwnValue) {
  type_ok(1, 1, "=0.30000000000000004");
  type_ok(2, 1, "=0.3");
  model.evaluate_workbook();
  const auto value_at = [&](std::int32_t row) {
    const std::optional<StoredCell> stored = cell(row, 1);
    return stored ? model.value_of_stored_cell(*stored, CellReferenceIndex{0, 1, row}) : CalcValue::empty_cell();
  };
  EXPECT_EQ(value_at(1).data, CalcValue::number(0.1 + 0.2).data);
  EXPECT_EQ(value_at(2).data, CalcValue::number(0.3).data);
}

TEST_F(TypedFormulas, AFormulaWhoseTextWasRewrittenIsNotFoundAgainByItsTree) {
  type_ok(1, 1, "=1+2");
  EXPECT_EQ(formula_index(1, 1), 0u);
  // Only the text changes: the tree of index 0 is still 1+2, but its text no longer says so.
  model.worksheet_at(0).formulas[0] = "1+3";
  type_ok(2, 2, "=1+2");
  EXPECT_EQ(formula_index(2, 2), 1u);
  EXPECT_EQ(model.worksheet_at(0).formulas.at(1), "1+2");
}

TEST_F(TypedFormulas, TheInferredFormatFollowsTheStyleTheReferencedCellHasNow) {
  format_cell(1, 1, "0.0%");
  format_cell(2, 1, "$#,##0.00");
  // The same relative formula in two rows reads cells of different formats.
  type_ok(1, 2, "=A1+1");
  type_ok(2, 2, "=A2+1");
  EXPECT_EQ(format_of(1, 2), "0.0%");
  EXPECT_EQ(format_of(2, 2), "$#,##0.00");
  // A1 changes style: typing the formula again takes the new format, not a remembered one.
  format_cell(1, 1, "dd/mm/yyyy");
  type_ok(1, 2, "=A1+1");
  EXPECT_EQ(format_of(1, 2), "dd/mm/yyyy");
}

TEST_F(TypedFormulas, FormulasTakeTheFormatOfWhatTheyCompute) {
  for (const implied_format_table::FormattedCell& cell : implied_format_table::formatted_cells())
    format_cell(1, cell.column, cell.code);

  struct Case {
    const char* typed;
    const char* format;  // "general": nothing inferred
  };
  std::vector<Case> cases;
  for (const implied_format_table::Row& row : implied_format_table::rows()) cases.push_back({row.typed, row.format});
  // The locale's date, date and time, and currency forms (the engine's "en").
  for (const Case& c : std::vector<Case>{
           {"=DATE(2024,1,2)", "m/d/yyyy"},
           {"=NOW()", "m/d/yyyy, h:mm AM/PM"},
           {"=PMT(0.05,12,1000)", "$#,##0.00"},
       })
    cases.push_back(c);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_ok(9, 9, "");
    model.worksheet_at(0).cells.remove_row(9);
    type_ok(9, 9, c.typed);
    EXPECT_EQ(format_of(9, 9), c.format);
  }
}

TEST_F(TypedFormulas, AnInferredFormatReplacesTheCellsOwnButNoneKeepsIt) {
  format_cell(1, 1, "0.00%");
  format_cell(4, 4, "$#,##0");
  type_ok(4, 4, "=A1");
  EXPECT_EQ(format_of(4, 4), "0.00%");
  format_cell(5, 5, "$#,##0");
  type_ok(5, 5, "=1+2");
  EXPECT_EQ(format_of(5, 5), "$#,##0");
}

TEST(TypedFormulasInLocales, DateAndCurrencyResultsFollowTheLocaleWithPlainSpaces) {
  struct Case {
    const char* locale;
    const char* typed;
    const char* format;
  };
  for (const Case& c : std::vector<Case>{
           {"es", "=PMT(0;2;-100)", "#,##0.00 €"},
           {"es", "=DATE(2024;1;2)", "d/m/yyyy"},
           {"de", "=TODAY()", "dd.mm.yyyy"},
           {"en-GB", "=SLN(100,0,5)", "£#,##0.00"},
           {"en-GB", "=DATE(2024,1,2)", "dd/mm/yyyy"},
       }) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
    Model model = make_input_model(c.locale);
    ASSERT_TRUE(model.set_user_input(0, 1, 1, c.typed).ok());
    const std::uint32_t style = model.worksheet_at(0).style_index_at(1, 1);
    const std::string format = model.styles.get_style(static_cast<std::int32_t>(style))->num_fmt;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(format.find("\u00A0"), std::string::npos);
  }
}

TEST_F(TypedFormulas, VeryLongAndDeeplyNestedFormulasAreStoredWithoutFailing) {
  std::string long_sum = "=1";
  for (int i = 0; i < 5000; ++i) long_sum += "+A1";
  std::string deep = "=";
  for (int i = 0; i < 500; ++i) deep += "(";
  deep += "1";  // every bracket left open
  for (const std::string& typed : {long_sum, deep}) {
    type_ok(3, 3, typed);
    EXPECT_TRUE(cell(3, 3)->is<StoredCell::Formula>() || cell(3, 3)->is<StoredCell::ArrayFormula>());
  }
}

}  // namespace
}  // namespace vantrel::testing
