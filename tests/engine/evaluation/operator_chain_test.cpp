// A long chain of one operator (=A1+A2+…) is as deep as it is long in the formula tree; it
// must evaluate, print and be rewritten like any short formula.
#include <gtest/gtest.h>

#include <string>

#include "../expressions/formula_fixture.h"
#include "expressions/parser/displace.h"
#include "support/evaluation_fixture.h"

namespace vantrel {
namespace {

std::string chain(const char* op, int terms, int row_offset = 0) {
  std::string text = "=";
  for (int i = 1; i <= terms; ++i) {
    if (i > 1) text += op;
    text += "A" + std::to_string(i + row_offset);
  }
  return text;
}

class OperatorChains : public testing_support::EvaluationFixture {};

TEST_F(OperatorChains, LongChainsEvaluateWithoutReachingTheNestingLimit) {
  for (int i = 1; i <= 400; ++i) number("A" + std::to_string(i), i);
  EXPECT_EQ(eval(chain("+", 400).substr(1)), testing_support::num(80200));
  EXPECT_EQ(eval(chain("-", 3).substr(1)), testing_support::num(-4));
  EXPECT_EQ(eval(chain("*", 10).substr(1)), testing_support::num(3628800));
  // Calls nested inside one another still take one level each, well within the budget.
  std::string nested = "1";
  for (int i = 0; i < 90; ++i) nested = "ABS(" + nested + ")";
  for (int i = 0; i < 3; ++i) nested = "SUM(" + nested + ")";
  EXPECT_EQ(eval(nested), testing_support::num(1));
}

TEST(OperatorChainText, LongChainsPrintAndShiftLikeShortOnes) {
  Parser parser = testing::make_parser();
  const std::string formula = chain("+", 500);
  const Result<std::string> shifted =
      rewrite_formula_for_structure_change(parser, formula, testing::cell(2, 1000), 1001, 2, 0, "insert_rows", 1, 1, "");
  ASSERT_TRUE(shifted.ok()) << shifted.error().message;
  EXPECT_EQ(*shifted, chain("+", 500, 1));
}

}  // namespace
}  // namespace vantrel
