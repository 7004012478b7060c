// Conditional-format formulas evaluated at target cells of the recalculated workbook.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "heavy_test.h"
#include "parallel_work.h"
#include "support/command_calls.h"

namespace tarnell::service::testing {
namespace {

// A2 holds a formula, 7 * 2 = 14, so a probe that reads it depends on the recalculation. C1 gives
// a text value, and B1 stays blank.
TestWorkbook book() {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", {{"A1", "7"}, {"B2", "3"}, {"A2", "=A1*2"}, {"C1", "text"}})};
  return workbook;
}

// Row and column are the origin the formula is written for, B2 by default, not a target. The
// targets come as JSON text of [row, column] pairs, which must parse or the helper throws.
std::string probe(const std::string& id, const std::string& formula, const std::string& cells, int row = 2,
                  int column = 2) {
  nlohmann::json item{{"id", id},         {"sheet", 0},
                      {"origin_row", row}, {"origin_column", column},
                      {"formula", formula}, {"cells", nlohmann::json::parse(cells)}};
  return item.dump();
}

// The number is passed as JSON so that a test can expect null as well as a value.
nlohmann::json value(int row, int column, bool matched, nlohmann::json number, bool error) {
  return {{"row", row}, {"column", column}, {"matched", matched}, {"number", number}, {"error", error}};
}

TEST(ConditionalProbes, FormulasMoveWithTheirTargetCell) {
  // A1>5 written for B2 tests the cell one up and one left of each target.
  const nlohmann::json answer = conditional(
      book(), "[" + probe("gt", "A1>5", "[[2,2],[3,3],[3,2]]") + "," + probe("kinds", "=B2", "[[1,1],[2,2],[1,3],[1,2]]") +
                  "," + probe("div", "1/0", "[[5,5]]") + "," + probe("none", "A1", "[]") + "]");
  // For "gt" the target B2 tests A1, 7 > 5; C3 tests B2, 3 > 5; B3 tests A2, 14 > 5. A logical
  // result leaves number null. In "kinds" the nonzero numbers 7 and 3 match and are reported,
  // while the text in C1 and the blank B1 give neither a match nor an error. An empty target list
  // still gets its entry.
  EXPECT_EQ(answer, nlohmann::json({{"results",
                                     {{{"id", "gt"},
                                       {"values",
                                        {value(2, 2, true, nullptr, false), value(3, 3, false, nullptr, false),
                                         value(3, 2, true, nullptr, false)}}},
                                      {{"id", "kinds"},
                                       {"values",
                                        {value(1, 1, true, 7.0, false), value(2, 2, true, 3.0, false),
                                         value(1, 3, false, nullptr, false), value(1, 2, false, nullptr, false)}}},
                                      {{"id", "div"}, {"values", {value(5, 5, false, nullptr, true)}}},
                                      {{"id", "none"}, {"values", nlohmann::json::array()}}}}}));
  EXPECT_EQ(conditional(book(), "[]"), nlohmann::json({{"results", nlohmann::json::array()}}));
}

TARNELL_HEAVY_TEST(ConditionalProbes, LimitsAndRefusals) {
  const std::string too_many = "Conditional formulas exceed 100,000 preview evaluations. Reduce the formatted ranges.";
  std::string probes = "[";
  // With one target each, 4,097 probes stay far below 100,000 evaluations, yet the same refusal
  // comes back: the number of probes has a limit of its own.
  for (int i = 0; i < 4'097; ++i) probes += (i ? "," : "") + probe("p" + std::to_string(i), "1", "[[1,1]]");
  // Columns run from 1 to 16,000 and then start again, so they stay below the refused column
  // 16385. Repeated targets still count: 50,000 + 50,001 is refused, while exactly 100,000 passes.
  auto targets = [](int count) {
    std::string cells = "[";
    for (int i = 0; i < count; ++i) cells += (i ? ",[1," : "[1,") + std::to_string(i % 16'000 + 1) + "]";
    return cells + "]";
  };
  // Each command and the refusal it gets ("" for none); the commands run several at once.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {probes + "]", too_many},
      {"[" + probe("a", "1", targets(50'000)) + "," + probe("b", "1", targets(50'001)) + "]", too_many},
      {"[" + probe("a", "1", targets(50'000)) + "," + probe("b", "1", targets(50'000)) + "]", ""},
      {"[" + probe(std::string(129, 'x'), "1", "[]") + "]", "Invalid conditional formula origin"},
      {"[" + probe("a", "1", "[]", 0, 1) + "]", "Invalid conditional formula origin"},
      {"[" + probe("a", "1", "[[1,1]]") + "," + probe("b", "1", "[[1,16385]]") + "]", "Invalid conditional formula target"},
      {"[" + probe("a", "1", "[[0,1]]") + "]", "Invalid conditional formula target"},
      {R"({"id":"a"})", "Invalid conditional command"},
      // Results are matched by id: a repeated or empty id refuses the whole command.
      {"[" + probe("a", "1", "[]") + "," + probe("a", "2", "[]") + "]", "Invalid conditional command"},
      {"[" + probe("", "1", "[]") + "]", "Invalid conditional command"},
  };
  // The failure message is cut to 200 characters because some of these commands list tens of
  // thousands of cells.
  testparallel::forEachInParallel(calls, [](const std::pair<std::string, std::string>& call) {
    EXPECT_EQ(error_of(conditional(book(), call.first)), call.second) << call.first.substr(0, 200);
  });
}

}  // namespace
}  // namespace tarnell::service::testing
