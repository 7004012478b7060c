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

namespace tarnell {
namespace {

using testcalc::expectLikeFullCalculation;

class CalculationSkip : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  static std::shared_ptr<TarnellDocument> documentOf(Workbook book) {
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
    document->createWindowController();  // no window here: the first calculation, as on open
    return document;
  }

  // Types `input` into one cell as the window's commit does.
  static bool type(TarnellDocument& document, const std::string& sheetID, Address at, const std::string& input) {
    const Sheet* sheet = nullptr;
    for (const Sheet& candidate : document.book().sheets)
      if (candidate.id == sheetID) sheet = &candidate;
    if (sheet == nullptr) return false;
    Cell cell = sheet->cellAt(at.row, at.col);
    cell.retype(input);
    return document.applyCellChanges(sheetID, {{at, std::move(cell)}}, "Edit Cell");
  }

  // One typed edit of a table and how far it moves a counter of the document (-1: either way).
  struct CountedEdit {
    const char* what;
    std::string sheet;
    Address at;
    std::string input;
    int counted;
  };
  // Types each edit, checks the counter's move and compares every value with a full
  // calculation (an edit that reads the clock is not compared).
  static void typeCountedEdits(TarnellDocument& document, const std::vector<CountedEdit>& cases,
                               const std::uint64_t& counter) {
    for (const CountedEdit& step : cases) {
      const std::uint64_t before = counter;
      ASSERT_TRUE(type(document, step.sheet, step.at, step.input)) << step.what;
      if (step.counted >= 0) {
        EXPECT_EQ(counter - before, static_cast<std::uint64_t>(step.counted)) << step.what;
      }
      if (step.input != "=NOW()") expectLikeFullCalculation(document, step.what);
    }
  }

  // After a random edit, now and then: the edit undone in both documents, undone and redone, or
  // a value typed in both; the document's values are a full calculation's after each.
  static void randomFollowUp(TarnellDocument& document, TarnellDocument& whole, std::mt19937& random, int step,
                             const std::string& what) {
    const int extra = static_cast<int>(random() % 6);
    if (extra == 0) {
      ASSERT_TRUE(document.undo()) << what;
      ASSERT_TRUE(whole.undo()) << what;
      expectLikeFullCalculation(document, what + ", undone");
    } else if (extra == 1) {
      ASSERT_TRUE(document.undo()) << what;
      ASSERT_TRUE(document.redo()) << what;
      expectLikeFullCalculation(document, what + ", undone and redone");
    } else if (extra == 2) {
      ASSERT_TRUE(type(document, document.book().sheets[0].id, {3, 0}, std::to_string(step))) << what;
      ASSERT_TRUE(type(whole, whole.book().sheets[0].id, {3, 0}, std::to_string(step))) << what;
      expectLikeFullCalculation(document, what + ", then typed");
    }
  }

  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

Cell typedCell(const std::string& input) {
  Cell cell;
  cell.retype(input);
  return cell;
}

// A table "Prices" of two columns, Item and Price, over `range`.
SpreadsheetTable pricesTable(const std::string& id, MergeRange range) {
  SpreadsheetTable table;
  table.id = id;
  table.name = "Prices";
  table.range = range;
  for (const char* column : {"Item", "Price"}) {
    TableColumn made;
    made.name = column;
    table.columns.push_back(made);
  }
  return table;
}

// The defined name "Rate" for `formula`.
DefinedName rateName(const std::string& id, const std::string& formula) {
  DefinedName rate;
  rate.id = id;
  rate.name = "Rate";
  rate.formula = formula;
  return rate;
}

// A chain down column A (A1 a number, each row one more than the row above), B reading A
// through a name, a table over D1:E6 summed in G1, a spill in I1 whose height C1 decides, and
// J1 reading column F as a whole; U21:V22 merged.
Workbook chainBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.name = "Chain";
  sheet.setCell(0, 0, typedCell("1"));
  for (std::int64_t row = 1; row < 40; ++row) sheet.setCell(row, 0, typedCell("=A" + std::to_string(row) + "+1"));
  sheet.setCell(0, 1, typedCell("=Rate*A40"));
  sheet.setCell(0, 2, typedCell("3"));
  sheet.setCell(0, 3, typedCell("Item"));
  sheet.setCell(0, 4, typedCell("Price"));
  for (std::int64_t row = 1; row < 6; ++row) {
    sheet.setCell(row, 3, typedCell("thing " + std::to_string(row)));
    sheet.setCell(row, 4, typedCell(std::to_string(row * 10)));
  }
  sheet.setCell(0, 6, typedCell("=SUM(Prices[Price])"));
  sheet.setCell(0, 8, typedCell("=SEQUENCE(C1)"));
  sheet.setCell(0, 9, typedCell("=COUNT(F:F)"));
  sheet.setCell(0, 11, typedCell("0.5"));
  sheet.merges = std::vector<MergeRange>{MergeRange{{20, 20}, {21, 21}}};
  sheet.tables = std::vector<SpreadsheetTable>{pricesTable("table-1", MergeRange{{0, 3}, {5, 4}})};
  book.names = std::vector<DefinedName>{rateName("name-1", "Chain!$L$1")};
  return book;
}

// Edits per workbook of the random walks; TARNELL_DIFFERENTIAL_EDITS asks for a longer run.
int differentialEdits(int standard) {
  if (const char* asked = std::getenv("TARNELL_DIFFERENTIAL_EDITS")) {
    const int count = std::atoi(asked);
    if (count > 0) return count;
  }
  return standard;
}

// Plain formulas only (no name, table, spill or volatile function), over two sheets: chains
// down A and B, a running total, whole-column and cross-sheet reads, texts, truth values and
// errors flowing through IF, IFERROR, ISERROR, lookups and counts.
// A workbook of a sheet "Data" and an empty sheet "Sum up" after it, which `fill` writes.
Workbook dataAndSummaryBook(const std::function<void(Sheet& data, Sheet& summary)>& fill) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.name = "Data";
  Sheet summary = data;
  summary.id = "summary-sheet";
  summary.name = "Sum up";
  summary.cells = CellStore();
  fill(data, summary);
  book.sheets.push_back(summary);
  return book;
}

