// Formulas of one shape sharing one parse: the key read from a text, and a model built with
// shared parses ending exactly as one that parsed every cell.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expressions/lexer/ranges.h"
#include "model/formula_shapes.h"
#include "user_input_fixture.h"

namespace vantrel::testing {
namespace {

std::optional<std::string> shape_key(std::string_view body, std::int32_t row, std::int32_t column) {
  std::string key;
  if (!formula_shape_key(body, row, column, key)) return std::nullopt;
  return key;
}

TEST(FormulaShapeKey, TextsOfOneShapeShareAKeyAndNoOthers) {
  struct Case {
    const char* first;
    std::int32_t first_row, first_column;
    const char* second;
    std::int32_t second_row, second_column;
    bool same;
  };
  for (const Case& c : std::vector<Case>{
           {"A2*B2", 2, 3, "A3*B3", 3, 3, true},
           {"a2*b2", 2, 3, "A3*B3", 3, 3, true},              // letters in either case
           {"A02+1", 2, 3, "A3+1", 3, 3, true},               // the row as its number
           {"$A$1*B2", 2, 3, "$A$1*B3", 3, 3, true},
           {"$A$1*B2", 2, 3, "$A$2*B3", 3, 3, false},
           {"A$1+$B2", 2, 3, "B$1+$B3", 3, 4, true},
           {"A$1+$B2", 2, 3, "A$1+$B3", 3, 4, false},
           {"SUM(A1:B2)", 3, 3, "SUM(A2:B3)", 4, 3, true},
           {"SUM($A$1:$B$9)", 3, 3, "SUM($A$1:$B$9)", 9, 9, true},
           {"SUM(A1:B2)", 3, 3, "SUM(A1:B2)", 4, 3, false},
           {"IF(C2>5000,ROUND(C2/7,2),C2-1)", 2, 4, "IF(C3>5000,ROUND(C3/7,2),C3-1)", 3, 4, true},
           {"LOG10(A1)", 1, 2, "LOG11(A2)", 2, 2, false},     // a call's name is a word, not a cell
           {"1E5+A1", 1, 2, "1E6+A2", 2, 2, false},           // an exponent, not the cell E5
           {"A1&\"B1\"", 1, 2, "A2&\"B2\"", 2, 2, false},      // a string is never a reference
           {"X1Y+A1", 1, 2, "X1Y+A2", 2, 2, true},            // a name that only starts like a cell
           {"TRUE+A1", 1, 2, "TRUE+A2", 2, 2, true},
           {"A1 +B1", 1, 3, "A2 + B2", 2, 3, false},          // white space is kept
       }) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    const std::optional<std::string> first = shape_key(c.first, c.first_row, c.first_column);
    const std::optional<std::string> second = shape_key(c.second, c.second_row, c.second_column);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first == *second, c.same);
  }
}

TEST(FormulaShapeKey, AWordIsACellExactlyWhenTheLexerReadsItAsOne) {
  for (const char* word : {"A1", "a1", "XFD100000", "xfd1", "XFE1", "A100000", "A100001", "AAAA1", "A0", "A00001",
                           "Z0009", "IF", "LOG10", "R1C1", "A1B", "A", "_A1", "A1.5", "TRUE", "Q4444444444"}) {
    SCOPED_TRACE(word);
    const std::string body = std::string(word) + "+1";
    const std::optional<std::string> key = shape_key(body, 3, 3);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->find('\x01') != std::string::npos, parse_reference_a1(word).has_value());
  }
  for (const char* reference : {"$A$1", "A$1", "$A1", "$xfd$100000"}) {
    SCOPED_TRACE(reference);
    const std::optional<std::string> key = shape_key(std::string(reference) + "+1", 3, 3);
    ASSERT_TRUE(key);
    EXPECT_NE(key->find('\x01'), std::string::npos);
  }
  for (const char* outside : {"$XFE$1", "$A$100001", "$A$0", "$AAAA$1"}) EXPECT_FALSE(shape_key(outside, 3, 3)) << outside;
}

TEST(FormulaShapeKey, WhatTheKeyCannotStandForIsLeftToTheParser) {
  for (const char* body : {
           "Data!A1",          // another sheet
           "'My data'!A1",
           "SUM(A:A)",         // whole columns and rows
           "SUM(1:3)",
           "SUM($A1:A$3)",     // corners placed by comparing where they lie
           "SUM(A$1:A3)",
           "A1 :B2",           // a range operator the lexer reads apart
           "A1:B",
           "#REF!+1",
           "{1,2}",
           "Table1[@Amount]",
           "@A1",
           "A1;B1",
           "\"open",           // a string without its end
           "Größe+A1",         // beyond ASCII outside a string
           "A1\x01",
           "$A1B",             // a reference running on into a name
           "$A0+1",            // row 0, which the lexer reads after a "$"
       }) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(shape_key(body, 5, 5));
  }
  EXPECT_TRUE(shape_key("\"Größe\"&A1", 5, 5));  // inside a string anything goes
}

