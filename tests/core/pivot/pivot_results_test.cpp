// Pivot create and refresh as the window runs them: the source read from the document's current
// results instead of a private calculation, and a commit told the cells the pivot changed, which
// keeps the last calculation where nothing reads them and calculates again what does. Every
// case is run twice, with the results in the command's context and without them (the job then
// calculates), and must give the same workbook; the document's values after each commit must
// be those of a full calculation of its workbook, including formulas that read the pivot's
// output, count the sheets or name the new sheet before it exists.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "platform/Alerts.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {
namespace {

// Data: Region | Amount | Double (a formula) over A1:C7, and Report with whatever formulas the
// case gives.
Workbook pivotResultsBook(const std::vector<std::pair<Address, std::string>>& report) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.id = "data";
  data.name = "Data";
  const char* rows[][3] = {{"Region", "Amount", "Double"}, {"North", "10", "=B2*2"}, {"South", "5", "=B3*2"},
                           {"West", "2.5", "=B4*2"},        {"North", "6", "=B5*2"},  {"East", "1", "=B6*2"},
                           {"South", "7", "=B7*2"}};
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 3; ++c) {
      Cell cell;
      cell.retype(rows[r][c]);
      data.setCell(r, c, std::move(cell));
    }
  }
  Sheet sheet;
  sheet.id = "report";
  sheet.name = "Report";
  for (const auto& [at, input] : report) {
    Cell cell;
    cell.retype(input);
    sheet.setCell(at.row, at.col, std::move(cell));
  }
  book.sheets.push_back(std::move(sheet));
  return book;
}

std::shared_ptr<TarnellDocument> pivotResultsDocument(const Workbook& book) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  document->createWindowController();  // no window here: the first calculation, as on open
  return document;
}

// The document's values equal a full calculation of its workbook.
void expectPivotResultsLikeFull(TarnellDocument& document, const std::string& what) {
  const Outcome<CalculationSnapshot> full = runCalculationEngine(document.book());
  ASSERT_TRUE(full) << what;
  const std::optional<CalculationSnapshot>& held = document.engine().prepared();
  ASSERT_TRUE(held.has_value()) << what;
  EXPECT_EQ(held->warnings, full->warnings) << what;
  EXPECT_EQ(held->bounds, full->bounds) << what;
  EXPECT_EQ(held->cells.size(), full->cells.size()) << what;
  for (const auto& [key, cell] : full->cells) {
    const CalculatedCell* mine = held->find(key);
    EXPECT_TRUE(mine != nullptr && *mine == cell) << what << ": " << key.sheet << "!" << cellKey(key.address);
  }
}

// Runs the command as `workbook-probe run` does, with or without the document's results in the
// context, and commits it.
void pivotResultsRun(TarnellDocument& document, const std::string& id, const std::string& sheetID, Address active,
                     const nlohmann::json& args, bool withResults, const std::string& what) {
  CommandContext context = headlessCommandContext(document, sheetID, {Selection{active, active}}, args, false);
  ASSERT_EQ(context.snapshot != nullptr, true) << what;
  if (!withResults) context.snapshot = nullptr;
  const CommandCommitResult result = commitCommandEffect(document, sheetID, CommandRegistry::shared().run(id, context));
  ASSERT_TRUE(result.ok) << what << ": " << result.message;
  ASSERT_TRUE(result.changed) << what;
}

const Sheet* pivotResultsSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// The two documents hold the same cells on every sheet and the same pivots' caches and places
// (ids are made afresh by each run).
void expectSamePivotBooks(const Workbook& fast, const Workbook& calculated, const std::string& what) {
  ASSERT_EQ(fast.sheets.size(), calculated.sheets.size()) << what;
  for (std::size_t s = 0; s < fast.sheets.size(); ++s) {
    const Sheet& a = fast.sheets[s];
    const Sheet& b = calculated.sheets[s];
    EXPECT_EQ(a.name, b.name) << what;
    EXPECT_TRUE(a.cells == b.cells) << what << ": the cells of " << a.name << " differ";
    ASSERT_EQ(a.pivots.has_value(), b.pivots.has_value()) << what;
    if (!a.pivots) continue;
    ASSERT_EQ(a.pivots->size(), b.pivots->size()) << what;
    for (std::size_t p = 0; p < a.pivots->size(); ++p) {
      EXPECT_EQ((*a.pivots)[p].cache, (*b.pivots)[p].cache) << what;
      EXPECT_EQ((*a.pivots)[p].output, (*b.pivots)[p].output) << what;
    }
  }
}

struct PivotResultsCase {
  const char* what;
  std::vector<std::pair<Address, std::string>> report;  // formulas of the sheet Report
  bool newSheet;                                        // placed on a new sheet, else at Data!F1
  bool keepsCalculation;                                // nothing reads the output: no engine call
};

