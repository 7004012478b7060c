// An edit that no formula, name or table can read keeps the last calculation instead of calling
// the engine; one that plain formulas read recalculates those formulas alone. Whatever path an
// edit takes, the document's calculated values after it are those
// of a full calculation of the same workbook: random edits on every corpus workbook and on
// generated chains, compared cell by cell (values, errors, messages, arrays and warnings).
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/Scenarios.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaReadIndex.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/LegacyFormula.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/CellStyle.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"
#include "full_calculation_check.h"
#include "package-writer/StructureShift.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"
#include "tarnell_engine.h"
#include "main_thread_loop.h"

#include "calculation_skip_support.h"
#include "heavy_test.h"
#include "test_slices.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using testcalc::expectLikeFullCalculation;

TEST_F(CalculationSkip, OnlyEditsNothingReadsSkipTheEngineAndEveryEditMatchesAFullCalculation) {
  const std::shared_ptr<TarnellDocument> document = documentOf(chainBook());
  const std::string id = document->book().sheets[0].id;
  expectLikeFullCalculation(*document, "opened");

  struct Case {
    const char* what;
    Address at;
    std::string input;
    bool skips;
  };
  const std::vector<Case> cases = {
      {"a number nothing reads", {70, 2}, "12", true},
      {"a text nothing reads", {3, 12}, "note", true},
      {"clearing a cell nothing reads", {70, 2}, "", true},
      {"the head of the chain", {0, 0}, "5", false},
      {"the cell a name points at", {0, 11}, "2", false},
      {"a table's record", {2, 4}, "99", false},
      {"a column read whole", {500, 5}, "1", false},
      {"the spill's height, growing", {0, 2}, "6", false},
      {"a value below the spill", {7, 8}, "x", true},
      {"the spill's height, growing into that value", {0, 2}, "9", false},
      {"a cell beside the blocked spill", {30, 14}, "1", false},
      {"clearing the blocker", {7, 8}, "", false},
      {"the spill's height, shrinking", {0, 2}, "2", false},
      {"a cell the spill no longer covers", {4, 8}, "4", true},
      {"a formula where nothing read", {80, 3}, "=A1*2", false},
      {"a number over that formula", {80, 3}, "8", false},
      {"an error literal nothing reads", {81, 3}, "#N/A", true},
      {"a merged cell's anchor", {20, 20}, "9", false},
      {"a formula reading a cell nothing read", {85, 3}, "=M50*2", false},
      {"the cell it reads", {49, 12}, "3", false},
      {"a cell beside it", {50, 12}, "4", true},
  };
  for (const Case& step : cases) {
    const std::uint64_t skipped = document->calculationsSkipped;
    ASSERT_TRUE(type(*document, id, step.at, step.input)) << step.what;
    EXPECT_EQ(document->calculationsSkipped - skipped, step.skips ? 1u : 0u) << step.what;
    expectLikeFullCalculation(*document, step.what);
  }
  // Undoing an edit nothing reads needs no engine either; undoing one a formula reads does.
  std::uint64_t skipped = document->calculationsSkipped;
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->calculationsSkipped, skipped + 1);
  expectLikeFullCalculation(*document, "undo of the cell beside");
  skipped = document->calculationsSkipped;
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->calculationsSkipped, skipped);
  expectLikeFullCalculation(*document, "undo of the cell read");
  EXPECT_TRUE(alerts.empty());
}

