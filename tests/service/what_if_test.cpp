// What-if analysis: goal seek and sensitivity tables, their checks, budget and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "support/command_calls.h"

namespace tarnell::service::testing {
namespace {

// Assigns the whole list, so the default sheet is replaced and "Sheet1" is the sheet with index 0
// in the commands.
TestWorkbook sheet1_book(std::vector<std::pair<std::string, std::string>> cells) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", std::move(cells))};
  return workbook;
}

// A cell is [sheet, row, column], the sheet counted from 0 and the others from 1, so by default
// the target is B1 and the changing cell A1. The numbers are pasted in unquoted and must be valid
// JSON; as texts they reach the command exactly as the test spells them.
std::string goal_seek(const std::string& goal, const std::string& tolerance = "0.000001",
                      const std::string& lower = "-1000", const std::string& upper = "1000",
                      const std::string& target = "[0,1,2]", const std::string& changing = "[0,1,1]") {
  return R"({"kind":"goal_seek","target":)" + target + R"(,"changing":)" + changing + R"(,"goal":)" + goal +
         R"(,"tolerance":)" + tolerance + R"(,"lower":)" + lower + R"(,"upper":)" + upper + "}";
}

TEST(GoalSeek, FindsTheInputOfLinearAndNonLinearResults) {
  // The expected inputs follow by hand: 2*4+3 = 11, and 1/(-1-1) = -0.5. In the square case the
  // lower bound 0 rules out the other root, -3.
  const struct {
    const char* what;
    const char* input;
    const char* formula;
    std::string command;
    double expected;
  } cases[] = {
      {"linear", "0", "=2*A1+3", goal_seek("11"), 4},
      {"square with the root inside the bounds", "1", "=A1^2", goal_seek("9", "0.000001", "0", "100"), 3},
      {"a start outside the bounds is clamped", "500", "=A1*3", goal_seek("6", "0.000001", "0", "10"), 2},
      {"a trial value dividing by zero is skipped", "0", "=1/(A1-1)", goal_seek("-0.5", "0.0000001", "-10", "10"), -1},
      {"blank changing cell starts at 0", "", "=A1-7", goal_seek("0"), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> cells{{"B1", c.formula}};
    // An empty input leaves A1 out of the request altogether, instead of sending a cell with an
    // empty text.
    if (*c.input) cells.emplace_back("A1", c.input);
    const nlohmann::json answer = what_if(sheet1_book(cells), c.command);
    ASSERT_EQ(error_of(answer), "");
    EXPECT_EQ(answer["converged"], true);
    // The command's tolerance limits the error of the result, not of the input, so the input has
    // its own margin. Near -1 the slope of 1/(A1-1) is -1/4, so an error of 1e-7 in the result is
    // about 4e-7 in the input.
    EXPECT_NEAR(answer["input"].get<double>(), c.expected, 1e-5);
    EXPECT_EQ(answer["message"], "Target reached within the absolute tolerance.");
    EXPECT_LE(answer["evaluations"].get<int>(), 256);
  }
}

// The search takes the secant step whole and narrows a bracket by interpolation: a target of
// any shape with a solution inside the dialog's bounds (±1e12) converges within 30 trials
// (the evaluations less the first whole recalculation), a straight line in two.
TEST(GoalSeek, ConvergesWithinThirtyTrialsOnTargetsOfEveryShape) {
  const struct {
    const char* what;
    const char* input;
    const char* formula;
    const char* goal;
    double root;
    int most_trials;
  } cases[] = {
      {"linear", "0", "=2*A1+3", "11", 4, 3},
      {"linear with the root far from the start", "1", "=A1/1000-5000", "0", 5e6, 4},
      {"linear through a large sum", "7", "=A1*SUM(1,2,3)+1e9", "0", -1e9 / 6, 4},
      {"quadratic", "0", "=A1^2", "2", std::sqrt(2.0), 30},
      {"quadratic far out", "0", "=A1^2", "1e10", 1e5, 30},
      {"cubic", "-3", "=A1^3-2*A1", "7", 2.2568, 30},
      {"exponential (an overflow on the way)", "0", "=EXP(A1)", "1000000", std::log(1e6), 30},
      {"logarithm", "1", "=LN(A1)", "10", std::exp(10.0), 30},
      {"a flat region before the solution", "0", "=MAX(A1,10)", "20", 20, 30},
      {"a discontinuity before the solution", "0", "=IF(A1<5,A1,A1+10)", "30", 20, 30},
      {"a root near zero", "3", "=A1*A1*A1", "0.000000001", 0.0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json answer =
        what_if(sheet1_book({{"A1", c.input}, {"B1", c.formula}}), goal_seek(c.goal, "0.000001", "-1e12", "1e12"));
    ASSERT_EQ(error_of(answer), "");
    EXPECT_EQ(answer["converged"], true);
    EXPECT_LE(std::fabs(answer["residual"].get<double>()), 0.000001);
    // The margin is relative for large roots (5e4 for 5e6) and stays at 0.01 for roots below 1.
    // The root near zero needs that: an input of 0.005 gives 1.25e-7, which already meets the goal
    // within the tolerance.
    EXPECT_NEAR(answer["input"].get<double>(), c.root, 1e-2 * std::max(1.0, std::fabs(c.root)));
    EXPECT_LE(answer["evaluations"].get<int>() - 1, c.most_trials);
  }
  // Without a solution the search ends unconverged, under the evaluation limit.
  for (const char* formula : {"=IF(A1<3,-1,1)", "=A1^2+1"}) {
    // The first formula jumps from -1 to 1 and so changes sign without ever being 0; the second is
    // never below 1. A sign change alone must therefore not count as convergence.
    SCOPED_TRACE(formula);
    const nlohmann::json answer =
        what_if(sheet1_book({{"A1", "0"}, {"B1", formula}}), goal_seek("0", "0.000001", "-1e12", "1e12"));
    ASSERT_EQ(error_of(answer), "");
    EXPECT_EQ(answer["converged"], false);
    EXPECT_LE(answer["evaluations"].get<int>(), 256);
  }
}

// A1 = 4 already gives 2*4+3 = 11. The 2 evaluations are the first whole recalculation and a
// single trial. Comparing the whole object also fails when a key is added to the answer or dropped
// from it.
TEST(GoalSeek, AGoalAlreadyMetReturnsAtOnce) {
  const nlohmann::json answer = what_if(sheet1_book({{"A1", "4"}, {"B1", "=2*A1+3"}}), goal_seek("11"));
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"converged":true,"input":4.0,"result":11.0,"residual":0.0,
      "evaluations":2,"message":"Target reached within the absolute tolerance."})"));
}

TEST(GoalSeek, NoSolutionReportsTheBestInputWithoutAnError) {
  const nlohmann::json answer = what_if(sheet1_book({{"A1", "3"}, {"B1", "=A1^2"}}), goal_seek("-1", "0.000001", "-5", "5"));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["converged"], false);
  const double input = answer["input"].get<double>();
  EXPECT_LE(std::fabs(input), 3);  // better than the start
  // The result must be the one at the reported input, so that the two can be shown together: an
  // input of 0.5 has to come with 0.25.
  EXPECT_NEAR(answer["result"].get<double>(), input * input, 1e-9);
  EXPECT_EQ(answer["message"],
            "No solution reached within the bounds, tolerance and evaluation limit. The workbook has not changed.");
  EXPECT_LE(answer["evaluations"].get<int>(), 256);
  EXPECT_TRUE(std::isfinite(answer["residual"].get<double>()));
}

