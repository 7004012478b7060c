// LET and LAMBDA names between the typed form and the file form ("_xlpm."), and the token
// spans the rewrite is built on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculation/FormulaRewrite.h"
#include "calculation/FormulaTokenizer.h"

namespace tarnell {
namespace {

struct NamesCase {
  const char* typed;
  const char* file;
};

// Each typed formula gets exactly the file form, and the file form reads back as typed.
TEST(ParameterNames, BoundNamesTakeThePrefixWhereBoundAndUsed) {
  const NamesCase cases[] = {
      {"=LET(x,1,x+1)", "=LET(_xlpm.x,1,_xlpm.x+1)"},
      {"=_xlfn.LET(x, 1, X * 2)", "=_xlfn.LET(_xlpm.x, 1, _xlpm.X * 2)"},
      {"=let(rate,0.1,amount,200,amount*(1+rate))", "=let(_xlpm.rate,0.1,_xlpm.amount,200,_xlpm.amount*(1+_xlpm.rate))"},
      {"=LAMBDA(x,y,x*y)(3,4)", "=LAMBDA(_xlpm.x,_xlpm.y,_xlpm.x*_xlpm.y)(3,4)"},
      {"=LAMBDA(x,x)", "=LAMBDA(_xlpm.x,_xlpm.x)"},
      // A nested LAMBDA's own parameter, and a call of a LET-bound LAMBDA.
      {"=LET(f,LAMBDA(n,n*2),f(5)+LET(n,1,n))", "=LET(_xlpm.f,LAMBDA(_xlpm.n,_xlpm.n*2),_xlpm.f(5)+LET(_xlpm.n,1,_xlpm.n))"},
      {"=SUM(MAP({1,2,3},LAMBDA(v,v*2)))", "=SUM(MAP({1,2,3},LAMBDA(_xlpm.v,_xlpm.v*2)))"},
      // An optional parameter keeps its brackets; its uses are names like any other.
      {"=LAMBDA([y],IF(ISOMITTED(y),0,y))()", "=LAMBDA([y],IF(ISOMITTED(_xlpm.y),0,_xlpm.y))()"},
      // Texts, sheet names, the same word outside the LET, structured references, error
      // literals and cells stay as written.
      {"=x+LET(x,\"x+1\",x&\"_xlpm.x\")", "=x+LET(_xlpm.x,\"x+1\",_xlpm.x&\"_xlpm.x\")"},
      {"=LET(x,1,'x'!A1+x!B2+Sheet1!x+x)", "=LET(_xlpm.x,1,'x'!A1+x!B2+Sheet1!x+_xlpm.x)"},
      {"=LET(T,Tbl[[#This Row],[x]],T+T[x])", "=LET(_xlpm.T,Tbl[[#This Row],[x]],_xlpm.T+T[x])"},
      {"=LET(N,1,A,2,IF(ISNA(#N/A),N,A))", "=LET(_xlpm.N,1,_xlpm.A,2,IF(ISNA(#N/A),_xlpm.N,_xlpm.A))"},
      {"=LET(x,{1,2;3,4},INDEX(x,2,1))", "=LET(_xlpm.x,{1,2;3,4},INDEX(_xlpm.x,2,1))"},
      // A built-in function keeps its meaning beside a bound name of the same spelling.
      {"=LET(sum,2,SUM(sum,1))", "=LET(_xlpm.sum,2,SUM(_xlpm.sum,1))"},
      // Past the last column a word of letters and digits is a name.
      {"=LET(xfe1,2,xfe1^2)", "=LET(_xlpm.xfe1,2,_xlpm.xfe1^2)"},
      // Non-ASCII names after an ASCII letter.
      {"=LET(gr\u00f6\u00dfe,3,GR\u00d6\u00dfE*2)", "=LET(_xlpm.gr\u00f6\u00dfe,3,_xlpm.GR\u00d6\u00dfE*2)"},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(addParameterNamePrefixes(c.typed), c.file);
    EXPECT_EQ(removeParameterNamePrefixes(c.file), c.typed);
    EXPECT_EQ(addParameterNamePrefixes(c.file), c.file);  // already in file form
  }
}

TEST(ParameterNames, OtherFormulasAndNamesThatCannotStandAloneStayAsWritten) {
  const char* const unchanged[] = {
      "=SUM(A1:B2)",
      "=x+1",
      "=_xlpm.x+1",                          // no binding: a name of its own
      "=LET(A1,1,A1+1)",                     // a cell, not a name
      "=LET(R1C1,1,R1C1)",
      "=LET(xfd1,1,xfd1)",
      "=LET(TRUE,1,2)",
      "=LET(x+1,2,3)",                       // an expression where a name belongs
      "=LETTER(x,1,x)",                      // another function
      "=\"LET(x,1,x)\"",
      "=LET(x,1,\"unclosed",                 // the tokenizer refuses it
      "=LAMBDA(y)+y",                        // y is the body, no parameter
  };
  for (const char* formula : unchanged) {
    EXPECT_EQ(addParameterNamePrefixes(formula), formula) << formula;
    EXPECT_EQ(removeParameterNamePrefixes(formula), formula) << formula;
  }
  // A file's name that would read as a cell without its prefix keeps it.
  EXPECT_EQ(removeParameterNamePrefixes("=LET(_xlpm.A1,1,_xlpm.A1+1)"), "=LET(_xlpm.A1,1,_xlpm.A1+1)");
  // A call of a built-in function named like a bound name keeps the file's prefix, which
  // makes it another (unknown) function.
  EXPECT_EQ(removeParameterNamePrefixes("=LET(_xlpm.sum,1,_xlpm.SUM(2))"), "=LET(sum,1,_xlpm.SUM(2))");
  EXPECT_TRUE(mayBindParameterNames("=lAmBdA(x,x)"));
  EXPECT_TRUE(mayBindParameterNames("=_xlfn.LET(_xlpm.a,1,_xlpm.a)"));
  EXPECT_FALSE(mayBindParameterNames("=SUM(A1)&\"LE\""));
}

TEST(FormulaTokenSpans, KeepTheBytesOfEveryTokenAndReadBracketedRunsWhole) {
  const std::string formula = "=T[[#This Row],[a']b]]+ '\u65e5 x'!A1&\"q\"\"\"";
  const auto spans = tokenizeFormulaSpans(formula);
  ASSERT_TRUE(spans.ok());
  std::vector<std::string> pieces;
  for (const FormulaTokenSpan& span : spans.value()) pieces.push_back(formula.substr(span.begin, span.end - span.begin));
  const std::vector<std::string> expected = {"=", "T", "[[#This Row],[a']b]]", "+", "'\u65e5 x'", "!", "A1", "&", "\"q\"\"\""};
  EXPECT_EQ(pieces, expected);
  EXPECT_EQ(spans.value()[4].token, FormulaToken::makeWord("\u65e5 x"));
  EXPECT_EQ(spans.value()[8].token, FormulaToken::makeString("q\""));
  // An unterminated bracketed run lasts to the end; quote and number faults still fail.
  const auto open = tokenizeFormulaSpans("=T[a");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open.value().back().token, FormulaToken::makeSymbol("[a"));
  EXPECT_EQ(tokenizeFormulaSpans("=\"a").error().message, "Unclosed quote");
  EXPECT_EQ(tokenizeFormulaSpans("=1e").error().message, "Invalid number");
}

}  // namespace
}  // namespace tarnell