// The read index built beside a full calculation serves the first edit after it, and only for
// the workbook it was built from: one made for an earlier workbook, which lacks a formula added
// since, must never judge the cell that formula reads unread.
TEST_F(CalculationSkip, TheReadIndexBuiltInTheBackgroundServesOnlyTheWorkbookItWasBuiltFrom) {
  using namespace std::chrono_literals;
  const testing::ScopedMainThreadLoop mainThread;
  const std::shared_ptr<MainThreadLoop>& loop = mainThread.loop;
  const std::shared_ptr<TarnellDocument> document = documentOf(chainBook());
  const std::string id = document->book().sheets[0].id;
  FormulaEngine& engine = document->engine();
  const auto calculated = [&] { return engine.prepared() && !engine.isCalculating(); };
  // The calculation installed and the build ended (which posts nothing to the loop).
  const auto settled = [&] {
    if (!loop->runUntil(calculated, kHangWait)) return false;
    const auto deadline = std::chrono::steady_clock::now() + kHangWait;
    while (engine.readIndexBuild && !engine.readIndexBuild->finished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return engine.readIndexBuild && engine.readIndexBuild->finished();
  };
  const auto withFormula = [&](Address at, const std::string& formula) {
    Workbook book = document->book();
    book.sheets[0].setCell(at.row, at.col, typedCell(formula));
    return book;
  };

  // Types a number into each cell: skipped or not, and the values a full calculation's.
  const auto typeNumbers = [&](const std::vector<std::tuple<const char*, Address, bool>>& cases) {
    for (const auto& [what, at, skips] : cases) {
      const std::uint64_t skipped = document->calculationsSkipped;
      ASSERT_TRUE(type(*document, id, at, "4")) << what;
      EXPECT_EQ(document->calculationsSkipped - skipped, skips ? 1u : 0u) << what;
      ASSERT_TRUE(loop->runUntil(calculated, kHangWait)) << what;
      expectLikeFullCalculation(*document, what);
    }
  };

  // The first calculation is stopped and the workbook replaced by one with a formula reading
  // Z9, which nothing read, before its window comes: the build under way was of the workbook
  // before.
  engine.cancelPendingCalculation();
  document->replaceBook(withFormula({90, 3}, "=Z9*2"));
  document->createWindowController();
  ASSERT_TRUE(settled());
  // A style changes nothing the calculation reads: the first edit keeps the built index.
  Cell bold = document->book().sheets[0].cellAt(70, 6);
  CellStyle style = bold.styleBox.value();
  style.bold = true;
  bold.styleBox = internStyle(style);
  ASSERT_TRUE(document->applyCellChanges(id, {{Address{70, 6}, bold}}, "Bold"));
  EXPECT_TRUE(engine.readIndex);
  typeNumbers({{"a number nothing reads", {70, 2}, true}, {"the cell the added formula reads", {8, 25}, false}});

  // A whole-workbook edit adds a formula reading Z10: its full calculation gets a build of its
  // own, which the first edit after it takes.
  ASSERT_TRUE(document->commitWorkbookEdit(withFormula({91, 3}, "=Z10*2"), "Edit"));
  ASSERT_TRUE(settled());
  typeNumbers({{"the cell the formula of the edit reads", {9, 25}, false},
               {"a number nothing reads, again", {71, 2}, true}});
  EXPECT_EQ(document->readIndexesBuiltAtEdit, 0u);

  // Typed while the calculation and the build of a new workbook run: the edit takes the
  // build's index or makes its own, and the values are a full calculation's once it ends.
  ASSERT_TRUE(document->commitWorkbookEdit(withFormula({92, 3}, "=Z11*2"), "Edit"));
  ASSERT_TRUE(type(*document, id, {10, 25}, "5"));
  ASSERT_TRUE(loop->runUntil(calculated, kHangWait));
  expectLikeFullCalculation(*document, "typed while the build ran");

  // Without a thread for the build the first edit builds the index itself.
  refuseWorkerThreadsForTesting(true);
  const std::shared_ptr<TarnellDocument> unthreaded = documentOf(chainBook());
  refuseWorkerThreadsForTesting(false);
  EXPECT_FALSE(unthreaded->engine().readIndexBuild);
  ASSERT_TRUE(type(*unthreaded, unthreaded->book().sheets[0].id, {70, 2}, "12"));
  EXPECT_EQ(unthreaded->calculationsSkipped, 1u);
  EXPECT_EQ(unthreaded->readIndexesBuiltAtEdit, 1u);
  expectLikeFullCalculation(*unthreaded, "without a thread");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CalculationSkip, EditsPlainFormulasReadRecalculateThoseAloneAndMatchAFullCalculation) {
  const std::shared_ptr<TarnellDocument> document = documentOf(plainChainBook());
  const std::string data = document->book().sheets[0].id;
  const std::string summary = document->book().sheets[1].id;
  expectLikeFullCalculation(*document, "opened");

  // 1: recalculated alone, 0: the full calculation, -1: either
  const std::vector<CountedEdit> cases = {
      {"the head of both chains", data, {0, 0}, "5", 1},
      {"a text where a number was", data, {2, 1}, "abc", 1},
      {"an error literal", data, {4, 0}, "#N/A", 1},
      {"a truth value", data, {8, 1}, "TRUE", 1},
      {"a formula over a number", data, {6, 0}, "=A1*3", 1},
      {"a formula reading whole columns", data, {10, 9}, "=SUM(C:C)+COUNT(1:1)", 1},
      {"a cell only that formula reads", data, {40, 2}, "", 1},
      {"clearing a read cell", data, {3, 0}, "", 1},
      {"a formula cleared", data, {5, 2}, "", 1},
      {"a formula over a formula", data, {7, 3}, "=C8+Data!A2", 1},
      {"a cell of the other sheet", summary, {4, 0}, "=A1&\" total\"", 1},
      {"a loop through both chains", data, {0, 0}, "=E60", 0},
      {"the loop broken", data, {0, 0}, "7", -1},
      {"a spill", data, {20, 9}, "=SEQUENCE(3)", 0},
      {"a number beside the spill", data, {30, 9}, "4", -1},
      {"a number read again", data, {1, 0}, "9", -1},
      {"a clock", data, {40, 9}, "=NOW()", 0},
  };
  typeCountedEdits(*document, cases, document->calculationsIncremental);
  EXPECT_TRUE(alerts.empty());
}

// Random edits of the plain chains: numbers, texts, truth values, errors, clears and formulas
// reading cells, ranges and whole columns, compared with a full calculation after each.
TEST_F(CalculationSkip, RandomEditsOfPlainChainsRecalculateAloneAndMatchAFullCalculation) {
  const std::shared_ptr<TarnellDocument> document = documentOf(plainChainBook());
  std::mt19937 random(53);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  const int edits = differentialEdits(40);
  for (int edit = 0; edit < edits; ++edit) {
    const Sheet& sheet = document->book().sheets[pick(10) < 8 ? 0 : 1];
    const Address at{static_cast<std::int64_t>(pick(64)), static_cast<std::int64_t>(pick(8))};
    const std::string ref = cellKey(Address{static_cast<std::int64_t>(pick(60)), static_cast<std::int64_t>(pick(6))});
    std::string input;
    switch (pick(9)) {
      case 0: input = std::to_string(pick(1000)); break;
      case 1: input = "text " + std::to_string(pick(9)); break;
      case 2: input = ""; break;
      case 3: input = "=" + ref + "*2"; break;
      case 4: input = "=SUM(" + ref + ":F60)"; break;
      case 5: input = "FALSE"; break;
      case 6: input = "#DIV/0!"; break;
      case 7: input = "=COUNTIF(Data!B:B,\"word\")+" + ref; break;
      default: input = std::to_string(pick(100)) + ".5"; break;
    }
    // Formulas go beside the block they read, so that most edits make no loop (a loop goes to
    // the full calculation, and stays there while it stands).
    const Address placed = !input.empty() && input.front() == '=' ? Address{at.row, 6 + at.col % 3} : at;
    const std::string sheetID = sheet.id;
    ASSERT_TRUE(type(*document, sheetID, placed, input));
    expectLikeFullCalculation(*document, "edit " + std::to_string(edit) + " " + cellKey(placed) + " <- " + input);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(document->calculationsIncremental, static_cast<std::uint64_t>(edits / 3));
}

TEST_F(CalculationSkip, AVolatileFormulaAnywhereSendsEveryEditToTheEngine) {
  for (const std::string volatileFormula : {"=NOW()", "=INDIRECT(\"Z9\")", "=OFFSET(A1,1,1)", "=SUM(A1:INDEX(C:C,2))"}) {
    Workbook book = chainBook();
    book.sheets[0].setCell(90, 0, typedCell(volatileFormula));
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    const std::string id = document->book().sheets[0].id;
    ASSERT_TRUE(type(*document, id, {70, 25}, "8"));
    EXPECT_EQ(document->calculationsSkipped, 0u) << volatileFormula;
    EXPECT_EQ(document->calculationsScheduled, 1u) << volatileFormula;
  }
}

// The plain chains with formulas whose reads their text does not show: a name, a table, INDIRECT
// and OFFSET, each recalculated in the engine's kept model after every edit.
Workbook keptChainBook() {
  Workbook book = plainChainBook();
  Sheet& data = book.sheets[0];
  data.setCell(0, 10, typedCell("=Rate*2"));
  data.setCell(1, 10, typedCell("=SUM(Prices[Price])"));
  data.setCell(2, 10, typedCell("=INDIRECT(\"A\"&L2)"));
  data.setCell(3, 10, typedCell("=SUM(OFFSET(A1,L2,0,2,1))"));
  data.setCell(0, 11, typedCell("0.5"));
  data.setCell(1, 11, typedCell("5"));
  data.setCell(0, 12, typedCell("Item"));
  data.setCell(0, 13, typedCell("Price"));
  for (std::int64_t row = 1; row < 6; ++row) {
    data.setCell(row, 12, typedCell("thing " + std::to_string(row)));
    data.setCell(row, 13, typedCell(std::to_string(row * 10)));
  }
  data.tables = std::vector<SpreadsheetTable>{pricesTable("table-kept", MergeRange{{0, 12}, {5, 13}})};
  book.names = std::vector<DefinedName>{rateName("name-kept", "Data!$L$1")};
  return book;
}

TEST_F(CalculationSkip, EditsOfConstantsRecalculateInTheEngineKeptModelAndMatchAFullCalculation) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const std::shared_ptr<TarnellDocument> document = documentOf(keptChainBook());
  const std::string data = document->book().sheets[0].id;
  const std::string summary = document->book().sheets[1].id;
  expectLikeFullCalculation(*document, "opened");

  // 1: recalculated in the kept model, 0: not, -1: either
  const std::vector<CountedEdit> cases = {
      {"the head of both chains", data, {0, 0}, "5", 1},
      {"a text where a number was", data, {2, 1}, "abc", 1},
      {"the cell the name points at", data, {0, 11}, "2", 1},
      {"a table's record", data, {3, 13}, "99", 1},
      {"the row INDIRECT and OFFSET read", data, {1, 11}, "7", 1},
      {"the cell INDIRECT reads now", data, {6, 0}, "13", 1},
      {"an error literal", data, {4, 0}, "#N/A", 1},
      {"a truth value", data, {8, 1}, "TRUE", 1},
      {"a percentage", data, {9, 0}, "5%", 1},
      {"clearing a read cell", data, {3, 0}, "", 1},
      // INDIRECT and OFFSET may read any cell: the kept model recalculates them alone.
      {"a cell nothing reads", data, {70, 20}, "4", 1},
      {"a cell of the other sheet", summary, {10, 3}, "x", 1},
      {"a formula over a number", data, {6, 0}, "=A1*3", 0},
      {"a number after the formula", data, {12, 0}, "6", -1},
      {"a number after that", data, {13, 0}, "7", -1},
      {"the formula replaced by a number", data, {6, 0}, "3", 0},
      {"a number once the model stands again", data, {14, 0}, "9", 1},
  };
  typeCountedEdits(*document, cases, document->calculationsInKeptModel);
  if (HasFatalFailure()) return;
  // Undo goes back through the kept model too.
  const std::uint64_t kept = document->calculationsInKeptModel;
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->calculationsInKeptModel, kept + 1);
  expectLikeFullCalculation(*document, "undo");

  // Where the read index knows a cell unread, its edit needs no engine; the kept model takes
  // it with the next edit it recalculates.
  const std::shared_ptr<TarnellDocument> plain = documentOf(plainChainBook());
  const std::string plainData = plain->book().sheets[0].id;
  ASSERT_TRUE(type(*plain, plainData, {70, 20}, "4"));
  EXPECT_EQ(plain->calculationsSkipped, 1u);
  ASSERT_TRUE(type(*plain, plainData, {0, 0}, "8"));
  EXPECT_EQ(plain->calculationsInKeptModel, 1u);
  expectLikeFullCalculation(*plain, "a read cell after an unread one");
  EXPECT_TRUE(alerts.empty());
}

