// Cell and structure edits, conditional-format probes and goal seek through the exported calls,
// each checked against what the calculation itself gives before and after the edit.
#include "tarnell_engine.h"

#include "abi_calls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../service/support/request_encoder.h"
#include "heavy_test.h"

namespace {

using abi_test::take;
namespace format = tarnell::service::request_format;
using tarnell::service::testing::column_text;
using tarnell::service::testing::sheet_of;
using tarnell::service::testing::TestCell;
using tarnell::service::testing::TestName;
using tarnell::service::testing::TestWorkbook;
using Cells = std::vector<std::pair<std::string, std::string>>;

TestWorkbook one_sheet(Cells cells, std::vector<TestName> names = {}) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", std::move(cells))};
  workbook.names = std::move(names);
  return workbook;
}

// "A1" -> calculated value text of every formula cell.
std::map<std::string, std::string> calculated(const TestWorkbook& workbook) {
  const std::vector<std::uint8_t> bytes = tarnell::service::testing::encode_request(workbook);
  const nlohmann::json answer = nlohmann::json::parse(abi_test::calc(bytes));
  std::map<std::string, std::string> values;
  for (const auto& cell : answer["cells"])
    values[column_text(cell["column"].get<std::uint32_t>()) + std::to_string(cell["row"].get<std::uint32_t>())] =
        cell["value"].get<std::string>();
  return values;
}

nlohmann::json exported(char* (*call)(const uint8_t*, size_t, const char*), const TestWorkbook& workbook,
                        const std::string& command) {
  const std::vector<std::uint8_t> bytes = tarnell::service::testing::encode_request(workbook);
  return nlohmann::json::parse(take(call(bytes.data(), bytes.size(), command.c_str())));
}

std::string error_of(const nlohmann::json& answer) {
  return answer.contains("error") ? answer["error"].get<std::string>() : std::string();
}

std::string cell_operation(const std::string& action, int row, int column, int height, int width) {
  return R"({"action":")" + action + R"(","sheet":0,"row":)" + std::to_string(row) + R"(,"column":)" +
         std::to_string(column) + R"(,"height":)" + std::to_string(height) + R"(,"width":)" + std::to_string(width) +
         R"(,"target_row":1,"target_column":1,"probes":[]})";
}

std::string line_operation(const std::string& action, std::int64_t at, std::int64_t count, const std::string& name = "") {
  return R"({"action":")" + action + R"(","sheet":0,"at":)" + std::to_string(at) + R"(,"count":)" +
         std::to_string(count) + R"(,"name":)" + nlohmann::json(name).dump() + R"(,"probes":[]})";
}

// The workbook after a cell or structure edit, as the application builds it: the plain cells
// moved by `move`, every formula cell taken from the answer.
TestWorkbook after_edit(const Cells& before, const nlohmann::json& answer,
                        const std::function<std::string(const std::string&)>& move, std::vector<TestName> names = {}) {
  Cells cells;
  for (const auto& [address, text] : before)
    if (text.empty() || text.front() != '=') cells.emplace_back(move(address), text);
  for (const auto& cell : answer["cells"])
    cells.emplace_back(column_text(cell["column"].get<std::uint32_t>()) + std::to_string(cell["row"].get<std::uint32_t>()),
                       cell["input"].get<std::string>());
  return one_sheet(std::move(cells), std::move(names));
}

std::pair<std::string, int> split_address(const std::string& address) {
  std::size_t letters = 0;
  while (letters < address.size() && address[letters] >= 'A' && address[letters] <= 'Z') ++letters;
  return {address.substr(0, letters), std::stoi(address.substr(letters))};
}

