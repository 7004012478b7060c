// The formula parser: precedence and grouping, percent, signs, references, names, calls and
// the limits on nesting and arguments.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "calculation/FormulaParser.h"
#include "common/number_text.h"

namespace tarnell {
namespace {

// Row and column are printed as stored, counted from zero, so A1 gives R0C0 and $b$7 gives R6C1.
// Dollar signs leave no trace in this text, so these tests don't check whether a reference is
// absolute.
std::string cellText(const Address& cell) {
  std::string text(1, 'R');
  text += std::to_string(cell.row);
  text += 'C';
  text += std::to_string(cell.col);
  return text;
}

// Without a first sheet the result is empty and lastSheet is ignored. A run of sheets joins both
// ends with two dots, as in "Sheet2..Sheet5!", which keeps it apart from the colon of a cell
// range.
std::string sheetsText(const std::optional<std::string>& sheet, const std::optional<std::string>& lastSheet) {
  if (!sheet) return "";
  return *sheet + (lastSheet ? ".." + *lastSheet : "") + "!";
}

// A compact prefix form of a tree, so expectations read as what the parser built.
std::string describe(const ExpressionPointer& expression) {
  // A missing subtree shows up as text in the failed comparison instead of crashing the test.
  if (!expression) return "null";
  // The lambda states its return type because its branches yield both std::string and string
  // literals. decay_t strips const and the reference from the node type; without it no is_same_v
  // test would match.
  return std::visit(
      [](const auto& node) -> std::string {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, Expression::Literal>) {
          if (const auto* number = std::get_if<Value::Number>(&node.value.kind)) return number_text::shortest(number->value);
          if (const auto* text = std::get_if<Value::Text>(&node.value.kind)) return "\"" + text->value + "\"";
          // Whatever is neither number nor text must be a Bool here; std::get throws for any other
          // kind of value.
          return std::get<Value::Bool>(node.value.kind).value ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<Node, Expression::Reference>) {
          return sheetsText(node.sheet, node.lastSheet) + cellText(node.cell);
        } else if constexpr (std::is_same_v<Node, Expression::Range>) {
          return sheetsText(node.sheet, node.lastSheet) + cellText(node.first) + ":" + cellText(node.second);
        } else if constexpr (std::is_same_v<Node, Expression::Table>) {
          // The brackets are printed exactly as the node holds them, inner spaces included. A
          // reference with no table name in front, such as [@Qty], prints as "table:[@Qty]".
          return "table:" + node.table + node.brackets;
        } else if constexpr (std::is_same_v<Node, Expression::Union>) {
          std::string text = "(union";
          for (const auto& area : node.areas) text += " " + describe(area);
          return text + ")";
        } else if constexpr (std::is_same_v<Node, Expression::Named>) {
          return "name:" + (node.sheet ? *node.sheet + "!" : "") + node.name;
        } else if constexpr (std::is_same_v<Node, Expression::Unary>) {
          // The "u" after the operator tells a sign from a subtraction: -1 prints as "(-u 1)", 1-2
          // as "(- 1 2)".
          return "(" + node.op + "u " + describe(node.operand) + ")";
        } else if constexpr (std::is_same_v<Node, Expression::Binary>) {
          // The intersection operator is itself a space, so its trees begin with a bracket and two
          // spaces: "(  R0C0 R0C1)".
          return "(" + node.op + " " + describe(node.left) + " " + describe(node.right) + ")";
        } else {
          // Calls land here, as does any node type not tested above. A new type without a name and
          // arguments would fail to compile at this point.
          std::string text = node.name;
          text += '(';
          for (std::size_t i = 0; i < node.arguments.size(); ++i) {
            if (i > 0) text += ' ';
            text += describe(node.arguments[i]);
          }
          text += ')';
          return text;
        }
      },
      expression->node());
}

// Success and failure both become one string, so a table of cases can hold trees and error
// messages side by side.
std::string parsed(const std::string& formula) {
  auto result = parseFormula(formula);
  return result.ok() ? describe(result.value()) : "error: " + result.error().message;
}

// Powers group from the right and subtraction from the left. A sign binds looser than a power but
// tighter than a product: -2^2 negates 4, while -2*3 multiplies -2 by 3. Each percent sign becomes
// a division by 100, so 5%% divides twice.
TEST(FormulaParser, BuildsTreesWithPrecedenceAndGrouping) {
  const std::pair<const char*, const char*> cases[] = {
      {"=1+2*3", "(+ 1 (* 2 3))"},
      {"=2^3^2", "(^ 2 (^ 3 2))"},
      {"=1-2-3", "(- (- 1 2) 3)"},
      {"=1&2=3", "(= (& 1 2) 3)"},
      {"=1<>2", "(<> 1 2)"},
      {"=50%", "(/ 50 100)"},
      {"=5%%", "(/ (/ 5 100) 100)"},
      {"=2^50%", "(^ 2 (/ 50 100))"},
      {"=-2^2", "(-u (^ 2 2))"},
      {"=(-2)^2", "(^ (-u 2) 2)"},
      {"=-2*3", "(* (-u 2) 3)"},
      {"=2^-3", "(^ 2 (-u 3))"},
      {"=+-1", "(+u (-u 1))"},
      {"=\"a\"&\"b\"", "(& \"a\" \"b\")"},
      {"=true", "TRUE"},
      {"=False", "FALSE"},
  };
  for (const auto& [formula, tree] : cases) EXPECT_EQ(parsed(formula), tree) << formula;
}

// The last valid cell is XFD100000, stored as row 99999 and column 16383. A word one step past
// either limit is read as a name, not refused. TRUE after a sheet prefix is likewise a name, not
// the literal.
TEST(FormulaParser, ReadsReferencesRangesAndNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"=A1", "R0C0"},
      {"=$b$7", "R6C1"},
      {"=A1:B2", "R0C0:R1C1"},
      {"=B2:A1", "R1C1:R0C0"},  // corners kept as written
      {"=Sheet1!A1:B2", "Sheet1!R0C0:R1C1"},
      {"='My Sheet'!XFD100000", "My Sheet!R99999C16383"},
      {"=Sheet1!Total", "name:Sheet1!Total"},
      {"=Sheet1!TRUE", "name:Sheet1!TRUE"},
      {"=Total", "name:Total"},
      {"=XFE1", "name:XFE1"},       // beyond the last column
      {"=A100001", "name:A100001"},  // beyond the last row
      {"=A0", "name:A0"},
      {"=\u017F1", "name:\u017F1"},  // upper-cases to S1, but a name of other letters is no cell
      {"=\uFB011", "name:\uFB011"},  // the ligature fi
      {"=PDOC\\10_1\\110___val", "name:PDOC\\10_1\\110___val"},
      {"=Sheet1!\\Total", "name:Sheet1!\\Total"},
  };
  for (const auto& [formula, tree] : cases) EXPECT_EQ(parsed(formula), tree) << formula;
}

