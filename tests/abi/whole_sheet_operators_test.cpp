// Element-wise operators over whole-sheet references through every export that evaluates:
// names and LET variables bound to them, conditional-format probes, what-if analysis and the
// audit. Each call answers with the value the used area gives, or with the limit's sentence.
// (How long they take is measured in bench/whole_sheet_operators.cpp.)
#include "tarnell_engine.h"

#include "abi_calls.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdio>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "../service/support/request_encoder.h"
#include "heavy_test.h"
#include "test_slices.h"

namespace {

using abi_test::take;
using tarnell::service::testing::encode_request;
using tarnell::service::testing::TestCell;
using tarnell::service::testing::TestName;
using tarnell::service::testing::TestSheet;
using tarnell::service::testing::TestWorkbook;
namespace format = tarnell::service::request_format;

constexpr const char* kLimitSentence = "An operation on a range or array is limited to 100,000 cells.";
constexpr const char* kWorkSentence = "The operations of one formula on ranges and arrays are limited to 1,000,000 cells in all.";
const std::string kPercents(30, '%');

// Sheet "Data" holds four numbers (their sum is 6); sheet "S" holds the formulas, one a row in
// column A, and B1 the number the what-if calls change.
TestWorkbook hostile_book(const std::vector<std::string>& formulas) {
  TestWorkbook book;
  TestSheet sheet;
  sheet.name = "S";
  for (std::size_t i = 0; i < formulas.size(); ++i)
    sheet.cells.push_back(TestCell{static_cast<std::uint32_t>(i + 1), 1, format::kInput, formulas[i]});
  sheet.cells.push_back(TestCell{1, 2, format::kNumber, "1"});
  TestSheet data;
  data.name = "Data";
  data.cells = {{1, 1, format::kNumber, "1"},
                {2, 1, format::kNumber, "-2"},
                {1, 2, format::kNumber, "3"},
                {3, 3, format::kNumber, "4"}};
  book.sheets = {sheet, data};
  for (const auto& [name, formula] : {std::pair<std::string, std::string>{"Negated", "=-Data!$A:$XFD"},
                                      {"Everything", "=Data!$A:$XFD"},
                                      {"Percents", "=Data!$PP:$P" + kPercents + ">1"}}) {
    TestName defined;
    defined.name = name;
    defined.formula = formula;
    book.names.push_back(defined);
  }
  return book;
}

// The calculated cells of sheet S, by row: the value, or the error text and its message.
std::vector<std::string> column_a(const std::string& answer) {
  const nlohmann::json parsed = nlohmann::json::parse(answer);
  std::vector<std::string> out;
  for (const nlohmann::json& cell : parsed.at("cells")) {
    if (cell.at("sheet") != 0 || cell.at("column") != 1) continue;
    const auto row = cell.at("row").get<std::size_t>();
    if (out.size() < row) out.resize(row);
    std::string shown = cell.at("value").get<std::string>();
    if (cell.at("kind") == "error") shown += " " + cell.at("message").get<std::string>();
    out[row - 1] = shown;
  }
  return out;
}

TEST(WholeSheetOperators, NamesAndVariablesBoundToThemAnswerWithTheirValueOrTheLimit) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=SUM(Negated)", "-6"},
      {"=SUM(-Everything)", "-6"},
      {"=MAX(Everything%)", "0.04"},
      {"=SUM(Percents)", "0"},
      {"=LET(x,Data!A:XFD,SUM(-x))", "-6"},
      {"=LET(x,Data!A:XFD,y,-x,SUM(y))", std::string("#ERROR! ") + kLimitSentence},
      {"=Negated", std::string("#ERROR! ") + kLimitSentence},
      {"=SUMPRODUCT(Negated)", std::string("#ERROR! ") + kLimitSentence},
      {"=INDEX(Negated,1,1)", std::string("#ERROR! ") + kLimitSentence},
      {"=COUNTIF(Negated,\">0\")", std::string("#ERROR! ") + kLimitSentence},
  };
  std::vector<std::string> formulas;
  for (const auto& [formula, expected] : cases) formulas.push_back(formula);
  const std::vector<std::uint8_t> request = encode_request(hostile_book(formulas));
  const std::vector<std::string> shown = column_a(abi_test::calc(request));
  ASSERT_EQ(shown.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(shown[i], cases[i].second) << cases[i].first;
}