// Keys read one after another in a column, as a model is built: each must be the key read in
// full, whether or not it could be taken from the formula keyed before it in its column.
TEST(FormulaShapeKey, AKeyTakenFromTheFormulaAboveIsTheKeyReadInFull) {
  Model model = make_input_model();
  FormulaShapeCache cache(model.formula_parser());
  struct Typed {
    std::int32_t row, column;
    const char* body;
  };
  const std::vector<Typed> typed = {
      {1, 4, "IF(C1>5000,ROUND(C1/7,2),C1-1)"}, {1, 3, "A1*B1"},
      {2, 4, "IF(C2>5000,ROUND(C2/7,2),C2-1)"}, {2, 3, "A2*B2"},
      {9, 3, "A9*B9"},                        // rows skipped
      {10, 3, "A10*B10"},                     // a row number one digit longer
      {11, 3, "A11*B12"},                     // one reference moved apart
      {12, 3, "A12*B13"},
      {13, 3, "A013*B14"},                    // a leading zero
      {14, 3, "A14*B14 "},                    // text after the last reference
      {15, 3, "A15*B15"},
      {16, 3, "A15*B16"},                     // a reference that did not move
      {17, 3, "$A$1+A$2+$B17+B17"},
      {18, 3, "$A$1+A$2+$B18+B18"},
      {19, 3, "$A$2+A$2+$B19+B19"},           // an absolute row moved
      {20, 3, "$A$2+A$3+$B20+B20"},
      {21, 3, "SUM(A1:B21)"},
      {22, 3, "SUM(A2:B22)"},
      {23, 3, "SUM(A3:B23)+\"C23\""},
      {24, 3, "SUM(A4:B24)+\"C24\""},       // a string that changes
      {25, 3, "SUM(A5:B25)+\"C24\""},
      {99999, 3, "A99999+1"},
      {100000, 3, "A100000+1"},
      {100001, 3, "A100001+1"},               // past the last row
      {1, 3, "A1+1"},
      {2, 3, "A1+1"},                         // the same text a row lower
      {0, 3, "A0+1"},
      {3, 3, "A3+1.5"},
      {4, 3, "A4+2.5"},                       // a number that changes
      {5, 3, "A5E1"},
      {6, 3, "A6E1"},
      {7, 3, "Sheet2!A7"},                    // nothing to follow
      {8, 3, "A8*B8"},
      {9, 3, "A9"},
      {10, 3, "A10*B10"},
      {11, 3, "A11*B11*C11"},
      {12, 3, "A12*B12"},
      {12, 5000, "A12*B12"},                  // a column too far to follow
      {13, 5000, "A13*B13"},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(std::string(t.body) + " in row " + std::to_string(t.row) + ", column " + std::to_string(t.column));
    const std::optional<std::string> full = shape_key(t.body, t.row, t.column);
    ASSERT_EQ(cache.read_key(t.body, t.row, t.column), full.has_value());
    if (full) {
      EXPECT_EQ(cache.key_buffer(), *full);
    }
  }
}

// The same cells typed into a model that shares parses and into one that does not.
class SharedParses : public ::testing::Test {
 protected:
  void type_both(std::uint32_t sheet, std::int32_t row, std::int32_t column, const std::string& text) {
    const Status shared_status = shared.set_user_input(sheet, row, column, text);
    const Status plain_status = plain.set_user_input(sheet, row, column, text);
    ASSERT_EQ(shared_status.ok(), plain_status.ok()) << text;
    if (!shared_status.ok()) {
      EXPECT_EQ(shared_status.error().message, plain_status.error().message) << text;
    }
  }
  void format_both(std::int32_t row, std::int32_t column, const std::string& code) {
    for (Model* model : {&shared, &plain}) {
      Worksheet& ws = model->worksheet_at(0);
      const auto style = static_cast<std::int32_t>(ws.style_index_at(row, column));
      ASSERT_TRUE(ws.set_cell_style(row, column, static_cast<std::uint32_t>(*model->styles.with_number_format(style, code)))
                      .ok());
    }
  }
  void expect_same_models() {
    ASSERT_EQ(shared.worksheets.size(), plain.worksheets.size());
    EXPECT_EQ(shared.styles.cell_xfs, plain.styles.cell_xfs);
    for (std::uint32_t sheet = 0; sheet < shared.worksheets.size(); ++sheet) {
      SCOPED_TRACE(sheet);
      EXPECT_EQ(shared.worksheet_at(sheet).formulas, plain.worksheet_at(sheet).formulas);
      ASSERT_EQ(shared.parsed_formulas.size(), plain.parsed_formulas.size());
      if (sheet < shared.parsed_formulas.size()) {
        ASSERT_EQ(shared.parsed_formulas[sheet].size(), plain.parsed_formulas[sheet].size());
        for (std::size_t i = 0; i < shared.parsed_formulas[sheet].size(); ++i) {
          EXPECT_EQ(*shared.parsed_formulas[sheet][i].tree, *plain.parsed_formulas[sheet][i].tree) << i;
          EXPECT_EQ(shared.parsed_formulas[sheet][i].shape, plain.parsed_formulas[sheet][i].shape) << i;
        }
      }
    }
    const std::vector<CellReferenceIndex> cells = shared.stored_cells();
    ASSERT_EQ(cells, plain.stored_cells());
    for (const CellReferenceIndex& at : cells) {
      SCOPED_TRACE(to_string(at));
      EXPECT_EQ(shared.cell_at(at.sheet, at.row, at.column)->clone(), plain.cell_at(at.sheet, at.row, at.column)->clone());
      EXPECT_EQ(shared.worksheet_at(at.sheet).style_index_at(at.row, at.column),
                plain.worksheet_at(at.sheet).style_index_at(at.row, at.column));
    }
  }

