/*
 * Turns a test's calls into request bytes for the engine and the answers into maps that can be
 * compared. A model has to be kept under an id and version before edits can move it from one
 * version to the next. A test lays the cells answered by an edit over those it already holds and
 * compares the result with a full calculation of the edited workbook. The helpers hold no state of
 * their own: kept models live in the engine between calls, until released or pushed out by newer
 * ones.
 */
#pragma once
// What the tests of the engine's kept models share: the envelope a command travels in, the
// answers read as cells, and the workbook most of them keep.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kept/kept_models.h"
#include "service.h"
#include "support/command_calls.h"
#include "support/request_encoder.h"

namespace tarnell::service {

namespace keptformat = tarnell::service::request_format;
using testing::RequestBytes;
using testing::TestCell;
using testing::TestWorkbook;

// Parsing runs with exceptions off, so malformed text comes back as a discarded value. That
// records a test failure but doesn't stop the caller, since a fatal assertion can't be used in a
// function that returns a value.
inline nlohmann::json keptAnswer(const std::vector<std::uint8_t>& bytes) {
  json::MallocText text = calc_bytes(bytes.data(), bytes.size());
  nlohmann::json answer = nlohmann::json::parse(std::string(text.view()), nullptr, false);
  EXPECT_FALSE(answer.is_discarded()) << text.view();
  return answer;
}

inline RequestBytes keptEnvelope(const nlohmann::json& command) {
  RequestBytes out;
  out.u32(kept::kKeptModelProtocol).text(command.dump());
  return out;
}

// The encoded workbook follows directly behind the envelope in one buffer. The answer carries the
// calculated cells as well as "kept", so it can serve as the baseline for later edits.
inline nlohmann::json keepModel(const TestWorkbook& workbook, const std::string& id, std::uint64_t version) {
  RequestBytes out = keptEnvelope({{"keep", id}, {"version", version}});
  const std::vector<std::uint8_t> request = testing::encode_request(workbook);
  out.bytes().insert(out.bytes().end(), request.begin(), request.end());
  return keptAnswer(out.bytes());
}

inline nlohmann::json fullCalculation(const TestWorkbook& workbook) {
  return keptAnswer(testing::encode_request(workbook));
}

// `formulas`: the edit may type or replace formulas.
inline nlohmann::json editModel(const std::string& id, std::uint64_t from, std::uint64_t to, const nlohmann::json& cells,
                         bool formulas = false) {
  // `cells` is a list of [sheet, row, column, kind, text], with sheets counted from 0 and rows and
  // columns from 1: B1 of the first sheet is 0, 1, 2.
  nlohmann::json command = {{"edit", id}, {"from", from}, {"to", to}, {"cells", cells}};
  if (formulas) command["formulas"] = true;
  return keptAnswer(keptEnvelope(command).bytes());
}

// The engine refuses to keep a released id again, so release it only once the test has finished
// with it.
inline void releaseModel(const std::string& id) { (void)keptAnswer(keptEnvelope({{"release", id}}).bytes()); }

// Every answered cell by (sheet, row, column).
using KeptCells = std::map<std::tuple<int, int, int>, nlohmann::json>;
inline KeptCells keptCellsOf(const nlohmann::json& answer) {
  KeptCells cells;
  // A refused edit therefore looks like one that changed nothing; check "kept" before relying on
  // an empty map.
  if (!answer.contains("cells")) return cells;
  for (const nlohmann::json& cell : answer["cells"])
    cells[{cell["sheet"].get<int>(), cell["row"].get<int>(), cell["column"].get<int>()}] = cell;
  return cells;
}

// Sets a cell of the test workbook as an edit sends it (kind -1 clears it).
inline void keptSetCell(TestWorkbook& workbook, std::uint32_t sheet, std::uint32_t row, std::uint32_t column, int kind,
                 const std::string& text) {
  std::vector<TestCell>& cells = workbook.sheets[sheet].cells;
  // Erasing invalidates the iterator, so the loop must stop there; it expects at most one entry
  // per position.
  for (auto it = cells.begin(); it != cells.end(); ++it) {
    if (it->row == row && it->column == column) {
      cells.erase(it);
      break;
    }
  }
  if (kind >= 0) cells.push_back(TestCell{row, column, static_cast<std::uint32_t>(kind), text});
}

// Two sheets of constants and formulas of every kind the kept model recalculates: chains, a
// running total, whole columns, lookups, a name, a table, INDIRECT, OFFSET, text results,
// products over ranges and intersections.
inline TestWorkbook keptWorkbook() {
  TestWorkbook workbook;
  workbook.sheets = {testing::sheet_of("Data", {}), testing::sheet_of("Sum up", {})};
  std::vector<std::pair<std::string, std::string>> data;
  for (int row = 1; row <= 30; ++row) {
    const std::string r = std::to_string(row);
    // The 30 values are all different, so an exact lookup of one finds its own row: A5 is 185 %
    // 101 = 84.
    data.push_back({"A" + r, std::to_string((row * 37) % 101)});
    // Rows 3, 10, 17 and 24 hold a word, so their products in C are errors, which spread to D and
    // down the running total in E from row 3.
    data.push_back({"B" + r, row % 7 == 3 ? "word" : std::to_string(row % 5)});
    data.push_back({"C" + r, "=A" + r + "*B" + r});
    data.push_back({"D" + r, "=IF(C" + r + ">50,ROUND(C" + r + "/7,2),C" + r + "-1)"});
    data.push_back({"E" + r, row == 1 ? "=D1" : "=E" + std::to_string(row - 1) + "+D" + r});
  }
  data.push_back({"H1", "=SUM(C1:C30)"});
  data.push_back({"H2", "=COUNTIF(A:A,\">50\")"});
  data.push_back({"H3", "=VLOOKUP(A5,A1:D30,4,FALSE)"});
  data.push_back({"H4", "=Rate*2"});
  data.push_back({"H5", "=SUM(Prices[Price])"});
  data.push_back({"H6", "=INDIRECT(\"A\"&L2)"});
  // With L2 at 5 this sums A6:A7, 20 + 57 = 77; editing L2 changes which cells are read.
  data.push_back({"H7", "=SUM(OFFSET(A1,L2,0,2,1))"});
  data.push_back({"H8", "=B4&\"-\"&A4"});
  // Intersections read the cells of both their references.
  data.push_back({"H9", "=SUM(A1:C10 B5:D20)"});
  // The two ranges share only B4, so this gives 4.
  data.push_back({"H10", "=A1:B30 B4:C4"});
  data.push_back({"L1", "0.5"});
  data.push_back({"L2", "5"});
  data.push_back({"M1", "Item"});
  data.push_back({"N1", "Price"});
  for (int row = 2; row <= 6; ++row) {
    data.push_back({"M" + std::to_string(row), "thing " + std::to_string(row)});
    data.push_back({"N" + std::to_string(row), std::to_string(row * 10)});
  }
  workbook.sheets[0] = testing::sheet_of("Data", data);
  workbook.sheets[1] = testing::sheet_of("Sum up", {{"A1", "=SUM(Data!C1:C30)"},
                                                   {"A2", "=AVERAGE(Data!D:D)"},
                                                   {"A3", "=SUMPRODUCT(Data!A1:A30,Data!B1:B30)"},
                                                   {"A4", "=A1-A2+Data!H1"},
                                                   {"A5", "=IF(A4>0,\"up\",\"down\")"},
                                                   // Products of formula results (errors among
                                                   // them) and of rows that hold numbers only.
                                                   {"A6", "=SUMPRODUCT(Data!C1:C30,Data!D1:D30)"},
                                                   {"A7", "=SUMPRODUCT(B10:D11,B10:D11)+IFERROR(A6,0)"},
                                                   {"A8", "=SUM(Data!A1:E30 Data!C:C)"},
                                                   {"B10", "1.5"},
                                                   {"C10", "2"},
                                                   {"D10", "3"},
                                                   {"B11", "4"},
                                                   {"C11", "5"},
                                                   {"D11", "6"}});
  // H4 reads L1 through this name: 0.5 * 2 = 1.
  workbook.names = {testing::TestName{"Rate", "Data!$L$1", keptformat::kWorkbookScope, 0, ""}};
  // Row 1 is the header, so Prices[Price] covers N2:N6 and H5 starts at 200.
  workbook.tables =
      R"([{"name":"Prices","sheet":"Data","reference":"M1:N6","headers":1,"totals":0,"columns":["Item","Price"],"filtered":false}])";
  return workbook;
}

}  // namespace tarnell::service
