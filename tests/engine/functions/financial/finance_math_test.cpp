// The financial arithmetic where a table of formulas cannot show the point: the closed forms
// and jumps that replace period loops agree with the loops they replace, the fallback of the
// IRR search finds roots Newton's method misses, and workbooks in the 1904 date system give
// the same results for the same calendar dates.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../evaluation/support/evaluation_fixture.h"
#include "formatter/dates.h"
#include "functions/financial/finance.h"

namespace vantrel {
namespace {

using namespace functions;
using namespace testing_support;

// The accumulation of variable declining-balance depreciation, one period at a time.
double vdb_by_periods(bool switch_allowed, double cost, double salvage, double life, double t, double factor) {
  const auto amount = [&](double h, double depreciated) {
    const double remaining = cost - depreciated;
    const double declining = std::min(remaining * factor / life, cost - salvage - depreciated);
    const double straight = life - h > 0 ? (remaining - salvage) / (life - h) : 0;
    return switch_allowed && declining < straight ? straight : declining;
  };
  const double whole = std::trunc(t);
  double depreciated = 0;
  for (double h = 0; h < whole; ++h) depreciated += amount(h, depreciated);
  return depreciated + (t - whole) * amount(whole, depreciated);
}

TEST(FinanceMath, VdbJumpsAgreeWithThePeriodByPeriodAccumulation) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    const double cost = 100 + unit(random) * 10000;
    const double salvage = unit(random) < 0.2 ? 0 : unit(random) * cost * 0.5;
    const double life = std::floor(1 + unit(random) * 60) + (unit(random) < 0.3 ? unit(random) : 0);
    const double factor = 0.5 + unit(random) * 3;
    const double t = unit(random) * life;
    for (bool switch_allowed : {true, false}) {
      const double expected = vdb_by_periods(switch_allowed, cost, salvage, life, t, factor);
      EXPECT_NEAR(vdb_cumulative(switch_allowed, cost, salvage, life, t, factor), expected,
                  1e-9 * std::max(1.0, std::abs(expected)))
          << cost << " " << salvage << " " << life << " " << t << " " << factor << " " << switch_allowed;
    }
  }
}

TEST(FinanceMath, CumulativeSumsAgreeWithThePeriodTerms) {
  for (const bool due : {false, true}) {
    for (const double rate : {0.0005, 0.01, 0.05}) {
      const double nper = 120, pv = 25000;
      for (const auto& [first, last] : {std::pair{1.0, 1.0}, {1.0, 120.0}, {13.0, 24.0}, {2.0, 2.0}, {100.0, 119.0}}) {
        double interest = 0, principal = 0;
        for (double k = first; k <= last; ++k) {
          interest += *interest_payment(due, rate, k, nper, pv, 0);
          principal += *principal_payment(due, rate, k, nper, pv, 0);
        }
        const double type = due ? 1 : 0;
        EXPECT_NEAR(*cumulative_payment(false, rate, nper, pv, first, last, type), interest,
                    1e-9 * std::max(1.0, std::abs(interest)));
        EXPECT_NEAR(*cumulative_payment(true, rate, nper, pv, first, last, type), principal,
                    1e-9 * std::max(1.0, std::abs(principal)));
      }
    }
  }
}

TEST(FinanceMath, IrrFallsBackToBisectionWhenNewtonFails) {
  // The root lies near -0.48; Newton's method from 0.1 does not reach it, the sign change
  // between -0.99999 and 100 still brackets it.
  const std::vector<double> flows = {-1000, 10, 10, 10, 10, 10, 10};
  ASSERT_FALSE(irr_solve(flows, 0.1).ok());
  const FinanceResult rate = irr_rate(flows, 0.1);
  ASSERT_TRUE(rate.ok());
  EXPECT_NEAR(npv_with_derivative(*rate, flows).value, 0, 1e-6);
}

