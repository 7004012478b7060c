#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "expressions/lexer/ranges.h"
#include "common/number_text.h"
#include "formula_fixture.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace vantrel {
namespace {

using testing::cell;
using testing::make_parser;
using testing::reprint;

TEST(Printer, CanonicalTexts) {
  Parser parser = make_parser();
  struct Case {
    const char* text;
    const char* printed;
  };
  const std::vector<Case> cases = {
      {"(1+2)*3", "(1+2)*3"},
      {"1-(2+3)", "1-(2+3)"},
      // Kept apart: the tree has the inner sum on the right, and floating-point sums are not associative.
      {"1+(2+3)", "1+(2+3)"},
      {"1+2+3", "1+2+3"},
      {"-(2^2)", "-(2^2)"},
      {"-2^2", "-2^2"},
      {"SUM(A1)^2", "SUM(A1)^2"},
      {"(SUM(A1))^2", "SUM(A1)^2"},
      {"2^-1", "2^-1"},
      {"2^(-1)", "2^-1"},
      {"2^3^2", "2^3^2"},
      {"(2^3)^2", "2^3^2"},
      {"2^(3^2)", "2^(3^2)"},
      {"--A1", "--A1"},
      {"-A1%", "-A1%"},
      {"-(A1%)", "-(A1%)"},
      {"-(2*3)", "-(2*3)"},
      {"(A1&B1)+1", "(A1&B1)+1"},
      {"(A1&B1)*2", "(A1&B1)*2"},
      {"A1&B1*2", "A1&B1*2"},
      {"(A1=B1)&\"x\"", "(A1=B1)&\"x\""},
      {"1=(2=3)", "1=(2=3)"},
      {"(1=2)=3", "1=2=3"},
      {"(1+2)%", "(1+2)%"},
      {"(A1&B1)%", "(A1&B1)%"},
      {"A1%%", "A1%%"},
      {"(A1):B2", "(A1):B2"},
      {"($A$1):INDEX(B1:B3,2)", "($A$1):INDEX(B1:B3,2)"},
      {"(@x):B2", "(@x):B2"},
      {"A1:(1+2)", "A1:(1+2)"},
      {"A1:INDEX(B1:B3,2)", "A1:INDEX(B1:B3,2)"},
      {"@A1:B2", "@A1:B2"},
      {"(@A1):B2", "(@A1):B2"},
      {"@(A1:B2)", "@A1:B2"},
      {"A1#", "A1#"},
      {"#N/A", "#N/A"},
      {"NOW()", "NOW()"},
      {"IF(A1,,1)", "IF(A1,,1)"},
      {"SUM(1,,2)", "SUM(1,,2)"},
      // A function this engine lacks keeps its name as written.
      {"MyFunc(1)", "MyFunc(1)"},
      {"GETPIVOTDATA(\"Sales\",$A$3)", "GETPIVOTDATA(\"Sales\",$A$3)"},
      {"getpivotdata(\"Sales\",$A$3)", "getpivotdata(\"Sales\",$A$3)"},
      {"LAMBDA(x,[y],x+y)(1)", "LAMBDA(x,[y],x+y)(1)"},
      // The optional mark before a name reads as brackets; before anything else it is part of
      // an ordinary name.
      {"LAMBDA(x,_xlop.y,x)", "LAMBDA(x,[y],x)"},
      {"LAMBDA(x,_xlop.22,x)", "LAMBDA(x,_xlop.22,x)"},
      {"LAMBDA(_xlop.A1,1)", "LAMBDA(_xlop.A1,1)"},
      {"LAMBDA(x,_xlop._xlop.y,x)", "LAMBDA(x,_xlop._xlop.y,x)"},
      {"LAMBDA(x,_xlop._xlpm.y,x)", "LAMBDA(x,_xlop._xlpm.y,x)"},
      {"LAMBDA(x,[_xlop.y],x)", "LAMBDA(x,[y],x)"},
      {"L\u0130BDA(1)", "L\u0130BDA(1)"},
      {"N\u00c4HE(1)", "N\u00c4HE(1)"},
      // The file forms read alike in any letter case; the prefix itself is exact.
      {"_xlfn.lambda(x,x+1)(2)", "LAMBDA(x,x+1)(2)"},
      {"_xlfn._xlws.LaMbDa(x,x)", "LAMBDA(x,x)"},
      {"_xlfn.single(A1:B2)", "@A1:B2"},
      {"_xlfn.AnchorArray(A1)", "A1#"},
      {"_XLFN.lambda(1)", "_XLFN.lambda(1)"},
      {"\"a\"\"b\"", "\"a\"\"b\""},
      {"A:A", "A:A"},
      {"$B:$B", "$B:$B"},
      {"A1:A100000", "A1:A100000"},
      {"1:1", "1:1"},
      {"sheet1!a1", "sheet1!A1"},
      {"'My Sheet'!$B$7", "'My Sheet'!$B$7"},
      {"'O''Neil'!A1", "'O''Neil'!A1"},
      {"Sheet2!Rate", "Sheet2!Rate"},
      {"{1,-2,\"a\";TRUE,#N/A,3}", "{1,-2,\"a\";TRUE,#N/A,3}"},
      {"0.1+0.2", "0.1+0.2"},
      {"1e20", "1e20"},
      {"Sales[Amount]", "Sales[Amount]"},
      {"SUM(sales[[#All],[Amount]])+Sales[@Region]", "SUM(sales[[#All],[Amount]])+Sales[@Region]"},
      {"Sales[[#This Row],[Unit Price]]*2", "Sales[[#This Row],[Unit Price]]*2"},
      {"Sales[#Headers]", "Sales[#Headers]"},
      {"1 +", "1 +"},
  };
  for (const Case& c : cases) EXPECT_EQ(reprint(parser, c.text, cell(5, 10)), c.printed) << c.text;
}

TEST(Printer, UnionsRunsOfSheetsAndTableNamesPrintAsWritten) {
  Parser parser = make_parser();
  const char* const texts[] = {
      "AREAS((A1:B2,C3))",          "RANK(A1,(B1,B2,B3))",        "L6-(-4,3)",
      "((A1,B1),C1)",               "INDEX((A1:B2,Sheet2!C3),1,1,2)", "SUM(Sheet2:Data!A11)",
      "SUM(Data:Sheet2!$A$1:B$2)",  "SUM('Sheet2:My Sheet'!A1)",  "SUM(Sheet2:Nowhere!A1)",
      "Sales",                      "Sales[]",                    "SUM(Sales)+SUM(Sales[])",
      "Sales[[#Data],[Amount]]",
  };
  for (const char* text : texts) {
    const FormulaNode tree = parser.parse(text, cell(4, 9));
    EXPECT_FALSE(tree.is<node::ParseError>()) << text << ": " << tree.as<node::ParseError>().message;
    EXPECT_EQ(formula_to_text_english_in_context(tree, cell(4, 9)), text);
    // The stored form (R1C1, no cell) reads back as the same tree.
    const std::string stored = formula_to_text_english(tree);
    parser.set_mode(LexerMode::R1C1);
    EXPECT_EQ(parser.parse(stored, cell(4, 9)), tree) << text << " stored as " << stored;
    parser.set_mode(LexerMode::A1);
  }
  // A reference lost by its program keeps only its error.
  EXPECT_EQ(reprint(parser, "'My Sheet'!#REF!+Sheet2!#REF!", cell(1, 1)), "#REF!+#REF!");
  // A run of sheets is written with one pair of quotes when a name needs them.
  EXPECT_EQ(reprint(parser, "SUM('My Sheet:Data'!A1)", cell(1, 1)), "SUM('My Sheet:Data'!A1)");
  // A name before ":" that reads as a cell begins a range, not a run of sheets.
  EXPECT_TRUE(parser.parse("A1:Sheet2!B1", cell(1, 1)).is<node::RangeOperator>());
  // A union's areas are any expressions; only calls that read several areas take it.
  EXPECT_EQ(parser.parse("(A1,B1)", cell(1, 1)).as<node::Union>().areas.size(), 2u);
}

// A run of sheets written with one end quoted, or each end in its own quotes, reads as the run
// and prints in the form with one pair of quotes, where either name needs them.
TEST(Printer, RunsOfSheetsQuotedApartPrintAsOneRun) {
  Parser parser = make_parser();
  const struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"SUM(Sheet2:'My Sheet'!A1)", "SUM('Sheet2:My Sheet'!A1)"},
      {"SUM('My Sheet':Data!A1:B2)", "SUM('My Sheet:Data'!A1:B2)"},
      {"SUM('Sheet2':'My Sheet'!$A$1)", "SUM('Sheet2:My Sheet'!$A$1)"},
      {"SUM('Sheet2':Data!A1)", "SUM(Sheet2:Data!A1)"},
      {"SUM(Sheet2:'Nowhere Else'!A1)", "SUM('Sheet2:Nowhere Else'!A1)"},
  };
  for (const auto& c : cases) {
    const FormulaNode tree = parser.parse(c.text, cell(4, 9));
    ASSERT_TRUE(tree.is<node::Function>()) << c.text;
    EXPECT_TRUE(tree.as<node::Function>().args[0].is<node::SheetSpan>()) << c.text;
    EXPECT_EQ(tree, parser.parse(c.printed, cell(4, 9))) << c.text;
    EXPECT_EQ(formula_to_text_english_in_context(tree, cell(4, 9)), c.printed);
  }
}