// Inner parentheses turn a comma list into one union, so RANK gets two arguments rather than four.
// The quotes around sheet names are dropped and a doubled quote becomes one. 'Jan 1:Mar' splits at
// the colon inside its quotes.
TEST(FormulaParser, ReadsUnionsRunsOfSheetsAndTableReferences) {
  const std::pair<const char*, const char*> cases[] = {
      {"=AREAS((A1:B2,C3))", "AREAS((union R0C0:R1C1 R2C2))"},
      {"=RANK(A1,(B1,B2,B3))", "RANK(R0C0 (union R0C1 R1C1 R2C1))"},
      {"=L6-(-4,3)", "(- R5C11 (union (-u 4) 3))"},
      {"=SUM(Sheet2:Sheet5!A11)", "SUM(Sheet2..Sheet5!R10C0)"},
      {"=SUM('Jan 1:Mar'!A1:B2)", "SUM(Jan 1..Mar!R0C0:R1C1)"},
      {"=SUM(Finance:'HR''s Team'!B3)", "SUM(Finance..HR's Team!R2C1)"},
      {"=SUM('Finance':Data!B3)", "SUM(Finance..Data!R2C1)"},
      {"=Sales", "name:Sales"},
      {"=Sales[]", "table:Sales[]"},
      {"=SUM(Sales[[#Totals],[Amount ]])", "SUM(table:Sales[[#Totals],[Amount ]])"},
      {"=[@Qty]*[@[Unit Price ]]", "(* table:[@Qty] table:[@[Unit Price ]])"},
  };
  for (const auto& [formula, tree] : cases) EXPECT_EQ(parsed(formula), tree) << formula;
}

