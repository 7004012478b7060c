// The engine's kept models: an edit of constants recalculated in the model kept from the last
// full calculation answers exactly what a full calculation of the edited workbook changes, and
// the engine refuses what it cannot recalculate exactly, keeps a bounded number of models and
// lets a document release its own.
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

namespace tarnell::service {
namespace {

namespace keptformat = tarnell::service::request_format;
using testing::RequestBytes;
using testing::TestCell;
using testing::TestWorkbook;

nlohmann::json keptAnswer(const std::vector<std::uint8_t>& bytes) {
  json::MallocText text = calc_bytes(bytes.data(), bytes.size());
  nlohmann::json answer = nlohmann::json::parse(std::string(text.view()), nullptr, false);
  EXPECT_FALSE(answer.is_discarded()) << text.view();
  return answer;
}

RequestBytes keptEnvelope(const nlohmann::json& command) {
  RequestBytes out;
  out.u32(kept::kKeptModelProtocol).text(command.dump());
  return out;
}

nlohmann::json keepModel(const TestWorkbook& workbook, const std::string& id, std::uint64_t version) {
  RequestBytes out = keptEnvelope({{"keep", id}, {"version", version}});
  const std::vector<std::uint8_t> request = testing::encode_request(workbook);
  out.bytes().insert(out.bytes().end(), request.begin(), request.end());
  return keptAnswer(out.bytes());
}

nlohmann::json fullCalculation(const TestWorkbook& workbook) {
  return keptAnswer(testing::encode_request(workbook));
}

// `formulas`: the edit may type or replace formulas.
nlohmann::json editModel(const std::string& id, std::uint64_t from, std::uint64_t to, const nlohmann::json& cells,
                         bool formulas = false) {
  nlohmann::json command = {{"edit", id}, {"from", from}, {"to", to}, {"cells", cells}};
  if (formulas) command["formulas"] = true;
  return keptAnswer(keptEnvelope(command).bytes());
}

void releaseModel(const std::string& id) { (void)keptAnswer(keptEnvelope({{"release", id}}).bytes()); }

// Every answered cell by (sheet, row, column).
using KeptCells = std::map<std::tuple<int, int, int>, nlohmann::json>;
KeptCells keptCellsOf(const nlohmann::json& answer) {
  KeptCells cells;
  if (!answer.contains("cells")) return cells;
  for (const nlohmann::json& cell : answer["cells"])
    cells[{cell["sheet"].get<int>(), cell["row"].get<int>(), cell["column"].get<int>()}] = cell;
  return cells;
}

// Sets a cell of the test workbook as an edit sends it (kind -1 clears it).
void keptSetCell(TestWorkbook& workbook, std::uint32_t sheet, std::uint32_t row, std::uint32_t column, int kind,
                 const std::string& text) {
  std::vector<TestCell>& cells = workbook.sheets[sheet].cells;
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
TestWorkbook keptWorkbook() {
  TestWorkbook workbook;
  workbook.sheets = {testing::sheet_of("Data", {}), testing::sheet_of("Sum up", {})};
  std::vector<std::pair<std::string, std::string>> data;
  for (int row = 1; row <= 30; ++row) {
    const std::string r = std::to_string(row);
    data.push_back({"A" + r, std::to_string((row * 37) % 101)});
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
  data.push_back({"H7", "=SUM(OFFSET(A1,L2,0,2,1))"});
  data.push_back({"H8", "=B4&\"-\"&A4"});
  // Intersections read the cells of both their references.
  data.push_back({"H9", "=SUM(A1:C10 B5:D20)"});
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
  workbook.names = {testing::TestName{"Rate", "Data!$L$1", keptformat::kWorkbookScope, 0, ""}};
  workbook.tables =
      R"([{"name":"Prices","sheet":"Data","reference":"M1:N6","headers":1,"totals":0,"columns":["Item","Price"],"filtered":false}])";
  return workbook;
}

// Keeps the workbook's model, then makes `edits` edits, each chosen by `choose` (which sets
// its cells in `workbook` and gives them as the edit sends them), and checks after each that
// the answer holds exactly the cells whose value changed and that with it every value is the
// full calculation's to the last bit (answers print the shortest text that reads back as the
// same double).
void keptEditsMatchFullCalculation(TestWorkbook& workbook, const std::string& id, unsigned seed, int edits,
                                   const std::function<nlohmann::json(const std::function<int(std::size_t)>&)>& choose,
                                   bool formulas = false) {
  nlohmann::json kept = keepModel(workbook, id, 1);
  ASSERT_EQ(kept.value("kept", false), true) << kept.dump();
  KeptCells held = keptCellsOf(kept);
  ASSERT_EQ(held, keptCellsOf(fullCalculation(workbook)));
  std::mt19937 random(seed);
  const std::function<int(std::size_t)> pick = [&](std::size_t count) { return static_cast<int>(random() % count); };
  std::uint64_t version = 1;
  for (int edit = 0; edit < edits; ++edit) {
    const nlohmann::json cells = choose(pick);
    if (cells.empty()) continue;
    const nlohmann::json answer = editModel(id, version, version + 1, cells, formulas);
    ASSERT_EQ(answer.value("kept", false), true) << edit << " " << answer.dump();
    ++version;
    // A formula replaced by a constant or cleared has no answer any more; the engine names only
    // formulas, so its caller drops it.
    if (formulas)
      for (const nlohmann::json& sent : cells) {
        const std::string text = sent[4].get<std::string>();
        if (sent[3].get<int>() != keptformat::kInput || text.empty() || text.front() != '=')
          held.erase({sent[0].get<int>(), sent[1].get<int>(), sent[2].get<int>()});
      }
    for (const auto& [key, cell] : keptCellsOf(answer)) {
      EXPECT_NE(held[key], cell) << "edit " << edit << " answered an unchanged cell";
      held[key] = cell;
    }
    ASSERT_EQ(held, keptCellsOf(fullCalculation(workbook))) << "edit " << edit << ": " << cells.dump();
  }
  releaseModel(id);
}

TEST(KeptModels, RandomEditsOfConstantsAnswerWhatAFullCalculationChanges) {
  TestWorkbook workbook = keptWorkbook();
  keptEditsMatchFullCalculation(workbook, "kept-random", 53, 120, [&](const std::function<int(std::size_t)>& pick) {
    // Constants only: the columns of numbers and words, the name's and INDIRECT's cells, the
    // table's prices, and cells nothing reads.
    static const int kColumns[] = {1, 2, 12, 14, 20};
    const int column = kColumns[pick(5)];
    const int row = column == 12 ? 1 + pick(2) : 1 + pick(32);
    if (column == 14 && row == 1) return nlohmann::json::array();  // the table's header stays
    int kind = keptformat::kNumber;
    std::string text = std::to_string(pick(200));
    switch (pick(7)) {
      case 0: kind = keptformat::kText; text = "word"; break;
      case 1: kind = -1; text.clear(); break;
      case 2: kind = keptformat::kBoolean; text = "TRUE"; break;
      case 3: kind = keptformat::kError; text = "#N/A"; break;
      case 4: kind = keptformat::kNumber; text = std::to_string(pick(9)) + ".25"; break;
      default: break;
    }
    if (column == 12 && row == 2 && kind != keptformat::kNumber) kind = -1;
    keptSetCell(workbook, 0, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), kind, text);
    return nlohmann::json::array({nlohmann::json::array({0, row, column, kind, text})});
  });
}

// Ranges long enough to be read from the copies of their columns the sheets keep between
// edits: aggregates and criteria over 300 rows on their own sheet and from another, ranges that
// hold formulas recalculated by the same edit, ranges of several columns, ranges that start or
// end inside the data (so that edits fall inside and outside them), whole columns, lookups, and
// INDIRECT and OFFSET, which are recalculated after every edit.
TestWorkbook keptLongWorkbook() {
  TestWorkbook workbook;
  std::vector<std::pair<std::string, std::string>> data;
  for (int row = 1; row <= 300; ++row) {
    const std::string r = std::to_string(row);
    data.push_back({"A" + r, std::to_string((row * 37) % 1001) + (row % 3 == 0 ? ".125" : "")});
    data.push_back({"B" + r, std::to_string((row * 13) % 97) + ".3"});
    data.push_back({"C" + r, "=A" + r + "*B" + r});
    data.push_back({"D" + r, "=IF(C" + r + ">5000,ROUND(C" + r + "/7,2),C" + r + "-1)"});
    data.push_back({"F" + r, row % 4 == 0 ? "north" : row % 4 == 1 ? "south" : "east"});
  }
  data.push_back({"H1", "=SUM(C1:C300)"});
  data.push_back({"H2", "=SUMIFS(C1:C300,F1:F300,\"north\",A1:A300,\">400\")"});
  data.push_back({"H3", "=SUM(A1:C300)"});
  data.push_back({"H4", "=SUM(A100:A250)"});
  data.push_back({"H5", "=COUNTA(A1:A300)+COUNTBLANK(A1:A300)+COUNT(A:A)"});
  data.push_back({"H6", "=SUM(OFFSET(A1,L1,0,200,1))"});
  data.push_back({"H7", "=SUM(INDIRECT(\"B1:B\"&L2))"});
  data.push_back({"H8", "=MATCH(L3,A1:A300,0)"});
  data.push_back({"H9", "=VLOOKUP(L3,A1:D300,4,FALSE)"});
  data.push_back({"L1", "20"});
  data.push_back({"L2", "250"});
  data.push_back({"L3", "37"});
  workbook.sheets = {testing::sheet_of("Data", data),
                     testing::sheet_of("Summary", {{"A1", "=SUM(Data!C1:C300)"},
                                                   {"A2", "=AVERAGE(Data!D1:D300)"},
                                                   {"A3", "=COUNTIF(Data!A1:A300,\">500\")"},
                                                   {"A4", "=MAX(Data!C1:C300)-MIN(Data!D:D)"},
                                                   {"A5", "=SUMPRODUCT(Data!A1:A300,Data!B1:B300)"},
                                                   {"A6", "=SUMIFS(Data!D1:D300,Data!F1:F300,\"east\",Data!B1:B300,\"<50\")"},
                                                   {"A7", "=AVERAGEIF(Data!F1:F300,\"south\",Data!A1:A300)"},
                                                   {"A8", "=SUMIF(Data!A1:A300,\">200\")+COUNTIFS(Data!A:A,\"<300\",Data!F:F,\"north\")"},
                                                   {"A9", "=SUMPRODUCT(Data!C1:C300,Data!D1:D300)"},
                                                   {"A10", "=SUM(Data!A50:A120)+SUM(Data!A1:A90)"},
                                                   {"A11", "=A1+Data!H1"}})};
  return workbook;
}

TEST(KeptModels, LongRangesReadFromKeptColumnsAnswerWhatAFullCalculationChanges) {
  TestWorkbook workbook = keptLongWorkbook();
  keptEditsMatchFullCalculation(workbook, "kept-long", 71, 150, [&](const std::function<int(std::size_t)>& pick) {
    // The numbers, the words the criteria read, the INDIRECT, OFFSET and lookup inputs, cells
    // past the data (whole columns grow) and cells nothing reads; now and then two cells of
    // one row at once.
    static const int kColumns[] = {1, 1, 1, 2, 2, 6, 12, 20};
    const int column = kColumns[pick(8)];
    int row = 1 + pick(300);
    if (column == 12) row = 1 + pick(3);
    if (column == 1 && pick(6) == 0) row = 301 + pick(40);
    int kind = keptformat::kNumber;
    std::string text = std::to_string(pick(1000)) + (pick(2) == 0 ? ".7" : "");
    switch (column == 12 ? 9 : pick(9)) {
      case 0: kind = keptformat::kText; text = column == 6 ? "north" : "word"; break;
      case 1: kind = -1; text.clear(); break;
      case 2: kind = keptformat::kBoolean; text = "TRUE"; break;
      case 3: kind = keptformat::kError; text = "#N/A"; break;
      case 4: kind = keptformat::kText; text = "south"; break;
      default: break;
    }
    if (column == 12) text = std::to_string(row == 1 ? pick(90) : row == 2 ? 1 + pick(300) : 37 * pick(30));
    nlohmann::json cells = nlohmann::json::array({nlohmann::json::array({0, row, column, kind, text})});
    keptSetCell(workbook, 0, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), kind, text);
    if (column == 1 && row <= 300 && pick(4) == 0) {
      const std::string second = std::to_string(pick(90)) + ".5";
      keptSetCell(workbook, 0, static_cast<std::uint32_t>(row), 2, keptformat::kNumber, second);
      cells.push_back(nlohmann::json::array({0, row, 2, keptformat::kNumber, second}));
    }
    return cells;
  });
}

// An edit that may type formulas (a replacement over formulas, records sorted onto unlike
// ones) stores them, finds their readers again and recalculates them with whatever reads the
// cells: formulas typed onto constants, replaced by other formulas or by constants, cleared,
// in several cells of one edit, reading ranges and other formulas typed in the same edit.
TEST(KeptModels, RandomEditsOfFormulasAnswerWhatAFullCalculationChanges) {
  for (const bool named : {false, true}) {
    TestWorkbook workbook = named ? keptWorkbook() : keptLongWorkbook();
    const int rows = named ? 30 : 300;
    keptEditsMatchFullCalculation(
        workbook, named ? "kept-formulas-named" : "kept-formulas", named ? 29 : 31, 80,
        [&](const std::function<int(std::size_t)>& pick) {
          nlohmann::json cells = nlohmann::json::array();
          const int count = 1 + pick(3);
          for (int n = 0; n < count; ++n) {
            // Columns C, D and G, whose formulas read A, B and C only: no edit makes a loop.
            static const int kColumns[] = {3, 4, 7};
            const int column = kColumns[pick(3)];
            const std::string r = std::to_string(1 + pick(static_cast<std::size_t>(rows)));
            const int row = std::stoi(r);
            int kind = keptformat::kInput;
            std::string text;
            switch (pick(7)) {
              case 0: text = column == 3 ? "=A" + r + "+B" + r : "=C" + r + "*2"; break;
              case 1: text = column == 3 ? "=ROUND(A" + r + "/3,2)" : "=SUM(C1:C" + r + ")"; break;
              case 2: text = column == 3 ? "=A" + r + "*B" + r : "=IF(C" + r + ">50,ROUNDDOWN(C" + r + "/7,1),C" + r + "-1)"; break;
              case 3: text = "=A" + r + "&\"/\"&B" + r; break;
              case 4: kind = keptformat::kNumber; text = std::to_string(pick(500)); break;
              case 5: kind = keptformat::kText; text = "word"; break;
              default: kind = -1; break;
            }
            keptSetCell(workbook, 0, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), kind, text);
            cells.push_back(nlohmann::json::array({0, row, column, kind, text}));
          }
          return cells;
        },
        true);
  }
}

// With formulas allowed, what the kept model cannot recalculate exactly still goes to the full
// calculation, and the model is dropped.
TEST(KeptModels, FormulaEditsItCannotRecalculateExactlyGoToTheFullCalculation) {
  TestWorkbook workbook;
  workbook.sheets[0] = testing::sheet_of("Sheet 1", {{"A1", "3"}, {"B1", "=A1*2"}, {"C1", "=B1+1"}, {"C5", "1"}});
  workbook.sheets[0].merges = {testing::TestMerge{5, 3, 2, 2}};
  const std::vector<std::pair<const char*, nlohmann::json>> cases = {
      {"a loop", nlohmann::json::array({{0, 1, 1, keptformat::kInput, "=C1"}})},
      {"a spill", nlohmann::json::array({{0, 1, 1, keptformat::kInput, "=SEQUENCE(3)"}})},
      {"random numbers", nlohmann::json::array({{0, 1, 4, keptformat::kInput, "=RAND()"}})},
      {"a merged cell", nlohmann::json::array({{0, 6, 4, keptformat::kInput, "=A1"}})},
      {"an array formula", nlohmann::json::array({{0, 1, 2, keptformat::kLegacyArrayFormula, "=1"}})},
  };
  for (const auto& [what, cells] : cases) {
    ASSERT_EQ(keepModel(workbook, "kept-formula-cases", 1).value("kept", false), true) << what;
    const nlohmann::json answer = editModel("kept-formula-cases", 1, 2, cells, true);
    EXPECT_EQ(answer.value("kept", true), false) << what << " " << answer.dump();
    EXPECT_FALSE(answer.value("fallback", "").empty()) << what;
    EXPECT_EQ(editModel("kept-formula-cases", 1, 2, nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "4"}}))
                  .value("fallback", ""),
              "no model kept")
        << what;
  }
  // Without the flag a formula is refused as ever.
  ASSERT_EQ(keepModel(workbook, "kept-formula-cases", 1).value("kept", false), true);
  EXPECT_EQ(editModel("kept-formula-cases", 1, 2, nlohmann::json::array({{0, 1, 2, keptformat::kInput, "=A1*3"}}))
                .value("fallback", ""),
            "a formula typed");
  // With it the same edit answers the cells it changed.
  ASSERT_EQ(keepModel(workbook, "kept-formula-cases", 1).value("kept", false), true);
  const KeptCells answered = keptCellsOf(
      editModel("kept-formula-cases", 1, 2, nlohmann::json::array({{0, 1, 2, keptformat::kInput, "=A1*3"}}), true));
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered.at({0, 1, 2})["value"], "9");
  EXPECT_EQ(answered.at({0, 1, 3})["value"], "10");
  releaseModel("kept-formula-cases");
}