TEST(Printer, IntersectionsPrintAsWritten) {
  Parser parser = make_parser();
  const char* const texts[] = {
      "SUM(C2:D3 D3:E4)",     "Sheet2!E:E Sheet2!11:11", "Sheet2!E:F Sheet2!11:12", "A1:C3 B2:D4 C3:E5",
      "-A1 B1",               "A1 B1%",                  "A1 B1+C1 D1",              "(A1 B1,C1)",
      "A1 (B1 C1)",           "(A1 B1):C1",              "@(A1 B1)",                 "(A1 B1)#",
      "Rate A1",              "(Rate) (A1,B1)",          "(Sales) (A1,B1)",          "A1 (B1,C2)",
      "OFFSET(A1,1,1) B2",    "A1 #REF!",                "Sales[Amount] Sales[[#This Row],[Unit Price]]",
      "'My Sheet'!A1:B2 'My Sheet'!B:B", "(-A1) B1", "A1 (-B1)", "(A1%) B1", "A1 (1)",
  };
  for (const char* text : texts) {
    const FormulaNode tree = parser.parse(text, cell(4, 9));
    ASSERT_FALSE(tree.is<node::ParseError>()) << text << ": " << tree.as<node::ParseError>().message;
    EXPECT_EQ(formula_to_text_english_in_context(tree, cell(4, 9)), text);
    const std::string stored = formula_to_text_english(tree);
    parser.set_mode(LexerMode::R1C1);
    EXPECT_EQ(parser.parse(stored, cell(4, 9)), tree) << text << " stored as " << stored;
    parser.set_mode(LexerMode::A1);
  }
  // Spaces the operator does not need are not kept; brackets it does not need are dropped.
  EXPECT_EQ(reprint(parser, "SUM( C2:D3   D3:E4 )", cell(1, 1)), "SUM(C2:D3 D3:E4)");
  EXPECT_EQ(reprint(parser, "(C2:D3 D3:E4)", cell(1, 1)), "C2:D3 D3:E4");
  EXPECT_EQ(reprint(parser, "(A1 B1) C1", cell(1, 1)), "A1 B1 C1");
  EXPECT_EQ(reprint(parser, "-(A1 B1)", cell(1, 1)), "-A1 B1");
  // A name before a bracket would read as a call: it keeps brackets of its own.
  const NodeList areas = {parser.parse("A1", cell(1, 1)), parser.parse("B1", cell(1, 1))};
  const FormulaNode name_then_bracket =
      node::Intersection{FormulaNode(node::Variable{"x", std::nullopt}), FormulaNode(node::Union{areas})};
  EXPECT_EQ(formula_to_text_english_in_context(name_then_bracket, cell(1, 1)), "(x) (A1,B1)");
  EXPECT_EQ(parser.parse("(x) (A1,B1)", cell(1, 1)), name_then_bracket);
  // Values as operands are bracketed so that the text reads back as the same tree.
  const FormulaNode value_operand =
      node::Intersection{parser.parse("A1", cell(1, 1)), FormulaNode(node::Boolean{true})};
  EXPECT_EQ(formula_to_text_english_in_context(value_operand, cell(1, 1)), "A1 (TRUE)");
  EXPECT_EQ(parser.parse("A1 (TRUE)", cell(1, 1)), value_operand);
}

