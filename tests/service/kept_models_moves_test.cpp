// The engine's kept models moved through edits of structure, cell moves and sorted records
// answer as a full calculation of the edited workbook; what they cannot follow exactly goes to
// the full calculation.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "kept/kept_models.h"
#include "service.h"
#include "support/command_calls.h"
#include "support/request_encoder.h"

#include "kept_models_support.h"

namespace tarnell::service {
namespace {

// The kept workbook without its name and table, which a structure edit on the kept model leaves
// to the workbook's own transform.
TestWorkbook keptPlainWorkbook() {
  TestWorkbook workbook = keptWorkbook();
  keptSetCell(workbook, 0, 4, 8, -1, "");
  keptSetCell(workbook, 0, 5, 8, -1, "");
  workbook.names.clear();
  workbook.tables = keptformat::kNoTables;
  return workbook;
}

// A row or column edit sent with the kept model in place of the workbook answers as the
// transform of the workbook, probes included; the model then waits for the recalculation of
// those very edits ("lines"), which no longer moves it, and no other call reads it meanwhile.
// An edit the kept model cannot answer as the workbook would (a name) leaves the model as it
// was; one that fails drops it.
TEST(KeptModels, AStructureEditOnTheKeptModelAnswersAsOnTheWorkbook) {
  const TestWorkbook workbook = keptPlainWorkbook();
  const std::string probes =
      R"~([{"key":"p","formula":"=SUM(Data!A2:A9)","sheet":1,"row":1,"column":1,"new_row":1,"new_column":1}])~";
  const auto operation = [&](const std::string& action, int at, int count, const std::string& then = "[]") {
    return R"({"action":")" + action + R"(","sheet":0,"at":)" + std::to_string(at) + R"(,"count":)" +
           std::to_string(count) + R"(,"name":"","probes":)" + probes + R"(,"then":)" + then + "}";
  };
  struct Case {
    std::string command;
    bool rows;
    nlohmann::json edits;
  };
  const Case cases[] = {
      {operation("insert_rows", 4, 2), true, nlohmann::json::array({nlohmann::json::array({4, 2, false})})},
      {operation("delete_rows", 3, 3), true, nlohmann::json::array({nlohmann::json::array({3, 3, true})})},
      {operation("insert_columns", 2, 1), false, nlohmann::json::array({nlohmann::json::array({2, 1, false})})},
      {operation("delete_columns", 1, 1), false, nlohmann::json::array({nlohmann::json::array({1, 1, true})})},
      {operation("insert_rows", 10, 1,
                 R"([{"action":"delete_rows","at":2,"count":2,"probes":[],"dropped":[]}])"),
       true, nlohmann::json::array({nlohmann::json::array({10, 1, false}), nlohmann::json::array({2, 2, true})})},
  };
  const auto parsed = [](const std::string& text) { return nlohmann::json::parse(text, nullptr, false); };
  const std::vector<std::uint8_t> use = keptEnvelope({{"use", "kept-move"}, {"version", 1}}).bytes();
  const std::string audit = testing::audit_command(0, 1, 1, "dependents");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.command);
    ASSERT_EQ(keepModel(workbook, "kept-move", 1).value("kept", false), true);
    const nlohmann::json moved = parsed(transform_bytes(use.data(), use.size(), test.command.c_str()));
    EXPECT_EQ(moved, testing::structure_transform(workbook, test.command));
    ASSERT_TRUE(moved.contains("cells")) << moved.dump();
    // Moved ahead: the model answers nothing else, and a second edit goes to the workbook.
    const nlohmann::json waiting = parsed(audit_bytes(use.data(), use.size(), audit.c_str()));
    EXPECT_EQ(waiting.value("fallback", ""), "another version") << waiting.dump();
    EXPECT_EQ(parsed(transform_bytes(use.data(), use.size(), test.command.c_str())).value("fallback", ""),
              "another version");
    const nlohmann::json lines = keptAnswer(keptEnvelope({{"lines", "kept-move"},
                                                          {"from", 1},
                                                          {"to", 2},
                                                          {"sheet", 0},
                                                          {"rows", test.rows},
                                                          {"edits", test.edits},
                                                          {"pending", nlohmann::json::array()},
                                                          {"recalculate", nlohmann::json::array()}})
                                                .bytes());
    EXPECT_EQ(lines.value("kept", false), true) << lines.dump();
    const std::vector<std::uint8_t> next = keptEnvelope({{"use", "kept-move"}, {"version", 2}}).bytes();
    EXPECT_FALSE(parsed(audit_bytes(next.data(), next.size(), audit.c_str())).contains("fallback"));

