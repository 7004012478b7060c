// Change sets of the data tools: every check before any cell is stored, tables grown, and a
// calculation that gives no result ending the change with its sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "commands/CellChanges.h"
#include "data-tools/CellChangeSet.h"
#include "model/CellTextLimit.h"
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
      {{{{0, 0}, changeCell(std::string(kMaxCellTextUnits + 1, 'x'))}}, "s1", kCellTextLimitSentence},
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
  // Exactly the limit is a cell.
  EXPECT_TRUE(applyCellChangeSet({{{0, 0}, changeCell(std::string(kMaxCellTextUnits, 'x'))}}, "s1", book));
  Workbook locked = book;
  locked.sheets[0].readOnlyReason = "kept";
  EXPECT_EQ(applyCellChangeSet({{{0, 0}, changeCell("2")}}, "s1", locked).error().message, kChangeSetSheetLocked);
}

// A legacy array B1:B2 over A1:A2: the anchor holds the formula, the member B2 an empty input
// that is the array's. An empty cell (a fill from a blank seed) over B2 is an edit of part of
// the array, though the input stays empty; a restyled B2 stays the array's.
TEST(CellChangeSet, AnEmptyCellOverALegacyArrayMemberIsRefused) {
  Workbook book;
  Sheet sheet;
  sheet.id = "s1";
  sheet.setCell(0, 0, changeCell("1"));
  sheet.setCell(1, 0, changeCell("2"));
  Cell anchor = changeCell("=A1:A2");
  anchor.setFormulaKind("array");
  anchor.setArrayRef("B1:B2");
  sheet.setCell(0, 1, anchor);
  Cell member = changeCell("");
  member.setFormulaKind("array");
  member.setSpillParent("B1");
  sheet.setCell(1, 1, member);
  sheet.arrayRanges = std::map<std::string, std::string>{{"B1", "B1:B2"}};
  book.sheets.push_back(sheet);

  for (const Address at : {Address{1, 1}, Address{0, 1}}) {
    EXPECT_EQ(applyCellChangeSet({{at, changeCell("")}}, "s1", book).error().message, kChangeSetBlocked) << at.row;
    const auto prepared = prepareCellChanges(book, nullptr, "s1", {{at, changeCell("")}}, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Refusal>(prepared)) << at.row;
    EXPECT_EQ(std::get<Refusal>(prepared).message, kProtectedFormulaMessage);
  }

  Cell bold = member;
  CellStyle style;
  style.bold = true;
  bold.styleBox = internStyle(style);
  Outcome<Workbook> restyled = applyCellChangeSet({{{1, 1}, bold}}, "s1", book);
  ASSERT_TRUE(restyled) << restyled.error().message;
  const Cell kept = restyled->sheets[0].cellAt(1, 1);
  ASSERT_TRUE(kept.spillParent());
  EXPECT_EQ(std::string(*kept.spillParent()), "B1");
  EXPECT_TRUE(kept.style().bold);
  EXPECT_TRUE(std::holds_alternative<PreparedChange>(prepareCellChanges(book, nullptr, "s1", {{{1, 1}, bold}}, std::nullopt)));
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

namespace tarnell {
namespace {

TEST(ChangePreviewText, CountsEveryChangeAndListsTheFirstSixtyByKey) {
  Workbook before;
  Sheet sheet;
  sheet.id = "s1";
  sheet.name = "Data";
  before.sheets.push_back(sheet);
  // Nothing changed: both numbers 0 and no line after the empty one.
  EXPECT_EQ(changePreviewText(before, before), "0 cell changes. First 0 shown; formulas appear as formulas.\n\n");

  Workbook after = before;
  after.sheets[0].setCell(9, 0, changeCell("ten"));       // A10
  after.sheets[0].setCell(1, 0, changeCell("=A10&\"!\""));  // A2
  after.sheets[0].setCell(2, 0, changeCell("one\ntwo"));   // A3
  Workbook styled = before;
  Cell bold = changeCell("same");
  styled.sheets[0].setCell(4, 1, bold);
  after.sheets[0].setCell(4, 1, bold);
  CellStyle heavy;
  heavy.bold = true;
  after.sheets[0].cells.findMutable(Address{4, 1})->setStyle(heavy);  // B5, a style-only change
  EXPECT_EQ(changePreviewText(styled, after),
            "4 cell changes. First 4 shown; formulas appear as formulas.\n\n"
            "Data!A10      \u2192   ten\n"
            "Data!A2      \u2192   =A10&\"!\"\n"
            "Data!A3      \u2192   one \u21B5 two\n"
            "Data!B5   same   \u2192   same");

  // 61 changes: all counted, 60 listed; a sheet found only before is not read.
  Workbook many = before;
  for (int row = 0; row < 61; ++row) many.sheets[0].setCell(row, 3, changeCell(std::to_string(row)));
  Sheet gone;
  gone.id = "s2";
  gone.name = "Gone";
  gone.setCell(0, 0, changeCell("x"));
  Workbook withGone = before;
  withGone.sheets.push_back(gone);
  const std::string text = changePreviewText(withGone, many);
  EXPECT_EQ(text.rfind("61 cell changes. First 60 shown;", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 59);
}

}  // namespace
}  // namespace tarnell