// A chain of the reference operators prints no bracket the parser does not need, in either
// notation, so a chain as long as the parser reads prints to a text it reads back, however long:
// each bracket a chain needs stands around one operand, never around the chain before it.
TEST(Printer, ChainsOfReferenceOperatorsReadBackAtAnyLength) {
  Parser parser = make_parser();
  const FormulaCellContext here = cell(4, 9);
  const auto reprinted = [&](LexerMode mode, const std::string& text) {
    parser.set_mode(mode);
    const FormulaNode tree = parser.parse(text, here);
    if (const auto* error = tree.get_if<node::ParseError>()) return "refused: " + error->message;
    const std::string printed =
        mode == LexerMode::A1 ? formula_to_text_english_in_context(tree, here) : formula_to_text_english(tree);
    const FormulaNode again = parser.parse(printed, here);
    if (again != tree) return "reads back otherwise: " + printed;
    return printed;
  };
  struct Chain {
    LexerMode mode;
    std::string link;  // each operand but the last, as the printer writes it
    std::string last;
  };
  const Chain chains[] = {
      // Two names joined by ":" are a range operator in R1C1; in A1 x:x is the column X.
      {LexerMode::R1C1, "x:x", "x:x"},
      {LexerMode::A1, "X:X", "X:X"},
      {LexerMode::R1C1, "x:y", "x:y"},
      {LexerMode::R1C1, "x:TRUE", "x:TRUE"},
      {LexerMode::R1C1, "R1C1:x", "R1C1:x"},
      // In A1 a column-like name or a number before ":" is bracketed alone, and so is a name that
      // a bracket after it would call.
      {LexerMode::A1, "(x):(y)", "(x):y"},
      {LexerMode::A1, "(1):(x)", "(1):x"},
      {LexerMode::A1, "(Rate)", "(A1,B1)"},
      {LexerMode::R1C1, "(LAMBDA(x,x))", "(R1C1,R2C2)"},
  };
  for (const Chain& c : chains) {
    for (int length : {2, 3, 99, 100, 101}) {
      std::string text;
      for (int i = 1; i < length; ++i) text += c.link + " ";
      text += c.last;
      EXPECT_EQ(reprinted(c.mode, text), text) << length << " operands";
    }
  }
  // In R1C1 a number before ":" is a number, and a range of one reads as no intersection's
  // operand without its bracket.
  EXPECT_EQ(reprinted(LexerMode::R1C1, "(1):x"), "1:x");
  EXPECT_EQ(reprinted(LexerMode::R1C1, "(x) (1:x)"), "(x) (1:x)");
  EXPECT_EQ(reprinted(LexerMode::A1, "(x) ((1):y)"), "(x) (1):y");
}

