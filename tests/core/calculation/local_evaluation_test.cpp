/*
 * Checks what a cell shows from its stored result while a calculation is pending and after one has
 * finished, and what a few small helpers return. The fixture schedules a calculation on a queue
 * that never runs its tasks, so the stored-result tests see the engine still waiting. A result of
 * nullopt there leaves the cell to the evaluator, while the calculating text means it has to wait.
 * The later test calculates at once instead and compares the engine's results with the stored
 * ones.
 */
#include <gtest/gtest.h>

#include "calculation/LocalEvaluation.h"

namespace tarnell {
namespace {

// A queue that keeps its tasks without running them: a calculation stays pending.
class HeldLocalQueue final : public SerialQueue {
 public:
  // The task is kept, not dropped, and lives until the queue is destroyed; running it here would
  // end the pending state the fixture needs.
  void async(QueueTask task) override { tasks_.push_back(std::move(task)); }
  const std::string& label() const override { return label_; }

 private:
  std::vector<QueueTask> tasks_;
  std::string label_ = "held";
};

Cell formula(std::string input, std::optional<std::string> cached = std::nullopt,
             std::optional<std::string> type = std::nullopt) {
  Cell cell;
  cell.input = std::move(input);
  cell.cachedValue = std::move(cached);
  cell.setCachedType(std::move(type));
  return cell;
}

class PendingCalculation : public ::testing::Test {
 protected:
  void SetUp() override {
    book_ = newWorkbook();
    book_.sheets[0].setCell(0, 0, formula("=1+2"));
    loop_ = std::make_shared<MainThreadLoop>();
    engine_ = std::make_unique<FormulaEngine>(
        [this] { return book_; },
        FormulaEngine::Services{loop_, [] { return std::unique_ptr<SerialQueue>(new HeldLocalQueue); }, {}});
    // The completion callback is empty because the held queue never gets as far as a result.
    engine_->scheduleCalculation(book_, [] {});
    ASSERT_TRUE(engine_->nativePending());
  }
  std::optional<Value> stored(const Cell& cell) {
    // Every probe is asked for at row 5, column 5, and is not put in the book, so probing leaves
    // the cell count as it was.
    return storedCellValue(*engine_, book_, book_.sheets[0].id, 5, 5, cell);
  }
  // Starts at the present count and puts ten cells to a row from row index 10, clear of A1. Index
  // 5000 lands on row 510, column 0, so a second call adds just the missing cells.
  void fillCells(std::size_t count) {
    Sheet& sheet = book_.sheets[0];
    for (std::size_t i = sheet.cells.size(); i < count; ++i) {
      sheet.setCell(static_cast<std::int64_t>(i / 10 + 10), static_cast<std::int64_t>(i % 10), formula("1"));
    }
  }

  Workbook book_;
  std::shared_ptr<MainThreadLoop> loop_;
  // Declared last so that it is destroyed first, while the book its callback reads still exists.
  std::unique_ptr<FormulaEngine> engine_;
};

TEST_F(PendingCalculation, StoredResultsAreReadByTheirType) {
  // For type "b" the text "TRUE" reads as false; "1" is what reads as true.
  EXPECT_EQ(stored(formula("=A1=1", "TRUE", "b")), Value::boolean(false));
  EXPECT_EQ(stored(formula("=A1=1", "1", "b")), Value::boolean(true));
  EXPECT_EQ(stored(formula("=1/0", "#DIV/0!", "e")), Value::error("#DIV/0!"));
  EXPECT_EQ(stored(formula("=A1", "42")), Value::number(42));
  // An empty stored text does not settle a formula: a local formula is left to the evaluator.
  EXPECT_EQ(stored(formula("=1+2", "", "str")), std::nullopt);
  // A spilled member takes its stored result even when empty.
  Cell member;
  member.setSpillParent("A1");
  member.cachedValue = "";
  member.setCachedType("str");
  EXPECT_EQ(stored(member), Value::text(""));
}

TEST_F(PendingCalculation, OnlyCheapLocalFormulasAreEvaluated) {
  EXPECT_EQ(stored(formula("=1+2")), std::nullopt);
  EXPECT_EQ(stored(formula("=SUM(A1:A3)")), std::nullopt);
  for (const char* waiting : {"=FOO(1)", "=SUM(1", "=1 2", "=SEQUENCE(3)"}) {
    EXPECT_EQ(stored(formula(waiting)), Value::text(kCalculatingText)) << waiting;
  }
  fillCells(5000);
  // At 5000 cells the sum is still left to the evaluator; one more cell makes the same formula
  // wait.
  EXPECT_EQ(stored(formula("=SUM(A1:A3)")), std::nullopt);
  fillCells(5001);
  EXPECT_EQ(stored(formula("=SUM(A1:A3)")), Value::text(kCalculatingText));
  EXPECT_EQ(stored(Cell{}), std::nullopt);
}

TEST(StoredCellValue, AfterCalculationUnknownFunctionsFallBackToStoredResults) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, formula("=NoSuchName", "42"));
  sheet.setCell(1, 0, formula("=1/0", "7"));
  sheet.setCell(2, 0, formula("=1+1"));
  // A call of a function the engine does not have keeps its file's result as the calculation's
  // own, as a formula the engine does not implement does (see KeptResults).
  sheet.setCell(3, 0, formula("=NOSUCHFUNCTION(1)", "42"));
  FormulaEngine engine([&] { return book; });
  engine.calculateNow();
  ASSERT_TRUE(engine.prepared());
  const std::string id = sheet.id;
  const auto at = [&](std::int64_t row) { return storedCellValue(engine, book, id, row, 0, sheet.cellAt(row, 0)); };
  EXPECT_EQ(at(0), Value::number(42));
  EXPECT_EQ(at(1), Value::error("#DIV/0!"));  // only the two unknown-function codes fall back
  EXPECT_EQ(at(2), Value::number(2));
  EXPECT_EQ(at(3), Value::number(42));
  EXPECT_EQ(storedCellValue(engine, book, id, 9, 0, Cell{}), std::nullopt);  // no entry
  // Set after the calculation, this stops row 0 falling back to its stored 42, while row 3 keeps
  // 42 because that is the calculation's own result.
  book.calculationChanged = true;
  EXPECT_EQ(at(0), Value::error("#RECALC!"));
  EXPECT_EQ(at(3), Value::number(42));
}

TEST(KeptHelpers, ZeroPlaceholderTablesAndLiteralText) {
  EXPECT_TRUE(isZeroText(U'0'));
  for (char32_t other : {U'#', U'?', U'O', U'\uFF10'}) EXPECT_FALSE(isZeroText(other));
  auto first = emptyStringCounterTable();
  // Writing to one returned table must not show in the next, so each call has to give a fresh one.
  first["A1"] = 3;
  EXPECT_TRUE(emptyStringCounterTable().empty());

  EXPECT_EQ(literalTextCell("007").input, "'007");
  EXPECT_EQ(literalTextCell("").input, "'");
  // The apostrophe is added even where the text already starts with one, so the text's own is
  // kept.
  EXPECT_EQ(literalTextCell("'x").input, "''x");
  const Cell cell = literalTextCell("007");
  EXPECT_TRUE(cell.style().isDefault());
  EXPECT_EQ(cell.sourceCellLocation, 0u);
  EXPECT_FALSE(cell.cachedValue || cell.arrayRef() || cell.richRuns());
}

}  // namespace
}  // namespace tarnell
