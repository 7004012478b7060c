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

#include "heavy_test.h"
#include "kept_models_support.h"
#include "parallel_work.h"

namespace tarnell::service {
namespace {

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
  // The edits are chosen first, each with the workbook as it stands after it, and the full
  // calculations of those workbooks made several at once; the kept model then takes the edits
  // one after another.
  struct KeptStep {
    int edit = 0;
    nlohmann::json cells;
    TestWorkbook after;
  };
  std::vector<KeptStep> steps;
  for (int edit = 0; edit < edits; ++edit) {
    nlohmann::json cells = choose(pick);
    if (cells.empty()) continue;
    steps.push_back({edit, std::move(cells), workbook});
  }
  const std::vector<KeptCells> full = testparallel::eachInParallel<KeptCells>(
      steps, [](const KeptStep& step, KeptCells& found) { found = keptCellsOf(fullCalculation(step.after)); });
  std::uint64_t version = 1;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const int edit = steps[step].edit;
    const nlohmann::json& cells = steps[step].cells;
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
    ASSERT_EQ(held, full[step]) << "edit " << edit << ": " << cells.dump();
  }
  releaseModel(id);
}

TARNELL_HEAVY_TEST(KeptModels, RandomEditsOfConstantsAnswerWhatAFullCalculationChanges) {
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

TARNELL_HEAVY_TEST(KeptModels, LongRangesReadFromKeptColumnsAnswerWhatAFullCalculationChanges) {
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
TARNELL_HEAVY_TEST(KeptModels, RandomEditsOfFormulasAnswerWhatAFullCalculationChanges) {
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

// An edit as the application writes it is read without a tree of nodes; the same edit in any
// other shape (a member more, a row given as 2.0) is read as ever, with the same answer. One
// edit may list as many constants as a sort moves, and not one more.
TARNELL_HEAVY_TEST(KeptModels, ListedEditsAnswerAlikeInEveryShapeUpToTheSortLimit) {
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