TEST(Printer, R1C1WithoutACell) {
  Parser parser = make_parser();
  EXPECT_EQ(formula_to_text_english(parser.parse("B3", cell(1, 1))), "R[2]C[1]");
  EXPECT_EQ(formula_to_text_english(parser.parse("$B$3", cell(1, 1))), "R3C2");
  EXPECT_EQ(formula_to_text_english(parser.parse("A:A", cell(1, 1))), "R1C[0]:R100000C[0]");
  EXPECT_EQ(formula_to_text_english(parser.parse("A1", cell(1, 1))), "R[0]C[0]");
}

TEST(Printer, DifferentTreesGetDifferentCanonicalTexts) {
  Parser parser = make_parser();
  // The key under which a sheet keeps a formula is its R1C1 text, shared by cells whose
  // formulas differ only by position: two formulas that mean different things must not share it.
  const std::string first = formula_to_text_english(parser.parse("(A1&B1)*2", cell(3, 1)));
  const std::string second = formula_to_text_english(parser.parse("A2&B2*2", cell(3, 2)));
  EXPECT_EQ(first, "(R[0]C[-2]&R[0]C[-1])*2");
  EXPECT_EQ(second, "R[0]C[-2]&R[0]C[-1]*2");
  EXPECT_EQ(formula_to_text_english(parser.parse("A5&B5*2", cell(3, 5))), second);
  EXPECT_EQ(call_to_text("SUM", parser.parse("SUM(1,A1)", cell(1, 1)).as<node::Function>().args, nullptr,
                         ReferenceShift::none(), locale::default_locale(), language::default_language()),
            "SUM(1,R[0]C[0])");
}

TEST(Printer, ReferencesOutsideTheSheetPrintRef) {
  Parser parser = make_parser();
  const FormulaNode tree = parser.parse("A1+B2", cell(3, 3));
  EXPECT_EQ(formula_to_text_english_in_context(tree, cell(1, 1)), "#REF!+#REF!");
  EXPECT_EQ(formula_to_text_english_in_context(tree, cell(4, 4)), "B2+C3");
  // Through a run of sheets too: the bare error, which reads back as itself.
  const FormulaNode run = parser.parse("SUM(Sheet2:Sheet3!A1)+Sheet2:Sheet3!aR0", cell(3, 3));
  EXPECT_EQ(formula_to_text_english_in_context(run, cell(1, 1)), "SUM(#REF!)+#REF!");
  EXPECT_EQ(formula_to_text_english_in_context(run, cell(3, 3)), "SUM(Sheet2:Sheet3!A1)+#REF!");
}

TEST(Printer, AQuotedNameIsARunOfSheetsOnlyWithTwoNames) {
  Parser parser = make_parser();
  const FormulaCellContext here = cell(3, 7);
  for (const char* text : {"'a:'!C9", "':b'!C9", "'a:b:c'!C9", "'a::b'!C9"}) {
    const FormulaNode tree = parser.parse(text, here);
    ASSERT_FALSE(tree.is<node::ParseError>()) << text;
    EXPECT_EQ(formula_to_text_english_in_context(tree, here), text);
  }
  EXPECT_EQ(formula_to_text_english_in_context(parser.parse("'a:b'!C9", here), here), "a:b!C9");
}