TEST(PivotResults, CreateAndRefreshReadTheDocumentsResultsAndRecalculateWhatReadsTheOutput) {
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&](const std::string& message) { alerts.push_back(message); });
  const std::vector<PivotResultsCase> cases = {
      {"new sheet nothing reads", {{{0, 0}, "=SUM(Data!C2:C7)"}}, true, true},
      {"new sheet named before it exists", {{{0, 0}, "=SUM(Data!C2:C7)"}, {{1, 0}, "='Pivot 1'!B3+1"}}, true, false},
      {"new sheet counted", {{{0, 0}, "=SHEETS()"}}, true, false},
      {"output on the source's sheet read by formulas",
       {{{0, 0}, "=SUM(Data!G2:G5)"}, {{1, 0}, "=Data!G6*2"}, {{2, 0}, "=COUNTA(Data!F1:F9)"}, {{3, 0}, "=A1+A2"}},
       false,
       false},
      {"output on the source's sheet nothing reads", {{{0, 0}, "=SUM(Data!C2:C7)"}}, false, true},
  };
  const nlohmann::json editor = {{"button", "Apply & Refresh"},
                                 {"Row field 1", "Region"},
                                 {"Value field 1", "Double"},
                                 {"Aggregation 1", "Sum"}};
  for (const PivotResultsCase& step : cases) {
    const Workbook book = pivotResultsBook(step.report);
    nlohmann::json args = editor;
    args["Source"] = "Data!A1:C7";
    if (!step.newSheet) {
      args["Place on a new worksheet"] = false;
      args["Cell on current sheet"] = "F1";
    }
    std::shared_ptr<TarnellDocument> fast = pivotResultsDocument(book);
    std::shared_ptr<TarnellDocument> calculated = pivotResultsDocument(book);
    const std::uint64_t skipped = fast->calculationsSkipped;
    const std::uint64_t scheduled = fast->calculationsScheduled;
    pivotResultsRun(*fast, "createPivot:", "data", {0, 0}, args, true, step.what);
    pivotResultsRun(*calculated, "createPivot:", "data", {0, 0}, args, false, step.what);
    expectSamePivotBooks(fast->book(), calculated->book(), std::string(step.what) + ", create");
    expectPivotResultsLikeFull(*fast, std::string(step.what) + ", create");
    if (step.keepsCalculation) {
      EXPECT_EQ(fast->calculationsSkipped, skipped + 1) << step.what;
      EXPECT_EQ(fast->calculationsScheduled, scheduled) << step.what;
    } else {
      EXPECT_EQ(fast->calculationsSkipped, skipped) << step.what;
    }

    // A source amount typed, then the pivot refreshed on the sheet that holds it.
    const Sheet* holder = pivotResultsSheet(fast->book(), step.newSheet ? "Pivot 1" : "Data");
    ASSERT_NE(holder, nullptr) << step.what;
    // Each commit replaces the workbook: what is needed of the sheet is copied first.
    const std::string holderID = holder->id;
    const std::string holderName = holder->name;
    const std::string calculatedHolderID = pivotResultsSheet(calculated->book(), holderName)->id;
    const Address start = holder->pivots->front().start;
    for (TarnellDocument* document : {fast.get(), calculated.get()}) {
      Cell amount = pivotResultsSheet(document->book(), "Data")->cellAt(1, 1);
      amount.retype("12.25");
      ASSERT_TRUE(document->applyCellChanges("data", {{Address{1, 1}, std::move(amount)}}, "Typing")) << step.what;
    }
    pivotResultsRun(*fast, "refreshPivot:", holderID, start, nlohmann::json::object(), true, step.what);
    pivotResultsRun(*calculated, "refreshPivot:", calculatedHolderID, start, nlohmann::json::object(), false, step.what);
    expectSamePivotBooks(fast->book(), calculated->book(), std::string(step.what) + ", refresh");
    expectPivotResultsLikeFull(*fast, std::string(step.what) + ", refresh");
    // The refreshed sum of North: 12.25 * 2 + 6 * 2.
    const Sheet* refreshed = pivotResultsSheet(fast->book(), holderName);
    const Cell north = refreshed->cellAt(start.row + 1, start.col + 1);
    EXPECT_EQ(north.input, "36.5") << step.what;
  }
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  setAlertPresenter(previous);
}

// A source cell as the case gives it: its input, and what a file may have left on it.
struct PivotResultsSourceCell {
  std::string input;
  std::optional<std::string> cached = std::nullopt;       // the file's value
  std::optional<std::string> errorCode = std::nullopt;    // a stored error
  std::optional<std::string> spillParent = std::nullopt;  // a spilled value the file kept
};

Workbook pivotResultsSourceBook(const std::vector<std::vector<PivotResultsSourceCell>>& rows) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.id = "data";
  data.name = "Data";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const PivotResultsSourceCell& given = rows[r][c];
      if (given.input.empty() && !given.cached && !given.errorCode) continue;
      Cell cell;
      cell.retype(given.input);
      cell.cachedValue = given.cached;
      if (given.errorCode) cell.setErrorCode(given.errorCode);
      if (given.spillParent) cell.setSpillParent(given.spillParent);
      data.setCell(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), std::move(cell));
    }
  }
  return book;
}

