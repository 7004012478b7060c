// Change sets of the data tools: every check before any cell is stored, tables grown, and a
// calculation that gives no result ending the change with its sentence.
#include <gtest/gtest.h>

#include <string>

#include "commands/CellChanges.h"
#include "data-tools/CellChangeSet.h"
#include "model/Sheet.h"

namespace tarnell {
namespace {

Cell changeCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  cell.styleBox = internStyle(CellStyle{});
  return cell;
}

Workbook changeBook() {
  Workbook book;
  Sheet sheet;
  sheet.id = "s1";
  sheet.setCell(0, 0, changeCell("1"));
  sheet.setCell(0, 1, changeCell("=SEQUENCE(3)"));
  SpreadsheetTable table;
  table.id = "t";
  table.name = "T";
  table.range = MergeRange{{5, 0}, {7, 1}};
  table.columns = {TableColumn{"A", {}, {}, {}, {}, {}}, TableColumn{"B", {}, {}, std::string("A7*2"), {}, {}}};
  sheet.tables = std::vector<SpreadsheetTable>{table};
  book.sheets.push_back(sheet);
  return book;
}

TEST(CellChangeSet, RefusesBeforeStoringAnything) {
  const Workbook book = changeBook();
  const struct {
    CellChangeSet changes;
    std::string sheet;
    std::string sentence;
  } cases[] = {
      {{{{0, 0}, changeCell("2")}}, "missing", kChangeSetSheetLocked},
      {{{{100'000, 0}, changeCell("2")}}, "s1", kChangeSetBeyondLimits},
      {{{{0, 0}, changeCell(std::string(1'000'001, 'x'))}}, "s1", kChangeSetBeyondLimits},
      {{{{1, 1}, changeCell("9")}}, "s1", kChangeSetSpill},
      // The cell's own entry rules speak first for a typed header.
      {{{{5, 0}, changeCell("Renamed")}}, "s1", kTableHeaderEntryMessage},
  };
  for (const auto& c : cases) {
    Outcome<Workbook> result = applyCellChangeSet(c.changes, c.sheet, book);
    ASSERT_FALSE(result) << c.sentence;
    EXPECT_EQ(result.error().message, c.sentence);
  }
  CellChangeSet many;
  for (int i = 0; i < 100'001; ++i) many.emplace(Address{i / 100, 10 + i % 100}, changeCell("1"));
  EXPECT_EQ(applyCellChangeSet(many, "s1", book).error().message, kChangeSetTooMany);
  Workbook locked = book;
  locked.sheets[0].readOnlyReason = "kept";
  EXPECT_EQ(applyCellChangeSet({{{0, 0}, changeCell("2")}}, "s1", locked).error().message, kChangeSetSheetLocked);
}

TEST(CellChangeSet, StoresChangesAndGrowsTables) {
  Outcome<Workbook> result = applyCellChangeSet({{{8, 0}, changeCell("4")}, {{0, 0}, changeCell("1")}}, "s1", changeBook());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->sheets[0].cellAt(8, 0).input, "4");
  EXPECT_EQ(result->sheets[0].tables->front().range.end.row, 8);
  EXPECT_EQ(result->sheets[0].cellAt(8, 1).input, "=A9*2");
  EXPECT_EQ(result->calculationChanged, std::optional<bool>(true));
}

TEST(CellChangeSet, AFailedCalculationEndsTheChangeWithItsSentence) {
  CalcEngine broken{[](const std::uint8_t*, std::size_t) -> char* { return nullptr; }, [](char*) {}};
  Outcome<Workbook> result = applyCellChangeSet({{{0, 0}, changeCell("2")}}, "s1", changeBook(), broken);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
}

}  // namespace
}  // namespace tarnell