TEST(Printer, LocaleSeparators) {
  Parser parser = make_parser();
  Locale comma = locale::default_locale();
  comma.decimal_separator.assign(1, ',');
  const FormulaCellContext here = cell(5, 5);
  EXPECT_EQ(formula_to_text_in_context(parser.parse("SUM(A1:B2,1.5)", here), here, comma, language::default_language()),
            "SUM(A1:B2;1,5)");
  EXPECT_EQ(formula_to_text_in_context(parser.parse("{1,2;3,4.5}", here), here, comma, language::default_language()),
            "{1;2\\3;4,5}");
}

TEST(Printer, NumberTexts) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0.3, "0.3"}, {1e20, "1e20"}, {123456, "123456"}, {0.001, "0.001"}, {0.00001, "0.00001"},
      {0.000001, "1e-6"}, {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000"}, {1e16, "1e16"},
      {-2.5, "-2.5"}, {0, "0"}, {-999999999999999.0, "-999999999999999"}, {-7, "-7"},
      // Where 15 digits would name another number, the text has the digits that read back.
      {0.1 + 0.2, "0.30000000000000004"}, {2.0 / 3.0, "0.6666666666666666"},
      {123456789012345678.0, "1.2345678901234568e17"}, {1234567890123456.0, "1234567890123456"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(formula_number_text(value), text) << text;
    EXPECT_EQ(number_text::parse_decimal(formula_number_text(value)), value) << text;
  }
}

TEST(Printer, SheetNameQuoting) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Sales", "Sales"}, {"Sales 2", "'Sales 2'"}, {"AB12", "'AB12'"}, {"ab12", "'ab12'"}, {"_x", "_x"},
      {"R1C1", "'R1C1'"}, {"2024", "'2024'"}, {"O'Neil", "'O''Neil'"}, {"", ""}, {"Données", "Données"},
      {"My-Sheet", "'My-Sheet'"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(quote_sheet_name_if_needed(name), quoted) << name;
}

TEST(Printer, FileFormatFunctionNames) {
  EXPECT_EQ(function_name_xlfn(FunctionKind::IFS), "_xlfn.IFS");
  EXPECT_EQ(function_name_xlfn(FunctionKind::FILTER), "_xlfn._xlws.FILTER");
  EXPECT_EQ(function_name_xlfn(FunctionKind::SORT), "_xlfn._xlws.SORT");
  EXPECT_EQ(function_name_xlfn(FunctionKind::SUM), "SUM");
  EXPECT_EQ(function_name_xlfn(FunctionKind::FLOOR), "FLOOR");
  EXPECT_EQ(function_name_xlfn(FunctionKind::GAMMA_DIST), "_xlfn.GAMMA.DIST");
  EXPECT_EQ(function_name_xlfn(FunctionKind::CEILING), "CEILING");
  int prefixed = 0;
  for (std::uint16_t k = 0; k < kFunctionKindCount; ++k)
    if (function_name_xlfn(static_cast<FunctionKind>(k)).rfind("_xlfn.", 0) == 0) ++prefixed;
  EXPECT_EQ(prefixed, 155);
}

// Builds random trees of the shapes the parser produces, so that printing and parsing again
// must give the tree back.
class TreeGenerator {
 public:
  explicit TreeGenerator(std::uint32_t seed, FormulaCellContext context) : rng_(seed), context_(std::move(context)) {}

