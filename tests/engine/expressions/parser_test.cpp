/*
 * Checks the trees and error messages the formula parser gives for a text read at a given cell.
 * The fixture's parser knows a small workbook of sheets, names and tables; parse returns a
 * FormulaNode, which the tests compare whole with a tree built by hand or with the tree of another
 * spelling. Relative coordinates are stored as offsets from the cell, so the expected numbers
 * change with the cell passed. Mode and locale are held by the parser and stay until set again, so
 * a test that switches to R1C1 and then reads A1 text must switch back first.
 */
#include <gtest/gtest.h>

#include "formula_fixture.h"

namespace vantrel {
namespace {

using testing::cell;
using testing::make_parser;
using testing::reprint;

// The result refers into n, so the caller has to keep the node in a variable while it reads the
// error. EXPECT_TRUE does not stop the test; for a node of another kind the static empty error is
// returned, so the caller's comparisons fail instead of reading the wrong type.
const node::ParseError& as_error(const FormulaNode& n) {
  EXPECT_TRUE(n.is<node::ParseError>());
  static const node::ParseError none{};
  return n.is<node::ParseError>() ? n.as<node::ParseError>() : none;
}

TEST(Parser, ErrorMessagesAndContexts) {
  const auto marker0 = ParseContextItem::make_marker(0);
  const auto marker3 = ParseContextItem::make_marker(3);
  // The number is the argument being read, counted from 1: "SUM(1" stops in argument 1, while
  // "SUM(1," has passed the comma and stops in argument 2.
  const auto arg = [](const char* f, std::uint32_t n) { return ParseContextItem::function_argument(f, n); };
  struct Case {
    const char* text;
    const char* message;
    // Compared as a vector, so the order of the items matters as well as their values.
    std::vector<ParseContextItem> context;
  };
  // The message depends on where reading stops. "1 2" ends a whole expression too early and
  // expects EOF, while the same two numbers inside SUM( lack the closing bracket. Operators are
  // named by token, so "*2" reports 'PRODUCT'. Rate is a defined name in the fixture and is
  // refused as a LAMBDA parameter, where x is accepted.
  const std::vector<Case> cases = {
      {"SUM(1,", "Unexpected end of input.", {arg("SUM", 2), marker0}},
      {"SUM(1", "Error, expected RightParenthesis", {arg("SUM", 1)}},
      {"SUM(1 2)+3", "Error, expected RightParenthesis", {marker3}},
      {"", "Unexpected end of input.", {marker0, marker3}},
      {"{1,2;3}", "All rows in an array should be the same length", {marker3}},
      {"{1+1}", "Invalid value in array", {marker3}},
      {"{A1}", "Invalid value in array", {marker3}},
      {"{}", "Unexpected token: 'RightBrace'", {marker3}},
      {"Sales[#Total]", "Invalid structured reference", {marker3}},
      {"1 2", "Error, expected EOF", {marker3}},
      {"(1", "Error, expected RightParenthesis", {marker3}},
      {")", "Unexpected token: 'RightParenthesis'", {marker3}},
      {"*2", "Unexpected token: 'PRODUCT'", {marker3}},
      {"LAMBDA()", "LAMBDA requires at least one argument (the body)", {marker3}},
      {"LAMBDA(1, 2)", "LAMBDA parameter must be a name", {marker3}},
      {"LAMBDA(Rate, 2)", "LAMBDA parameter must be a name", {marker3}},
      {"LAMBDA(x 1)", "Expected ',' or ')' in LAMBDA", {marker3}},
      {"LAMBDA(x,", "Unexpected end of input.", {arg("LAMBDA", 2), marker0}},
      {"_xlfn.SINGLE(A1,A2)", "Implicit Intersection requires just one argument", {marker3}},
      {"_xlfn.ANCHORARRAY()", "ANCHORARRAY requires one argument", {marker3}},
      {"_xlfn.LAmBDA()", "LAMBDA requires at least one argument (the body)", {marker3}},
      {"_xlfn.lambda()", "LAMBDA requires at least one argument (the body)", {marker3}},
      {"_xlfn.LAMBDA()", "LAMBDA requires at least one argument (the body)", {marker3}},
      {"_xlfn.LAmBDA(,0:12)", "Unexpected token: 'Comma'", {marker3}},
      {"_xlfn.single(A1,A2)", "Implicit Intersection requires just one argument", {marker3}},
      {"_xlfn._xlws.anchorarray()", "ANCHORARRAY requires one argument", {marker3}},
      {"Nowhere[Amount]", "Table not found: 'Nowhere' at 'Sheet1!C4'", {marker3}},
      {"Sales[Nothing]", "Expecting column: Nothing in table Sales", {marker3}},
  };
  // One parser reads all the cases, so anything a refused formula left behind in it would show up
  // in the cases after it.
  Parser parser = make_parser();
  for (const Case& c : cases) {
    // cell takes the column first: (3, 4) is C4, the address that the "Table not found" message
    // quotes.
    const FormulaNode n = parser.parse(c.text, cell(3, 4));
    const node::ParseError& e = as_error(n);
    EXPECT_EQ(e.message, c.message) << c.text;
    EXPECT_EQ(e.context, c.context) << c.text;
    // The error carries the text it was given, so a formula that cannot be read is not lost.
    EXPECT_EQ(e.formula, c.text);
  }
}

TEST(Parser, ReferencesAreOffsetsFromTheCell) {
  Parser parser = make_parser();
  // A Reference holds the row before the column, the opposite order to cell. From C3, A1 is two
  // rows up and two columns left, hence -2, -2.
  EXPECT_EQ(parser.parse("A1", cell(3, 3)), FormulaNode(node::Reference{std::nullopt, 0, -2, -2, false, false}));
  // Absolute and relative corners mix in one range: $A$1 keeps its 1-based position 1, 1, while B2
  // seen from C3 becomes -1, -1. The four flags follow the order of the coordinates: first row,
  // first column, second row, second column.
  EXPECT_EQ(parser.parse("$A$1:B2", cell(3, 3)),
            FormulaNode(node::Range{std::nullopt, 0, 1, 1, -1, -1, true, true, false, false}));
  // In A1 notation the corners are put in order, so a range written backwards gives the same tree.
  EXPECT_EQ(parser.parse("B2:A1", cell(3, 3)), parser.parse("A1:B2", cell(3, 3)));
  // A range of one cell stays a Range and is not reduced to a Reference.
  EXPECT_EQ(parser.parse("A1:A1", cell(2, 2)),
            FormulaNode(node::Range{std::nullopt, 0, -1, -1, -1, -1, false, false, false, false}));
  // Whole columns become rows 1 to 100000 with both rows absolute, so only the columns move with
  // the formula.
  EXPECT_EQ(parser.parse("A:C", cell(1, 1)),
            FormulaNode(node::Range{std::nullopt, 0, 1, 0, 100000, 2, true, false, true, false}));
}

TEST(Parser, LetterCaseOfSheetsCellsAndNames) {
  Parser parser = make_parser();
  // Sheet names are found without regard to case; the name stays as written.
  EXPECT_EQ(parser.parse("sheet1!A1", cell(1, 1)),
            FormulaNode(node::Reference{std::string("sheet1"), 0, 0, 0, false, false}));
  // The index comes from the workbook and the name from the text: DATA finds Data, sheet index 2,
  // but is kept in capitals. Equality compares both.
  EXPECT_EQ(parser.parse("DATA!$B$2", cell(1, 1)),
            FormulaNode(node::Reference{std::string("DATA"), 2, 2, 2, true, true}));
  // A lower-case cell name is the cell.
  EXPECT_EQ(parser.parse("a1", cell(1, 1)), parser.parse("A1", cell(1, 1)));
  EXPECT_EQ(parser.parse("sum(a1:b2)", cell(1, 1)), parser.parse("SUM(A1:B2)", cell(1, 1)));
  // Defined names and tables ignore case too.
  auto rate = parser.parse("RATE", cell(1, 1));
  ASSERT_TRUE(rate.is<node::DefinedName>());
  EXPECT_EQ(rate.as<node::DefinedName>().formula, "0.05");
  // A bare table name is a reference to the table's data, as Sales[] is.
  EXPECT_TRUE(parser.parse("sales", cell(1, 1)).is<node::StructuredReference>());
  // LET and LAMBDA names match in any case.
  EXPECT_TRUE(variable_names_match("x", "X"));
  // Six letters against seven: ß has to fold to ss, which a comparison letter by letter would
  // miss.
  EXPECT_TRUE(variable_names_match("straße", "STRASSE"));
  EXPECT_FALSE(variable_names_match("x", "y"));
}

TEST(Parser, EachFormulaReadsInItsOwnCellsSheet) {
  // One parser reads the formulas of every sheet in turn: a reference without a sheet, and a
  // sheet-scoped name, belong to the sheet of the cell being read, never to the one before.
  Parser parser = make_parser();
  struct Case {
    const char* sheet;
    std::optional<std::uint32_t> index;
  };
  // The order is part of the test: the sheet changes between neighbouring cases, and an unknown
  // sheet stands in the middle, so an index kept from the cell before would give a wrong tree.
  const std::vector<Case> cases = {
      {"Sheet2", 1u}, {"Sheet1", 0u}, {"Nowhere", std::nullopt}, {"sheet2", 1u}, {"Sheet2", 1u}, {"Data", 2u},
  };
  for (const Case& c : cases) {
    const FormulaNode a1 = parser.parse("A1", cell(1, 1, c.sheet));
    const FormulaNode local = parser.parse("Local", cell(1, 1, c.sheet));
    if (c.index) {
      EXPECT_EQ(a1, FormulaNode(node::Reference{std::nullopt, *c.index, 0, 0, false, false})) << c.sheet;
      // Local is scoped to sheet index 1, so it is a defined name only for the Sheet2 cells,
      // whichever way the sheet name is capitalised.
      EXPECT_EQ(local.is<node::DefinedName>(), *c.index == 1u) << c.sheet;
    } else {
      // On an unknown sheet a plain reference still parses, with its offsets and no sheet name,
      // but a bare name gives an error because there is no sheet to look it up from.
      EXPECT_EQ(a1, FormulaNode(node::MissingSheetReference{std::nullopt, 0, 0, false, false})) << c.sheet;
      EXPECT_EQ(as_error(local).message, "sheet not found: Nowhere");
    }
  }
}

TEST(Parser, MissingSheetsAndNames) {
  Parser parser = make_parser();
  EXPECT_EQ(parser.parse("Sheet9!A1", cell(1, 1)),
            FormulaNode(node::MissingSheetReference{std::string("Sheet9"), 0, 0, false, false}));
  // A bare name that nothing defines is a Variable and not an error. The _xlpm. prefix is dropped,
  // so both spellings give the same tree.
  EXPECT_EQ(parser.parse("x", cell(1, 1)), FormulaNode(node::Variable{"x", std::nullopt}));
  EXPECT_EQ(parser.parse("_xlpm.x", cell(1, 1)), FormulaNode(node::Variable{"x", std::nullopt}));
  auto qualified = parser.parse("Sheet2!Rate", cell(1, 1));
  ASSERT_TRUE(qualified.is<node::DefinedName>());
  EXPECT_EQ(qualified.as<node::DefinedName>().formula, "0.05");
  // The qualifier records the sheet that was written, even though Rate is also found from Sheet1
  // without one.
  EXPECT_EQ(qualified.as<node::DefinedName>().qualifier->sheet_name, "Sheet2");
  auto nothing = parser.parse("Sheet2!Nothing", cell(1, 1)).as<node::DefinedName>();
  EXPECT_EQ(nothing.formula, "");
  // With a sheet in front, an undefined name stays a DefinedName: its formula is empty and its
  // scope is the sheet named, here index 1. Without the sheet it would be a Variable.
  EXPECT_EQ(nothing.scope, 1u);
  // A name of a sheet the workbook does not have is no name defined anywhere: it keeps its text.
  const FormulaNode nowhere = parser.parse("Nowhere!Rate", cell(1, 1));
  ASSERT_TRUE(nowhere.is<node::DefinedName>());
  EXPECT_EQ(nowhere.as<node::DefinedName>().formula, "");
  EXPECT_EQ(nowhere.as<node::DefinedName>().scope, node::DefinedNameQualifier::kNoSheet);
  EXPECT_EQ(nowhere.as<node::DefinedName>().qualifier->sheet_name, "Nowhere");
  // A sheet-scoped name is found from its own sheet first.
  auto local = parser.parse("Local", cell(1, 1, "Sheet2")).as<node::DefinedName>();
  EXPECT_EQ(local.scope, 1u);
  // Read from Sheet1, the name scoped to Sheet2 is not visible and falls back to a Variable.
  EXPECT_TRUE(parser.parse("Local", cell(1, 1)).is<node::Variable>());
}

// Names other programs write with backslashes read as the defined names they are, in both
// notations, and print back as written.
TEST(Parser, NamesWithBackslashesAreDefinedNames) {
  const std::string name = "HSI\\10_1\\1460_1\\1470_1___val";
  // Each name is given as text, scope and formula. The first has no scope and serves the whole
  // workbook; the second is scoped to sheet 1, Hidden, which is why the formulas below are read
  // from a cell on Hidden.
  Parser parser({"Sheet1", "Hidden"}, {{name, std::nullopt, "Sheet1!$A$1"}, {"\\Net.Total", 1u, "2"}}, {},
                locale::default_locale(), language::default_language());
  const std::string text = "IF(" + name + "<>\"\"," + name + ",\"\")";
  const FormulaNode tree = parser.parse(text, cell(1, 1, "Hidden"));
  ASSERT_TRUE(tree.is<node::Function>()) << (tree.is<node::ParseError>() ? tree.as<node::ParseError>().message : "");
  const FormulaNode& then = tree.as<node::Function>().args[1];
  ASSERT_TRUE(then.is<node::DefinedName>());
  EXPECT_EQ(then.as<node::DefinedName>().formula, "Sheet1!$A$1");
  EXPECT_EQ(formula_to_text_english_in_context(tree, cell(1, 1, "Hidden")), text);
  // formula_to_text_english writes R1C1 text, so the parser must be in R1C1 mode to read it back,
  // and is returned to A1 before the next formula.
  parser.set_mode(LexerMode::R1C1);
  EXPECT_EQ(parser.parse(formula_to_text_english(tree), cell(1, 1, "Hidden")), tree);
  parser.set_mode(LexerMode::A1);
  // The bare lower-case spelling and the qualified one must reach the same definition, whose
  // formula is 2.
  const FormulaNode local = parser.parse("\\net.total+Hidden!\\Net.Total", cell(1, 1, "Hidden"));
  ASSERT_TRUE(local.is<node::Sum>());
  EXPECT_EQ(local.as<node::Sum>().left->as<node::DefinedName>().formula, "2");
  EXPECT_EQ(local.as<node::Sum>().right->as<node::DefinedName>().formula, "2");
}

// White space after the ":" of a range on a named sheet reads as it does without a sheet; a
// corner on row 0 is no cell whichever way the range is written.
TEST(Parser, RangesOnASheetAcrossWhiteSpace) {
  Parser parser = make_parser();
  const struct {
    const char* spaced;
    const char* joined;
  } cases[] = {
      {"''!A0:\rM1", "''!A0:M1"},   {"''!A0:\nM1", "''!A0:M1"},   {"''!A0:\tM1", "''!A0:M1"},
      {"''!A0: M1", "''!A0:M1"},    {"Sheet1!A0: M1", "Sheet1!A0:M1"}, {"''!B0:\rM2", "''!B0:M2"},
      {"@''!tA0:\rM1", "@''!tA0:M1"}, {"Sheet2!A1: $C$3", "Sheet2!A1:$C$3"},
  };
  for (const auto& c : cases) {
    const FormulaNode spaced = parser.parse(c.spaced, cell(3, 7));
    // A corner on row 0 is not a syntax error: these texts still have to give a tree.
    EXPECT_FALSE(spaced.is<node::ParseError>()) << c.spaced;
    EXPECT_EQ(spaced, parser.parse(c.joined, cell(3, 7))) << c.spaced;
  }
  // The tree prints as the bare error, without the sheet or the other corner.
  EXPECT_EQ(reprint(parser, "''!A0:\rM1", cell(3, 7)), "#REF!");
  EXPECT_EQ(reprint(parser, "Sheet2!A1: $C$3", cell(3, 7)), "Sheet2!A1:$C$3");
}

TEST(Parser, OperatorsAndPrecedence) {
  Parser parser = make_parser();
  auto n = [](double v) { return FormulaNode(node::Number{v}); };
  EXPECT_EQ(parser.parse("-2", cell(1, 1)), FormulaNode(node::Unary{UnaryOperator::Minus, n(2)}));
  // Unary plus leaves no node, whereas minus makes one. Brackets leave none either, as -(1) shows.
  EXPECT_EQ(parser.parse("+2", cell(1, 1)), n(2));
  EXPECT_EQ(parser.parse("-(1)", cell(1, 1)), FormulaNode(node::Unary{UnaryOperator::Minus, n(1)}));
  // The sign binds tighter than the power: -2^2 is (-2)^2, which is 4 and not -4.
  EXPECT_EQ(parser.parse("-2^2", cell(1, 1)),
            FormulaNode(node::Power{FormulaNode(node::Unary{UnaryOperator::Minus, n(2)}), n(2)}));
  // Powers group from the left: (2^3)^2 is 64, where grouping from the right would give 2^9, or
  // 512.
  EXPECT_EQ(parser.parse("2^3^2", cell(1, 1)),
            FormulaNode(node::Power{FormulaNode(node::Power{n(2), n(3)}), n(2)}));
  // Sum binds first, then &, then =. The left side is (1+2)&3, the text 33.
  EXPECT_EQ(parser.parse("1+2&3=33", cell(1, 1)),
            FormulaNode(node::Compare{CompareOperator::Equal,
                                      FormulaNode(node::Concatenate{FormulaNode(node::Sum{SumOperator::Add, n(1), n(2)}), n(3)}),
                                      n(33)}));
  // The percent is the outer node and the sign the inner one: (-A1)%.
  auto percent = parser.parse("-A1%", cell(1, 1));
  ASSERT_TRUE(percent.is<node::Unary>());
  EXPECT_EQ(percent.as<node::Unary>().kind, UnaryOperator::Percent);
  // A left side that is not a plain cell cannot be folded into a Range, so ":" stays an operator
  // with two operands.
  EXPECT_TRUE(parser.parse("A1#:B2", cell(1, 1)).is<node::RangeOperator>());
  auto args = parser.parse("SUM(1,,2)", cell(1, 1));
  ASSERT_TRUE(args.is<node::Function>());
  // Nothing between two commas still takes a place, so the 2 remains the third argument.
  EXPECT_EQ(args.as<node::Function>().args[1], FormulaNode(node::EmptyArgument{}));
}

// A space between two operands is the intersection operator; a space anywhere else, around
// operators, separators and brackets, is nothing. The operator binds tighter than signs,
// percent and every other operator, and looser than ":".
TEST(Parser, SpaceBetweenOperandsIsIntersection) {
  Parser parser = make_parser();
  const FormulaCellContext here = cell(1, 1);
  auto tree = [&](const char* text) { return parser.parse(text, here); };
  // Takes 1-based columns and rows, column first, and turns them into the row-first offsets the
  // node holds. Subtracting 1 is right only because every tree here is read from A1.
  auto range = [](std::int32_t c1, std::int32_t r1, std::int32_t c2, std::int32_t r2) {
    return FormulaNode(node::Range{std::nullopt, 0, r1 - 1, c1 - 1, r2 - 1, c2 - 1, false, false, false, false});
  };
  auto ref = [](std::int32_t c, std::int32_t r) {
    return FormulaNode(node::Reference{std::nullopt, 0, r - 1, c - 1, false, false});
  };
  auto meet = [](FormulaNode a, FormulaNode b) { return FormulaNode(node::Intersection{std::move(a), std::move(b)}); };
  auto sum = [](NodeList args) { return FormulaNode(node::Function{FunctionKind::SUM, std::move(args)}); };
  // C2:D3 is columns 3 to 4 and rows 2 to 3, hence range(3, 2, 4, 3).
  const FormulaNode c2d3_d3e4 = meet(range(3, 2, 4, 3), range(4, 3, 5, 4));

  EXPECT_EQ(tree("C2:D3 D3:E4"), c2d3_d3e4);
  EXPECT_EQ(tree("(C2:D3 D3:E4)"), c2d3_d3e4);
  EXPECT_EQ(tree("C2:D3 \t D3:E4"), c2d3_d3e4);
  EXPECT_EQ(tree("SUM(C2:D3 D3:E4)"), sum(NodeList{c2d3_d3e4}));
  EXPECT_EQ(tree("SUM( C2:D3 D3:E4 )"), sum(NodeList{c2d3_d3e4}));
  // Left to right: (A1:C3 B2:D4) C3:E5.
  EXPECT_EQ(tree("A1:C3 B2:D4 C3:E5"), meet(meet(range(1, 1, 3, 3), range(2, 2, 4, 4)), range(3, 3, 5, 5)));
  // ":" first: A1:B2 is one operand, and a range operator's operands stay whole.
  EXPECT_EQ(tree("A1 A1:B2"), meet(ref(1, 1), range(1, 1, 2, 2)));
  EXPECT_EQ(tree("A1:INDEX(B1:B3,2) C2"),
            meet(FormulaNode(node::RangeOperator{ref(1, 1), tree("INDEX(B1:B3,2)")}), ref(3, 2)));
  // Then intersection, then signs and percent, then the arithmetic and comparison operators.
  EXPECT_EQ(tree("-A1 B1"), FormulaNode(node::Unary{UnaryOperator::Minus, meet(ref(1, 1), ref(2, 1))}));
  // The percent is written next to B1 but applies to the whole intersection.
  EXPECT_EQ(tree("A1 B1%"), FormulaNode(node::Unary{UnaryOperator::Percent, meet(ref(1, 1), ref(2, 1))}));
  EXPECT_EQ(tree("A1 B1+C1 D1"),
            FormulaNode(node::Sum{SumOperator::Add, meet(ref(1, 1), ref(2, 1)), meet(ref(3, 1), ref(4, 1))}));
  EXPECT_EQ(tree("A1 B1^2"), FormulaNode(node::Power{meet(ref(1, 1), ref(2, 1)), FormulaNode(node::Number{2})}));
  EXPECT_EQ(tree("A1 B1=C1"),
            FormulaNode(node::Compare{CompareOperator::Equal, meet(ref(1, 1), ref(2, 1)), ref(3, 1)}));
  // Inside brackets "," joins intersections into a union.
  EXPECT_EQ(tree("(A1 B1,C1)"), FormulaNode(node::Union{NodeList{meet(ref(1, 1), ref(2, 1)), ref(3, 1)}}));
  // Every operand that can stand for a reference.
  const char* const operands[] = {
      "A:A 3:3",          "Sheet2!A1:B2 Sheet2!B:B", "'My Sheet'!A1 'My Sheet'!A1:B2", "Rate A1",
      "Sales[Amount] B2", "Sales[[#This Row],[Unit Price]] C:C", "Sales A2:C2",     "OFFSET(A1,1,1) B2",
      "INDEX(A1:C3,2,0) B:B", "INDIRECT(\"A1:B2\") B2", "A1 (B1:C2)",    "(A1:B2) (B1:C2)",
      "@A1:A3 A2",        "A1# B2",                  "A1 #REF!",         "#REF! #REF!",
  };
  for (const char* text : operands) EXPECT_TRUE(tree(text).is<node::Intersection>()) << text;
  // The space inside [Unit Price] belongs to the column name; only the one after the closing
  // bracket is the operator.
  EXPECT_TRUE(
      tree("Sales[[#This Row],[Unit Price]] C:C").as<node::Intersection>().left->is<node::StructuredReference>());
  parser.set_mode(LexerMode::R1C1);
  // R1C1 numbers without square brackets are absolute, so they are stored as written and not as
  // offsets from A1.
  EXPECT_EQ(parser.parse("R1C3:R3C4 R3C4:R4C5", here),
            meet(FormulaNode(node::Range{std::nullopt, 0, 1, 3, 3, 4, true, true, true, true}),
                 FormulaNode(node::Range{std::nullopt, 0, 3, 4, 4, 5, true, true, true, true})));
  // The tree helper uses this same parser, so the A1 texts below depend on the mode being put
  // back.
  parser.set_mode(LexerMode::A1);

  // White space that is not the operator reads as it always did.
  EXPECT_EQ(tree("SUM( A1 , B1 )"), tree("SUM(A1,B1)"));
  EXPECT_EQ(tree(" A1 + B1 "), tree("A1+B1"));
  EXPECT_EQ(tree("IF(A1 ,1,2)"), tree("IF(A1,1,2)"));
  EXPECT_EQ(tree("A1 & B1 = C1"), tree("A1&B1=C1"));
  EXPECT_EQ(tree("( A1 )"), tree("A1"));
  EXPECT_EQ(tree("A1 %"), tree("A1%"));
  // With a space before the colon the result is the range operator, as with a bracketed A1, and
  // not the single Range that A1:B2 gives.
  EXPECT_EQ(tree("A1 :B2"), tree("(A1):B2"));
  EXPECT_EQ(tree("SUM (A1)"), tree("SUM(A1)"));
  EXPECT_EQ(tree("{1, 2; 3, 4}"), tree("{1,2;3,4}"));
  EXPECT_EQ(tree("'My Sheet'!A1"), FormulaNode(node::Reference{std::string("My Sheet"), 3, 0, 0, false, false}));
  EXPECT_EQ(tree("\"a b\" & \" \""), tree("\"a b\"&\" \""));
  // Without a space two operands are no formula, and a value after a space is no operand.
  EXPECT_TRUE(tree("A1 1").is<node::ParseError>());
  EXPECT_TRUE(tree("A1 \"x\"").is<node::ParseError>());
  EXPECT_TRUE(tree("A1 TRUE").is<node::ParseError>());
  EXPECT_TRUE(tree("A1 {1}").is<node::ParseError>());
  EXPECT_TRUE(tree("(A1)(B1)").is<node::ParseError>());
  EXPECT_TRUE(tree("A1 B1 ,").is<node::ParseError>());
}

TEST(Parser, Calls) {
  Parser parser = make_parser();
  auto kind_of = [&](const char* text) { return parser.parse(text, cell(1, 1)).as<node::Function>().kind; };
  EXPECT_EQ(kind_of("sum(1,2)"), FunctionKind::SUM);
  EXPECT_EQ(kind_of("_xlfn.CONCAT(\"a\",\"b\")"), FunctionKind::CONCAT);
  EXPECT_EQ(kind_of("_xlfn._xlws.SORT(A1:A3)"), FunctionKind::SORT);
  // With brackets TRUE is a function call and not a boolean value.
  EXPECT_EQ(kind_of("TRUE()"), FunctionKind::TRUE);
  // These two file names do not stay calls: they become the same nodes as the @ and # operators.
  EXPECT_TRUE(parser.parse("_xlfn.SINGLE(A1:A3)", cell(1, 1)).is<node::ImplicitIntersection>());
  EXPECT_TRUE(parser.parse("_xlfn.ANCHORARRAY(B2)", cell(1, 1)).is<node::SpillReference>());
  EXPECT_EQ(parser.parse("FOO(1)", cell(1, 1)).as<node::UnknownFunction>().name, "FOO");
  EXPECT_EQ(parser.parse("_xlpm.f(1)", cell(1, 1)).as<node::UnknownFunction>().name, "f");
  // The _xlfn. prefix is removed only when the function behind it is known. An unknown one keeps
  // its full name, while _xlpm. in the line above is dropped.
  EXPECT_EQ(parser.parse("_xlfn.FOO(1)", cell(1, 1)).as<node::UnknownFunction>().name, "_xlfn.FOO");
  // Empty brackets mean no arguments, but once there is a comma both of its sides count, so SUM(,)
  // has two.
  for (auto [text, count] : std::vector<std::pair<const char*, std::size_t>>{
           {"SUM()", 0}, {"SUM(1,)", 2}, {"SUM(,1)", 2}, {"SUM(,)", 2}, {"SUM(1,,2)", 3}})
    EXPECT_EQ(parser.parse(text, cell(1, 1)).as<node::Function>().args.size(), count) << text;

  auto call = parser.parse("LAMBDA(x, x+1)(2)", cell(1, 1));
  ASSERT_TRUE(call.is<node::ExpressionCall>());
  // A reference into call, which must therefore stay alive while lambda is used.
  const auto& lambda = call.as<node::ExpressionCall>().callee->as<node::LambdaDefinition>();
  ASSERT_EQ(lambda.parameters.size(), 1u);
  EXPECT_EQ(lambda.parameters[0].name, "x");
  EXPECT_TRUE(parser.parse("lambda(x, x)", cell(1, 1)).is<node::LambdaDefinition>());
  for (const char* text : {"LAMBDA([y], 1)", "LAMBDA(_xlop.y, 1)"}) {
    const FormulaNode tree = parser.parse(text, cell(1, 1));
    const auto& p = tree.as<node::LambdaDefinition>().parameters;
    ASSERT_EQ(p.size(), 1u);
    // Both spellings of an optional parameter leave the plain name y and set the flag.
    EXPECT_EQ(p[0], (LambdaParameter{"y", std::nullopt, true})) << text;
  }
  EXPECT_FALSE(parser.parse("LAMBDA(_xlpm.y, 1)", cell(1, 1)).as<node::LambdaDefinition>().parameters[0].optional);
  // A single argument is the body, so there are no parameters.
  EXPECT_TRUE(parser.parse("LAMBDA(x+1)", cell(1, 1)).as<node::LambdaDefinition>().parameters.empty());
}

TEST(Parser, StructuredReferences) {
  Parser parser = make_parser();
  // A table reference keeps what was written and reads the cells it stands for; #This Row is
  // the formula's own row, stored relative so that it moves with the formula.
  auto target = [&](const char* text, FormulaCellContext at) {
    const FormulaNode tree = parser.parse(text, at);
    const auto* s = tree.get_if<node::StructuredReference>();
    EXPECT_NE(s, nullptr) << text;
    return s ? *s->target : tree;
  };
  // Sales: Sheet1!A1:C6, header row 1, data rows 2..5, totals row 6.
  EXPECT_EQ(target("Sales[Amount]", cell(5, 7)), FormulaNode(node::Range{std::nullopt, 0, 2, 2, 5, 2, true, true, true, true}));
  EXPECT_EQ(target("Sales[#Totals]", cell(5, 7)), FormulaNode(node::Range{std::nullopt, 0, 6, 1, 6, 3, true, true, true, true}));
  EXPECT_EQ(target("Sales[#All]", cell(5, 7)), FormulaNode(node::Range{std::nullopt, 0, 1, 1, 6, 3, true, true, true, true}));
  // Row offset 0 with column 2 absolute. Row 7 lies below the table's data, yet the parser still
  // takes the formula's own row.
  EXPECT_EQ(target("Sales[@Amount]", cell(5, 7)), FormulaNode(node::Reference{std::nullopt, 0, 0, 2, false, true}));
  // One header cell is a Reference and not a Range of one cell.
  EXPECT_EQ(target("Sales[[#Headers],[Unit Price]]", cell(5, 7)),
            FormulaNode(node::Reference{std::nullopt, 0, 1, 3, true, true}));
  EXPECT_EQ(target("SALES[[Region]:[Amount]]", cell(5, 7)),
            FormulaNode(node::Range{std::nullopt, 0, 2, 1, 5, 2, true, true, true, true}));
  // Small: Sheet2!E1:F2, one data row, no totals.
  EXPECT_EQ(target("Small[#Totals]", cell(1, 1)), FormulaNode(node::Error{ErrorKind::REF}));
  // The formula stands on another sheet, so the target names Sheet2. The single data row makes it
  // one cell, F2.
  EXPECT_EQ(target("Small[Value]", cell(1, 1)), FormulaNode(node::Reference{std::string("Sheet2"), 1, 2, 6, true, true}));
  const FormulaNode written = parser.parse("SALES[[#This Row],[Amount]]", cell(5, 7));
  ASSERT_TRUE(written.is<node::StructuredReference>());
  EXPECT_EQ(written.as<node::StructuredReference>().table, "SALES");
  EXPECT_EQ(written.as<node::StructuredReference>().brackets, "[[#This Row],[Amount]]");
  EXPECT_EQ(written.as<node::StructuredReference>().specifier, TableItemSpecifier::ThisRow);
  EXPECT_TRUE(parser.parse("Sales[Nope]", cell(5, 7)).is<node::ParseError>());
}

TEST(Parser, TrailingName) {
  Parser parser = make_parser();
  (void)parser.parse("SU", cell(1, 1));
  // The name is kept in the parser from the last parse, whose tree is not needed here. The second
  // value is where the name starts, counted from 0, so Ra in "1+Ra" gives 2.
  ASSERT_TRUE(parser.trailing_name());
  EXPECT_EQ(*parser.trailing_name(), (std::pair<std::string, std::int64_t>{"SU", 0}));
  (void)parser.parse("1+Ra", cell(1, 1));
  EXPECT_EQ(parser.trailing_name()->second, 2);
}

TEST(Parser, ArraysAndLocales) {
  Parser parser = make_parser();
  auto array = parser.parse("{1,-2,\"a\";TRUE,#N/A,3}", cell(1, 1));
  ASSERT_TRUE(array.is<node::Array>());
  const auto& rows = array.as<node::Array>().rows;
  ASSERT_EQ(rows.size(), 2u);
  // Inside an array the sign is part of the number, with no Unary node as in a formula.
  EXPECT_EQ(rows[0][1], ArrayElement::number(-2));
  EXPECT_EQ(rows[1][1], ArrayElement::error(ErrorKind::NA));

  Locale comma = locale::default_locale();
  // Once the comma is the decimal mark, arguments and array columns are separated by ";" and array
  // rows by a backslash, so {1;2\3;4} is two rows of two.
  comma.decimal_separator.assign(1, ',');
  parser.set_locale(comma);
  auto sum = parser.parse("SUM(1,5;2)", cell(1, 1));
  ASSERT_TRUE(sum.is<node::Function>());
  EXPECT_EQ(sum.as<node::Function>().args[0], FormulaNode(node::Number{1.5}));
  auto rows2 = parser.parse("{1;2\\3;4}", cell(1, 1));
  ASSERT_TRUE(rows2.is<node::Array>());
  EXPECT_EQ(rows2.as<node::Array>().rows.size(), 2u);
}

TEST(Parser, R1C1Mode) {
  Parser parser = make_parser();
  parser.set_mode(LexerMode::R1C1);
  EXPECT_EQ(parser.parse("R[2]C[1]", cell(1, 1)), FormulaNode(node::Reference{std::nullopt, 0, 2, 1, false, false}));
  // Unlike the A1 form, R1C1 keeps the corners in the order written, row 3 before row 1.
  EXPECT_EQ(parser.parse("R3C2:R1C1", cell(5, 5)),
            FormulaNode(node::Range{std::nullopt, 0, 3, 2, 1, 1, true, true, true, true}));
}

TEST(Parser, DeepNestingIsRefusedWithASentence) {
  Parser parser = make_parser();
  for (const std::string& text : {std::string(5000, '(') + "1" + std::string(5000, ')'),
                                  std::string(5000, '-') + "1", "1" + std::string(5000, '%'),
                                  [] {
                                    std::string s = "1";
                                    // This text has no brackets, but each + takes the sum so far
                                    // as its left side, so the tree still grows 5000 levels deep.
                                    for (int i = 0; i < 5000; ++i) s += "+1";
                                    return s;
                                  }()}) {
    const FormulaNode n = parser.parse(text, cell(1, 1));
    ASSERT_TRUE(n.is<node::ParseError>());
    EXPECT_EQ(n.as<node::ParseError>().message, "The formula is nested too deeply.");
  }
  // Ordinary long formulas are fine.
  std::string wide = "SUM(";
  // Arguments stand side by side and add no depth, so 300 of them stay within the limit.
  for (int i = 0; i < 300; ++i) {
    if (i) wide += ',';
    wide += std::to_string(i);
  }
  EXPECT_TRUE(parser.parse(wide + ")", cell(1, 1)).is<node::Function>());
}

TEST(FormulaTree, UnqualifiedOrMissingSheetReferences) {
  Parser parser = make_parser();
  auto check = [&](const char* text) { return has_unqualified_or_missing_sheet_reference(parser.parse(text, cell(1, 1))); };
  EXPECT_FALSE(check("Sheet1!$A$1:$B$2"));
  EXPECT_FALSE(check("SUM(Sheet1!A1, 2)"));
  EXPECT_TRUE(check("$A$1"));
  EXPECT_TRUE(check("SUM(Sheet1!A1, Nowhere!B2)"));
  // The search goes into a LAMBDA's body as well as into arguments.
  EXPECT_TRUE(check("LAMBDA(x, x + A1)"));
  EXPECT_FALSE(check("Rate"));
  // A formula that does not parse also gives false, so false alone does not mean that its
  // references all name known sheets.
  EXPECT_FALSE(check("1 +"));
}

}  // namespace
}  // namespace vantrel