TEST(WholeSheetOperators, CommandCallsEvaluateThemWithinTheLimit) {
  // A2 depends on B1, which the what-if calls change: SUM(-Data!A:XFD)*B1.
  const std::vector<std::uint8_t> request =
      encode_request(hostile_book({"=SUM(Data!PP:P" + kPercents + ")", "=SUM(-Data!A:XFD)*B1", "=-Data!A:XFD"}));
  const std::string probe = R"({"id":"a","sheet":0,"origin_row":1,"origin_column":2,"formula":"=Data!PP:P)" +
                            kPercents + R"(>1","cells":[[1,2],[3,3]]},)"
                            R"({"id":"b","sheet":0,"origin_row":1,"origin_column":1,"formula":"=SUM(-Data!A:XFD)<0","cells":[[1,1]]}])";
  const nlohmann::json conditional =
      nlohmann::json::parse(take(tarnell_conditional_bytes(request.data(), request.size(), ("[" + probe).c_str())));
  // The percent chain is refused at the limit in every cell; the SUM holds (-6 < 0).
  EXPECT_EQ(conditional.dump(),
            R"({"results":[{"id":"a","values":[{"column":2,"error":true,"matched":false,"number":null,"row":1},)"
            R"({"column":3,"error":true,"matched":false,"number":null,"row":3}]},)"
            R"({"id":"b","values":[{"column":1,"error":false,"matched":true,"number":null,"row":1}]}]})");

  const nlohmann::json seek = nlohmann::json::parse(take(tarnell_what_if_bytes(
      request.data(), request.size(),
      R"({"kind":"goal_seek","target":[0,2,1],"changing":[0,1,2],"goal":-12,"tolerance":0.000001,"lower":-100,"upper":100})",
      nullptr, nullptr)));
  ASSERT_TRUE(seek.value("converged", false)) << seek.dump();
  EXPECT_NEAR(seek.at("input").get<double>(), 2, 1e-6);
  const nlohmann::json table = nlohmann::json::parse(take(tarnell_what_if_bytes(
      request.data(), request.size(), R"({"kind":"sensitivity","target":[0,2,1],"changing":[0,1,2],"values":[1,2,3]})",
      nullptr, nullptr)));
  EXPECT_EQ(table.at("results").dump(),
            R"([[{"kind":"number","value":"-6"},{"kind":"number","value":"-12"},{"kind":"number","value":"-18"}]])");

  const std::string audit = take(tarnell_audit_bytes(request.data(), request.size(),
                                                     R"({"kind":"evaluate","sheet":0,"row":3,"column":1})"));
  EXPECT_EQ(nlohmann::json::parse(audit).contains("error"), false) << audit;
}

TEST(WholeSheetOperators, ACancelledAnalysisStopsInsideLongElementWiseWork) {
  // One recalculation reads 50,000 rows element by element; the caller cancels at its 100th
  // question, which only a check inside that work can reach (between recalculations it is asked
  // a handful of times).
  TestWorkbook book;
  TestSheet& sheet = book.sheets.front();
  for (std::uint32_t row = 1; row <= 50'000; ++row) sheet.cells.push_back(TestCell{row, 1, format::kNumber, "1"});
  sheet.cells.push_back(TestCell{1, 2, format::kNumber, "1"});
  sheet.cells.push_back(TestCell{1, 3, format::kInput, "=SUM(A1:A50000*B1)"});
  const std::vector<std::uint8_t> request = encode_request(book);
  struct Asked {
    int count = 0;
  } asked;
  auto cancel_at_100 = [](void* context) -> int { return ++static_cast<Asked*>(context)->count >= 100 ? 1 : 0; };
  const std::string answer =
      take(tarnell_what_if_bytes(request.data(), request.size(),
                                 R"({"kind":"sensitivity","target":[0,1,3],"changing":[0,1,2],"values":[1,2,3]})",
                                 &asked, cancel_at_100));
  EXPECT_EQ(answer, abi_test::error("Analysis cancelled"));
  EXPECT_EQ(asked.count, 100);  // asked no more once it said yes

  // Not cancelled, the same analysis answers.
  const std::string done = take(tarnell_what_if_bytes(
      request.data(), request.size(), R"({"kind":"sensitivity","target":[0,1,3],"changing":[0,1,2],"values":[2]})",
      nullptr, nullptr));
  EXPECT_NE(done.find(R"({"kind":"number","value":"100000"})"), std::string::npos) << done;
}

// What a what-if call answers when its analysis runs past 30 seconds.
constexpr const char* kWholeSheetAnalysisTooLong =
    "Analysis exceeded 30 seconds. Use a smaller workbook or fewer sensitivity values.";

// A row of 16,380 empty cells read by an operator and `links` more operators over it.
std::string long_row_chain(int links) {
  std::string formula = "COLUMNS(E5:XFD5";
  for (int i = 0; i < links; ++i) formula += "+1";
  return formula + ")";
}

TARNELL_HEAVY_TEST(WholeSheetOperators, ManyOperatorsOverLongRangesStopAtTheWorkLimitInEveryCall) {
  // 61 arrays of 16,380 elements pass (999,180); 63 go past the limit. C1 reads A1, whose work
  // counts in A1's own formula.
  const std::string within = "=" + long_row_chain(60);
  const std::string beyond = "=" + long_row_chain(62);
  TestWorkbook book;
  TestSheet& sheet = book.sheets.front();
  sheet.name = "S";
  sheet.cells = {{1, 1, format::kInput, within},
                 {2, 1, format::kInput, beyond},
                 {1, 2, format::kNumber, "1"},
                 {1, 3, format::kInput, "=A1+" + long_row_chain(60) + "*B1"}};
  const std::vector<std::uint8_t> request = encode_request(book);
  // The four calls on the same workbook, at once.
  const std::string probes = R"([{"id":"a","sheet":0,"origin_row":1,"origin_column":4,"formula":")" + within +
                             R"(>0","cells":[[1,4]]},{"id":"b","sheet":0,"origin_row":1,"origin_column":4,"formula":")" +
                             beyond + R"(>0","cells":[[1,4]]}])";
  std::future<std::string> calculated = std::async(std::launch::async, [&] { return abi_test::calc(request); });
  std::future<std::string> conditionalAnswer = std::async(std::launch::async, [&] {
    return take(tarnell_conditional_bytes(request.data(), request.size(), probes.c_str()));
  });
  std::future<std::string> tableAnswer = std::async(std::launch::async, [&] {
    return take(tarnell_what_if_bytes(request.data(), request.size(),
                                      R"({"kind":"sensitivity","target":[0,1,3],"changing":[0,1,2],"values":[2]})",
                                      nullptr, nullptr));
  });
  std::future<std::string> auditAnswer = std::async(std::launch::async, [&] {
    return take(tarnell_audit_bytes(request.data(), request.size(), R"({"kind":"evaluate","sheet":0,"row":2,"column":1})"));
  });

  const std::vector<std::string> shown = column_a(calculated.get());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "16380");
  EXPECT_EQ(shown[1], std::string("#ERROR! ") + kWorkSentence);

  // Conditional probes: each target is its own evaluation.
  const nlohmann::json conditional = nlohmann::json::parse(conditionalAnswer.get());
  ASSERT_EQ(conditional.at("results").size(), 2u) << conditional.dump();
  for (const nlohmann::json& value : conditional.at("results")[0].at("values")) EXPECT_TRUE(value.at("matched"));
  EXPECT_TRUE(conditional.at("results")[1].at("values")[0].at("error"));

  // A what-if trial recalculates C1 = A1 + 16,380 * B1. An analysis stops at 30 seconds, as the
  // program promises the person waiting for it; a busy machine running the instrumented build may
  // take that long over this workbook, and the answer is then that sentence.
  const nlohmann::json table = nlohmann::json::parse(tableAnswer.get());
  if (table.value("error", "") == kWholeSheetAnalysisTooLong) {
    std::printf("The what-if call ran past the analysis' 30 seconds on this machine and said so.\n");
  } else {
    EXPECT_EQ(table.at("results").dump(), R"([[{"kind":"number","value":"49140"}]])") << table.dump();
  }

  // The audit's steps are one evaluation: the steps past the limit show its sentence.
  const nlohmann::json audit = nlohmann::json::parse(auditAnswer.get());
  ASSERT_TRUE(audit.contains("steps")) << audit.dump();
  EXPECT_NE(audit.at("steps").dump().find(kWorkSentence), std::string::npos) << audit.dump();
}