// A space between two operands is the intersection operator, tighter than every other
// operator; a space anywhere else is nothing, and a name before a bracket is a call.
TEST(FormulaParser, ReadsTheSpaceBetweenOperandsAsIntersection) {
  const std::pair<const char*, const char*> cases[] = {
      {"=(C2:D3 D3:E4)", "(  R1C2:R2C3 R2C3:R3C4)"},
      {"=SUM(C2:D3  D3:E4)", "SUM((  R1C2:R2C3 R2C3:R3C4))"},
      {"=A1 B1 C1", "(  (  R0C0 R0C1) R0C2)"},
      {"=-A1 B1", "(-u (  R0C0 R0C1))"},
      {"=A1 B1+C1 D1", "(+ (  R0C0 R0C1) (  R0C2 R0C3))"},
      {"=Rate A1:B2", "(  name:Rate R0C0:R1C1)"},
      {"=(Rate) (A1,B1)", "(  name:Rate (union R0C0 R0C1))"},
      {"=Rate (A1,B1)", "RATE(R0C0 R0C1)"},
      {"= A1 + B1 ", "(+ R0C0 R0C1)"},
      {"=SUM( A1 , B1 )", "SUM(R0C0 R0C1)"},
      {"=IF(A1 ,1,2)", "IF(R0C0 1 2)"},
      {"=A1 1", "error: Unexpected token"},
  };
  for (const auto& [formula, tree] : cases) EXPECT_EQ(parsed(formula), tree) << formula;
}

// The file prefixes are stripped and names are upper-cased, with ß growing to SS. A semicolon
// separates arguments just as a comma does.
TEST(FormulaParser, ReadsFunctionCalls) {
  const std::pair<const char*, const char*> cases[] = {
      {"=_xlfn.XLOOKUP(1,A1:A3,B1:B3)", "XLOOKUP(1 R0C0:R2C0 R0C1:R2C1)"},
      {"=_xlfn._xlws.sort(A1:A3)", "SORT(R0C0:R2C0)"},
      {"=sum(1;2)", "SUM(1 2)"},
      {"=SUM()", "SUM()"},
      {"=IF(A1>0,\"yes\",SUM(B1:B2)*2)", "IF((> R0C0 0) \"yes\" (* SUM(R0C1:R1C1) 2))"},
      {"=größe(1)", "GRÖSSE(1)"},
  };
  for (const auto& [formula, tree] : cases) EXPECT_EQ(parsed(formula), tree) << formula;
}

// An empty argument list is valid, but an empty place beside a comma is not: SUM() parses while
// SUM(1,) fails.
TEST(FormulaParser, RefusesMalformedFormulasWithTheirSentence) {
  const std::pair<const char*, const char*> cases[] = {
      {"=A1:Sheet1!B2", "error: Invalid range"},
      {"=A1:5", "error: Invalid range"},
      {"=A:A", "error: Unexpected token"},
      {"=1 2", "error: Unexpected token"},
      {"=Sheet1!", "error: Invalid reference"},
      {"=Sheet1!5", "error: Invalid reference"},
      {"=SUM(1", "error: Missing parenthesis"},
      {"=(1+2", "error: Missing parenthesis"},
      {"=SUM(1,)", "error: Invalid expression"},
      {"=SUM(,1)", "error: Invalid expression"},
      {"=", "error: Invalid expression"},
      {"=*2", "error: Invalid expression"},
      {"=#N/A", "error: Invalid expression"},
      {"=\"open", "error: Unclosed quote"},
  };
  for (const auto& [formula, tree] : cases) EXPECT_EQ(parsed(formula), tree) << formula;
}

