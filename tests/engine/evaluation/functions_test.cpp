/*
 * Runs formula texts through the engine and compares the results with tables of expected values or
 * errors. The fixture fills a few cells of one sheet, and eval then parses a formula and evaluates
 * it at Z100 without storing it, so one case leaves no cell behind for the next. The dispatch test
 * instead calls the model by function kind, to reach functions that no formula here names. Tests
 * share nothing, since gtest builds a new fixture, and with it a new model, for each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

// The expected side is a whole CalcValue, so a case checks the kind of the result too: the text
// "1" would not pass for the number 1.
struct Case {
  const char* formula;
  CalcValue expected;
};

// The values are chosen to tell similar rules apart. A1:A3 hold 1, 0 and 5, which sum to 6 and
// contain two non-zero values, an even count that matters to XOR. C3 and column D stay unset, so
// ranges reaching them test empty cells. Changing a cell here shifts expected values in several
// tests.
class Functions : public EvaluationFixture {
 protected:
  Functions() {
    number("A1", 1);
    number("A2", 0);
    number("A3", 5);
    // Text in a cell is treated unlike text typed as an argument: AND("true",1) is TRUE, while
    // AND(B1) finds no logical value at all.
    text("B1", "true");
    number("C1", 0);
    number("C2", 1);
  }

  void expect_values(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(eval(c.formula), c.expected) << c.formula;
  }
  // Kind and message must both match exactly, so rewording an engine message breaks these tables.
  void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) EXPECT_TRUE(is_error(eval(c.formula), c.kind, c.message)) << c.formula;
  }
};

TEST_F(Functions, Conditions) {
  // The array cases fix how shapes combine. In IF({TRUE,FALSE;TRUE,TRUE},{1;2;3},0) the condition
  // is 2 x 2 and the branch 3 x 1, so the result is 3 x 2: the branch's one column serves both
  // columns, giving 1,0 and 2,2, and row 3 has no condition and becomes #N/A. A single row or
  // column stretches; a longer side that is merely too short does not. A missing else branch
  // yields FALSE, per element for arrays.
  expect_values({
      {"IF(FALSE,1)", boolean(false)},
      {"IF(0,1,2)", num(2)},
      {"IF(\"TRUE\",1,2)", num(1)},
      {"IF(A1,\"yes\")", str("yes")},
      {"IF({TRUE,FALSE},\"a\",\"b\")", rows({{s("a"), s("b")}})},
      {"IF({TRUE;FALSE},{1,2})", rows({{n(1), n(2)}, {b(false), b(false)}})},
      {"IF({TRUE,FALSE;TRUE,TRUE},{1;2;3},0)", rows({{n(1), n(0)}, {n(2), n(2)}, {e(ErrorKind::NA), e(ErrorKind::NA)}})},
      {"IF(A1:A2,\"y\",\"n\")", rows({{s("y")}, {s("n")}})},
      {"IFERROR(1/0,5)", num(5)},
      {"IFERROR({1,#N/A},0)", rows({{n(1), n(0)}})},
      {"IFERROR(7,1/0)", num(7)},
      {"IFNA(NA_THING,3)", CalcValue::error(ErrorKind::NAME, "Variable name \"NA_THING\" not found", at("Z100"))},
      {"IFNA({1,#N/A,#DIV/0!},0)", rows({{n(1), n(0), e(ErrorKind::DIV)}})},
      {"IFS(FALSE,1,TRUE,2)", num(2)},
      {"IFS(TRUE,1,1/0,2)", num(1)},
      {"SWITCH(2,1,\"a\",2,\"b\")", str("b")},
      {"SWITCH(3,1,\"a\",\"z\")", str("z")},
      {"SWITCH(\"B\",\"b\",1,2)", num(1)},
  });
  // A wrong argument count wins over a match: IFS(TRUE,1,2) fails although its first pair already
  // holds. IFNA replaces #N/A and lets other kinds through, so 1/0 stays a division error.
  expect_errors({
      {"IF(\"yes\",1,2)", ErrorKind::VALUE, "Expected boolean"},
      {"IF(1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"IFNA(1/0,5)", ErrorKind::DIV, "Divide by 0"},
      {"IFS(FALSE,1)", ErrorKind::NA, "Did not find a match"},
      {"IFS(TRUE,1,2)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"SWITCH(3,1,\"a\")", ErrorKind::NA, "Did not find a match"},
      {"SWITCH(1,2)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"TRUE(1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"IFERROR(1,2,3)", ErrorKind::ERROR, "Wrong number of arguments"},
  });
}

TEST_F(Functions, TruthFolds) {
  expect_errors({{"AND(TRUE,\"abc\")", ErrorKind::VALUE, "A text argument is not a truth value"}});
  // An omitted argument depends on its place: AND(,TRUE) is FALSE, but AND(TRUE,) stays TRUE. XOR
  // is true for an odd number of truths, so three TRUE give TRUE and A1:A3, with 1 and 5 non-zero,
  // gives FALSE. NOT over an array puts a failure into the element concerned, whereas the scalar
  // NOT("maybe") fails as a whole.
  expect_values({
      {"AND(\"true\",1)", boolean(true)},
      {"AND(,TRUE)", boolean(false)},
      {"AND(TRUE,)", boolean(true)},
      {"OR(,)", boolean(false)},
      {"OR({0,0,1})", boolean(true)},
      {"XOR(TRUE,TRUE,TRUE)", boolean(true)},
      {"XOR(A1:A3)", boolean(false)},
      {"AND(A1:A3)", boolean(false)},
      {"NOT(0)", boolean(true)},
      {"NOT(\"FALSE\")", boolean(true)},
      {"NOT(C1:C2)", rows({{b(true)}, {b(false)}})},
      {"NOT(C1:C3)", rows({{b(true)}, {b(false)}, {b(true)}})},
      {"NOT({\"x\"})", rows({{e(ErrorKind::VALUE)}})},
  });
  // Text and empty cells in a range are skipped rather than read as FALSE; when nothing remains,
  // the result is an error and not a default truth value.
  expect_errors({
      {"AND(B1)", ErrorKind::VALUE, "No logical values in argument list"},
      {"AND(D1:D5)", ErrorKind::VALUE, "No logical values in argument list"},
      {"XOR(TRUE,1/0)", ErrorKind::DIV, "Divide by 0"},
      // A value that settles the result does not hide a later error.
      {"AND(FALSE,1/0)", ErrorKind::DIV, "Divide by 0"},
      {"OR(TRUE,1/0)", ErrorKind::DIV, "Divide by 0"},
      {"OR({1,#N/A})", ErrorKind::NA, "Error in array"},
      {"AND({1,#N/A})", ErrorKind::NA, "Error in array"},
      {"OR()", ErrorKind::ERROR, "Wrong number of arguments"},
      {"NOT(\"maybe\")", ErrorKind::VALUE, "Expected boolean"},
      {"NOT(1,2)", ErrorKind::ERROR, "Wrong number of arguments"},
  });
}

TEST_F(Functions, LetAndLambda) {
  // A binding's value is evaluated before its name is bound: in LET(x,1,LET(x,x+1,x)) the inner
  // x+1 still sees 1 and gives 2. A bound range stays a range, so ROWS(r) can count it. A
  // parameter in brackets may be left out, and the call with one argument gets as far as the
  // unknown name in the body.
  expect_values({
      {"LET(x,2,x*3)", num(6)},
      {"LET(x,1,y,x*2,y)", num(2)},
      {"LET(x,1,LET(x,2,x))", num(2)},
      {"LET(x,1,LET(x,x+1,x))", num(2)},
      {"LET(r,A1:A3,ROWS(r))", num(3)},
      {"LET(x,A1:A3,SUM(x))", num(6)},
      // Names of variables and parameters match without regard to case.
      {"LET(x,1,X+1)", num(2)},
      {"LET(Total,4,LAMBDA(V,v*TOTAL)(2))", num(8)},
      {"LAMBDA(x,x+1)(2)", num(3)},
      {"LAMBDA(x,[y],IF(ISOMITTED_FREE,x,x))(5)", CalcValue::error(ErrorKind::NAME, "Variable name \"ISOMITTED_FREE\" not found", at("Z100"))},
      {"LAMBDA(x,SUM(x))(A1:A3)", num(6)},
      {"LET(f,LAMBDA(n,n*n),f(4)+f(2))", num(20)},
  });
  // Duplicate names are found without regard to case, but the message quotes the second spelling
  // as typed, here 'X'.
  expect_errors({
      {"LET(x,1,x,2,x)", ErrorKind::ERROR, "LET: variable name 'x' is already bound"},
      {"LET(x,1,X,2,x)", ErrorKind::ERROR, "LET: variable name 'X' is already bound"},
      {"LET(1,2,3)", ErrorKind::VALUE, "LET: argument 1 must be a variable name"},
      {"LET(x,1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"LAMBDA(x,y,x*y)(2)", ErrorKind::VALUE, "LAMBDA expected 2 argument(s), got 1"},
      {"LAMBDA(x,[y],x)(1,2,3)", ErrorKind::VALUE, "LAMBDA expected between 1 and 2 argument(s), got 3"},
      {"LET(f,5,f(1))", ErrorKind::VALUE, "Expected a LAMBDA"},
  });
  // The LET slots are gone once LET returns.
  EXPECT_EQ(model.variable_scopes.size(), 0u);
}

// Handles are numbered by evaluation, not by formula text, so the same text evaluated twice gives
// 0 and then 1. This relies on the model being new.
TEST_F(Functions, EachLambdaValueGetsANewHandle) {
  EXPECT_EQ(eval("LAMBDA(x,x)"), CalcValue::lambda(0));
  EXPECT_EQ(eval("LAMBDA(x,x)"), CalcValue::lambda(1));
}

TEST_F(Functions, ArrayLambdas) {
  // MAKEARRAY passes row and column numbers that start at 1, so the element in row 2, column 3 is
  // 6. For this sum, REDUCE and SCAN without a start value give what a start of 0 gives.
  expect_values({
      {"MAKEARRAY(2,3,LAMBDA(r,c,r*c))", rows({{n(1), n(2), n(3)}, {n(2), n(4), n(6)}})},
      {"BYCOL({1,2;3,4},LAMBDA(c,SUM(c)))", rows({{n(4), n(6)}})},
      {"BYROW({1,2;3,4},LAMBDA(r,SUM(r)))", rows({{n(3)}, {n(7)}})},
      {"BYROW({1;2},LAMBDA(r,1/0))", rows({{e(ErrorKind::DIV)}, {e(ErrorKind::DIV)}})},
      {"MAP({1,2},{10,20},LAMBDA(a,b,a+b))", rows({{n(11), n(22)}})},
      {"MAP(A1:A3,LAMBDA(v,v*2))", rows({{n(2)}, {n(0)}, {n(10)}})},
      {"REDUCE(0,{1,2,3},LAMBDA(a,b,a+b))", num(6)},
      {"REDUCE({1,2,3},LAMBDA(a,b,a+b))", num(6)},
      {"SCAN(0,{1,2,3},LAMBDA(a,b,a+b))", rows({{n(1), n(3), n(6)}})},
      {"SCAN({1,2,3},LAMBDA(a,b,a+b))", rows({{n(1), n(3), n(6)}})},
      // Each call that fails becomes an error element.
      {"MAKEARRAY(1,2,5)", rows({{e(ErrorKind::VALUE), e(ErrorKind::VALUE)}})},
  });
  // REDUCE has a single result, so a failing call fails the whole formula instead of one element.
  // The size cases separate the limits: 400 x 400 is 160000 elements although both sides fit,
  // while 1 x 20000 fits the total but is too wide. 1E+300 must be reported as too many rows, not
  // wrap to a small number.
  expect_errors({
      {"MAP({1,2},{3},LAMBDA(a,b,a+b))", ErrorKind::VALUE, "MAP: all arrays must have the same dimensions"},
      {"REDUCE(0,{1,2},LAMBDA(a,b,1/0))", ErrorKind::DIV, "Divide by 0"},
      {"MAKEARRAY(0,1,LAMBDA(r,c,1))", ErrorKind::VALUE, "rows must be >= 1"},
      {"MAKEARRAY(1,0,LAMBDA(r,c,1))", ErrorKind::VALUE, "cols must be >= 1"},
      {"MAKEARRAY(400,400,LAMBDA(r,c,1))", ErrorKind::ERROR, "rows * columns exceeds matrix size limit of 100000"},
      {"MAKEARRAY(1,20000,LAMBDA(r,c,1))", ErrorKind::VALUE, "columns exceeds sheet limit of 16384"},
      {"MAKEARRAY(1E+300,1,LAMBDA(r,c,1))", ErrorKind::VALUE, "rows exceeds sheet limit of 100000"},
      {"BYCOL({1},1/0)", ErrorKind::DIV, "Divide by 0"},
  });
}

TEST_F(Functions, DispatchCoversEveryKind) {
  // Each kind answers through its body: none is left without one.
  for (std::uint16_t k = 0; k < kFunctionKindCount; ++k) {
    // The cast needs the kinds to be numbered without gaps from 0 up to kFunctionKindCount.
    const auto kind = static_cast<FunctionKind>(k);
    // With no arguments many functions just refuse the count; that is enough, as it shows that the
    // dispatcher reached a body.
    const CalcValue result = model.dispatch_function(kind, NodeList{}, at("Z100"));
    const auto* error = result.get_if<CalcValue::Error>();
    // Exponential smoothing is built as a refusal with its own sentence.
    const std::string name(english_function_name(kind));
    if (name.starts_with("FORECAST.ETS")) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->message, name + " not implemented");
      continue;
    }
    if (error) {
      EXPECT_FALSE(error->message.ends_with("is not implemented yet")) << name;
    }
  }
  EXPECT_EQ(eval("SQRT(4)"), num(2));
  EXPECT_TRUE(is_error(eval("SUM()"), ErrorKind::ERROR, "Wrong number of arguments"));
}

TEST_F(Functions, SumAndSizes) {
  // Text in a referenced cell adds nothing, so SUM(D1) is 0, but typed text is converted: "5", 1,
  // an omitted argument and 2 make 8. Typed text that is no number is an error.
  text("D1", "5");
  expect_values({
      {"SUM(A1:A3)", num(6)},
      {"SUM(D1)", num(0)},
      {"SUM(\"5\",1,,2)", num(8)},
      {"SUM(A:A)", num(6)},
      {"ROWS(A1:B3)", num(3)},
      {"COLUMNS(A1:B3)", num(2)},
      {"ROWS({1,2;3,4;5,6})", num(3)},
      {"ROWS(7)", num(1)},
  });
  expect_errors({{"SUM(\"x\")", ErrorKind::VALUE, "Expecting number"}, {"SUM({1,#N/A})", ErrorKind::NA, "Error in array"}});
}

}  // namespace
}  // namespace vantrel