TEST(FinanceMath, SolversWithoutARootEndInTheirError) {
  // 1 - 3x + 3x² has no real root: every Newton run, restart and bisection is spent.
  const std::vector<double> flows = {1, -3, 3};
  EXPECT_EQ(irr_rate(flows, 0.1).error().message, "Failed to converge");
  EXPECT_EQ(xirr_rate(flows, {45000, 45365, 45730}, 0.1).error().message, "Failed to converge");
  const auto price = [](double) -> Expected<double, std::string> { return 1.0; };
  EXPECT_EQ(solve_yield(price, 2.0, 0.05, "YIELD: failed to converge").error().message, "YIELD: failed to converge");
}

class DateSystems : public EvaluationFixture {
 protected:
  CalcValue eval(const std::string& formula) {
    const FormulaNode tree = model.formula_parser().parse(formula, FormulaCellContext{"Sheet1", 1, 1});
    return model.evaluate_node(tree, CellReferenceIndex{0, 1, 1});
  }
};

TEST_F(DateSystems, The1904SystemGivesTheSameResultsForTheSameCalendarDates) {
  // Each formula is written with 1900-system serials; {d} is replaced by the serial of the
  // same calendar date in the system under test.
  const std::vector<std::string> formulas = {
      "PRICE({43282},{54058},0.0575,0.065,100,2,1)",
      "YIELD({39493},{42689},0.0575,95.04287,100,4,0)",
      "DURATION({43282},{54058},0.08,0.09,2,1)",
      "ODDFPRICE({39763},{44256},{39736},{39873},0.0785,0.0625,100,2,1)",
      "ODDLYIELD({39558},{39614},{39440},0.0375,99.875,100,2,0)",
      "ACCRINT({39508},{39691},{39569},0.1,1000,2,1)",
      "ACCRINTM({39539},{39614},0.1,1000,1)",
      "DISC({45351},{45716},97,100,1)",
      "YIELDMAT({39522},{39755},{39394},0.0625,100.0123,1)",
      "TBILLEQ({45000},{45366},0.05)",
      "XIRR({-10000,2750,4250,3250,2750},{{39448},{39508},{39751},{39859},{39904}})",
      "AMORDEGRC(2400,{39679},{39813},300,1,0.15,1)",
      "COUPDAYS({45351},{47177},2,1)",
  };
  // "{" before a digit opens a serial placeholder; any other brace is the formula's own.
  const auto written = [](const std::string& formula, std::int64_t shift) {
    std::string out;
    for (std::size_t i = 0; i < formula.size(); ++i) {
      if (formula[i] == '{' && i + 1 < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i + 1]))) {
        const std::size_t close = formula.find('}', i);
        out += std::to_string(std::stoll(formula.substr(i + 1, close - i - 1)) - shift);
        i = close;
      } else {
        out += formula[i];
      }
    }
    return out;
  };
  for (const std::string& formula : formulas) {
    double in_1900 = 0, in_1904 = 0;
    {
      dates::DateSystemScope system(false);
      const CalcValue value = eval(written(formula, 0));
      ASSERT_TRUE(value.is<CalcValue::Number>()) << written(formula, 0);
      in_1900 = value.get_if<CalcValue::Number>()->value;
    }
    {
      dates::DateSystemScope system(true);
      const CalcValue value = eval(written(formula, 1462));
      ASSERT_TRUE(value.is<CalcValue::Number>()) << written(formula, 1462);
      in_1904 = value.get_if<CalcValue::Number>()->value;
    }
    EXPECT_NEAR(in_1904, in_1900, 1e-9 * std::max(1.0, std::abs(in_1900))) << formula;
  }
}

TEST_F(DateSystems, SerialZeroIsADateOnlyInThe1904System) {
  dates::DateSystemScope system(true);
  const CalcValue value = eval("XNPV(0.1,{-100,110},{0,365})");
  ASSERT_TRUE(value.is<CalcValue::Number>());
  EXPECT_NEAR(value.get_if<CalcValue::Number>()->value, 0, 1e-9);
}

}  // namespace
}  // namespace vantrel
