// RAND and RANDBETWEEN draw from the generator of the model being calculated: draws stay in
// range and spread, and threads calculating at once each draw their own numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "../../evaluation/support/evaluation_fixture.h"
#include "functions/context.h"

namespace vantrel {
namespace {

using namespace testing_support;

class RandomFunctions : public EvaluationFixture {};

TEST_F(RandomFunctions, RandDrawsAreUniformInTheUnitInterval) {
  std::set<double> seen;
  double total = 0;
  constexpr int kDraws = 2000;
  for (int i = 0; i < kDraws; ++i) {
    const CalcValue value = eval("RAND()");
    ASSERT_TRUE(value.is<CalcValue::Number>());
    const double x = value.as<CalcValue::Number>().value;
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    seen.insert(x);
    total += x;
  }
  EXPECT_GT(seen.size(), kDraws - 5u);
  // The mean of 2,000 uniform draws lies within 0.5 ± 0.05 but for a chance of about 1e-14.
  EXPECT_NEAR(total / kDraws, 0.5, 0.05);
}

TEST_F(RandomFunctions, RandbetweenStaysWithinItsWholeBounds) {
  std::set<double> seen;
  for (int i = 0; i < 500; ++i) {
    const CalcValue value = eval("RANDBETWEEN(-2.5,2.2)");  // -3 to 3
    ASSERT_TRUE(value.is<CalcValue::Number>());
    const double x = value.as<CalcValue::Number>().value;
    ASSERT_EQ(x, std::floor(x));
    ASSERT_GE(x, -3.0);
    ASSERT_LE(x, 3.0);
    seen.insert(x);
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_TRUE(is_error(eval("RANDBETWEEN(1E+308,-1E+308)"), ErrorKind::NUM, "1e+308>-1e+308"));
  EXPECT_TRUE(is_error(eval("RANDBETWEEN(-1E+308,1E+308)"), ErrorKind::NUM, "Unknown error"));
}

TEST(RandomModels, EachModelSeedsItsOwnGenerator) {
  Model first;
  Model second;
  EXPECT_NE(functions::random_number(first), functions::random_number(second));
  EXPECT_NE(first.random_state, second.random_state);
}

TEST(RandomThreads, ThreadsCalculatingAtOnceEachDrawTheirOwnNumbers) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 2000;
  std::vector<std::vector<double>> draws(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &draws] {
      Model model;
      model.worksheets.emplace_back("Sheet1", 1);
      const CellReferenceIndex cell{0, 1, 1};
      const FormulaNode tree = model.formula_parser().parse("RAND()", FormulaCellContext{"Sheet1", 1, 1});
      for (int i = 0; i < kDraws; ++i) {
        const CalcValue value = model.evaluate_node(tree, cell);
        draws[t].push_back(value.is<CalcValue::Number>() ? value.as<CalcValue::Number>().value : -1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<double> all;
  for (const auto& list : draws) {
    for (const double x : list) {
      ASSERT_GE(x, 0.0);
      ASSERT_LT(x, 1.0);
      all.insert(x);
    }
  }
  // No two threads share a sequence: every draw of every thread is its own.
  EXPECT_GT(all.size(), static_cast<std::size_t>(kThreads * kDraws) - 5);
}

}  // namespace
}  // namespace vantrel