// Aggregates and criteria over 600 rows, on their sheet and from another, with ranges that
// hold recalculated formulas, ranges several columns wide, and INDIRECT and OFFSET: long enough
// that the kept model reads their columns from the copies the sheets keep between edits.
Workbook keptLongRangesBook() {
  return dataAndSummaryBook([](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < 600; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 1001)));
      data.setCell(row, 1, typedCell(std::to_string((row * 13) % 97) + ".125"));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
      data.setCell(row, 3, typedCell("=IF(C" + r + ">5000,ROUND(C" + r + "/7,2),C" + r + "-1)"));
      data.setCell(row, 4, typedCell(row % 3 == 0 ? "north" : "south"));
    }
    data.setCell(0, 7, typedCell("=SUM(A1:C600)"));
    data.setCell(1, 7, typedCell("=SUMIFS(C1:C600,E1:E600,\"north\",A1:A600,\">300\")"));
    data.setCell(2, 7, typedCell("=SUM(OFFSET(A1,L1,0,300,1))+SUM(INDIRECT(\"B1:B\"&L2))"));
    data.setCell(3, 7, typedCell("=SUM(A200:A400)"));
    data.setCell(0, 11, typedCell("10"));
    data.setCell(1, 11, typedCell("500"));
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C600)"));
    summary.setCell(1, 0, typedCell("=AVERAGE(Data!D1:D600)"));
    summary.setCell(2, 0, typedCell("=COUNTIF(Data!A1:A600,\">500\")"));
    summary.setCell(3, 0, typedCell("=MAX(Data!C1:C600)"));
    summary.setCell(4, 0, typedCell("=SUMPRODUCT(Data!A1:A600,Data!B1:B600)"));
    summary.setCell(5, 0, typedCell("=SUMIFS(Data!D:D,Data!E:E,\"south\")"));
  });
}