// Precedents, dependents, goal seek and sensitivity tables on the kept model answer as on the
// workbook sent whole; the analyses leave the model as it was (a later edit answers what a
// full calculation changes), and a model not kept at that version is refused for the fallback.
TEST(KeptModels, AuditsAndAnalysesOnTheKeptModelAnswerAsOnTheWorkbook) {
  TestWorkbook workbook = keptWorkbook();
  ASSERT_EQ(keepModel(workbook, "kept-use", 1).value("kept", false), true);
  const std::vector<std::uint8_t> use = keptEnvelope({{"use", "kept-use"}, {"version", 1}}).bytes();
  const auto parsed = [](const std::string& text) { return nlohmann::json::parse(text, nullptr, false); };
  const struct {
    std::uint32_t sheet, row, column;
  } cells[] = {{0, 1, 1}, {0, 1, 3}, {0, 5, 1}, {0, 1, 12}, {0, 2, 12}, {0, 6, 1}, {0, 3, 14}, {0, 8, 8}, {1, 4, 1}, {1, 10, 2}};
  for (const auto& cell : cells) {
    for (const char* kind : {"precedents", "dependents"}) {
      SCOPED_TRACE(std::to_string(cell.sheet) + " " + std::to_string(cell.row) + " " + std::to_string(cell.column) + " " + kind);
      const std::string command = testing::audit_command(cell.sheet, cell.row, cell.column, kind);
      EXPECT_EQ(parsed(audit_bytes(use.data(), use.size(), command.c_str())), testing::audit(workbook, command));
    }
  }
  const std::string analyses[] = {
      R"({"kind":"goal_seek","target":{"sheet":1,"row":1,"column":1},"changing":{"sheet":0,"row":1,"column":1},"goal":5000,"tolerance":0.000001,"lower":-1000000,"upper":1000000})",
      R"({"kind":"goal_seek","target":{"sheet":1,"row":4,"column":1},"changing":{"sheet":0,"row":40,"column":1},"goal":1,"tolerance":0.000001,"lower":-1000,"upper":1000})",
      R"({"kind":"sensitivity","target":{"sheet":1,"row":5,"column":1},"changing":{"sheet":0,"row":2,"column":1},"values":[1,50,-3]})",
      R"({"kind":"sensitivity","target":{"sheet":1,"row":1,"column":1},"changing":{"sheet":0,"row":2,"column":1},"values":[1,2.5],"second":{"sheet":0,"row":2,"column":2},"second_values":[0,4,7]})",
  };
  for (const std::string& command : analyses) {
    SCOPED_TRACE(command);
    EXPECT_EQ(parsed(what_if_bytes(use.data(), use.size(), command.c_str(), nullptr, nullptr)),
              testing::what_if(workbook, command));
  }
  keptSetCell(workbook, 0, 1, 1, keptformat::kNumber, "77");
  const nlohmann::json edited = editModel("kept-use", 1, 2, nlohmann::json::array({nlohmann::json::array({0, 1, 1, keptformat::kNumber, "77"})}));
  ASSERT_EQ(edited.value("kept", false), true) << edited.dump();
  KeptCells held = keptCellsOf(keepModel(keptWorkbook(), "kept-check", 1));
  for (const auto& [key, cell] : keptCellsOf(edited)) held[key] = cell;
  EXPECT_EQ(held, keptCellsOf(fullCalculation(workbook)));

  const std::string audit = testing::audit_command(0, 1, 1, "dependents");
  const nlohmann::json stale = parsed(audit_bytes(use.data(), use.size(), audit.c_str()));
  EXPECT_EQ(stale.value("kept", true), false) << stale.dump();
  EXPECT_EQ(stale.value("fallback", ""), "another version");
  releaseModel("kept-use");
  releaseModel("kept-check");
}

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
  // A formula that cannot be rewritten: the edit fails on the model, which is dropped; the
  // workbook's transform gives the refusal.
  TestWorkbook unreadable = keptPlainWorkbook();
  keptSetCell(unreadable, 1, 20, 1, keptformat::kInput, "=Nowhere!A1+1");
  ASSERT_EQ(keepModel(unreadable, "kept-move", 1).value("kept", false), true);
  const std::string insert = operation("insert_rows", 4, 2);
  EXPECT_EQ(parsed(transform_bytes(use.data(), use.size(), insert.c_str())).value("kept", true), false);
  EXPECT_TRUE(testing::structure_transform(unreadable, insert).contains("error"));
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

