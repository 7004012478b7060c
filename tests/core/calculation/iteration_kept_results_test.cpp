// A workbook that allows iterative calculation: its circular formulas keep and show the values
// their file cached, marked as not recalculated, a formula that reads the loop is calculated
// from them, and a save after an edit keeps them (another program reads the same values).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calculation/FormulaEngine.h"
#include "calculation/KeptResults.h"
#include "common/number_text.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "../package-writer/save_fixture.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

Workbook iterationKeptOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  return std::move(opened).value();
}

double iterationKeptNumber(const CalculatedCell* cell) {
  if (!cell) return -1;
  const auto* number = std::get_if<Value::Number>(&cell->value.kind);
  return number ? number->value : -1;
}

TEST(IterationKeptResults, CircularFormulasKeepTheirCachedValuesAndTheSaveKeepsThem) {
  const fs::path fixture = fs::path(TARNELL_FIXTURES_DIR) / "iteration-circular.xlsx";
  const Workbook book = iterationKeptOpen(fixture);
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_TRUE(workbookAllowsIteration(book));
  const std::string sheet = book.sheets[0].id;

  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  ASSERT_TRUE(engine.prepared()) << engine.calculationWarning().value_or("");
  const CalculationSnapshot& snapshot = *engine.prepared();
  const CalculatedCell* total = snapshot.find(CellKey{sheet, {1, 1}});
  const CalculatedCell* share = snapshot.find(CellKey{sheet, {1, 2}});
  const CalculatedCell* doubled = snapshot.find(CellKey{sheet, {1, 3}});
  const CalculatedCell* plain = snapshot.find(CellKey{sheet, {1, 4}});
  EXPECT_DOUBLE_EQ(iterationKeptNumber(total), 105.26315789473684);
  EXPECT_DOUBLE_EQ(iterationKeptNumber(share), 52.631578947368418);
  ASSERT_TRUE(total && share);
  EXPECT_EQ(total->message, kCircularResultNote);
  EXPECT_EQ(share->message, kCircularResultNote);
  // The cell that reads the loop is calculated from the kept values, the other as always.
  EXPECT_DOUBLE_EQ(iterationKeptNumber(doubled), 105.26315789473684);
  ASSERT_TRUE(doubled);
  EXPECT_NE(doubled->message, kCircularResultNote);
  EXPECT_DOUBLE_EQ(iterationKeptNumber(plain), 300);

  // Without iteration allowed the loop is an error, as before.
  Workbook strict = book;
  strict.source.edit().iterate = false;
  FormulaEngine strictEngine([strict] { return strict; });
  strictEngine.calculateNow();
  ASSERT_TRUE(strictEngine.prepared());
  const CalculatedCell* loop = strictEngine.prepared()->find(CellKey{sheet, {1, 1}});
  ASSERT_TRUE(loop);
  const auto* error = std::get_if<Value::Error>(&loop->value.kind);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kCircularErrorCode);

  // An unrelated edit and a save keep the loop's cached values and the iteration setting.
  Workbook edited = book;
  Cell typed;
  typed.input = "7";
  ASSERT_TRUE(edited.sheets[0].setCell(5, 0, typed));
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "saved.xlsx";
  const Outcome<void> written = saveWorkbook(edited, saved);
  ASSERT_TRUE(written.ok()) << written.error().message;
  const Workbook reopened = iterationKeptOpen(saved);
  ASSERT_EQ(reopened.sheets.size(), 1u);
  EXPECT_TRUE(workbookAllowsIteration(reopened));
  for (const auto& [column, value] : {std::pair{1, 105.26315789473684}, {2, 52.631578947368418}, {3, 105.26315789473684}}) {
    const Cell* cell = reopened.sheets[0].cells.find({1, column});
    ASSERT_TRUE(cell && cell->cachedValue) << column;
    EXPECT_DOUBLE_EQ(number_text::parse_decimal(std::string(*cell->cachedValue)).value_or(-1), value) << column;
  }

  // Another program reads the saved loop with the same values and writes them back.
  if (savetest::libreOfficeInstalled()) {
    const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved);
    ASSERT_TRUE(read && !read->sheets.empty());
    for (const auto& [column, value] : {std::pair{1, 105.26315789473684}, {2, 52.631578947368418}}) {
      const Cell* cell = read->sheets[0].cells.find({1, column});
      ASSERT_TRUE(cell && cell->cachedValue) << column;
      EXPECT_NEAR(number_text::parse_decimal(std::string(*cell->cachedValue)).value_or(-1), value, 1e-9) << column;
    }
  }
}

}  // namespace
}  // namespace tarnell