    // The recalculation of other edits than the model moved through is refused, and the model goes.
    ASSERT_EQ(keepModel(workbook, "kept-move", 1).value("kept", false), true);
    ASSERT_TRUE(parsed(transform_bytes(use.data(), use.size(), test.command.c_str())).contains("cells"));
    const nlohmann::json other = keptAnswer(keptEnvelope({{"lines", "kept-move"},
                                                          {"from", 1},
                                                          {"to", 2},
                                                          {"sheet", 0},
                                                          {"rows", !test.rows},
                                                          {"edits", test.edits},
                                                          {"pending", nlohmann::json::array()},
                                                          {"recalculate", nlohmann::json::array()}})
                                                .bytes());
    EXPECT_EQ(other.value("fallback", ""), "another version") << other.dump();
    EXPECT_EQ(parsed(audit_bytes(use.data(), use.size(), audit.c_str())).value("fallback", ""), "no model kept");
  }

  // A name, and a sheet action: answered by the workbook's transform alone; the model stays.
  const TestWorkbook named = keptWorkbook();
  ASSERT_EQ(keepModel(named, "kept-move", 1).value("kept", false), true);
  for (const std::string& command : {operation("insert_rows", 4, 2),
                                     std::string(R"({"action":"rename_sheet","sheet":0,"at":0,"count":0,"name":"Other","probes":[],"then":[]})")}) {
    const nlohmann::json declined = parsed(transform_bytes(use.data(), use.size(), command.c_str()));
    EXPECT_EQ(declined.value("kept", true), false) << declined.dump();
  }
  EXPECT_FALSE(parsed(audit_bytes(use.data(), use.size(), audit.c_str())).contains("fallback"));
  // A formula that cannot be read keeps its text through an edit, and the text the model holds
  // may carry an "@" the request wrote: the model declines and stays; the workbook's transform
  // answers, here refusing an edit of the formula's own sheet.
  TestWorkbook unreadable = keptPlainWorkbook();
  keptSetCell(unreadable, 0, 20, 1, keptformat::kInput, "=SUM({1,2;3})+1");
  ASSERT_EQ(keepModel(unreadable, "kept-move", 1).value("kept", false), true);
  const std::string insert = operation("insert_rows", 4, 2);
  EXPECT_EQ(parsed(transform_bytes(use.data(), use.size(), insert.c_str())).value("kept", true), false);
  EXPECT_TRUE(testing::structure_transform(unreadable, insert).contains("error"));
  EXPECT_FALSE(parsed(audit_bytes(use.data(), use.size(), audit.c_str())).contains("fallback"));
  // An edit that fails on the model (it would push a cell past the last row): the model is
  // dropped; the workbook's transform gives the refusal.
  TestWorkbook full = keptPlainWorkbook();
  keptSetCell(full, 0, 99'999, 1, keptformat::kInput, "5");
  ASSERT_EQ(keepModel(full, "kept-move", 1).value("kept", false), true);
  EXPECT_EQ(parsed(transform_bytes(use.data(), use.size(), insert.c_str())).value("kept", true), false);
  EXPECT_TRUE(testing::structure_transform(full, insert).contains("error"));
  EXPECT_EQ(parsed(audit_bytes(use.data(), use.size(), audit.c_str())).value("fallback", ""), "no model kept");
  releaseModel("kept-move");
}

// The data of a cell move: numbers down A, formulas beside them and a summary over them.
TestWorkbook keptShiftWorkbook(const std::vector<std::pair<std::string, std::string>>& moved) {
  std::vector<std::pair<std::string, std::string>> data;
  for (int row = 1; row <= 20; ++row) {
    const std::string r = std::to_string(row);
    data.push_back({"A" + r, std::to_string(row * 3)});
    data.push_back({"B" + r, "=A" + r + "*2"});
  }
  for (const auto& cell : moved) {
    data.erase(std::remove_if(data.begin(), data.end(), [&](const auto& held) { return held.first == cell.first; }),
               data.end());
    if (!cell.second.empty()) data.push_back(cell);
  }
  TestWorkbook workbook;
  workbook.sheets = {testing::sheet_of("Data", data),
                     testing::sheet_of("Sum up", {{"A1", "=COUNTBLANK(Data!A1:A20)"}, {"A2", "=SUM(Data!B1:B20)"}})};
  workbook.tables = keptformat::kNoTables;
  return workbook;
}

// A cell move ("shift") moves the kept model and answers the formulas it recalculated as a full
// calculation of the moved workbook does; the model then takes further edits as that workbook.
// A move the model could not stand for, or a bad one, falls back and drops the model.
TEST(KeptModels, ACellMoveOnTheKeptModelAnswersAsAFullCalculationOfTheMovedWorkbook) {
  const nlohmann::json insert = nlohmann::json::array({"insert_down", 0, 5, 1, 2, 1, 1, 1});
  ASSERT_EQ(keepModel(keptShiftWorkbook({}), "kept-shift", 1).value("kept", false), true);
  const nlohmann::json answer =
      keptAnswer(keptEnvelope({{"shift", "kept-shift"}, {"from", 1}, {"to", 2}, {"geometry", insert}}).bytes());
  ASSERT_EQ(answer.value("kept", false), true) << answer.dump();
  // A5:A6 inserted: A5 on moves down two rows, B5 on reads it there, and the summary's count
  // range over A grows.
  std::vector<std::pair<std::string, std::string>> moved{{"A5", ""}, {"A6", ""}};
  for (int row = 5; row <= 20; ++row) {
    moved.push_back({"A" + std::to_string(row + 2), std::to_string(row * 3)});
    moved.push_back({"B" + std::to_string(row), "=A" + std::to_string(row + 2) + "*2"});
  }
  TestWorkbook after = keptShiftWorkbook(moved);
  after.sheets[1] = testing::sheet_of("Sum up", {{"A1", "=COUNTBLANK(Data!A1:A22)"}, {"A2", "=SUM(Data!B1:B20)"}});
  KeptCells full = keptCellsOf(fullCalculation(after));
  const KeptCells answered = keptCellsOf(answer);
  ASSERT_TRUE(answered.count({1, 1, 1})) << answer.dump();
  for (const auto& [key, cell] : answered) EXPECT_EQ(cell, full[key]);
  // The moved model takes an edit of the moved cells as the moved workbook would.
  const nlohmann::json edit =
      editModel("kept-shift", 2, 3, nlohmann::json::array({nlohmann::json::array({0, 7, 1, keptformat::kNumber, "100"})}));
  ASSERT_EQ(edit.value("kept", false), true) << edit.dump();
  keptSetCell(after, 0, 7, 1, keptformat::kNumber, "100");
  full = keptCellsOf(fullCalculation(after));
  const KeptCells edited = keptCellsOf(edit);
  for (const std::tuple<int, int, int>& key : {std::tuple<int, int, int>{0, 5, 2}, std::tuple<int, int, int>{1, 2, 1}}) {
    ASSERT_TRUE(edited.count(key)) << edit.dump();
    EXPECT_EQ(edited.at(key), full[key]);
  }

  const std::string audit = testing::audit_command(0, 1, 1, "dependents");
  const std::vector<std::uint8_t> use = keptEnvelope({{"use", "kept-shift"}, {"version", 2}}).bytes();
  const auto parsed = [](const std::string& text) { return nlohmann::json::parse(text, nullptr, false); };
  // Merged cells on the sheet, a formula that reads formats, a move to another sheet, a move
  // beyond the sheet: each falls back, and the model is gone.
  TestWorkbook merged = keptShiftWorkbook({});
  merged.sheets[0].merges.push_back(testing::TestMerge{30, 4, 2, 1});
  const std::vector<std::pair<TestWorkbook, nlohmann::json>> refused = {
      {merged, insert},
      {keptShiftWorkbook({{"C1", "=CELL(\"row\",A9)"}}), insert},
      {keptShiftWorkbook({}), nlohmann::json::array({"move_cells", 0, 2, 1, 3, 1, 100000, 1})},
      {keptShiftWorkbook({}), nlohmann::json::array({"insert_down", 7, 5, 1, 2, 1, 1, 1})},
  };
  for (const auto& [workbook, geometry] : refused) {
    SCOPED_TRACE(geometry.dump());
    ASSERT_EQ(keepModel(workbook, "kept-shift", 1).value("kept", false), true);
    const nlohmann::json declined =
        keptAnswer(keptEnvelope({{"shift", "kept-shift"}, {"from", 1}, {"to", 2}, {"geometry", geometry}}).bytes());
    EXPECT_EQ(declined.value("kept", true), false) << declined.dump();
    EXPECT_EQ(parsed(audit_bytes(use.data(), use.size(), audit.c_str())).value("fallback", ""), "no model kept");
  }
  releaseModel("kept-shift");
}

TEST(KeptModels, WhatCannotBeRecalculatedExactlyGoesToTheFullCalculation) {
  // Models that are not kept: random numbers, the clock, a spill, a loop.
  for (const std::string formula : {"=RAND()", "=NOW()", "=SEQUENCE(A1)", "=B1+C1"}) {
    TestWorkbook workbook;
    workbook.sheets[0] = testing::sheet_of("Sheet 1", {{"A1", "3"}, {"B1", formula}, {"C1", "=B1"}});
    EXPECT_EQ(keepModel(workbook, "kept-refused", 1).value("kept", true), false) << formula;
    EXPECT_EQ(editModel("kept-refused", 1, 2, nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "4"}})).value("fallback", ""),
              "no model kept")
        << formula;
  }

  TestWorkbook workbook;
  workbook.sheets[0] = testing::sheet_of("Sheet 1", {{"A1", "3"}, {"B1", "=A1*2"}, {"C5", "1"}});
  workbook.sheets[0].merges = {testing::TestMerge{5, 3, 2, 2}};
  struct Case {
    const char* what;
    nlohmann::json cells;
    std::uint64_t from;
    const char* fallback;
  };
  const std::vector<Case> cases = {
      {"another version", nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "4"}}), 7, "another version"},
      {"a formula typed", nlohmann::json::array({{0, 1, 1, keptformat::kInput, "=C1"}}), 1, "a formula typed"},
      {"a formula replaced", nlohmann::json::array({{0, 1, 2, keptformat::kNumber, "4"}}), 1, "a formula replaced"},
      {"a merged cell", nlohmann::json::array({{0, 6, 4, keptformat::kNumber, "4"}}), 1, "a merged cell"},
      {"an array formula", nlohmann::json::array({{0, 1, 1, keptformat::kLegacyArrayFormula, "=1"}}), 1,
       "an edit the kept model does not take"},
  };
  for (const Case& step : cases) {
    ASSERT_EQ(keepModel(workbook, "kept-cases", 1).value("kept", false), true) << step.what;
    const nlohmann::json answer = editModel("kept-cases", step.from, 2, step.cells);
    EXPECT_EQ(answer.value("kept", true), false) << step.what;
    EXPECT_EQ(answer.value("fallback", ""), step.fallback) << step.what;
    // A refused edit drops the model: the next one finds none.
    EXPECT_EQ(editModel("kept-cases", 1, 2, nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "4"}})).value("fallback", ""),
              "no model kept")
        << step.what;
  }
  const std::vector<std::uint8_t> broken = keptEnvelope({{"edit", "kept-cases"}, {"from", "one"}}).bytes();
  EXPECT_TRUE(keptAnswer(broken).contains("error"));
}