TEST_F(CalculationSkip, TypedCellsUnderLongAggregatesRecalculateInTheKeptModelAndMatchAFullCalculation) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const std::shared_ptr<TarnellDocument> document = documentOf(keptLongRangesBook());
  const std::string data = document->book().sheets[0].id;
  expectLikeFullCalculation(*document, "opened");
  const std::vector<CountedEdit> cases = {
      {"the first row", data, {0, 0}, "5", 1},
      {"the first row again", data, {0, 0}, "7.25", 1},
      {"a row inside one short range", data, {299, 0}, "123", 1},
      {"a row outside it", data, {500, 0}, "0.1", 1},
      {"the other factor", data, {12, 1}, "3", 1},
      {"a word the criteria read", data, {31, 4}, "north", 1},
      {"a text where a number was", data, {40, 0}, "abc", 1},
      {"an error", data, {41, 0}, "#DIV/0!", 1},
      {"the error cleared", data, {41, 0}, "", 1},
      {"OFFSET's start", data, {0, 11}, "250", 1},
      {"INDIRECT's end", data, {1, 11}, "20", 1},
      {"a row past the data", data, {700, 0}, "9", -1},
      {"the last row", data, {599, 0}, "1000", -1},
  };
  typeCountedEdits(*document, cases, document->calculationsInKeptModel);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(document->undo());
  expectLikeFullCalculation(*document, "undo");
  EXPECT_TRUE(alerts.empty());
}