Workbook plainChainBook() {
  return dataAndSummaryBook([](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < 60; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 101)));
      data.setCell(row, 1, typedCell(row % 7 == 3 ? "word" : std::to_string(row % 5)));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
      data.setCell(row, 3, typedCell("=IF(C" + r + ">50,ROUND(C" + r + "/7,2),C" + r + "-1)"));
      data.setCell(row, 4, typedCell(row == 0 ? "=D1" : "=E" + std::to_string(row) + "+D" + r));
      data.setCell(row, 5, typedCell("=IFERROR(1/(A" + r + "-50),\"none\")"));
    }
    data.setCell(0, 7, typedCell("=SUM(C1:C60)"));
    data.setCell(1, 7, typedCell("=COUNTIF(A:A,\">50\")"));
    data.setCell(2, 7, typedCell("=VLOOKUP(A5,A1:D60,4,FALSE)"));
    data.setCell(3, 7, typedCell("=ISERROR(C8)"));
    data.setCell(4, 7, typedCell("=B4&\"-\"&A4"));
    data.setCell(5, 7, typedCell("=MAX(E:E)"));
    data.setCell(6, 7, typedCell("=COUNTA(B1:B60)"));
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C60)"));
    summary.setCell(1, 0, typedCell("=AVERAGE(Data!D:D)"));
    summary.setCell(2, 0, typedCell("=SUMPRODUCT(Data!A1:A60,Data!B1:B60)"));
    summary.setCell(3, 0, typedCell("=A1-A2+Data!H1"));
    summary.setCell(4, 0, typedCell("=IF(A4>0,\"up\",\"down\")"));
    summary.setCell(5, 0, typedCell("=Data!H4"));
  });
}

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
    if (!loop->runUntil(calculated, 20s)) return false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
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
      ASSERT_TRUE(loop->runUntil(calculated, 20s)) << what;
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
  ASSERT_TRUE(loop->runUntil(calculated, 20s));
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
TEST_F(CalculationSkip, RandomEditsOfTheCorpusMatchAFullCalculation) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const int kEditsPerWorkbook = differentialEdits(8);
  std::uint64_t skipped = 0;
  std::uint64_t alone = 0;
  int walked = 0;
  for (const std::filesystem::path& file : testcorpus::workbooks(corpus, ".xlsx")) {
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
  RecordProperty("skipped", static_cast<int>(skipped));
  RecordProperty("recalculated_alone", static_cast<int>(alone));
  EXPECT_GT(walked, testcorpus::sampled(20));
  EXPECT_GT(skipped, 0u);  // the walk does reach the engine-free path
  EXPECT_GT(alone, 0u);    // and the path that recalculates the formulas read alone
}