// Records of a band sorted, as a sort sends them: the constants that moved, and where each
// record came from. Keys A, words B; C, D, I, J and L read only their own record (L a range
// of it, D and L formulas of it); E reads the record above, F a fixed range, G its own row
// number, H a formula that does not carry, K another sheet. Outside the band M1 sums C, and
// the other sheet reads the band.
std::string keptRowOrderText(char column, int row, const std::vector<int>& keys) {
  const std::string r = std::to_string(row);
  switch (column) {
    case 'A': return std::to_string(keys[static_cast<std::size_t>(row)]);
    case 'B': return "w" + std::to_string((keys[static_cast<std::size_t>(row)] * 7) % 13);
    case 'C': return "=A" + r + "*2+0.1";
    case 'D': return "=C" + r + "+LEN(B" + r + ")";
    case 'E': return "=A" + std::to_string(row - 1) + "&\"/\"&B" + r;
    case 'F': return "=A" + r + "/SUM($A$2:$A$41)";
    case 'G': return "=ROW()+A" + r;
    case 'H': return "=D" + r + "+LEN(E" + r + ")";
    case 'I': return "=IFERROR(1/(A" + r + "-5),\"none\")";
    case 'J': return "=1/(A" + r + "-5)";
    case 'K': return "=Other!$A$1*A" + r;
    default: return "=SUM(A" + r + ":D" + r + ")";  // L
  }
}