  Model shared = make_input_model();
  Model plain = make_input_model();
};

TEST_F(SharedParses, AModelBuiltWithSharedParsesEqualsOneThatParsedEveryCell) {
  shared.formula_shapes = std::make_unique<FormulaShapeCache>(shared.formula_parser());
  // Values in A and B, some shown as percentages or currency: the format a formula implies is
  // read from the cells it refers to, so it differs between cells of one shape.
  for (std::int32_t row = 1; row <= 12; ++row) {
    type_both(0, row, 1, std::to_string(row * 3));
    type_both(0, row, 2, std::to_string(row) + ".5");
    if (row % 4 == 0) format_both(row, 1, "0.00%");
    if (row % 5 == 0) format_both(row, 2, "$#,##0.00");
  }
  // Each body is typed down column C onwards, row r reading rows near r.
  const std::vector<std::string> bodies = {
      "=A{r}*B{r}",
      "=IF(A{r}>20,ROUND(A{r}/7,2),A{r}-1)",
      "=$A$1+B{r}",
      "=A$2*$B{r}",
      "=SUM(A1:B{r})",           // a range that grows: a new shape in every row
      "=SUM(A{r}:B{p})",         // corners written upside down in the first rows
      "=A{r}:A{p}*2",            // spills
      "=ABS(A{r}:B{r})",         // spills one row of two in every cell of the shape
      "=SUM($A$1:$B$3)*A{r}",    // one value from a fixed range
      "=A$1:A{r}",               // corners absolute in different parts: a size that grows
      "=A{r}:$B{p}+1",
      "=LOG10(A{r})",
      "=SUM(A{r}",               // mended by its closing bracket
      "=A{r}+",                  // a parse failure, kept as one
      "=\"A{r}\"&B{r}",
      "=-A{r}",
      "=Sheet2!A{r}+1",
      "=x+A{r}",                 // a name no one defined
  };
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    for (std::int32_t row = 1; row <= 12; ++row) {
      std::string text = bodies[b];
      auto put = [&](const std::string& mark, std::int32_t value) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
          text.replace(at, mark.size(), std::to_string(value));
      };
      put("{r}", row);
      put("{p}", row > 3 ? row - 3 : 3);
      type_both(0, row, 3 + static_cast<std::int32_t>(b), text);
    }
  }
  expect_same_models();
  std::string key;
  ASSERT_TRUE(formula_shape_key("A5*B5", 5, 3, key));
  EXPECT_NE(shared.formula_shapes->find(0, key), nullptr);

  shared.evaluate_workbook();
  plain.evaluate_workbook();
  expect_same_models();
}

TEST_F(SharedParses, ShapesAreForgottenWhenTheParserIsMadeAgain) {
  shared.formula_shapes = std::make_unique<FormulaShapeCache>(shared.formula_parser());
  type_both(0, 1, 2, "=rate*A1");
  std::string key;
  ASSERT_TRUE(formula_shape_key("rate*A1", 1, 2, key));
  EXPECT_NE(shared.formula_shapes->find(0, key), nullptr);
  // "rate" reads as a defined name from now on: the parse kept for it as an unknown name must
  // not be taken again.
  for (Model* model : {&shared, &plain}) ASSERT_TRUE(model->add_defined_name("rate", std::nullopt, "=0.5", false, "").ok());
  type_both(0, 1, 4, "=rate+A1");
  EXPECT_EQ(shared.formula_shapes->find(0, key), nullptr);
  const Result<std::shared_ptr<const FormulaNode>> tree = shared.formula_tree_at(0, 1, 4);
  ASSERT_TRUE(tree && *tree && (*tree)->is<node::Sum>());
  EXPECT_TRUE((*tree)->as<node::Sum>().left->is<node::DefinedName>());
  expect_same_models();
}

}  // namespace
}  // namespace vantrel::testing