// Random edits of constants of every corpus workbook, the edits the engine recalculates in the
// model it kept: numbers, texts, percentages, truth values, errors and clears, on constants,
// cells beside them and cells far away, with now and then a formula typed over (the full
// calculation's). After each edit every cell is compared with a full calculation.
TEST_F(CalculationSkip, RandomEditsOfConstantsInTheCorpusMatchAFullCalculationThroughTheKeptModel) {
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  const int kEditsPerWorkbook = differentialEdits(10);
  std::uint64_t kept = 0;
  int keptWorkbooks = 0;
  for (const std::filesystem::path& file : testcorpus::workbooks(corpus, ".xlsx")) {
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
  RecordProperty("recalculated_in_kept_model", static_cast<int>(kept));
  RecordProperty("workbooks_with_kept_model", keptWorkbooks);
  EXPECT_GT(keptWorkbooks, testcorpus::sampled(10));
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// The plain chains with formulas whose answers depend on where they or their cells stand:
// ROW and COLUMN of themselves and of references, FORMULATEXT, MATCH and COUNTBLANK over
// ranges an edit may cut, an absolute reference, a range that ends on the sheet's last row,
// and INDIRECT and OFFSET, which the kept model recalculates after every edit.
Workbook lineEditChainBook() {
  Workbook book = plainChainBook();
  Sheet& data = book.sheets[0];
  data.setCell(0, 9, typedCell("=ROW()*10+COLUMN()"));
  data.setCell(1, 9, typedCell("=ROW(A30)+COLUMN(C30)"));
  data.setCell(2, 9, typedCell("=FORMULATEXT(C20)"));
  data.setCell(3, 9, typedCell("=MATCH(A40,A1:A60,0)"));
  data.setCell(4, 9, typedCell("=COUNTBLANK(A1:B60)"));
  data.setCell(5, 9, typedCell("=$A$30*2+J1"));
  data.setCell(6, 9, typedCell("=SUM(A50:A100000)"));
  data.setCell(7, 9, typedCell("=ROWS(A5:A25)*COLUMNS(A5:D5)"));
  data.setCell(8, 9, typedCell("=INDIRECT(\"A\"&J4)"));
  data.setCell(9, 9, typedCell("=SUM(OFFSET(A1,J4,0,3,1))"));
  Sheet& summary = book.sheets[1];
  summary.setCell(6, 0, typedCell("=Data!J1+ROW(Data!B12)"));
  summary.setCell(7, 0, typedCell("=FORMULATEXT(Data!E30)"));
  summary.setCell(8, 0, typedCell("=SUM(Data!$E$10:$E$12)"));
  return book;
}

// Runs a structure command on the first sheet with `selection` and commits it as the window does.
bool runLineCommand(TarnellDocument& document, const char* id, const Selection& selection,
                    const nlohmann::json& args) {
  return testcalc::runOnFirstSheet(document, id, selection, args).ok;
}

// One row or column edit: the command, the first line and how many.
struct LineCommand {
  bool rows;
  bool deleting;
  std::int64_t at;
  std::int64_t count;
};

bool runLineEdit(TarnellDocument& document, const LineCommand& edit) {
  const Selection selection = edit.rows ? Selection{Address{edit.at, 0}, Address{edit.at + edit.count - 1, 0}}
                                        : Selection{Address{0, edit.at}, Address{0, edit.at + edit.count - 1}};
  const char* id = edit.rows ? (edit.deleting ? "deleteRows:" : "insertRows:")
                             : (edit.deleting ? "deleteColumns:" : "insertColumns:");
  const nlohmann::json args = edit.deleting ? nlohmann::json{{"button", edit.rows ? "Delete Rows" : "Delete Columns"}}
                                            : nlohmann::json::object();
  return runLineCommand(document, id, selection, args);
}

// A row (two times in three) or column edit of the chains' lines, of one to three lines.
LineCommand randomLineCommand(std::mt19937& random) {
  LineCommand edit;
  edit.rows = random() % 3 != 0;
  edit.deleting = random() % 2 == 0;
  edit.at = static_cast<std::int64_t>(random() % (edit.rows ? 70 : 12));
  edit.count = 1 + static_cast<std::int64_t>(random() % 3);
  return edit;
}

std::string lineEditName(const LineCommand& edit) {
  return std::string(edit.deleting ? "delete " : "insert ") + std::to_string(edit.count) +
         (edit.rows ? " rows at " : " columns at ") + std::to_string(edit.at);
}

// Runs the edit, which the kept model must follow, and compares every value with a full
// calculation after it and after its undo.
void expectLineEditFollowedAndUndone(TarnellDocument& document, const LineCommand& edit) {
  const std::string what = lineEditName(edit);
  const std::uint64_t moved = document.calculationsAfterLineEdits;
  ASSERT_TRUE(runLineEdit(document, edit)) << what;
  EXPECT_EQ(document.calculationsAfterLineEdits, moved + 1) << what;
  expectLikeFullCalculation(document, what);
  ASSERT_TRUE(document.undo()) << what;
  expectLikeFullCalculation(document, what + ", undone");
}

// Rows and columns inserted and deleted move the last calculation with the cells and take the
// engine's kept model along: only what the move may change is recalculated, and every value
// is a full calculation's, after the edit, its undo and its redo, and after typing later.
TEST_F(CalculationSkip, RowAndColumnEditsMoveTheCalculationThroughTheKeptModel) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const std::shared_ptr<TarnellDocument> document = documentOf(lineEditChainBook());
  const std::string data = document->book().sheets[0].id;
  expectLikeFullCalculation(*document, "opened");
  const std::vector<LineCommand> edits = {
      {true, false, 9, 1},   // inside every range over the records
      {true, true, 19, 3},   // rows that formulas read, one of them by FORMULATEXT's cell
      {true, false, 0, 2},   // above everything
      {true, true, 29, 1},   // the row of the absolute reference
      {false, false, 2, 1},  // a column between the formulas and what they read
      {false, true, 1, 1},   // a column formulas read: their references become #REF!
      {true, true, 60, 5},   // below the records
  };
  for (const LineCommand& edit : edits) {
    const std::string what = lineEditName(edit);
    expectLineEditFollowedAndUndone(*document, edit);
    ASSERT_FALSE(HasFatalFailure()) << what;
    ASSERT_TRUE(document->redo()) << what;
    expectLikeFullCalculation(*document, what + ", redone");
    // The kept model moved with the workbook: a typed value recalculates in it.
    const std::uint64_t kept = document->calculationsInKeptModel;
    ASSERT_TRUE(type(*document, data, {3, 0}, std::to_string(edit.at + 7))) << what;
    EXPECT_EQ(document->calculationsInKeptModel, kept + 1) << what;
    expectLikeFullCalculation(*document, what + ", then typed");
  }
  // A value typed where no formula reads it waits for the kept model's next edit, which a
  // structure edit then is.
  const std::shared_ptr<TarnellDocument> plain = documentOf(plainChainBook());
  const std::string plainData = plain->book().sheets[0].id;
  ASSERT_TRUE(type(*plain, plainData, {80, 20}, "4"));
  EXPECT_EQ(plain->calculationsSkipped, 1u);
  ASSERT_TRUE(runLineEdit(*plain, {true, false, 2, 1}));
  EXPECT_EQ(plain->calculationsAfterLineEdits, 1u);
  expectLikeFullCalculation(*plain, "insert after a value nothing read");
  ASSERT_TRUE(type(*plain, plainData, {0, 0}, "8"));
  EXPECT_EQ(plain->calculationsInKeptModel, 2u);
  expectLikeFullCalculation(*plain, "a value typed after the insert");
  EXPECT_TRUE(alerts.empty());
}

// More formulas than the kept model recalculates at once read the columns an edit moves. A
// column inserted before the cells they read moves each of them to read the same cells, so
// their answers carry over and the kept model takes the edit; a column they read deleted turns
// them all to reference errors, and the kept model recalculates them and what reads them.
// Either way every value is a full calculation's.
TEST_F(CalculationSkip, ColumnEditsUnderManyFormulasCarryTheAnswersThatReadTheSameCells) {
  const std::shared_ptr<TarnellDocument> document = documentOf(dataAndSummaryBook([](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < 12'000; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 101)));
      data.setCell(row, 1, typedCell(std::to_string(row % 9)));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
    }
    data.setCell(0, 4, typedCell("=SUM(A1:B12000)"));
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C12000)+COLUMN(Data!C1)"));
    summary.setCell(1, 0, typedCell("=SUMPRODUCT(Data!A1:A12000,Data!B1:B12000)"));
  }));
  const struct {
    LineCommand edit;
    bool carried;
  } cases[] = {
      {{false, false, 1, 1}, true},   // before B: every formula reads the cells it read
      {{false, true, 1, 1}, true},    // B itself: 12,000 formulas lose a reference
  };
  for (const auto& test : cases) {
    const std::string what = lineEditName(test.edit);
    const std::uint64_t moved = document->calculationsAfterLineEdits;
    ASSERT_TRUE(runLineEdit(*document, test.edit)) << what;
    EXPECT_EQ(document->calculationsAfterLineEdits, moved + (test.carried ? 1 : 0)) << what;
    expectLikeFullCalculation(*document, what);
    ASSERT_TRUE(document->undo()) << what;
    expectLikeFullCalculation(*document, what + ", undone");
  }
  EXPECT_TRUE(alerts.empty());
}