// `keys[row]` for rows 2..41 (the rest unused).
TestWorkbook keptRowOrderWorkbook(const std::vector<int>& keys) {
  std::vector<std::pair<std::string, std::string>> data{{"A1", "Key"}, {"B1", "Name"}, {"M1", "=SUM(C2:C41)"}};
  for (int row = 2; row <= 41; ++row)
    for (char column = 'A'; column <= 'L'; ++column)
      data.push_back({std::string(1, column) + std::to_string(row), keptRowOrderText(column, row, keys)});
  TestWorkbook workbook;
  workbook.sheets = {testing::sheet_of("Data", data),
                     testing::sheet_of("Other", {{"A1", "3"}, {"A2", "=SUM(Data!D2:D41)"}, {"A3", "=Data!C5"}})};
  return workbook;
}

// Sends the change from `keys` to `sorted` (a record from row sources[i] now in row 2 + i)
// with that order, and checks that the answer with the carried answers moved is the full
// calculation of the sorted workbook. The carried cells by column.
std::map<int, std::vector<int>> keptRowOrderEdit(KeptCells& held, const std::vector<int>& keys,
                                                 const std::vector<int>& sorted, const std::vector<int>& sources,
                                                 std::uint64_t from) {
  nlohmann::json cells = nlohmann::json::array();
  for (int row = 2; row <= 41; ++row)
    for (const char column : {'A', 'B'})
      if (keptRowOrderText(column, row, keys) != keptRowOrderText(column, row, sorted))
        cells.push_back({0, row, column - 'A' + 1, keptformat::kInput, keptRowOrderText(column, row, sorted)});
  const nlohmann::json order = nlohmann::json::array({0, 2, 1, 41, 12, sources});
  const nlohmann::json answer = keptAnswer(
      keptEnvelope({{"edit", "kept-order"}, {"from", from}, {"to", from + 1}, {"cells", cells}, {"carry", order}}).bytes());
  EXPECT_EQ(answer.value("kept", false), true) << answer.dump();
  std::map<int, std::vector<int>> carried;
  const KeptCells before = held;
  if (answer.contains("carried")) {
    const std::vector<int> runs = answer["carried"].get<std::vector<int>>();
    EXPECT_EQ(runs.size() % 4, 0u);
    for (std::size_t i = 0; i + 3 < runs.size(); i += 4) {
      EXPECT_EQ(runs[i], 0);
      for (int row = runs[i + 2]; row <= runs[i + 3]; ++row) {
        carried[runs[i + 1]].push_back(row);
        nlohmann::json cell = before.at({0, sources[static_cast<std::size_t>(row - 2)], runs[i + 1]});
        cell["row"] = row;
        held[{0, row, runs[i + 1]}] = cell;
      }
    }
  }
  for (const auto& [key, cell] : keptCellsOf(answer)) held[key] = cell;
  EXPECT_EQ(held, keptCellsOf(fullCalculation(keptRowOrderWorkbook(sorted))));
  return carried;
}