// A scenario writes its inputs and nothing else: applied through its command, the commit is told
// those cells and recalculates them in the kept model, with the values a full calculation gives.
TEST_F(CalculationSkip, AScenarioAppliedThroughItsCommandRecalculatesInTheKeptModel) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const Workbook chains = keptChainBook();
  const std::string data = chains.sheets[0].id;
  WorkbookScenario plan;
  plan.id = "plan";
  plan.name = "Plan";
  plan.inputs = {ScenarioInput{"A1", "12", std::nullopt}, ScenarioInput{"B3", "4.5", std::nullopt}};
  Outcome<Workbook> saved = saveScenario(plan, data, chains);
  ASSERT_TRUE(saved) << saved.error().message;
  const std::shared_ptr<TarnellDocument> document = documentOf(std::move(*saved));
  expectLikeFullCalculation(*document, "opened");

  CommandContext context;
  context.book = std::make_shared<const Workbook>(document->book());
  context.sheetID = data;
  context.snapshot = document->engine().prepared() ? &*document->engine().prepared() : nullptr;
  context.args = {{"Action", "Preview and apply"}, {"Saved scenario", "Plan"}, {"button", "Apply"}};
  const CommandEffect effect = CommandRegistry::shared().run("manageScenarios:", context);
  ASSERT_FALSE(effect.refused());
  ASSERT_TRUE(effect.changedCells);
  EXPECT_EQ(effect.changedCells->size(), 2u);
  const std::uint64_t kept = document->calculationsInKeptModel;
  const CommandCommitResult committed = commitCommandEffect(*document, data, effect);
  ASSERT_TRUE(committed.changed) << committed.message;
  EXPECT_EQ(document->calculationsInKeptModel, kept + 1);
  EXPECT_EQ(document->book().sheets[0].scenarios->currentID, "plan");
  expectLikeFullCalculation(*document, "applied");
  ASSERT_TRUE(document->undo());
  expectLikeFullCalculation(*document, "undone");
  EXPECT_TRUE(alerts.empty());
}