// An edit as the application writes it is read without a tree of nodes; the same edit in any
// other shape (a member more, a row given as 2.0) is read as ever, with the same answer. One
// edit may list as many constants as a sort moves, and not one more.
TEST(KeptModels, ListedEditsAnswerAlikeInEveryShapeUpToTheSortLimit) {
  const nlohmann::json cells = nlohmann::json::array({{0, 2, 1, keptformat::kNumber, "91"},
                                                     {0, 3, 2, keptformat::kText, "a \"quoted\" word"},
                                                     {0, 4, 1, -1, ""}});
  nlohmann::json floated = cells;
  floated[0][1] = 2.0;
  const std::vector<std::pair<const char*, nlohmann::json>> shapes = {
      {"as written", {{"edit", "kept-shapes"}, {"from", 1}, {"to", 2}, {"cells", cells}}},
      {"a member more", {{"edit", "kept-shapes"}, {"from", 1}, {"to", 2}, {"cells", cells}, {"note", true}}},
      {"a row as a fraction", {{"edit", "kept-shapes"}, {"from", 1}, {"to", 2}, {"cells", floated}}},
  };
  std::optional<nlohmann::json> first;
  for (const auto& [what, command] : shapes) {
    ASSERT_EQ(keepModel(keptWorkbook(), "kept-shapes", 1).value("kept", false), true) << what;
    const nlohmann::json answer = keptAnswer(keptEnvelope(command).bytes());
    ASSERT_EQ(answer.value("kept", false), true) << what << " " << answer.dump();
    ASSERT_FALSE(keptCellsOf(answer).empty()) << what;
    if (!first) first = answer;
    EXPECT_EQ(answer, *first) << what;
  }
  releaseModel("kept-shapes");

  // The whole of column A of a sheet rewritten, as a sort of 100,000 records does.
  TestWorkbook workbook;
  workbook.sheets[0] = testing::sheet_of("Sheet 1", {{"A1", "1"}, {"B1", "=SUM(A:A)"}});
  for (const std::size_t count : {kept::kMaxKeptListedEditCells, kept::kMaxKeptListedEditCells + 1}) {
    ASSERT_EQ(keepModel(workbook, "kept-listed", 1).value("kept", false), true) << count;
    nlohmann::json listed = nlohmann::json::array();
    for (std::size_t row = 1; row <= count; ++row)
      listed.push_back({0, static_cast<int>(row), 1, keptformat::kNumber, "2"});
    const nlohmann::json answer = editModel("kept-listed", 1, 2, listed);
    if (count == kept::kMaxKeptListedEditCells) {
      ASSERT_EQ(answer.value("kept", false), true) << answer.dump().substr(0, 200);
      const KeptCells answered = keptCellsOf(answer);
      ASSERT_EQ(answered.count({0, 1, 2}), 1u);
      EXPECT_EQ(answered.at({0, 1, 2})["value"], std::to_string(2 * count));
    } else {
      EXPECT_EQ(answer.value("fallback", ""), "an edit the kept model does not take");
    }
  }
  releaseModel("kept-listed");
}