TEST(KeptModels, SortedRecordsCarryTheAnswersOfFormulasThatReadOnlyTheirOwnRecord) {
  std::vector<int> keys(42, 0);
  for (int row = 2; row <= 41; ++row) keys[static_cast<std::size_t>(row)] = (row * 37) % 11;
  // Ascending by key, equal keys in their order.
  std::vector<int> sources;
  for (int row = 2; row <= 41; ++row) sources.push_back(row);
  std::stable_sort(sources.begin(), sources.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  std::vector<int> sorted = keys;
  std::vector<int> back(42, 0);  // the order that undoes the sort
  for (int row = 2; row <= 41; ++row) {
    sorted[static_cast<std::size_t>(row)] = keys[static_cast<std::size_t>(sources[row - 2])];
    back[static_cast<std::size_t>(sources[row - 2])] = row;
  }
  std::vector<int> moved;
  for (int row = 2; row <= 41; ++row)
    if (sources[static_cast<std::size_t>(row - 2)] != row) moved.push_back(row);
  ASSERT_GT(moved.size(), 30u);

  const nlohmann::json kept = keepModel(keptRowOrderWorkbook(keys), "kept-order", 1);
  ASSERT_EQ(kept.value("kept", false), true) << kept.dump();
  KeptCells held = keptCellsOf(kept);
  std::map<int, std::vector<int>> carried = keptRowOrderEdit(held, keys, sorted, sources, 1);
  // Every moved record carries C, D, I and L; none of E, F, G, H, K carries; J carries where its
  // answer is no error.
  for (const int column : {3, 4, 9, 12}) EXPECT_EQ(carried[column], moved) << column;
  for (const int column : {5, 6, 7, 8, 11}) EXPECT_TRUE(carried[column].empty()) << column;
  EXPECT_FALSE(carried[10].empty());
  EXPECT_LT(carried[10].size(), moved.size());

  // Back again, as undoing the sort would.
  std::vector<int> undo(40, 0);
  for (int row = 2; row <= 41; ++row) undo[static_cast<std::size_t>(row - 2)] = back[static_cast<std::size_t>(row)];
  carried = keptRowOrderEdit(held, sorted, keys, undo, 2);
  EXPECT_EQ(carried[3], moved);

  // An order that is not the one the edit made: only the records that stand whole where it
  // says they came from carry (here none, the rows reversed), and the answer still stands.
  std::vector<int> reversed;
  for (int row = 41; row >= 2; --row) reversed.push_back(row);
  carried = keptRowOrderEdit(held, keys, sorted, reversed, 3);
  for (const auto& [column, rows] : carried)
    for (const int row : rows)
      EXPECT_EQ(keys[static_cast<std::size_t>(41 - (row - 2))], sorted[static_cast<std::size_t>(row)]) << row;

  // An order beyond its band is refused, and the model goes with it.
  const nlohmann::json beyond = keptAnswer(
      keptEnvelope({{"edit", "kept-order"},
                    {"from", 4},
                    {"to", 5},
                    {"cells", nlohmann::json::array({{0, 2, 1, keptformat::kNumber, "1"}})},
                    {"carry", nlohmann::json::array({0, 2, 1, 3, 12, {2, 9}})}})
          .bytes());
  EXPECT_EQ(beyond.value("fallback", ""), "an edit the kept model does not take");
  releaseModel("kept-order");
}

}  // namespace
}  // namespace tarnell::service