TEST(GoalSeek, RefusesBadCellsAndBounds) {
  // Grouped by check: tolerance and bounds, the target, the content of the changing cell, then the
  // coordinates. The last group has a row 0, a column one past the 16,384 of an Excel sheet, and a
  // sheet index 3 in a workbook of one sheet.
  const struct {
    std::vector<std::pair<std::string, std::string>> cells;
    std::string command;
    const char* message;
  } cases[] = {
      {{{"B1", "=A1"}}, goal_seek("1", "0"), "Choose finite ordered bounds and a positive absolute tolerance."},
      {{{"B1", "=A1"}}, goal_seek("1", "0.1", "5", "5"), "Choose finite ordered bounds and a positive absolute tolerance."},
      {{{"B1", "=A1"}}, goal_seek("1", "0.1", "-1e101", "5"), "Choose finite ordered bounds and a positive absolute tolerance."},
      {{{"B1", "=A1"}}, goal_seek("1", "0.1", "0", "5", "[0,1,1]"), "Choose a formula result cell and a different numeric changing cell."},
      {{{"B1", "5"}}, goal_seek("1"), "Choose a formula result cell and a different numeric changing cell."},
      {{{"B1", "=A1"}, {"A1", "text"}}, goal_seek("1"), "Changing cells must contain a literal number or be blank."},
      {{{"B1", "=A1"}, {"A1", "TRUE"}}, goal_seek("1"), "Changing cells must contain a literal number or be blank."},
      {{{"B1", "=A1"}, {"A1", "=2"}}, goal_seek("1"), "Changing cells must contain a literal number or be blank."},
      {{{"B1", "=A1"}, {"A1", "={1;2}"}}, goal_seek("1"), "Choose an input outside array and spill results."},
      {{{"B1", "=A1"}}, goal_seek("1", "0.1", "0", "5", "[0,0,2]"), "Invalid analysis cell"},
      {{{"B1", "=A1"}}, goal_seek("1", "0.1", "0", "5", "[0,1,2]", "[0,1,16385]"), "Invalid analysis cell"},
      {{{"B1", "=A1"}}, goal_seek("1", "0.1", "0", "5", "[0,1,2]", "[3,1,1]"), "Invalid analysis cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Compares the whole answer, so a refusal carries the error alone, with no partial result
    // beside it.
    EXPECT_EQ(what_if(sheet1_book(c.cells), c.command), nlohmann::json({{"error", c.message}}));
  }
}

// A callback that returns 1 asks the analysis to stop; 0 lets it go on. This one ignores its
// context, so the test passes nullptr.
int always_cancelled(void*) { return 1; }

TEST(WhatIf, CancellationBeforeAnyWorkAndFromAnotherThread) {
  EXPECT_EQ(error_of(what_if(sheet1_book({{"B1", "=A1"}}), goal_seek("1"), nullptr, always_cancelled)), "Analysis cancelled");

  // Another thread asks to stop once the table is under way; the analysis stops at the next
  // check, which comes before and after every recalculation.
  struct Flag {
    // Atomic because the canceller thread reads calls and sets stop while the callback uses both.
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::atomic<int> calls_seeing_stop{0};
  } flag;
  // The unary plus turns the lambda into a plain function pointer. That works only without
  // captures, which is why the state comes in through the context.
  auto callback = +[](void* context) -> int {
    auto* f = static_cast<Flag*>(context);
    f->calls.fetch_add(1);
    if (!f->stop.load()) return 0;
    f->calls_seeing_stop.fetch_add(1);
    return 1;
  };
  // Waits for 20 callback calls so that the stop falls inside the table and not before it. The
  // analysis must make at least that many calls, or this loop never ends and the join below hangs.
  std::thread canceller([&] {
    while (flag.calls.load() < 20) std::this_thread::yield();
    flag.stop.store(true);
  });
  std::vector<std::pair<std::string, std::string>> cells{{"A1", "1"}, {"A2", "1"}};
  // All 200 formulas read both inputs and B1 sums them, so each of the 50 * 50 = 2,500
  // combinations has real work to do. That leaves the canceller time to act before the table is
  // finished.
  for (int row = 1; row <= 200; ++row) cells.emplace_back("C" + std::to_string(row), "=A1*A2+" + std::to_string(row));
  cells.emplace_back("B1", "=SUM(C1:C200)");
  std::string values;
  for (int i = 0; i < 50; ++i) values += (i ? "," : "") + std::to_string(i);
  const nlohmann::json answer = what_if(
      sheet1_book(cells),
      R"({"kind":"sensitivity","target":[0,1,2],"changing":[0,1,1],"values":[)" + values +
          R"(],"second":[0,2,1],"second_values":[)" + values + "]}",
      &flag, callback);
  // The thread holds a reference to flag, so it must end before flag goes out of scope.
  canceller.join();
  EXPECT_EQ(answer, nlohmann::json({{"error", "Analysis cancelled"}}));
  // Exactly one call may see the stop: once the callback has returned 1, the analysis must not ask
  // again or start another trial.
  EXPECT_EQ(flag.calls_seeing_stop.load(), 1);
}

// The second text goes in after the closing bracket of the values, so it must begin with a comma
// and bring its own keys. The target is B1 and the first input A1, as in goal_seek.
std::string table(const std::string& values, const std::string& second = "") {
  return R"({"kind":"sensitivity","target":[0,1,2],"changing":[0,1,1],"values":[)" + values + "]" + second + "}";
}

// For 3 this gives "0,1,2"; for 0 it gives an empty text, which makes an empty JSON list.
std::string numbers(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(i);
  return out;
}

TEST(Sensitivity, OneAndTwoInputTables) {
  // Three values and the first whole recalculation make 4 evaluations. Without a second input the
  // results are still a list of rows, here just one, and numbers come back as decimal texts.
  nlohmann::json answer = what_if(sheet1_book({{"A1", "1"}, {"B1", "=A1*10"}}), table("1,2,0.01"));
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"evaluations":4,"results":[[{"kind":"number","value":"10"},
      {"kind":"number","value":"20"},{"kind":"number","value":"0.1"}]]})"));

  // The second input picks the row and the first the column, so A2 = 20 gives 20, 40, 60 in the
  // second row. The count is 2 * 3 trials and one first recalculation.
  answer = what_if(sheet1_book({{"A1", "1"}, {"A2", "1"}, {"B1", "=A1*A2"}}),
                   table("1,2,3", R"(,"second":[0,2,1],"second_values":[10,20])"));
  EXPECT_EQ(answer["evaluations"], 7);
  EXPECT_EQ(answer["results"], nlohmann::json::parse(R"([
      [{"kind":"number","value":"10"},{"kind":"number","value":"20"},{"kind":"number","value":"30"}],
      [{"kind":"number","value":"20"},{"kind":"number","value":"40"},{"kind":"number","value":"60"}]])"));

  // A trial that ends in an error fills its own place in the table and the next one still runs.
  // 10/1e-20 is written out in full digits, not with an exponent.
  answer = what_if(sheet1_book({{"A1", "1"}, {"B1", "=10/A1"}}), table("0,1e-20"));
  EXPECT_EQ(answer["results"], nlohmann::json::parse(R"([[{"kind":"error","value":"#DIV/0!"},
      {"kind":"number","value":"1000000000000000000000"}]])"));
}