TEST(KeptModels, AreBoundedReleasedAndSafeOnSeveralThreads) {
  TestWorkbook workbook;
  workbook.sheets[0] = testing::sheet_of("Sheet 1", {{"A1", "3"}, {"B1", "=A1*2"}, {"C1", "=SUM(A1:B1)"}});
  for (std::size_t i = 0; i < kept::kMaxKeptModels + 3; ++i)
    ASSERT_EQ(keepModel(workbook, "kept-bound-" + std::to_string(i), 1).value("kept", false), true);
  const auto [models, bytes] = kept::kept_model_usage();
  EXPECT_LE(models, kept::kMaxKeptModels);
  EXPECT_GT(bytes, 0u);
  // The least recently used went first; the latest stays.
  EXPECT_EQ(editModel("kept-bound-0", 1, 2, nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "4"}})).value("fallback", ""),
            "no model kept");
  const std::string latest = "kept-bound-" + std::to_string(kept::kMaxKeptModels + 2);
  EXPECT_EQ(editModel(latest, 1, 2, nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "4"}})).value("kept", false), true);
  // A released id is gone and never kept again.
  releaseModel(latest);
  EXPECT_LT(kept::kept_model_usage().first, models + 1);
  EXPECT_EQ(editModel(latest, 2, 3, nlohmann::json::array({{0, 1, 1, keptformat::kNumber, "5"}})).value("fallback", ""),
            "no model kept");
  EXPECT_EQ(keepModel(workbook, latest, 4).value("kept", true), false);
  for (std::size_t i = 0; i + 1 < kept::kMaxKeptModels + 3; ++i) releaseModel("kept-bound-" + std::to_string(i));
  EXPECT_EQ(kept::kept_model_usage().first, 0u);

  // Four documents edited at once, each in its own model, each matching its full calculation.
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      TestWorkbook own = keptWorkbook();
      const std::string id = "kept-thread-" + std::to_string(t);
      KeptCells held = keptCellsOf(keepModel(own, id, 1));
      for (int edit = 0; edit < 15; ++edit) {
        const int row = 1 + (edit * 7 + t) % 30;
        const std::string text = std::to_string(edit * 3 + t);
        keptSetCell(own, 0, static_cast<std::uint32_t>(row), 1, keptformat::kNumber, text);
        const nlohmann::json answer = editModel(id, static_cast<std::uint64_t>(edit + 1), static_cast<std::uint64_t>(edit + 2),
                                                nlohmann::json::array({{0, row, 1, keptformat::kNumber, text}}));
        if (answer.value("kept", false) != true) {
          ++mismatches[static_cast<std::size_t>(t)];
          return;
        }
        for (const auto& [key, cell] : keptCellsOf(answer)) held[key] = cell;
        if (held != keptCellsOf(fullCalculation(own))) ++mismatches[static_cast<std::size_t>(t)];
      }
      releaseModel(id);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarnell::service