// Columns deleted under more formulas than the old bound of the kept model: read by single
// references and by ranges, alone and several at once, before or after what reads them, and
// read from another sheet by references, aggregates and error handlers. The kept model
// recalculates every formula the delete turns to "#REF!" and what reads them, and each value,
// after the delete and after it is undone, is a full calculation's.
TEST_F(CalculationSkip, ColumnsDeletedUnderManyFormulasRecalculateInTheKeptModelAsAFullCalculation) {
  constexpr std::int64_t kRows = 10'500;
  const std::string last = std::to_string(kRows);
  const std::shared_ptr<TarnellDocument> document = documentOf(dataAndSummaryBook([&](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < kRows; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 101)));
      data.setCell(row, 1, typedCell(row % 500 == 7 ? "=1/0" : std::to_string(row % 9)));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
      data.setCell(row, 3, typedCell("=IF(C" + r + ">50,ROUND(C" + r + "/7,2),C" + r + "-1)"));
      data.setCell(row, 4, typedCell("=SUM(A" + r + ":C" + r + ")"));
      data.setCell(row, 5, typedCell("=IFERROR(D" + r + ",\"gone\")&\"!\""));
    }
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C" + last + ")"));
    summary.setCell(1, 0, typedCell("=SUMPRODUCT(Data!A1:A" + last + ",Data!B1:B" + last + ")"));
    summary.setCell(2, 0, typedCell("=COUNTIF(Data!B1:B" + last + ",\">3\")"));
    summary.setCell(3, 0, typedCell("=Data!B5+Data!A5"));
    summary.setCell(4, 0, typedCell("=IFERROR(Data!D9,-1)"));
    summary.setCell(5, 0, typedCell("=ISERROR(Data!C3)"));
    summary.setCell(6, 0, typedCell("=MAX(Data!E1:E" + last + ")"));
    summary.setCell(7, 0, typedCell("=COUNTA(Data!F1:F" + last + ")"));
  }));
  const LineCommand cases[] = {
      {false, true, 1, 1},  // B: read by single references and by ranges, here and from the other sheet
      {false, true, 0, 2},  // A and B together
      {false, true, 2, 1},  // C: the formulas that read B, which D, E and the other sheet read
      {false, true, 3, 2},  // D and E: formulas only the last column and the other sheet read
      {false, true, 5, 1},  // F: the last column, read only by a count from the other sheet
  };
  for (const LineCommand& edit : cases) expectLineEditFollowedAndUndone(*document, edit);
  EXPECT_TRUE(alerts.empty());
}

// Random row and column edits of the plain chains: each one's values are a full calculation's.
TEST_F(CalculationSkip, RandomRowAndColumnEditsMatchAFullCalculation) {
  const std::shared_ptr<TarnellDocument> document = documentOf(lineEditChainBook());
  std::mt19937 random(68);
  const int steps = differentialEdits(24);
  for (int step = 0; step < steps; ++step) {
    const LineCommand edit = randomLineCommand(random);
    const std::string what = "step " + std::to_string(step) + ": " + lineEditName(edit);
    ASSERT_TRUE(runLineEdit(*document, edit)) << what;
    expectLikeFullCalculation(*document, what);
    if (random() % 4 == 0) {
      ASSERT_TRUE(document->undo()) << what;
      expectLikeFullCalculation(*document, what + ", undone");
    }
  }
  EXPECT_GT(document->calculationsAfterLineEdits, 0u);
  EXPECT_TRUE(alerts.empty());
}