// The source read from the workbook's results (as the commands take them) gives exactly what a
// read through a calculation gives: the same fields, items and records, or the same refusal.
TEST(PivotResults, TheSourceReadFromResultsIsTheCalculatedRead) {
  using C = PivotResultsSourceCell;
  struct Case {
    const char* what;
    std::vector<std::vector<C>> rows;
    const char* refusal;  // the read's refusal, both ways; null when it reads
  };
  const std::vector<Case> cases = {
      {"texts in any case, blanks, an empty text, truth values, quoted numbers and zeros",
       {{{"Key"}, {"Value"}},
        {{"North"}, {"10"}},
        {{"north"}, {"=1/0"}},
        {{"NORTH"}, {"TRUE"}},
        {{""}, {"=\"\""}},
        {{"'123"}, {"-0"}},
        {{"=UPPER(\"south\")"}, {"=B2*2"}},
        {{"123"}, {"0"}}},
       nullptr},
      {"a spilled array over cells not stored",
       {{{"Key"}, {"Value"}}, {{"=SEQUENCE(3)"}, {"1"}}, {{""}, {"2"}}, {{""}, {"3"}}, {{"x"}, {"4"}}},
       nullptr},
      {"a function the engine lacks, with the file's value; a stored error; a spilled value kept",
       {{{"Key"}, {"Value"}},
        {{"=NOSUCHFUNCTION(1)", "42"}, {"5"}},
        {{"", std::nullopt, std::string("#N/A")}, {"6"}},
        {{"", std::string("7"), std::nullopt, std::string("Z1")}, {"8"}}},
       nullptr},
      {"an error in the header", {{{"=1/0"}, {"Value"}}, {{"a"}, {"1"}}}, kPivotSourceHeaderMessage},
      {"headers alike", {{{"Key"}, {"KEY"}}, {{"a"}, {"1"}}}, kPivotSourceDuplicateMessage},
      {"a circular formula", {{{"Key"}, {"Value"}}, {{"a"}, {"=B2+1"}}}, nullptr},
  };
  for (const Case& step : cases) {
    const Workbook book = pivotResultsSourceBook(step.rows);
    const std::string source = "Data!A1:B" + std::to_string(step.rows.size());
    const Outcome<CalculationSnapshot> full = runCalculationEngine(book);
    ASSERT_TRUE(full) << step.what;
    const std::shared_ptr<const PivotSourceResults> results = pivotSourceResults(*full, source, 0, "data", book);
    ASSERT_NE(results, nullptr) << step.what;
    ASSERT_TRUE(pivotSourceResultsStand(results.get(), source, 0, "data", book)) << step.what;
    const Outcome<PivotCacheSnapshot> fast = readPivotSource(source, 0, book, *results);
    FormulaEngine engine([&book] { return book; });
    engine.calculateNow();
    const Outcome<PivotCacheSnapshot> calculated = readPivotSource(source, 0, book, engine);
    ASSERT_EQ(static_cast<bool>(fast), static_cast<bool>(calculated)) << step.what;
    if (!fast) {
      EXPECT_EQ(fast.error().message, calculated.error().message) << step.what;
      if (step.refusal) {
        EXPECT_EQ(fast.error().message, step.refusal) << step.what;
      }
      continue;
    }
    EXPECT_EQ(step.refusal, nullptr) << step.what;
    EXPECT_EQ(*fast, *calculated) << step.what;
  }
}

// A spilled array on the destination sheet where the output would go refuses the placement the
// same way with the document's results as with a calculation.
TEST(PivotResults, ASpillUnderTheOutputIsRefusedEitherWay) {
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&](const std::string& message) { alerts.push_back(message); });
  Workbook book = pivotResultsBook({});
  Cell spill;
  spill.retype("=SEQUENCE(4)");
  book.sheets[0].setCell(0, 6, std::move(spill));  // G1:G4, beside the output at F1
  nlohmann::json args = {{"button", "Apply & Refresh"}, {"Row field 1", "Region"}, {"Value field 1", "Double"},
                         {"Aggregation 1", "Sum"},      {"Source", "Data!A1:C7"},  {"Place on a new worksheet", false},
                         {"Cell on current sheet", "F1"}};
  for (bool withResults : {true, false}) {
    std::shared_ptr<TarnellDocument> document = pivotResultsDocument(book);
    CommandContext context = headlessCommandContext(*document, "data", {Selection{{0, 0}, {0, 0}}}, args, false);
    if (!withResults) context.snapshot = nullptr;
    const CommandCommitResult result =
        commitCommandEffect(*document, "data", CommandRegistry::shared().run("createPivot:", context));
    EXPECT_FALSE(result.ok) << withResults;
    EXPECT_EQ(result.message, kPivotOverlapsValidationMessage) << withResults;
    EXPECT_TRUE(document->book() == book) << withResults;
  }
  setAlertPresenter(previous);
}

}  // namespace
}  // namespace tarnell
