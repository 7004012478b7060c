// An edit that no formula, name or table can read keeps the last calculation instead of calling
// the engine. Whatever path an edit takes, the document's calculated values after it are those
// of a full calculation of the same workbook: random edits on every corpus workbook and on
// generated chains, compared cell by cell (values, errors, messages, arrays and warnings).
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calculation/EngineCalls.h"
#include "calculation/FormulaReadIndex.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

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

  // The document's calculated values equal a full calculation of its workbook.
  static void expectLikeFullCalculation(TarnellDocument& document, const std::string& context) {
    const Outcome<CalculationSnapshot> full = runCalculationEngine(document.book());
    const std::optional<CalculationSnapshot>& held = document.engine().prepared();
    if (!full) {
      EXPECT_FALSE(held.has_value()) << context;
      return;
    }
    ASSERT_TRUE(held.has_value()) << context;
    EXPECT_EQ(held->warnings, full->warnings) << context;
    EXPECT_EQ(held->bounds, full->bounds) << context;
    EXPECT_EQ(held->cells.size(), full->cells.size()) << context;
    int reported = 0;
    for (const auto& [key, cell] : full->cells) {
      const CalculatedCell* mine = held->find(key);
      if (mine == nullptr || !(*mine == cell)) {
        ADD_FAILURE() << context << ": " << key.sheet << " " << cellKey(key.address) << " differs";
        if (++reported == 5) return;
      }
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
  SpreadsheetTable table;
  table.id = "table-1";
  table.name = "Prices";
  table.range = MergeRange{{0, 3}, {5, 4}};
  for (const char* column : {"Item", "Price"}) {
    TableColumn made;
    made.name = column;
    table.columns.push_back(made);
  }
  sheet.tables = std::vector<SpreadsheetTable>{table};
  DefinedName rate;
  rate.id = "name-1";
  rate.name = "Rate";
  rate.formula = "Chain!$L$1";
  book.names = std::vector<DefinedName>{rate};
  return book;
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
  constexpr int kEditsPerWorkbook = 6;
  std::uint64_t skipped = 0;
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
    // there every edit must reach the engine, and that is all there is to compare.
    const bool drawsOrReadsClock = FormulaReadIndex::build(document->book()).readsEverything();
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(file.filename().string())));
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const auto anyInput = [&]() -> std::string {
      const auto& [sheet, at] = filled[pick(filled.size())];
      switch (pick(7)) {
        case 0: return std::to_string(pick(1000));
        case 1: return "text " + std::to_string(pick(50));
        case 2: return "";
        case 3: return "=" + cellKey(at) + "*2";
        case 4: return "=SEQUENCE(" + std::to_string(1 + pick(4)) + ")";
        case 5: return "TRUE";
        default: return std::to_string(pick(100)) + ".25";
      }
    };
    for (int edit = 0; edit < kEditsPerWorkbook; ++edit) {
      auto [sheet, at] = filled[pick(filled.size())];
      if (edit % 3 == 1) at = Address{at.row + 1 + static_cast<std::int64_t>(pick(3)), at.col};  // just beyond
      if (edit % 3 == 2) at = Address{static_cast<std::int64_t>(pick(200)), 30 + static_cast<std::int64_t>(pick(20))};
      const std::string input = anyInput();
      type(*document, sheet, at, input);
      if (drawsOrReadsClock) {
        EXPECT_EQ(document->calculationsSkipped, 0u) << file.filename().string();
        continue;
      }
      expectLikeFullCalculation(*document, file.filename().string() + " edit " + std::to_string(edit) + " " +
                                               cellKey(at) + " <- " + input);
      if (HasFatalFailure()) return;
    }
    skipped += document->calculationsSkipped;
  }
  EXPECT_GT(walked, testcorpus::sampled(20));
  EXPECT_GT(skipped, 0u);  // the walk does reach the engine-free path
}

}  // namespace
}  // namespace tarnell