// Where the move cannot be followed exactly (a name, a table, SUBTOTAL over hidden rows, merged
// cells, a random number), the workbook is calculated whole, with the same values.
TEST_F(CalculationSkip, RowEditsTheMoveCannotFollowAreCalculatedWhole) {
  struct Case {
    const char* what;
    std::function<void(Workbook&)> add;
  };
  const std::vector<Case> cases = {
      {"a name", [](Workbook& book) {
         book.names = std::vector<DefinedName>{rateName("name-line", "Data!$A$3")};
         book.sheets[0].setCell(0, 10, typedCell("=Rate*2"));
       }},
      {"a table", [](Workbook& book) {
         book.sheets[0].setCell(0, 12, typedCell("Item"));
         book.sheets[0].setCell(0, 13, typedCell("Price"));
         book.sheets[0].setCell(1, 13, typedCell("4"));
         book.sheets[0].tables = std::vector<SpreadsheetTable>{pricesTable("table-line", MergeRange{{0, 12}, {1, 13}})};
       }},
      {"SUBTOTAL", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=SUBTOTAL(9,Data!A1:A60)")); }},
      {"merged cells", [](Workbook& book) {
         book.sheets[0].merges = std::vector<MergeRange>{MergeRange{{70, 2}, {71, 3}}};
       }},
      {"RAND", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=RAND()*0+Data!A5")); }},
      // Past 20,000 cells the checks run beside the kept model's recalculation, whose answers
      // must then be dropped.
      {"SUBTOTAL among 20,000 more cells", [](Workbook& book) {
         for (std::int64_t row = 0; row < 20'000; ++row) book.sheets[0].setCell(row, 30, typedCell(std::to_string(row % 7)));
         book.sheets[1].setCell(10, 0, typedCell("=SUBTOTAL(9,Data!A1:A60)"));
       }},
  };
  for (const Case& test : cases) {
    Workbook book = plainChainBook();
    test.add(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    for (const LineCommand& edit : {LineCommand{true, false, 4, 1}, LineCommand{true, true, 10, 2}}) {
      const std::string what = std::string(test.what) + ", " + lineEditName(edit);
      ASSERT_TRUE(runLineEdit(*document, edit)) << what;
      expectLikeFullCalculation(*document, what);
    }
    EXPECT_EQ(document->calculationsAfterLineEdits, 0u) << test.what;
  }
  EXPECT_TRUE(alerts.empty());
}

// A command run on the first sheet as the window runs it: with the engine's kept model, where
// the rewrite of the formulas may run, and committed.
bool runAsWindowOnFirstSheet(TarnellDocument& document, const char* id, const Selection& selection,
                             nlohmann::json args) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = document.book().sheets[0].id;
  context.selection = selection;
  context.areas = {selection};
  context.args = std::move(args);
  context.snapshot = document.engine().prepared() ? &*document.engine().prepared() : nullptr;
  context.keptModel = document.engine().keptModelInUse();
  return commitCommandEffect(document, context.sheetID, CommandRegistry::shared().run(id, context)).ok;
}

// A structure command run as the window runs it.
bool runLineEditAsWindow(TarnellDocument& document, const LineCommand& edit) {
  const Selection selection = edit.rows ? Selection{Address{edit.at, 0}, Address{edit.at + edit.count - 1, 0}}
                                        : Selection{Address{0, edit.at}, Address{0, edit.at + edit.count - 1}};
  const char* id = edit.rows ? (edit.deleting ? "deleteRows:" : "insertRows:")
                             : (edit.deleting ? "deleteColumns:" : "insertColumns:");
  return runAsWindowOnFirstSheet(document, id, selection,
                                 edit.deleting ? nlohmann::json{{"button", edit.rows ? "Delete Rows" : "Delete Columns"}}
                                               : nlohmann::json::object());
}

// The transform export, counting the answers the kept model `use` names gave in place of the
// workbook.
struct KeptTransformCount {
  RequestBytes use;
  int answered = 0;
  char* (*transform)(const std::uint8_t*, std::size_t, const char*) = &tarnell_transform_bytes;
  TransformEngine engine() {
    return TransformEngine{[this](const std::uint8_t* request, std::size_t length, const char* command) {
                             char* reply = transform(request, length, command);
                             const std::string_view text(reply != nullptr ? reply : "");
                             if (RequestBytes(request, request + length) == use && !keptModelFallback(text) &&
                                 text.rfind("{\"error\"", 0) != 0)
                               ++answered;
                             return reply;
                           },
                           &tarnell_calc_free};
  }
};

// Whether both edits made the same workbook (then true) or gave the same refusal; a failure
// otherwise.
bool sameTransformOutcome(const Outcome<Workbook>& whole, const Outcome<Workbook>& fromKept, const std::string& what) {
  EXPECT_EQ(static_cast<bool>(whole), static_cast<bool>(fromKept)) << what;
  if (!whole || !fromKept) {
    if (!whole && !fromKept) {
      EXPECT_EQ(whole.error().message, fromKept.error().message) << what;
    }
    return false;
  }
  EXPECT_TRUE(*whole == *fromKept) << what;
  return true;
}

// A row or column edit rewritten in the kept model gives the very workbook the transform of the
// whole workbook gives (every formula, record and refusal), and takes the kept model along.
TEST_F(CalculationSkip, RowAndColumnEditsRewrittenInTheKeptModelGiveTheWholeTransformsWorkbook) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  struct Case {
    const char* what;
    std::vector<StructureEdit> edits;
    bool inKeptModel;
    std::function<void(Workbook&)> change = nullptr;
  };
  const auto rows = [](std::int64_t at, std::int64_t count, bool deleting) {
    return StructureEdit{true, at, count, deleting};
  };
  const auto columns = [](std::int64_t at, std::int64_t count, bool deleting) {
    return StructureEdit{false, at, count, deleting};
  };
  const std::vector<Case> cases = {
      {"a row inside every range", {rows(9, 1, false)}, true},
      {"rows formulas read", {rows(19, 3, true)}, true},
      {"rows above everything", {rows(0, 2, false)}, true},
      {"the absolute reference's row", {rows(29, 1, true)}, true},
      {"rows below the records", {rows(60, 5, true)}, true},
      {"a column between formulas and their cells", {columns(2, 1, false)}, true},
      {"a column formulas read", {columns(1, 1, true)}, true},
      {"rows in one call", {rows(10, 5, false), rows(3, 2, true), rows(40, 1, false)}, true},
      {"columns in one call", {columns(6, 2, false), columns(0, 1, true)}, true},
      {"a formula with an implied intersection",
       {rows(4, 1, false)},
       false,
       [](Workbook& book) {
         Cell cell = typedCell("=A1:A3*2");
         cell.setFormulaKind(std::string(kOrdinaryFormulaKind));
         book.sheets[1].setCell(20, 0, cell);
       }},
      {"a name", {rows(4, 1, false)}, false,
       [](Workbook& book) {
         book.names = std::vector<DefinedName>{rateName("name-kept", "Data!$A$3")};
         book.sheets[1].setCell(20, 0, typedCell("=Rate*2"));
       }},
      {"a reference to a sheet that is not there", {rows(4, 1, false)}, false,
       [](Workbook& book) { book.sheets[1].setCell(20, 0, typedCell("=Nowhere!A1+1")); }},
      {"a hyperlink to a cell", {rows(2, 2, false), rows(30, 1, true)}, true,
       [](Workbook& book) {
         book.sheets[0].hyperlinks = std::vector<CellHyperlink>{CellHyperlink(nlohmann::json{
             {"id", "link-kept"}, {"range", rangeToJSON(MergeRange{{39, 10}, {39, 10}})}, {"location", "Data!C35"}})};
       }},
  };
  for (const Case& test : cases) {
    Workbook book = lineEditChainBook();
    if (test.change) test.change(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    const std::string data = book.sheets[0].id;
    const CalculationSnapshot* current = document->engine().prepared() ? &*document->engine().prepared() : nullptr;
    const Outcome<Workbook> whole = applyRowColumnEdits(book, data, test.edits, current);
    const std::optional<KeptModelRequest> kept = document->engine().keptModelInUse();
    if (test.inKeptModel) {
      ASSERT_TRUE(kept.has_value()) << test.what;
    }
    KeptTransformCount counted{kept ? keptModelUseRequest(*kept) : RequestBytes{}};
    const Outcome<Workbook> fromKept = applyRowColumnEdits(book, data, test.edits, current, counted.engine(), kept);
    EXPECT_EQ(counted.answered, test.inKeptModel ? 1 : 0) << test.what;
    if (!sameTransformOutcome(whole, fromKept, test.what)) continue;
    // The commit recalculates the edits in the model the transform moved: the values are a
    // full calculation's.
    const std::uint64_t moved = document->calculationsAfterLineEdits;
    ASSERT_TRUE(document->commitWorkbookEdit(*fromKept, "Edit")) << test.what;
    if (test.inKeptModel) {
      EXPECT_EQ(document->calculationsAfterLineEdits, moved + 1) << test.what;
    }
    expectLikeFullCalculation(*document, test.what);
    ASSERT_TRUE(type(*document, data, {3, 0}, "17")) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ", then typed");
  }
  EXPECT_TRUE(alerts.empty());
}

// Cells inserted, deleted and moved: the rewrite computed on the kept model gives the very
// workbook the whole workbook's gives, refusals included, and leaves the model as it was.
TEST_F(CalculationSkip, CellEditsRewrittenOnTheKeptModelGiveTheWholeTransformsWorkbook) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  const Workbook book = lineEditChainBook();
  const std::string data = book.sheets[0].id;
  const std::string summary = book.sheets[1].id;
  struct Case {
    const char* what;
    CellGeometryEdit edit;
    bool inKeptModel;
  };
  const auto cells = [&](CellGeometryKind kind, MergeRange range) { return CellGeometryEdit{kind, data, range, {}, {}}; };
  const std::vector<Case> cases = {
      {"cells inserted down inside the records", cells(CellGeometryKind::insertDown, {{9, 1}, {12, 1}}), true},
      {"cells deleted up under formulas", cells(CellGeometryKind::deleteUp, {{19, 0}, {21, 2}}), true},
      {"cells inserted right", cells(CellGeometryKind::insertRight, {{4, 2}, {6, 3}}), true},
      {"cells deleted left", cells(CellGeometryKind::deleteLeft, {{45, 6}, {47, 6}}), true},
      // The model answers the refusal; the whole workbook's transform gives it.
      {"cells deleted left under a range's corner", cells(CellGeometryKind::deleteLeft, {{0, 1}, {2, 1}}), false},
      {"cells moved to another sheet",
       CellGeometryEdit{CellGeometryKind::moveCells, data, {{30, 0}, {32, 1}}, summary, Address{20, 3}}, true},
      {"cells moved over formulas",
       CellGeometryEdit{CellGeometryKind::moveCells, data, {{40, 0}, {41, 0}}, data, Address{0, 2}}, true},
      {"cells pushed off the sheet", cells(CellGeometryKind::insertRight, {{0, 0}, {0, 0}}), false},
  };
  Workbook edge = book;
  edge.sheets[0].setCell(0, kMaxColumns - 1, typedCell("edge"));
  for (const Case& test : cases) {
    const Workbook& start = std::string(test.what) == "cells pushed off the sheet" ? edge : book;
    const std::shared_ptr<TarnellDocument> document = documentOf(start);
    const CalculationSnapshot* current = document->engine().prepared() ? &*document->engine().prepared() : nullptr;
    const Outcome<Workbook> whole = applyCellGeometryEdit(test.edit, start, current);
    const std::optional<KeptModelRequest> kept = document->engine().keptModelInUse();
    ASSERT_TRUE(kept.has_value()) << test.what;
    KeptTransformCount counted{keptModelUseRequest(*kept), 0, &tarnell_cell_transform_bytes};
    const Outcome<Workbook> fromKept = applyCellGeometryEdit(test.edit, start, current, counted.engine(), kept);
    EXPECT_EQ(counted.answered, test.inKeptModel ? 1 : 0) << test.what;
    if (!sameTransformOutcome(whole, fromKept, test.what)) continue;
    // The model is as it was: an edit of constants still recalculates in it.
    EXPECT_EQ(document->engine().keptModelInUse().has_value(), true) << test.what;
    const std::uint64_t inKept = document->calculationsInKeptModel;
    ASSERT_TRUE(type(*document, data, {3, 0}, "17")) << test.what;
    EXPECT_EQ(document->calculationsInKeptModel, inKept + 1) << test.what;
    expectLikeFullCalculation(*document, std::string(test.what) + ", then typed");
  }
  EXPECT_TRUE(alerts.empty());
}

// An edit undone puts back formulas the kept model cannot take back from what the edit left:
// here a deletion made "#REF!" of the only reader of an empty row, on another sheet, and an
// insertion pushed a reference off the sheet's end. The workbook is calculated whole, and the
// next edit rewritten in the kept model starts from a model of the restored formulas.
TEST_F(CalculationSkip, AnEditUndoneIsCalculatedWhole) {
  Workbook book = plainChainBook();
  book.sheets[0].setCell(80, 0, typedCell("5"));
  book.sheets[1].setCell(10, 0, typedCell("=Data!A80+1"));
  const std::shared_ptr<TarnellDocument> document = documentOf(book);
  ASSERT_TRUE(runLineEditAsWindow(*document, {true, true, 79, 1}));
  expectLikeFullCalculation(*document, "empty row read from another sheet, deleted");
  const std::uint64_t moved = document->calculationsAfterLineEdits;
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->calculationsAfterLineEdits, moved);
  expectLikeFullCalculation(*document, "deletion undone");
  ASSERT_TRUE(runLineEditAsWindow(*document, {true, false, 2, 1}));
  expectLikeFullCalculation(*document, "a row inserted after the undo");
  EXPECT_EQ(document->book().sheets[1].cellAt(10, 0).input, "=Data!A81+1");

  book.sheets[1].setCell(11, 0, typedCell("=Data!A99999+1"));
  const std::shared_ptr<TarnellDocument> edge = documentOf(book);
  ASSERT_TRUE(runLineEditAsWindow(*edge, {true, false, 0, 2}));
  EXPECT_EQ(edge->book().sheets[1].cellAt(11, 0).input, "=#REF!+1");
  ASSERT_TRUE(edge->undo());
  expectLikeFullCalculation(*edge, "a reference pushed off the sheet, undone");
  ASSERT_TRUE(runLineEditAsWindow(*edge, {true, false, 5, 1}));
  EXPECT_EQ(edge->book().sheets[1].cellAt(11, 0).input, "=Data!A100000+1");
  expectLikeFullCalculation(*edge, "a row inserted after that undo");
  EXPECT_TRUE(alerts.empty());
}