// Which rows a filter hides reaches the calculation through SUBTOTAL alone. Without it, Filter
// Records, Reapply, Clear and their undo keep the calculation (no engine call) and the filter
// reads the window's values; with it, the workbook is calculated again. Either way the values
// are a full calculation's, the rows hidden the same, and later edits through the kept model too.
TEST_F(CalculationSkip, RowsAFilterHidesRecalculateOnlyWhereSubtotalReadsThem) {
  struct Case {
    const char* what;
    std::string summary;  // the formula of C1 over the records
    bool calculates;      // the filter commands call the engine
  };
  const std::vector<Case> cases = {
      {"a sum", "=SUM(B2:B7)", false},
      {"a subtotal", "=SUBTOTAL(9,B2:B7)", true},
      {"a subtotal in lower case", "=subtotal(109,B2:B7)", true},
  };
  const nlohmann::json filter{{"button", "Apply"},
                              {"Condition 1", "B"},
                              {"Condition 1 operation", "Greater than"},
                              {"Condition 1 value", "3"}};
  for (const Case& test : cases) {
    Workbook book = newWorkbook();
    Sheet& sheet = book.sheets[0];
    sheet.setCell(0, 0, typedCell("Name"));
    sheet.setCell(0, 1, typedCell("N"));
    for (int row = 1; row <= 6; ++row) {
      sheet.setCell(row, 0, typedCell("r" + std::to_string(row)));
      // A formula among the values filtered: the filter reads its result.
      sheet.setCell(row, 1, typedCell(row == 4 ? "=B2*5" : std::to_string(row)));
    }
    sheet.setCell(0, 2, typedCell(test.summary));
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    const std::string data = document->book().sheets[0].id;
    const auto runCommand = [&](const char* id, const nlohmann::json& args) {
      CommandContext context;
      context.book = std::make_shared<const Workbook>(document->book());
      context.sheetID = data;
      context.selection = Selection{Address{1, 0}, Address{1, 0}};
      context.areas = {context.selection};
      context.args = args;
      context.snapshot = document->engine().prepared() ? &*document->engine().prepared() : nullptr;
      return commitCommandEffect(*document, data, CommandRegistry::shared().run(id, context)).ok;
    };
    const auto excluded = [&] {
      const auto& made = document->book().sheets[0].recordFilter;
      if (!made || !made->json().contains("excluded")) return std::vector<std::int64_t>{};
      return made->json()["excluded"].get<std::vector<std::int64_t>>();
    };
    const std::uint64_t before = document->calculationsScheduled;
    ASSERT_TRUE(runCommand("showRecordFilter:", filter)) << test.what;
    // B2 = 1, B3 = 2 and B4 = 3 fail; B5 = 5 * B2 passes.
    EXPECT_EQ(excluded(), (std::vector<std::int64_t>{1, 2, 3})) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ": filtered");
    ASSERT_TRUE(type(*document, data, {1, 1}, "9")) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ": edited under the filter");
    ASSERT_TRUE(runCommand("reapplyRecordFilters:", nlohmann::json::object())) << test.what;
    EXPECT_EQ(excluded(), (std::vector<std::int64_t>{2, 3})) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ": reapplied");
    ASSERT_TRUE(document->undo()) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ": reapply undone");
    ASSERT_TRUE(runCommand("showRecordFilter:", {{"button", "Clear Filters"}})) << test.what;
    EXPECT_FALSE(document->book().sheets[0].recordFilter) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ": cleared");
    EXPECT_EQ(document->calculationsScheduled > before, test.calculates) << test.what;
  }
  EXPECT_TRUE(alerts.empty());
}

TEST(FormulaReadIndex, ReadsWhatReferencesNameAndNothingElse) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "One";
  book.sheets.push_back(book.sheets[0]);
  book.sheets[1].id = "second";
  book.sheets[1].name = "Two words";
  book.sheets.push_back(book.sheets[0]);
  book.sheets[2].id = "third";
  book.sheets[2].name = "Three";
  const std::string one = book.sheets[0].id;
  book.sheets[0].setCell(0, 0, typedCell("=SUM(B2:C3)+'Two words'!$D$4+Three!E:E+COUNT(5:6)+SUM(One:Three!K1)+H9#"));
  const FormulaReadIndex index = FormulaReadIndex::build(book);
  ASSERT_FALSE(index.readsEverything());
  struct Probe {
    std::string sheet;
    Address at;
    bool read;
  };
  const std::vector<Probe> probes = {
      {one, {1, 1}, true},       {one, {2, 2}, true},        {one, {3, 3}, false},      {"second", {3, 3}, true},
      {"second", {3, 4}, false}, {"third", {99'999, 4}, true}, {"third", {0, 5}, false}, {one, {4, 16'000}, true},
      {one, {6, 0}, false},      {"second", {0, 10}, true},  {"third", {0, 10}, true},  {one, {50, 200}, true},
      {one, {7, 6}, false},
  };
  for (const Probe& probe : probes)
    EXPECT_EQ(index.mayRead(CellKey{probe.sheet, probe.at}), probe.read) << probe.sheet << " " << cellKey(probe.at);

  for (const std::string formula : {"=RAND()", "=Missing!A1", "=A1:OFFSET(B1,1,1)", "=_xlfn.RANDARRAY(2)", "=\"unclosed"}) {
    Workbook other = newWorkbook();
    other.sheets[0].setCell(0, 0, typedCell(formula));
    EXPECT_TRUE(FormulaReadIndex::build(other).readsEverything()) << formula;
  }
  // A word of many letters is no column, however long (its letters once overflowed the column
  // number); the reference beside it is still read.
  {
    Workbook longWord = newWorkbook();
    longWord.sheets[0].setCell(0, 0, typedCell("=IFERROR(ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH12,0)+B5"));
    EXPECT_TRUE(FormulaReadIndex::build(longWord).mayRead(CellKey{longWord.sheets[0].id, {4, 1}}));
  }
  // A name holding a backslash is one name, as the tokenizer reads it: no cell is read through
  // the address-like end of it, only what the name itself reads.
  {
    Workbook backslash = newWorkbook();
    DefinedName name;
    name.id = "n";
    name.name = "Q\\A1";
    name.formula = book.sheets[0].name + "!$B$2";
    backslash.sheets[0].name = book.sheets[0].name;
    backslash.names = std::vector<DefinedName>{name};
    backslash.sheets[0].setCell(4, 2, typedCell("=Q\\A1*2"));
    const FormulaReadIndex index = FormulaReadIndex::build(backslash);
    EXPECT_FALSE(index.mayRead(CellKey{backslash.sheets[0].id, {0, 0}}));
    EXPECT_TRUE(index.mayRead(CellKey{backslash.sheets[0].id, {1, 1}}));
  }
  for (const std::string formula : {"=A1", "One!A1"}) {  // a name's relative or unqualified reference
    Workbook named = book;
    DefinedName name;
    name.id = "n";
    name.name = "Here";
    name.formula = formula;
    named.names = std::vector<DefinedName>{name};
    EXPECT_TRUE(FormulaReadIndex::build(named).readsEverything()) << formula;
  }
}