TEST(Sensitivity, TheCombinationLimits) {
  const TestWorkbook workbook = sheet1_book({{"A1", "1"}, {"A2", "1"}, {"B1", "=A1+A2"}});
  const std::string combinations = "Use up to 1,000 values per input and 2,500 total finite sensitivity combinations.";
  // 50 * 50 = 2,500 is exactly at the limit and must pass; the first recalculation makes it 2,501
  // evaluations. With 51 values, 2,550 combinations are refused.
  nlohmann::json answer = what_if(workbook, table(numbers(50), R"(,"second":[0,2,1],"second_values":[)" + numbers(50) + "]"));
  EXPECT_EQ(answer["evaluations"], 2'501);
  EXPECT_EQ(error_of(what_if(workbook, table(numbers(51), R"(,"second":[0,2,1],"second_values":[)" + numbers(50) + "]"))),
            combinations);
  EXPECT_EQ(what_if(workbook, table(numbers(1'000)))["results"][0].size(), 1'000u);
  EXPECT_EQ(error_of(what_if(workbook, table(numbers(1'001)))), combinations);
  // An empty second list is refused, not treated as if there were no second input.
  EXPECT_EQ(error_of(what_if(workbook, table("1", R"(,"second":[0,2,1],"second_values":[])"))), combinations);
  // 1e101 is a finite double and is refused all the same, as the bound -1e101 is in goal seek.
  EXPECT_EQ(error_of(what_if(workbook, table("1e101"))), combinations);
  // Here the second input is A1 again, the same cell as the first.
  EXPECT_EQ(error_of(what_if(workbook, table("1", R"(,"second":[0,1,1],"second_values":[1])"))),
            "Choose two distinct input cells and a different result formula.");
  EXPECT_EQ(error_of(what_if(sheet1_book({{"A1", "1"}, {"B1", "3"}}), table("1"))),
            "Choose a formula result and a different numeric changing cell.");
}

// Each trial recalculates only what reads the changing cells where the model allows it; the
// answers are those of trials that evaluate the whole workbook, which an unrelated volatile
// formula forces (C20 below). Chains, aggregates and lookups over many rows, formulas that read
// the input but not the target, a circular reference, and a two-input table.
TEST(WhatIf, PartialTrialsAnswerAsWholeEvaluations) {
  std::vector<std::pair<std::string, std::string>> base{{"A1", "2"}, {"A2", "3"}};
  for (int row = 1; row <= 60; ++row) {
    const std::string r = std::to_string(row);
    base.emplace_back("D" + r, std::to_string(row % 7));
    // E reads both inputs and F branches on E, so trials can change which branch a row takes. At
    // the start E4 = 4*2 + 3/4 = 8.75 and F4 = 7.75, while E6 = 12.5 is over 10 and F6 =
    // ROUND(12.5/3, 2) = 4.17.
    base.emplace_back("E" + r, "=D" + r + "*A1+A2/" + r);
    base.emplace_back("F" + r, "=IF(E" + r + ">10,ROUND(E" + r + "/3,2),E" + r + "-1)");
  }
  base.emplace_back("B1", "=SUM(F1:F60)");
  // D repeats 0 to 6, so the exact lookup of 4 stops at row 4 and returns E4, though later rows
  // hold a 4 too.
  base.emplace_back("B2", "=VLOOKUP(4,D1:E60,2,FALSE)*SUMPRODUCT(D1:D60,E1:E60)");
  base.emplace_back("B3", "=A1^3-2*A1");
  base.emplace_back("C1", "=A1*100");  // reads the input, read by no target
  // Reads A1 along two paths, through column E and through C1, and both must be up to date before
  // it is calculated.
  base.emplace_back("C2", "=MAX(E1:E60)+C1");
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> extra;
    std::string command;
  } cases[] = {
      {"a sum over a chain", {}, goal_seek("5000", "0.000001", "-1000", "1000", "[0,1,2]", "[0,1,1]")},
      {"a lookup times a product", {}, goal_seek("123456", "0.0001", "-1000", "1000", "[0,2,2]", "[0,1,1]")},
      {"a cubic", {}, goal_seek("7", "0.000001", "-10", "10", "[0,3,2]", "[0,1,1]")},
      {"a goal through the second input", {}, goal_seek("900", "0.000001", "-1000", "1000", "[0,1,2]", "[0,2,1]")},
      {"a circular reference elsewhere", {{"G1", "=G2+1"}, {"G2", "=G1"}},
       goal_seek("5000", "0.000001", "-1000", "1000", "[0,1,2]", "[0,1,1]")},
      {"a two-input table", {},
       R"({"kind":"sensitivity","target":[0,2,3],"changing":[0,1,1],"values":[1,2.5,-3],"second":[0,2,1],"second_values":[0,4]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> cells = base;
    cells.insert(cells.end(), c.extra.begin(), c.extra.end());
    std::vector<std::pair<std::string, std::string>> whole = cells;
    // The formula always gives 0 and no other cell reads it, so it can change how the trials are
    // calculated but not what they should answer.
    whole.emplace_back("C20", "=RAND()*0");
    const nlohmann::json partial = what_if(sheet1_book(cells), c.command);
    // Without this check, two equal refusals would pass the comparison below.
    ASSERT_EQ(error_of(partial), "");
    // Compares the whole answers without a margin, evaluations included, so both runs must try the
    // same inputs and get the same numbers, not just end close together.
    EXPECT_EQ(partial, what_if(sheet1_book(whole), c.command));
  }
}

}  // namespace
}  // namespace tarnell::service::testing