TEST(FormulaParser, BoundsArgumentsAndNesting) {
  // The first argument is written up front, so the loop starts at 1 and call(255) holds exactly
  // 255 arguments.
  auto call = [](int arguments) {
    std::string formula = "=SUM(1";
    for (int i = 1; i < arguments; ++i) formula += ",1";
    return formula + ")";
  };
  auto parenthesised = [](int pairs) {
    std::string formula(1, '=');
    formula.append(static_cast<std::size_t>(pairs), '(');
    formula += '1';
    formula.append(static_cast<std::size_t>(pairs), ')');
    return formula;
  };
  // Powers group from the right, so each further operator nests one level deeper.
  auto powers = [](int operators) {
    std::string formula = "=2";
    for (int i = 0; i < operators; ++i) formula += "^2";
    return formula;
  };
  // Additions group from the left and don't use up the nesting limit, which is why 500 terms still
  // parse.
  auto sum = [](int terms) {
    std::string formula = "=1";
    for (int i = 1; i < terms; ++i) formula += "+1";
    return formula;
  };
  EXPECT_TRUE(parseFormula(call(255)).ok());
  EXPECT_EQ(parsed(call(256)), "error: Too many arguments");
  // Parentheses leave no node of their own, so 127 pairs around 1 print as plain "1".
  EXPECT_EQ(parsed(parenthesised(127)), "1");
  EXPECT_EQ(parsed(parenthesised(128)), "error: Formula nesting is too deep");
  EXPECT_TRUE(parseFormula(powers(127)).ok());
  EXPECT_EQ(parsed(powers(128)), "error: Formula nesting is too deep");
  auto signs = [](int count) {
    std::string formula(1, '=');
    formula.append(static_cast<std::size_t>(count), '-');
    formula += '1';
    return formula;
  };
  // Only the outermost sign is compared, since the full text would repeat it 127 times.
  EXPECT_EQ(parsed(signs(127)).substr(0, 4), "(-u ");
  EXPECT_EQ(parsed(signs(128)), "error: Formula nesting is too deep");
  EXPECT_TRUE(parseFormula(sum(500)).ok());
}

// Drives the parser directly, because its depth and current token can't be seen through
// parseFormula. The failure happens inside three open parentheses, yet the depth must be back at
// 0, so every level has to be left on the error path too.
TEST(FormulaParser, ParserStateStaysConsistentAfterAFailure) {
  auto tokens = tokenizeFormula("=(((1");
  ASSERT_TRUE(tokens.ok());
  FormulaParser parser(tokens.value());
  const auto result = parser.parseExpression(0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Missing parenthesis");
  EXPECT_EQ(parser.depth(), 0);
  // Past the last token the parser keeps reading the end token.
  EXPECT_EQ(parser.current().kind, FormulaToken::Kind::end);
  EXPECT_FALSE(parser.consumeSymbol(")"));
}

TEST(FormulaParser, ListsTheFunctionsAFormulaCalls) {
  // The calls sit under a comparison, a sign, a power and nested arguments, so the walk must
  // descend through all of these. MAX(1) is inside a text and must not be listed.
  auto result = parseFormula("=IF(_xlfn.XLOOKUP(1,A1:A2,B1:B2)>0,-sum(1),ROUND(2^ABS(-1),0)&\"MAX(1)\")");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(expressionFunctionNames(*result.value()), (std::set<std::string>{"IF", "XLOOKUP", "SUM", "ROUND", "ABS"}));
  auto literal = parseFormula("=A1+Total");
  ASSERT_TRUE(literal.ok());
  EXPECT_TRUE(expressionFunctionNames(*literal.value()).empty());
}

// The trees are dereferenced so that content is compared, not pointers. Letter case and spacing
// vanish during parsing, so a equals b, while c differs only in a number beneath a sign.
TEST(FormulaParser, TreesCompareByContent) {
  auto a = parseFormula("=SUM(A1:B2)*-3");
  auto b = parseFormula("=sum(a1:b2) * -3");
  auto c = parseFormula("=SUM(A1:B2)*-4");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a.value(), *b.value());
  EXPECT_FALSE(*a.value() == *c.value());
}

}  // namespace
}  // namespace tarnell