// Random row and column edits made as the window makes them (the rewrite in the kept model),
// undone and redone now and then: each one's values are a full calculation's, and each
// workbook is the one the transform of the whole workbook gives.
TEST_F(CalculationSkip, RandomRowAndColumnEditsThroughTheKeptModelMatchTheWholePath) {
  const Workbook start = lineEditChainBook();
  const std::shared_ptr<TarnellDocument> document = documentOf(start);
  const std::shared_ptr<TarnellDocument> whole = documentOf(start);
  std::mt19937 random(6868);
  const int steps = differentialEdits(24);
  for (int step = 0; step < steps; ++step) {
    const LineCommand edit = randomLineCommand(random);
    const std::string what = "step " + std::to_string(step) + ": " + lineEditName(edit);
    ASSERT_TRUE(runLineEditAsWindow(*document, edit)) << what;
    ASSERT_TRUE(runLineEdit(*whole, edit)) << what;
    EXPECT_TRUE(document->book() == whole->book()) << what;
    expectLikeFullCalculation(*document, what);
    ASSERT_NO_FATAL_FAILURE(randomFollowUp(*document, *whole, random, step, what));
  }
  EXPECT_GT(document->calculationsAfterLineEdits, 0u);
  EXPECT_TRUE(alerts.empty());
}