  FormulaNode any(int depth) {
    if (depth <= 0) return leaf();
    switch (pick(13)) {
      case 0: return leaf();
      case 1: return binary(depth);
      case 2: return binary(depth);
      case 3: return node::Unary{pick(2) ? UnaryOperator::Minus : UnaryOperator::Percent, any(depth - 1)};
      case 4: return node::RangeOperator{range_left(depth - 1), primary(depth - 1)};
      case 5: return node::ImplicitIntersection{primary(depth - 1), false};
      case 6: return node::SpillReference{primary(depth - 1)};
      case 7: return call(depth);
      case 8: return lambda(depth);
      case 9: return array();
      case 10: return node::Intersection{any(depth - 1), any(depth - 1)};
      default: return binary(depth);
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  FormulaNode binary(int depth) {
    FormulaNode l = any(depth - 1), r = any(depth - 1);
    switch (pick(5)) {
      case 0: return node::Compare{static_cast<CompareOperator>(pick(6)), std::move(l), std::move(r)};
      case 1: return node::Concatenate{std::move(l), std::move(r)};
      case 2: return node::Sum{pick(2) ? SumOperator::Add : SumOperator::Minus, std::move(l), std::move(r)};
      case 3: return node::Product{pick(2) ? ProductOperator::Times : ProductOperator::Divide, std::move(l), std::move(r)};
      default: return node::Power{std::move(l), std::move(r)};
    }
  }

  NodeList args(int depth, bool allow_empty) {
    NodeList out;
    const int n = pick(4);
    for (int i = 0; i < n; ++i) {
      if (allow_empty && n >= 2 && pick(5) == 0) out.emplace_back(node::EmptyArgument{});
      else out.push_back(any(depth - 1));
    }
    return out;
  }

  FormulaNode call(int depth) {
    static const FunctionKind kinds[] = {FunctionKind::SUM, FunctionKind::IF, FunctionKind::NOW, FunctionKind::CONCAT,
                                         FunctionKind::INDEX, FunctionKind::TRUE};
    if (pick(4) == 0) return node::UnknownFunction{pick(2) ? "myfunc" : "f.x_2", args(depth, true), std::nullopt};
    return node::Function{kinds[pick(6)], args(depth, true)};
  }

  FormulaNode lambda(int depth) {
    std::vector<LambdaParameter> params;
    if (pick(2)) params.push_back({"p", std::nullopt, false});
    if (pick(2)) params.push_back({"q2x", std::nullopt, true});
    node::LambdaDefinition definition{params, any(depth - 1)};
    if (pick(2)) return definition;
    return node::ExpressionCall{FormulaNode(std::move(definition)), args(depth, false)};
  }

  FormulaNode array() {
    const int rows = 1 + pick(3), columns = 1 + pick(3);
    ArrayRows out(static_cast<std::size_t>(rows));
    for (auto& row : out)
      for (int c = 0; c < columns; ++c) {
        switch (pick(4)) {
          case 0: row.push_back(ArrayElement::number(number() * (pick(2) ? 1 : -1))); break;
          case 1: row.push_back(ArrayElement::string(text())); break;
          case 2: row.push_back(ArrayElement::boolean(pick(2))); break;
          default: row.push_back(ArrayElement::error(static_cast<ErrorKind>(pick(kErrorKindCount)))); break;
        }
      }
    return node::Array{std::move(out)};
  }

  double number() {
    static const double values[] = {0, 1, 2.5, 100, 1e20, 0.001, 123456789, 3.25e-9, 0.5, 42};
    return values[pick(10)];
  }
  std::string text() {
    static const char* const values[] = {"", "a", "x\"y", "é ü", "A1", "#N/A"};
    return values[pick(6)];
  }

  std::optional<std::string> sheet() {
    switch (pick(4)) {
      case 0: return std::string("Sheet2");
      case 1: return std::string("My Sheet");
      default: return std::nullopt;
    }
  }
  std::uint32_t sheet_index(const std::optional<std::string>& name) {
    if (!name) return 0;
    return *name == "Sheet2" ? 1u : 3u;
  }

  FormulaNode reference() {
    const bool ar = pick(2), ac = pick(2);
    const std::int32_t row = 1 + pick(200), column = 1 + pick(40);
    auto s = sheet();
    const std::uint32_t index = sheet_index(s);
    return node::Reference{s, index, ar ? row : row - context_.row, ac ? column : column - context_.column, ar, ac};
  }

  FormulaNode range() {
    auto s = sheet();
    const std::uint32_t index = sheet_index(s);
    if (pick(5) == 0) {  // whole columns
      const std::int32_t c1 = 1 + pick(40), c2 = c1 + pick(3);
      return node::Range{s, index, 1, c1, 100000, c2, true, true, true, true};
    }
    if (pick(5) == 0) {  // whole rows
      const std::int32_t r1 = 1 + pick(40), r2 = r1 + pick(3);
      return node::Range{s, index, r1, 1, r2, 16384, true, true, true, true};
    }
    const std::int32_t r1 = 1 + pick(100), r2 = r1 + pick(100), c1 = 1 + pick(30), c2 = c1 + pick(30);
    const bool ar1 = pick(2), ac1 = pick(2), ar2 = pick(2), ac2 = pick(2);
    return node::Range{s, index,
                       ar1 ? r1 : r1 - context_.row, ac1 ? c1 : c1 - context_.column,
                       ar2 ? r2 : r2 - context_.row, ac2 ? c2 : c2 - context_.column, ar1, ac1, ar2, ac2};
  }

  FormulaNode leaf() {
    switch (pick(13)) {
      case 0: return node::Number{number()};
      case 1: return node::String{text()};
      case 2: return node::Boolean{pick(2) == 1};
      case 3: return node::Error{static_cast<ErrorKind>(pick(kErrorKindCount))};
      case 4: return reference();
      case 5: return range();
      case 6: return node::Variable{pick(2) ? "x" : "total_2", std::nullopt};
      case 7: return node::DefinedName{"Rate", "0.05", std::nullopt, std::nullopt};
      case 8: return node::DefinedName{"Rate", "0.05", node::DefinedNameQualifier{"Sheet2", 1}, std::nullopt};
      // The bare name of the table on Sheet1, A1:C6: its four data rows.
      case 9: return node::StructuredReference{"Sales", "", std::nullopt, std::nullopt,
                                               FormulaNode(node::Range{std::nullopt, 0, 2, 1, 5, 3, true, true, true, true})};
      case 10: {
        NodeList areas;
        areas.push_back(reference());
        areas.push_back(range());
        if (pick(2)) areas.push_back(node::Union{NodeList{reference(), reference()}});
        return node::Union{std::move(areas)};
      }
      case 11: {
        FormulaNode area = pick(2) ? reference() : range();
        if (auto* r = area.get_if<node::Reference>()) r->sheet_name.reset(), r->sheet_index = 1;
        if (auto* g = area.get_if<node::Range>()) g->sheet_name.reset(), g->sheet_index = 1;
        const bool data = pick(2) == 1;
        return node::SheetSpan{"Sheet2", data ? "Data" : "My Sheet", 1u, data ? 2u : 3u, std::move(area)};
      }
      default: return node::MissingSheetReference{std::string("Nowhere"), 3, -1, false, false};
    }
  }

  FormulaNode primary(int depth) {
    switch (pick(4)) {
      case 0: return leaf();
      case 1: return depth > 0 ? call(depth) : leaf();
      case 2: return reference();
      default: return range();
    }
  }

  FormulaNode range_left(int depth) {
    switch (pick(4)) {
      case 0: return node::ImplicitIntersection{primary(depth - 1), false};
      case 1: return node::SpillReference{primary(depth - 1)};
      default: return primary(depth);
    }
  }

  std::mt19937 rng_;
  FormulaCellContext context_;
};

TARNELL_HEAVY_TEST(Printer, RandomTreesReadBackAsTheSameTree) {
  const FormulaCellContext here = cell(7, 30);
  std::atomic<int> failures{0};
  // The seeds dealt out to sixteen runs, each with its own parser, several runs at once.
  constexpr std::uint32_t kRuns = 16;
  testparallel::forEachInParallel(testparallel::numbersFrom(1, kRuns), [&](std::size_t run) {
    Parser parser = make_parser();
    Locale comma = locale::default_locale();
    comma.decimal_separator.assign(1, ',');
    for (std::uint32_t seed = static_cast<std::uint32_t>(run); seed <= 20000 && failures < 5; seed += kRuns) {
      TreeGenerator generator(seed, here);
      const FormulaNode tree = generator.any(1 + static_cast<int>(seed % 5));

      parser.set_locale(locale::default_locale());
      parser.set_mode(LexerMode::A1);
      const std::string a1 = formula_to_text_english_in_context(tree, here);
      if (parser.parse(a1, here) != tree) {
        ADD_FAILURE() << "A1 text does not read back: " << a1;
        ++failures;
      }

      parser.set_mode(LexerMode::R1C1);
      const std::string r1c1 = formula_to_text_english(tree);
      if (parser.parse(r1c1, here) != tree) {
        ADD_FAILURE() << "R1C1 text does not read back: " << r1c1;
        ++failures;
      }

      parser.set_mode(LexerMode::A1);
      parser.set_locale(comma);
      const std::string local = formula_to_text_in_context(tree, here, comma, language::default_language());
      if (parser.parse(local, here) != tree) {
        ADD_FAILURE() << "Text with ',' decimals does not read back: " << local;
        ++failures;
      }
    }
  });
}


// Whether the tree holds a kind whose text the pattern cannot hold.
bool printerPatternRefuses(const FormulaNode& n) {
  if (n.is<node::RangeOperator>() || n.is<node::Intersection>() || n.is<node::SheetSpan>() ||
      n.is<node::MissingSheetReference>() || n.is<node::MissingSheetRange>())
    return true;
  bool found = false;
  for_each_child(n, [&](const FormulaNode& child) { found = found || printerPatternRefuses(child); });
  return found;
}

// Cells where the references of the trees below land on the sheet, at its edges and past them.
const std::vector<std::pair<std::int32_t, std::int32_t>> kPrinterPatternCells = {
    {30, 7}, {1, 1}, {2, 3}, {100000, 16384}, {99999, 1}, {5000, 200}, {31, 8}, {1, 16384}, {100000, 1}};

// A pattern prints a tree in every cell exactly as the printer does, references pushed off the
// sheet included; trees whose texts depend on the cell otherwise have none.
TEST(Printer, APatternPrintsEveryCellAsThePrinterDoes) {
  Parser parser = make_parser();
  Locale comma = locale::default_locale();
  comma.decimal_separator.assign(1, ',');
  const std::vector<const Locale*> locales = {&locale::default_locale(), &comma};
  struct Case {
    const char* text;
    bool pattern;
  };
  const std::vector<Case> cases = {
      {"A30*B30", true},
      {"IF(C30>5000,ROUND(C30/7,2),C30-1)", true},
      {"SUM(Data!C1:C49000)+$A$1-B$2*$C3", true},
      {"SUM(A:A)+$B:B+1:1+$3:4", true},
      {"COUNTIF(Sheet2!A1:A49000,\">500\")&\"x\"\"y\"", true},
      {"'My Sheet'!A1+'My Sheet'!$B$7:C9", true},
      {"{1,-2,\"a\";TRUE,#N/A,3.5}+1.5e-7", true},
      {"LAMBDA(x,[y],x+y)(A1,2)", true},
      {"Sales[Amount]+SUM(Sales[[#This Row],[Unit Price]])", true},
      {"(A1,B2:C3)", true},
      {"A1#+@B2:C3", true},
      {"-(A1%)^2", true},
      {"A1:A100000", true},
      {"myfunc(A1,,B2)", true},
      {"1+2", true},
      {"(A1):B2", false},
      {"SUM(C2:D3 D3:E4)", false},
      {"SUM(Sheet2:Data!A11)", false},
  };
  for (const Case& c : cases) {
    const FormulaNode tree = parser.parse(c.text, cell(7, 30));
    ASSERT_FALSE(tree.is<node::ParseError>()) << c.text;
    for (const Locale* locale : locales) {
      const std::optional<FormulaTextPattern> pattern =
          FormulaTextPattern::make(tree, *locale, language::default_language());
      ASSERT_EQ(pattern.has_value(), c.pattern) << c.text;
      if (!pattern) continue;
      for (const auto& [row, column] : kPrinterPatternCells) {
        std::string text = "=";
        pattern->append(row, column, text);
        EXPECT_EQ(text, "=" + formula_to_text_in_context(tree, cell(column, row), *locale,
                                                         language::default_language()))
            << c.text << " at row " << row << ", column " << column;
      }
    }
  }
  // Random trees of every kind: where one refuses a pattern, a kind that reads texts is in it.
  int made = 0;
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 4000 && failures < 5; ++seed) {
    TreeGenerator generator(seed, cell(7, 30));
    const FormulaNode tree = generator.any(1 + static_cast<int>(seed % 5));
    const std::optional<FormulaTextPattern> pattern =
        FormulaTextPattern::make(tree, locale::default_locale(), language::default_language());
    if (pattern.has_value() == printerPatternRefuses(tree)) {
      ADD_FAILURE() << "pattern made or refused wrongly for " << formula_to_text_english(tree);
      ++failures;
    }
    if (!pattern) continue;
    ++made;
    for (const auto& [row, column] : kPrinterPatternCells) {
      std::string text;
      pattern->append(row, column, text);
      const std::string printed =
          formula_to_text_in_context(tree, cell(column, row), locale::default_locale(), language::default_language());
      if (text != printed) {
        ADD_FAILURE() << "pattern gives " << text << " for " << printed;
        ++failures;
      }
    }
  }
  EXPECT_GT(made, 1000);
}

// The texts of a run of cells, several sharing a tree, met in any order: each is the printer's.
TEST(Printer, CellTextsOfSharedTreesAreThePrintersTexts) {
  Parser parser = make_parser();
  const FormulaNode product = parser.parse("A1*B1", cell(3, 1));
  const FormulaNode branch = parser.parse("IF(C1>5000,ROUND(C1/7,2),C1-1)", cell(4, 1));
  const FormulaNode operators = parser.parse("(A1):B1", cell(5, 1));
  const std::vector<const FormulaNode*> order = {&product, &product, &branch, &product, &operators,
                                                 &branch,  &operators, &branch, &product, &product};
  FormulaCellTexts texts(locale::default_locale(), language::default_language());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::int32_t row = 1 + static_cast<std::int32_t>(i) * 7;
    const std::int32_t column = order[i] == &product ? 3 : order[i] == &branch ? 4 : 5;
    std::string text = "=";
    texts.append(*order[i], "Sheet1", row, column, text);
    EXPECT_EQ(text, "=" + formula_to_text_in_context(*order[i], cell(column, row), locale::default_locale(),
                                                     language::default_language()))
        << "cell " << i;
  }
}

}  // namespace
}  // namespace vantrel