// Random edits of random cells of every corpus workbook: numbers, texts, formulas, spills of
// changing size and clears, on cells with content, cells formulas read and empty cells near
// and far. A bounded number per workbook keeps the walk short.
TARNELL_HEAVY_TEST_F(CalculationSkip, RandomEditsOfTheCorpusMatchAFullCalculation) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const int kEditsPerWorkbook = differentialEdits(8);
  std::uint64_t skipped = 0;
  std::uint64_t alone = 0;
  int walked = 0;
  // Documents share process-wide state: the workbooks are shared out to copies of the test, each
  // a process of its own.
  testparallel::TestSlices slices;
  for (const std::filesystem::path& file : slices.myFiles(testcorpus::workbooks(corpus, ".xlsx"))) {
    Outcome<Workbook> opened = openWorkbook(file.string());
    if (!opened) continue;
    const std::shared_ptr<TarnellDocument> document = documentOf(std::move(*opened));
    std::vector<std::pair<std::string, Address>> filled;  // every cell with content
    for (const Sheet& sheet : document->book().sheets) {
      if (sheet.readOnlyReason) continue;
      for (const auto& [address, cell] : sheet.cells)
        if (!cell.input.empty()) filled.emplace_back(sheet.id, address);
    }
    if (filled.empty()) continue;
    ++walked;
    // Two full calculations of a workbook that draws random numbers or reads the clock differ:
    // there every edit must reach the engine, and only edits recalculated alone are compared.
    const bool drawsOrReadsClock = FormulaReadIndex::build(document->book()).readsEverything();
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(file.filename().string())));
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const auto anyInput = [&]() -> std::string {
      const auto& [sheet, at] = filled[pick(filled.size())];
      switch (pick(10)) {
        case 0: return std::to_string(pick(1000));
        case 1: return "text " + std::to_string(pick(50));
        case 2: return "";
        case 3: return "=" + cellKey(at) + "*2";
        case 4: return "=SEQUENCE(" + std::to_string(1 + pick(4)) + ")";
        case 5: return "TRUE";
        case 6: return "#N/A";
        case 7: return "=SUM(" + cellKey(at) + ":" + cellKey(Address{at.row + 5, at.col + 1}) + ")";
        case 8: return "=IFERROR(1/" + cellKey(at) + ",\"none\")";
        default: return std::to_string(pick(100)) + ".25";
      }
    };
    for (int edit = 0; edit < kEditsPerWorkbook; ++edit) {
      auto [sheet, at] = filled[pick(filled.size())];
      if (edit % 3 == 1) at = Address{at.row + 1 + static_cast<std::int64_t>(pick(3)), at.col};  // just beyond
      if (edit % 3 == 2) at = Address{static_cast<std::int64_t>(pick(200)), 30 + static_cast<std::int64_t>(pick(20))};
      const std::string input = anyInput();
      const std::uint64_t aloneBefore = document->calculationsIncremental;
      type(*document, sheet, at, input);
      if (drawsOrReadsClock) {
        EXPECT_EQ(document->calculationsSkipped, 0u) << file.filename().string();
        // Recalculated alone only where no formula draws or reads the clock (the index may
        // read everything for a name no formula uses): that result must stand comparison.
        if (document->calculationsIncremental == aloneBefore) continue;
      }
      expectLikeFullCalculation(*document, file.filename().string() + " edit " + std::to_string(edit) + " " +
                                               cellKey(at) + " <- " + input);
      if (HasFatalFailure()) return;
    }
    skipped += document->calculationsSkipped;
    alone += document->calculationsIncremental;
  }
  slices.add("skipped", static_cast<long>(skipped));
  slices.add("alone", static_cast<long>(alone));
  slices.add("walked", walked);
  if (slices.copy()) return;
  RecordProperty("skipped", static_cast<int>(slices.total("skipped")));
  RecordProperty("recalculated_alone", static_cast<int>(slices.total("alone")));
  EXPECT_GT(slices.total("walked"), testcorpus::sampled(20));
  EXPECT_GT(slices.total("skipped"), 0);  // the walk does reach the engine-free path
  EXPECT_GT(slices.total("alone"), 0);    // and the path that recalculates the formulas read alone
}