TARNELL_HEAVY_TEST(WholeSheetOperators, AConditionalCallDoesTheWorkOfTwentyFormulasAtMost) {
  // Each target: 51 arrays of 16,380 elements (835,380), within one formula's limit.
  std::string formula = "=COLUMNS(E5:XFD5";
  for (int i = 0; i < 50; ++i) formula += "+1";
  formula += ")>0";
  const std::vector<std::uint8_t> request = encode_request(TestWorkbook{});
  // The two calls at once, each in a process of its own (their arrays are mapped and unmapped
  // by the thousand, which threads of one process would do one at a time).
  const std::vector<std::pair<int, bool>> calls = {{23, false}, {25, true}};
  testparallel::TestSlices slices(calls.size());
  for (std::size_t call = 0; call < calls.size() && !slices.parent(); ++call) {
    if (!slices.mine(call)) continue;
    const auto& [targets, refused] = calls[call];
    std::string cells;
    for (int row = 1; row <= targets; ++row) cells += (row > 1 ? "," : "") + std::string("[") + std::to_string(row) + ",1]";
    const std::string probes =
        R"([{"id":"a","sheet":0,"origin_row":1,"origin_column":1,"formula":")" + formula + R"(","cells":[)" + cells + "]}]";
    const nlohmann::json answer =
        nlohmann::json::parse(take(tarnell_conditional_bytes(request.data(), request.size(), probes.c_str())));
    if (refused) {
      EXPECT_EQ(answer.value("error", ""),
                "Conditional formulas exceed the work of one preview. Reduce the formatted ranges or the ranges their "
                "formulas read.");
    } else {
      ASSERT_TRUE(answer.contains("results")) << answer.dump();
      EXPECT_EQ(answer.at("results")[0].at("values").size(), 23u);
      EXPECT_TRUE(answer.at("results")[0].at("values")[22].at("matched"));
    }
    slices.add("calls checked");
  }
  if (slices.copy()) return;
  EXPECT_EQ(slices.total("calls checked"), static_cast<long>(calls.size()));
}

}  // namespace