TEST(CellEditExports, AnInsertThatWouldPushCellsOffTheSheetIsRefused) {
  struct Case {
    const char* what;
    Cells cells;
    std::string command;
    std::string refusal;  // empty: the edit goes through
  };
  const Case cases[] = {
      {"formulas in the last two rows of the block's column",
       {{"B99999", "=1"}, {"B100000", "=2"}, {"A1", "=B99999+B100000"}},
       cell_operation("insert_down", 1, 2, 2, 1),
       "Cannot shift cells because that would delete cells at the end of a column"},
      {"a number in the last row",
       {{"C100000", "5"}, {"A1", "=C100000"}},
       cell_operation("insert_down", 10, 2, 1, 3),
       "Cannot shift cells because that would delete cells at the end of a column"},
      {"a text in the last column of the block's rows",
       {{"XFD3", "end"}, {"A1", "=XFD3"}},
       cell_operation("insert_right", 2, 1, 2, 1),
       "Cannot shift cells because that would delete cells at the end of a row"},
      {"the last row filled outside the block's columns",
       {{"A100000", "5"}, {"D1", "=A100000"}},
       cell_operation("insert_down", 1, 2, 1, 1),
       ""},
      {"room left below the last cell",
       {{"B99998", "=1"}, {"A1", "=B99998"}},
       cell_operation("insert_down", 1, 2, 2, 1),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, std::string> before = calculated(one_sheet(c.cells));
    const nlohmann::json answer = exported(tarnell_cell_transform_bytes, one_sheet(c.cells), c.command);
    EXPECT_EQ(error_of(answer), c.refusal);
    if (!c.refusal.empty()) continue;
    // The edit that goes through keeps every value its formulas read.
    const nlohmann::json operation = nlohmann::json::parse(c.command);
    const int at = operation["row"].get<int>(), height = operation["height"].get<int>();
    const std::string column = column_text(operation["column"].get<std::uint32_t>());
    const TestWorkbook edited = after_edit(c.cells, answer, [&](const std::string& address) {
      const auto [letters, row] = split_address(address);
      return letters == column && row >= at ? letters + std::to_string(row + height) : address;
    });
    std::map<std::string, std::string> after = calculated(edited);
    for (const auto& [address, value] : before) {
      if (address.front() != 'A' && address.front() != 'D') continue;  // the readers stay put
      EXPECT_EQ(after[address], value) << address;
    }
  }
}

TEST(CellEditExports, ARangeTheShiftedBlockCoversOnlyInPartKeepsItsCorners) {
  // Column A never moves; B5:D6 moves down by two, or is deleted with the cells below pulled up.
  Cells cells{{"F1", "=SUM(A5:D10)"}, {"F2", "=SUM(B1:D10)"}, {"F3", "=SUM(A1:C5)"}};
  for (int row = 1; row <= 12; ++row)
    for (const char* column : {"A", "B", "C", "D"}) cells.emplace_back(column + std::to_string(row), std::to_string(row));
  const std::map<std::string, std::string> before = calculated(one_sheet(cells));
  ASSERT_EQ(before.at("F1"), std::to_string(4 * (5 + 6 + 7 + 8 + 9 + 10)));  // rows 5..10 in four columns

  const nlohmann::json inserted = exported(tarnell_cell_transform_bytes, one_sheet(cells), cell_operation("insert_down", 5, 2, 2, 3));
  ASSERT_EQ(error_of(inserted), "");
  const TestWorkbook after_insert = after_edit(cells, inserted, [](const std::string& address) {
    const auto [letters, row] = split_address(address);
    return letters != "A" && letters <= "D" && row >= 5 ? letters + std::to_string(row + 2) : address;
  });
  std::map<std::string, std::string> formulas;
  for (const TestCell& cell : after_insert.sheets.front().cells)
    if (cell.text.front() == '=') formulas[column_text(cell.column) + std::to_string(cell.row)] = cell.text;
  // The partly covered range stays where it was; the one wholly inside the block's columns
  // grows with the inserted rows.
  EXPECT_EQ(formulas["F1"], "=SUM(A5:D10)");
  EXPECT_EQ(formulas["F2"], "=SUM(B1:D12)");
  const std::map<std::string, std::string> after = calculated(after_insert);
  // A5:A10 as before, then B7:D10 hold what B5:D8 held.
  EXPECT_EQ(after.at("F1"), std::to_string(5 + 6 + 7 + 8 + 9 + 10 + 3 * (5 + 6 + 7 + 8)));
  EXPECT_EQ(after.at("F2"), before.at("F2"));

  // Deleting the block again: a corner inside the deleted cells has nowhere to go.
  const nlohmann::json deleted = exported(tarnell_cell_transform_bytes, one_sheet(cells), cell_operation("delete_up", 5, 2, 2, 3));
  EXPECT_EQ(error_of(deleted), "A deleted corner of a partially shifted formula range cannot yet be rewritten safely");
  Cells without_f3(cells.begin(), cells.end());
  std::erase_if(without_f3, [](const auto& cell) { return cell.first == "F3"; });
  const nlohmann::json kept = exported(tarnell_cell_transform_bytes, one_sheet(without_f3), cell_operation("delete_up", 5, 2, 2, 3));
  ASSERT_EQ(error_of(kept), "");
  const TestWorkbook after_delete = after_edit(without_f3, kept, [](const std::string& address) {
    const auto [letters, row] = split_address(address);
    if (letters != "A" && letters <= "D" && row >= 7) return letters + std::to_string(row - 2);
    if (letters != "A" && letters <= "D" && row >= 5) return std::string("Z1");  // deleted
    return address;
  });
  const std::map<std::string, std::string> after_delete_values = calculated(after_delete);
  // A5:A10 as before, then B5:D10 hold what B7:D12 held.
  EXPECT_EQ(after_delete_values.at("F1"), std::to_string(5 + 6 + 7 + 8 + 9 + 10 + 3 * (7 + 8 + 9 + 10 + 11 + 12)));
}

TEST(StructureEditExports, RelativePartsOfDefinedNamesStayOffsets) {
  // "Right" is the cell to the right of the cell using it; "Fixed" is B1 wherever it is used.
  const std::vector<TestName> names{{"Right", "=B1", format::kWorkbookScope, 0, ""}, {"Fixed", "=$B$1", format::kWorkbookScope, 0, ""},
      {"AtRow", "=$B1", format::kWorkbookScope, 0, ""}, {"AtCol", "=B$1", format::kWorkbookScope, 0, ""}};
  const Cells cells{{"B1", "1"}, {"B3", "3"}, {"B4", "4"}, {"A3", "=Right"}, {"C3", "=Fixed"}, {"D3", "=AtRow"}, {"E3", "=AtCol"}};
  const std::map<std::string, std::string> before = calculated(one_sheet(cells, names));
  EXPECT_EQ(before.at("A3"), "3");
  EXPECT_EQ(before.at("C3"), "1");

  const nlohmann::json answer = exported(tarnell_transform_bytes, one_sheet(cells, names), line_operation("insert_rows", 1, 1));
  ASSERT_EQ(error_of(answer), "");
  std::map<std::string, std::string> defined;
  std::vector<TestName> names_after;
  for (const auto& name : answer["names"]) {
    defined[name["name"].get<std::string>()] = name["formula"].get<std::string>();
    names_after.push_back({name["name"].get<std::string>(), name["formula"].get<std::string>(), format::kWorkbookScope, 0, ""});
  }
  EXPECT_EQ(defined, (std::map<std::string, std::string>{
                         {"Right", "=B1"}, {"Fixed", "=$B$2"}, {"AtRow", "=$B1"}, {"AtCol", "=B$2"}}));
  const TestWorkbook edited = after_edit(cells, answer, [](const std::string& address) {
    const auto [letters, row] = split_address(address);
    return letters + std::to_string(row + 1);
  }, names_after);
  const std::map<std::string, std::string> after = calculated(edited);
  // Every formula moved down one row with its data and still reads the same values.
  EXPECT_EQ(after.at("A4"), before.at("A3"));
  EXPECT_EQ(after.at("C4"), before.at("C3"));
  EXPECT_EQ(after.at("D4"), before.at("D3"));
  EXPECT_EQ(after.at("E4"), before.at("E3"));
}

TEST(StructureEditExports, RefusesControlCharactersInSheetNamesAndLinesPastTheGrid) {
  const Cells cells{{"A1", "2"}, {"B1", "=A1*2"}};
  for (const std::string& name : {std::string("A\tB"), std::string("A\nB"), std::string("A\0B", 3),
                                 std::string("A\xE2\x80\xA8" "B"), std::string("A\xE2\x80\xA9" "B"),
                                 std::string("A\xC2\x85" "B")}) {
    SCOPED_TRACE(nlohmann::json(name).dump());
    EXPECT_EQ(error_of(exported(tarnell_transform_bytes, one_sheet(cells), line_operation("rename_sheet", 0, 0, name))),
              "Invalid name for a sheet: '" + name + "'.");
  }
  EXPECT_EQ(error_of(exported(tarnell_transform_bytes, one_sheet(cells), line_operation("rename_sheet", 0, 0, "Année 2"))), "");
  EXPECT_EQ(error_of(exported(tarnell_transform_bytes, one_sheet(cells), line_operation("insert_columns", 16'385, 1))),
            "Column number '16385' is not valid.");
  EXPECT_EQ(error_of(exported(tarnell_transform_bytes, one_sheet(cells), line_operation("insert_rows", 100'001, 1))),
            "Row number '100001' is not valid.");
  EXPECT_EQ(error_of(exported(tarnell_transform_bytes, one_sheet(cells), line_operation("insert_columns", 16'384, 1))), "");
}

// A workbook of many formulas: the answer lists every formula cell once, row by row and each row
// from left to right, with its own text.
TARNELL_HEAVY_TEST(StructureEditExports, ManyFormulasAnswerInTheStoresOrderWithTheirOwnTexts) {
  constexpr int kRows = 10'000;
  Cells cells;
  for (int row = 1; row <= kRows; ++row) {
    const std::string r = std::to_string(row);
    cells.emplace_back("A" + r, r);
    cells.emplace_back("B" + r, "=A" + r + "+" + r);
    cells.emplace_back("C" + r, "=B" + r + "*$A$" + std::to_string(kRows + 1 - row));
  }
  struct Case {
    std::string operation;
    std::function<std::string(int row, int column)> expected;  // the text of the formula first at row, column
    std::function<std::pair<int, int>(int row, int column)> moved;
  };
  const std::vector<Case> cases = {
      {line_operation("insert_columns", 1, 2),
       [](int row, int column) {
         const std::string r = std::to_string(row);
         return column == 2 ? "=C" + r + "+" + r : "=D" + r + "*$C$" + std::to_string(kRows + 1 - row);
       },
       [](int row, int column) { return std::pair<int, int>{row, column + 2}; }},
      {line_operation("delete_rows", 3, 1),
       [](int row, int column) {
         const int now = row > 3 ? row - 1 : row;
         const std::string r = std::to_string(now);
         const int absolute = kRows + 1 - row;
         const std::string fixed = absolute == 3 ? "#REF!" : "$A$" + std::to_string(absolute > 3 ? absolute - 1 : absolute);
         return column == 2 ? "=A" + r + "+" + std::to_string(row) : "=B" + r + "*" + fixed;
       },
       [](int row, int column) { return std::pair<int, int>{row > 3 ? row - 1 : row, column}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const nlohmann::json answer = exported(tarnell_transform_bytes, one_sheet(cells), c.operation);
    ASSERT_EQ(error_of(answer), "");
    std::vector<std::tuple<int, int, std::string>> expected;
    for (int row = 1; row <= kRows; ++row) {
      if (c.operation.find("delete_rows") != std::string::npos && row == 3) continue;
      for (int column = 2; column <= 3; ++column) {
        const auto [to_row, to_column] = c.moved(row, column);
        expected.emplace_back(to_row, to_column, c.expected(row, column));
      }
    }
    std::vector<std::tuple<int, int, std::string>> answered;
    for (const auto& cell : answer["cells"])
      answered.emplace_back(cell["row"].get<int>(), cell["column"].get<int>(), cell["input"].get<std::string>());
    ASSERT_EQ(answered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(answered[i], expected[i]) << "cell " << i;
  }
}

TEST(ConditionalProbeExports, AOneCellReferenceOrArrayIsReadAsItsValue) {
  // Each rule written for C1 and probed at C1:C5, beside the calculation of the same formula
  // copied down C1:C5 (its relative references moving alike).
  struct Case {
    const char* formula;
    std::vector<std::string> copies;  // the formula as written in C1..C5; empty: the same text
  };
  const Case cases[] = {
      {"=INDEX($A$1:$A$5,ROW())>3", {}},
      {"=OFFSET(A1,0,0)>3", {"=OFFSET(A1,0,0)>3", "=OFFSET(A2,0,0)>3", "=OFFSET(A3,0,0)>3", "=OFFSET(A4,0,0)>3", "=OFFSET(A5,0,0)>3"}},
      {"=INDIRECT(\"A1\")+1", {}},
      {"=CHOOSE(1,A1)", {"=CHOOSE(1,A1)", "=CHOOSE(1,A2)", "=CHOOSE(1,A3)", "=CHOOSE(1,A4)", "=CHOOSE(1,A5)"}},
      {"=OFFSET(A1,0,0)", {"=OFFSET(A1,0,0)", "=OFFSET(A2,0,0)", "=OFFSET(A3,0,0)", "=OFFSET(A4,0,0)", "=OFFSET(A5,0,0)"}},
      {"={7}", {}},
      {"={0}", {}},
  };
  Cells cells;
  for (int row = 1; row <= 5; ++row) cells.emplace_back("A" + std::to_string(row), std::to_string(row + 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const nlohmann::json probe = nlohmann::json::array(
        {{{"id", "p"}, {"sheet", 0}, {"origin_row", 1}, {"origin_column", 3}, {"formula", c.formula},
          {"cells", {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}}}});
    const nlohmann::json answer = exported(tarnell_conditional_bytes, one_sheet(cells), probe.dump());
    ASSERT_EQ(error_of(answer), "");
    Cells copied = cells;
    for (int row = 1; row <= 5; ++row)
      copied.emplace_back("C" + std::to_string(row), c.copies.empty() ? std::string(c.formula) : c.copies[row - 1]);
    const std::map<std::string, std::string> values = calculated(one_sheet(copied));
    int matches = 0;
    for (int row = 1; row <= 5; ++row) {
      const nlohmann::json& result = answer["results"][0]["values"][row - 1];
      const std::string value = values.at("C" + std::to_string(row));
      const bool is_boolean = value == "TRUE" || value == "FALSE";
      const bool truthy = is_boolean ? value == "TRUE" : std::stod(value) != 0;
      EXPECT_EQ(result["matched"].get<bool>(), truthy) << "row " << row << " calculates " << value;
      if (!is_boolean) {
        EXPECT_EQ(result["number"].get<double>(), std::stod(value)) << "row " << row;
      }
      matches += truthy;
    }
    if (std::string(c.formula) != "={0}") {
      EXPECT_GT(matches, 0);
    }
  }
  // A range of two cells is no single value: it never matches.
  const nlohmann::json two = exported(
      tarnell_conditional_bytes, one_sheet(cells),
      R"([{"id":"p","sheet":0,"origin_row":1,"origin_column":3,"formula":"=A1:A2","cells":[[1,3]]}])");
  EXPECT_EQ(two["results"][0]["values"][0]["matched"], false);
}

std::string goal_seek(const std::string& goal, const std::string& tolerance, const std::string& lower,
                      const std::string& upper) {
  return R"({"kind":"goal_seek","target":[0,1,2],"changing":[0,1,1],"goal":)" + goal + R"(,"tolerance":)" +
         tolerance + R"(,"lower":)" + lower + R"(,"upper":)" + upper + "}";
}

TEST(GoalSeekExports, ReportsTheCalculatedResultAndSpendsNoEvaluationTwice) {
  // EXP stays far below 1e300 on [0, 2], and every residual there rounds to -1e300: the best
  // input's own calculated result is reported, not goal + residual, which rounds to 0.
  const nlohmann::json huge =
      exported([](const uint8_t* data, size_t length, const char* command) {
        return tarnell_what_if_bytes(data, length, command, nullptr, nullptr);
      }, one_sheet({{"A1", "1"}, {"B1", "=EXP(A1)"}}), goal_seek("1e300", "1", "0", "2"));
  ASSERT_EQ(error_of(huge), "");
  EXPECT_EQ(huge["converged"], false);
  const double input = huge["input"].get<double>();
  const std::map<std::string, std::string> check =
      calculated(one_sheet({{"A1", nlohmann::json(input).dump()}, {"B1", "=EXP(A1)"}}));
  EXPECT_DOUBLE_EQ(huge["result"].get<double>(), std::stod(check.at("B1")));
  EXPECT_GT(huge["result"].get<double>(), 1);

  // A constant result never brackets the goal: every round expands around the start by ±s
  // (1, 4, then the bounds ±10, then nothing new). The slope probe beside the start is the
  // same point each round and is calculated once: one recalculation before the search, the
  // start, the probe and two candidates in each of three rounds.
  const nlohmann::json flat =
      exported([](const uint8_t* data, size_t length, const char* command) {
        return tarnell_what_if_bytes(data, length, command, nullptr, nullptr);
      }, one_sheet({{"A1", "0"}, {"B1", "=A1*0+5"}}), goal_seek("0", "0.000001", "-10", "10"));
  ASSERT_EQ(error_of(flat), "");
  EXPECT_EQ(flat["converged"], false);
  EXPECT_EQ(flat["result"].get<double>(), 5);
  EXPECT_EQ(flat["evaluations"].get<int>(), 1 + 1 + 1 + 2 * 3);
}

}  // namespace