// One cell edit as its dialog gives it: Insert Cells or Delete Cells with a direction, or Move
// Selection to a top-left cell of the same sheet or of "Sum up".
struct CellCommand {
  const char* direction;  // "Shift cells down", "Shift cells up", "Shift cells right", "Shift cells left", "Move"
  MergeRange range;
  std::string destination = {};
  bool toSummary = false;
};

std::string cellEditName(const CellCommand& edit) {
  std::string name = std::string(edit.direction) + " " + cellKey(edit.range.start) + ":" + cellKey(edit.range.end);
  if (!edit.destination.empty()) name += std::string(" to ") + (edit.toSummary ? "Sum up!" : "") + edit.destination;
  return name;
}

// Runs the cell edit as the window does (with the kept model), or, `asWindow` false, without
// the kept model: the whole workbook's transform and calculation.
bool runCellEdit(TarnellDocument& document, const CellCommand& edit, bool asWindow = true) {
  const Selection selection{edit.range.start, edit.range.end};
  const std::string direction = edit.direction;
  const char* id = direction == "Move"                                                  ? "moveSelectedCells:"
                   : direction == "Shift cells up" || direction == "Shift cells left" ? "deleteSelectedCells:"
                                                                                          : "insertSelectedCells:";
  nlohmann::json args{{"button", "Apply"}};
  if (direction == "Move") {
    args["Top-left cell"] = edit.destination;
    if (edit.toSummary) args["Destination worksheet"] = "Sum up";
  } else {
    args["Direction"] = direction;
  }
  return asWindow ? runAsWindowOnFirstSheet(document, id, selection, args)
                  : testcalc::runOnFirstSheet(document, id, selection, args).ok;
}

// The chains with position formulas, INDIRECT summed (alone, or with an operator, it answers an
// array of one cell, which the cell move leaves to the whole calculation).
Workbook cellEditChainBook() {
  Workbook book = lineEditChainBook();
  book.sheets[0].setCell(8, 9, typedCell("=SUM(INDIRECT(\"A\"&J4))"));
  return book;
}

// Cells inserted, deleted and moved within a sheet take the engine's kept model along: the last
// result moves with the cells, only what the move may change is recalculated, and every value
// is a full calculation's after the edit, after typing, and after undo and redo. A move to
// another sheet is calculated whole.
TEST_F(CalculationSkip, CellEditsMoveTheCalculationThroughTheKeptModel) {
  ASSERT_TRUE(engineKeptModelsEnabled());
  struct Case {
    CellCommand edit;
    bool inKeptModel;
  };
  const std::vector<Case> cases = {
      // Under C's references and across the ranges over the records.
      {{"Shift cells down", {{9, 1}, {12, 1}}}, true},
      // Cells formulas read deleted: their references become #REF!, ranges shrink.
      {{"Shift cells up", {{19, 0}, {21, 2}}}, true},
      // Formulas pushed right, ROW and COLUMN among them.
      {{"Shift cells right", {{4, 2}, {6, 9}}}, true},
      // Formulas pulled left over a deleted column of records.
      {{"Shift cells left", {{45, 1}, {47, 1}}}, true},
      // The whole column of formulas that the summaries read pushed down by one.
      {{"Shift cells down", {{0, 2}, {0, 2}}}, true},
      // Formulas pushed up under the ranges' ends, and a range to the sheet's end.
      {{"Shift cells up", {{55, 0}, {57, 0}}}, true},
      // Constants moved over formulas that others read.
      {{"Move", {{40, 0}, {41, 0}}, "C1"}, true},
      // Records and their formulas moved to an empty place.
      {{"Move", {{30, 0}, {32, 4}}, "M5"}, true},
      // Formulas moved under themselves.
      {{"Move", {{10, 2}, {14, 3}}, "C12"}, true},
      {{"Move", {{30, 0}, {32, 1}}, "D20", true}, false},
  };
  const Workbook start = cellEditChainBook();
  for (const Case& test : cases) {
    const std::string what = cellEditName(test.edit);
    const std::shared_ptr<TarnellDocument> document = documentOf(start);
    const std::shared_ptr<TarnellDocument> whole = documentOf(start);
    const std::string data = document->book().sheets[0].id;
    ASSERT_TRUE(runCellEdit(*document, test.edit)) << what;
    ASSERT_TRUE(runCellEdit(*whole, test.edit, false)) << what;
    EXPECT_TRUE(document->book() == whole->book()) << what;
    EXPECT_EQ(document->calculationsAfterCellMoves, test.inKeptModel ? 1u : 0u) << what;
    expectLikeFullCalculation(*document, what);
    // The kept model moved with the workbook: a typed value recalculates in it.
    const std::uint64_t kept = document->calculationsInKeptModel;
    ASSERT_TRUE(type(*document, data, {3, 0}, "77")) << what;
    EXPECT_EQ(document->calculationsInKeptModel, kept + 1) << what;
    expectLikeFullCalculation(*document, what + ", then typed");
    ASSERT_TRUE(document->undo()) << what;
    ASSERT_TRUE(document->undo()) << what;
    expectLikeFullCalculation(*document, what + ", undone");
    EXPECT_TRUE(document->book() == start) << what;
    ASSERT_TRUE(document->redo()) << what;
    expectLikeFullCalculation(*document, what + ", redone");
    EXPECT_TRUE(document->book() == whole->book()) << what;
  }
  EXPECT_TRUE(alerts.empty());
}