// Random edits of constants of every corpus workbook, the edits the engine recalculates in the
// model it kept: numbers, texts, percentages, truth values, errors and clears, on constants,
// cells beside them and cells far away, with now and then a formula typed over (the full
// calculation's). After each edit every cell is compared with a full calculation.
TARNELL_HEAVY_TEST_F(CalculationSkip, RandomEditsOfConstantsInTheCorpusMatchAFullCalculationThroughTheKeptModel) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const int kEditsPerWorkbook = differentialEdits(10);
  std::uint64_t kept = 0;
  int keptWorkbooks = 0;
  // Documents share process-wide state: the workbooks are shared out to copies of the test, each
  // a process of its own.
  testparallel::TestSlices slices;
  for (const std::filesystem::path& file : slices.myFiles(testcorpus::workbooks(corpus, ".xlsx"))) {
    Outcome<Workbook> opened = openWorkbook(file.string());
    if (!opened) continue;
    const std::shared_ptr<TarnellDocument> document = documentOf(std::move(*opened));
    std::vector<std::pair<std::string, Address>> constants;
    std::vector<std::pair<std::string, Address>> formulas;
    for (const Sheet& sheet : document->book().sheets) {
      if (sheet.readOnlyReason) continue;
      for (const auto& [address, cell] : sheet.cells) {
        if (cell.input.empty()) continue;
        (cell.input.front() == '=' ? formulas : constants).emplace_back(sheet.id, address);
      }
    }
    if (constants.empty() || formulas.empty()) continue;
    const bool drawsOrReadsClock = FormulaReadIndex::build(document->book()).readsEverything();
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(file.filename().string())) ^ 0x5353u);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    for (int edit = 0; edit < kEditsPerWorkbook; ++edit) {
      auto [sheet, at] = constants[pick(constants.size())];
      if (edit % 4 == 1) at = Address{at.row + 1, at.col};
      if (edit % 4 == 2) at = Address{static_cast<std::int64_t>(pick(200)), 30 + static_cast<std::int64_t>(pick(20))};
      std::string input;
      switch (pick(9)) {
        case 0: input = "text " + std::to_string(pick(50)); break;
        case 1: input = ""; break;
        case 2: input = "TRUE"; break;
        case 3: input = "#DIV/0!"; break;
        case 4: input = std::to_string(pick(100)) + "%"; break;
        case 5: input = std::to_string(pick(100)) + ".75"; break;
        default: input = std::to_string(pick(1000)); break;
      }
      if (edit == kEditsPerWorkbook / 2) std::tie(sheet, at) = formulas[pick(formulas.size())];
      const std::uint64_t keptBefore = document->calculationsInKeptModel;
      type(*document, sheet, at, input);
      // Two full calculations of a workbook that draws random numbers or reads the clock
      // differ: only edits recalculated in the kept model are compared there, since the engine
      // keeps no model of such a workbook (the read index may read everything for a name,
      // INDIRECT or OFFSET, which the kept model recalculates after every edit).
      if (drawsOrReadsClock && document->calculationsInKeptModel == keptBefore) continue;
      expectLikeFullCalculation(*document, file.filename().string() + " edit " + std::to_string(edit) + " " +
                                               cellKey(at) + " <- " + input);
      if (HasFatalFailure()) return;
    }
    kept += document->calculationsInKeptModel;
    if (document->calculationsInKeptModel > 0) ++keptWorkbooks;
  }
  slices.add("kept", static_cast<long>(kept));
  slices.add("kept workbooks", keptWorkbooks);
  if (slices.copy()) return;
  RecordProperty("recalculated_in_kept_model", static_cast<int>(slices.total("kept")));
  RecordProperty("workbooks_with_kept_model", static_cast<int>(slices.total("kept workbooks")));
  EXPECT_GT(slices.total("kept workbooks"), testcorpus::sampled(10));
}

}  // namespace
}  // namespace tarnell