// Where the moved model could not stand for the edited workbook (merged cells in the sheet, a
// formula that reads formats, an array), the workbook is calculated whole, with the same values.
TEST_F(CalculationSkip, CellEditsTheKeptModelCannotFollowAreCalculatedWhole) {
  struct Case {
    const char* what;
    std::function<void(Workbook&)> add;
  };
  const std::vector<Case> cases = {
      {"merged cells", [](Workbook& book) {
         book.sheets[0].merges = std::vector<MergeRange>{MergeRange{{70, 2}, {71, 3}}};
       }},
      {"CELL", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=CELL(\"row\",Data!B40)")); }},
      {"an array", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=SEQUENCE(2)")); }},
      {"a reference answered", [](Workbook& book) { book.sheets[1].setCell(10, 0, typedCell("=INDIRECT(\"Data!A5\")")); }},
  };
  for (const Case& test : cases) {
    Workbook book = plainChainBook();
    test.add(book);
    const std::shared_ptr<TarnellDocument> document = documentOf(book);
    for (const CellCommand& edit :
         {CellCommand{"Shift cells down", {{4, 1}, {5, 1}}}, CellCommand{"Shift cells up", {{30, 0}, {31, 1}}}}) {
      const std::string what = std::string(test.what) + ", " + cellEditName(edit);
      ASSERT_TRUE(runCellEdit(*document, edit)) << what;
      expectLikeFullCalculation(*document, what);
    }
    EXPECT_EQ(document->calculationsAfterCellMoves, 0u) << test.what;
  }
  EXPECT_TRUE(alerts.empty());
}

// A random cell edit of the chains' area: a direction or a move, a rectangle of up to three by
// three cells and a destination nearby.
CellCommand randomCellCommand(std::mt19937& random) {
  static const char* const kDirections[] = {"Shift cells down", "Shift cells up", "Shift cells right", "Shift cells left",
                                            "Move"};
  CellCommand edit{kDirections[random() % 5], {}};
  const Address start{static_cast<std::int64_t>(random() % 66), static_cast<std::int64_t>(random() % 11)};
  edit.range = MergeRange{start, Address{start.row + static_cast<std::int64_t>(random() % 3),
                                         start.col + static_cast<std::int64_t>(random() % 3)}};
  if (std::string(edit.direction) == "Move")
    edit.destination = cellKey(Address{static_cast<std::int64_t>(random() % 70), static_cast<std::int64_t>(random() % 13)});
  return edit;
}

// Random cell edits made as the window makes them, with undo, redo and typing now and then:
// each workbook is the one the whole workbook's path gives (refusals alike), and each one's
// values are a full calculation's.
TEST_F(CalculationSkip, RandomCellEditsThroughTheKeptModelMatchTheWholePath) {
  const Workbook start = cellEditChainBook();
  const std::shared_ptr<TarnellDocument> document = documentOf(start);
  const std::shared_ptr<TarnellDocument> whole = documentOf(start);
  std::mt19937 random(6869);
  const int steps = differentialEdits(30);
  for (int step = 0; step < steps; ++step) {
    const CellCommand edit = randomCellCommand(random);
    const std::string what = "step " + std::to_string(step) + ": " + cellEditName(edit);
    alerts.clear();
    const bool made = runCellEdit(*document, edit);
    const std::vector<std::string> refusals = alerts;
    alerts.clear();
    ASSERT_EQ(runCellEdit(*whole, edit, false), made) << what;
    EXPECT_EQ(alerts, refusals) << what;
    EXPECT_TRUE(document->book() == whole->book()) << what;
    expectLikeFullCalculation(*document, what);
    if (!made) continue;
    ASSERT_NO_FATAL_FAILURE(randomFollowUp(*document, *whole, random, step, what));
  }
  EXPECT_GT(document->calculationsAfterCellMoves, 0u);
}


// A row edit's spill check reads the document's arrays as the engine knows them, without
// walking the result: a spill a typed edit makes (or takes away) must be seen by the next
// delete, whichever path the typed edit's calculation took.
TEST_F(CalculationSkip, RowEditsSeeTheSpillsTypedEditsMakeAndTakeAway) {
  const std::shared_ptr<TarnellDocument> document = documentOf(plainChainBook());
  const std::string data = document->book().sheets[0].id;
  const auto deleteRows = [&](std::int64_t first, std::int64_t last) {
    const Selection rows{Address{first, 0}, Address{last, 0}};
    const CommandContext context =
        headlessCommandContext(*document, data, {rows}, {{"button", "Delete Rows"}}, false);
    return commitCommandEffect(*document, data, CommandRegistry::shared().run("deleteRows:", context));
  };
  struct Step {
    const char* what;
    const char* input;     // typed into J2 first
    std::int64_t first;    // the rows deleted, 0-based
    std::int64_t last;
    bool refused;
  };
  const std::vector<Step> steps = {
      {"no array anywhere", nullptr, 2, 3, false},
      {"inside a spill typed just now", "=SEQUENCE(5)", 3, 4, true},
      {"across the spill's last row", nullptr, 5, 7, true},
      {"the whole spill", nullptr, 1, 5, false},
      {"a spill typed again, then taken away", "=SEQUENCE(5)", 3, 4, true},
      {"where the spill was", "7", 3, 4, false},
  };
  for (const Step& step : steps) {
    if (step.input) {
      ASSERT_TRUE(type(*document, data, Address{1, 9}, step.input)) << step.what;
    }
    if (!document->engine().prepared()) document->engine().calculateNow();
    const Workbook before = document->book();
    const CommandCommitResult result = deleteRows(step.first, step.last);
    if (step.refused) {
      EXPECT_FALSE(result.changed) << step.what;
      EXPECT_EQ(result.message, std::string(structure_messages::kSpill)) << step.what;
      EXPECT_EQ(document->book(), before) << step.what;
      continue;
    }
    ASSERT_TRUE(result.ok && result.changed) << step.what << ": " << result.message;
    expectLikeFullCalculation(*document, step.what);
    ASSERT_TRUE(document->undo()) << step.what;
    EXPECT_EQ(document->book(), before) << step.what;
  }
}
}  // namespace
}  // namespace tarnell
