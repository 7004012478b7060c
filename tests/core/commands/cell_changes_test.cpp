/*
 * Checks how edits to cells are accepted or refused, both as a prepared batch and as a single
 * typed entry. A batch goes through prepareCellChanges, which returns either a Refusal with the
 * sentence to show or a PreparedChange holding the edited workbook; a typed entry goes through
 * validateCellEntry, which returns a sentence or nothing. Many cases share one book in which a
 * pivot, a table, a validated range and a spilled array each occupy their own cells, so a refusal
 * can be traced to one cause. Rule evaluation itself is replaced by a stub judge that has to be
 * put back after each test that uses it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/CellChanges.h"
#include "input_cell.h"
#include "model/Queries.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Builds the object form of a validation range, with zero-based corners that both belong to the
// range. Rules also take the text form, such as "F1:F5", and the tests here use both.
json range(std::int64_t r1, std::int64_t c1, std::int64_t r2, std::int64_t c2) {
  return json{{"start", {{"row", r1}, {"col", c1}}}, {"end", {{"row", r2}, {"col", c2}}}};
}

// Budget: a pivot over D1:E4, a table over A10:C20 with one header row, a list rule on F1:F5
// and a spilled array anchored at H1 reaching H3.
Workbook budget() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.name = "Budget";
  WorkbookPivot pivot;
  // Addresses are zero-based, row first: {0, 3} to {3, 4} is D1:E4, and the table's {9, 0} to {19,
  // 2} is A10:C20.
  pivot.output = MergeRange{{0, 3}, {3, 4}};
  sheet.pivots = std::vector<WorkbookPivot>{pivot};
  SpreadsheetTable table;
  table.name = "T";
  table.range = MergeRange{{9, 0}, {19, 2}};
  sheet.tables = std::vector<SpreadsheetTable>{table};
  sheet.validations = std::vector<ValidationRule>{PreservedRecord(json{{"ranges", json::array({"F1:F5"})}, {"enforce", true}})};
  sheet.setCell(0, 3, inputCell("Total"));
  sheet.setCell(9, 0, inputCell("Item"));
  // The anchor holds the formula and the whole range H1:H3, and the dynamic flag sets it apart
  // from a legacy array.
  Cell anchor = inputCell("=SEQUENCE(3)");
  anchor.setFormulaKind("array");
  anchor.dynamicArray = true;
  anchor.setArrayRef("H1:H3");
  sheet.setCell(0, 7, anchor);
  // H2 is a stored result: its own input is empty, it names H1 as its parent and carries the
  // second value of the sequence. H3 gets no stored cell.
  Cell member = inputCell("");
  member.setSpillParent("H1");
  member.cachedValue = "2";
  sheet.setCell(1, 7, member);
  return book;
}

// One edit and its expected outcome. With styleOnly set, the input is ignored and only bold is
// turned on; a refusal without a value means the batch must be accepted.
struct BatchCase {
  const char* name;
  Address address;
  std::string input;
  bool styleOnly;
  std::optional<std::string> refusal;
};

TEST(CellChanges, EachCheckRefusesTheWholeBatchWithItsSentence) {
  // Pivot and header cells refuse new content but accept a new style. D2 lies in the pivot, H2 in
  // the spill, A10 is a table header, A11 table data, and F3 lies in the validated range, where a
  // formula is refused but a literal passes.
  const std::vector<BatchCase> cases = {
      {"pivot result", {1, 3}, "9", false, kPivotOutputMessage},
      {"pivot style", {1, 3}, "", true, std::nullopt},
      {"spill member", {1, 7}, "9", false, std::nullopt},
      {"table header", {9, 0}, "Name", false, kTableHeaderBatchMessage},
      {"table header style", {9, 0}, "", true, std::nullopt},
      {"table data", {10, 0}, "Pens", false, std::nullopt},
      {"formula in validated cell", {2, 5}, "=A1", false, kValidatedFormulaMessage},
      {"literal in validated cell", {2, 5}, "4", false, std::nullopt},
  };
  const Workbook book = budget();
  const Sheet& sheet = book.sheets[0];
  for (const BatchCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Starting from the stored cell keeps the edit down to one difference, and lets the H2 case
    // send its spill parent along with the new input.
    Cell cell = sheet.cellAt(test.address.row, test.address.col);
    if (test.styleOnly) {
      CellStyle style = cell.style();
      style.bold = true;
      cell.setStyle(style);
    } else {
      cell.input = test.input;
    }
    // A harmless first entry: a refused batch writes none of its cells.
    const CellChangeBatch batch = {{Address{30, 0}, inputCell("kept?")}, {test.address, cell}};
    const auto outcome = prepareCellChanges(book, nullptr, sheet.id, batch);
    if (test.refusal) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(outcome));
      EXPECT_EQ(std::get<Refusal>(outcome).message, *test.refusal);
    } else {
      ASSERT_TRUE(std::holds_alternative<PreparedChange>(outcome));
      const PreparedChange& prepared = std::get<PreparedChange>(outcome);
      // New input leaves any array the cell was a result of.
      Cell expected = cell;
      if (!test.styleOnly) {
        expected.setFormulaKind(std::nullopt);
        expected.setArrayRef(std::nullopt);
        expected.dynamicArray.reset();
        expected.setSpillParent(std::nullopt);
      }
      EXPECT_EQ(prepared.book.sheets[0].cellAt(test.address.row, test.address.col), expected);
      // The harmless entry and the tested one both count as changed, so an accepted batch is
      // applied whole.
      EXPECT_EQ(prepared.changedCells.size(), 2u);
    }
  }
}

// A result of the last calculation's dynamic array takes a value (the formula then shows
// #SPILL!); a legacy array's result stays the array's.
TEST(CellChanges, ACellThatTheLastCalculationSpilledIntoTakesInputUnlessTheArrayIsALegacyOne) {
  const Workbook book = budget();
  for (const bool dynamic : {true, false}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "legacy");
    CalculationSnapshot snapshot;
    // The book stores nothing at J6; only this snapshot says that J5 spilled into it. The dynamic
    // flag is the one thing that differs between the two runs, so it alone decides the outcome.
    snapshot.cells[CellKey{book.sheets[0].id, {5, 9}}] = CalculatedCell{Value::number(1), Address{4, 9}, 1, 2, dynamic, ResultCause::none, ""};
    const auto outcome = prepareCellChanges(book, &snapshot, book.sheets[0].id, {{Address{5, 9}, inputCell("1")}});
    if (dynamic) {
      ASSERT_TRUE(std::holds_alternative<PreparedChange>(outcome));
      EXPECT_EQ(std::get<PreparedChange>(outcome).book.sheets[0].cellAt(5, 9).input, "1");
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(outcome));
      EXPECT_EQ(std::get<Refusal>(outcome).message, kProtectedFormulaMessage);
    }
  }
}

TEST(CellChanges, NewInputAtADynamicArrayAnchorDropsTheFormulaStructure) {
  const Workbook book = budget();
  // The copy still carries the array kind, the range H1:H3 and the dynamic flag; only the input is
  // replaced. The prepared change has to strip the rest, or a plain 5 would still be marked as an
  // array anchor.
  Cell cell = book.sheets[0].cellAt(0, 7);
  cell.input = "5";
  const auto outcome = prepareCellChanges(book, nullptr, book.sheets[0].id, {{Address{0, 7}, cell}});
  ASSERT_TRUE(std::holds_alternative<PreparedChange>(outcome));
  const Cell written = std::get<PreparedChange>(outcome).book.sheets[0].cellAt(0, 7);
  EXPECT_EQ(written.input, "5");
  EXPECT_FALSE(written.formulaKind() || written.arrayRef() || written.dynamicArray || written.spillParent());
  EXPECT_EQ(std::get<PreparedChange>(outcome).book.calculationChanged, true);
}

TEST(CellChanges, TheSheetGrowsToHoldTheCellsUpToItsLimits) {
  Workbook book = newWorkbook();
  // The first cell drives the rows and the second the columns. Holding them takes 99,951 rows and
  // 16,383 columns; the sheet grows beyond that but stops at 100,000 and 16,384.
  const auto outcome = prepareCellChanges(book, nullptr, book.sheets[0].id,
                                          {{Address{99'950, 60}, inputCell("x")}, {Address{0, 16'382}, inputCell("y")}});
  ASSERT_TRUE(std::holds_alternative<PreparedChange>(outcome));
  const Sheet& sheet = std::get<PreparedChange>(outcome).book.sheets[0];
  EXPECT_EQ(sheet.rowCount, 100'000);
  EXPECT_EQ(sheet.columnCount, 16'384);
}

TEST(CellChanges, ABatchOfTheStoredCellsChangesNothing) {
  const Workbook book = budget();
  // A10 is a table header, yet writing back the very cell it holds is not refused: the change is
  // prepared and flagged as unchanged.
  const auto outcome = prepareCellChanges(book, nullptr, book.sheets[0].id, {{Address{9, 0}, book.sheets[0].cellAt(9, 0)}});
  ASSERT_TRUE(std::holds_alternative<PreparedChange>(outcome));
  EXPECT_TRUE(std::get<PreparedChange>(outcome).unchanged);
}

TEST(CellChanges, AReadOnlySheetRefusesWithItsReason) {
  Workbook book = newWorkbook();
  book.sheets[0].readOnlyReason = "This sheet was loaded read-only because it is too large.";
  const auto outcome = prepareCellChanges(book, nullptr, book.sheets[0].id, {{Address{0, 0}, inputCell("1")}});
  ASSERT_TRUE(std::holds_alternative<Refusal>(outcome));
  EXPECT_EQ(std::get<Refusal>(outcome).message, "This sheet was loaded read-only because it is too large.");
}

// Rule evaluation is installed by a test judge that rejects the value "bad".
class ValidationJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    // The judge is shared by the whole process, so the one it replaces is kept for TearDown. False
    // rejects a value, true accepts it, and no value means the rule could not be decided.
    previous_ = setValidationJudge([](const ValidationRule&, const Cell& candidate, const Workbook&, const Sheet&,
                                      const CalculationSnapshot*) -> std::optional<bool> {
      if (candidate.input == "bad") return false;
      if (candidate.input == "maybe") return std::nullopt;
      return true;
    });
  }
  // GoogleTest runs this even after a failed assertion, so the stub does not leak into later
  // tests.
  void TearDown() override { setValidationJudge(previous_); }
  ValidationJudge previous_;
};

TEST_F(ValidationJudged, ARejectedValueShowsTheRulesMessageOrTheGeneralSentence) {
  // A rule's own message is shown word for word; an empty one gives the general sentence, which
  // names the cell, here {6, 2} as C7.
  for (const auto& [message, expected] :
       {std::pair<std::string, std::string>{"Pick a listed colour.", "Pick a listed colour."},
        std::pair<std::string, std::string>{"", "The value in C7 does not meet this cell\u2019s validation rule."}}) {
    Workbook book = newWorkbook();
    book.sheets[0].validations = std::vector<ValidationRule>{
        PreservedRecord(json{{"ranges", json::array({range(6, 2, 6, 2)})}, {"enforce", true}, {"message", message}})};
    const auto outcome = prepareCellChanges(book, nullptr, book.sheets[0].id, {{Address{6, 2}, inputCell("bad")}});
    ASSERT_TRUE(std::holds_alternative<Refusal>(outcome));
    EXPECT_EQ(std::get<Refusal>(outcome).message, expected);
    // A typed entry must give the same sentence as the batch. An undecided rule lets the entry
    // through, just as an accepted one does.
    EXPECT_EQ(validateCellEntry(book.sheets[0], "bad", 6, 2, book, nullptr), expected);
    EXPECT_EQ(validateCellEntry(book.sheets[0], "maybe", 6, 2, book, nullptr), std::nullopt);
    EXPECT_EQ(validateCellEntry(book.sheets[0], "good", 6, 2, book, nullptr), std::nullopt);
  }
}

TEST_F(ValidationJudged, ARuleThatIsNotEnforcedNeverRefuses) {
  Workbook book = newWorkbook();
  book.sheets[0].validations = std::vector<ValidationRule>{
      PreservedRecord(json{{"ranges", json::array({"A1:A9"})}, {"enforce", false}, {"message", "No."}})};
  // Without enforcement, neither a value the judge rejects nor a formula is refused, though an
  // enforced rule refuses both.
  EXPECT_TRUE(std::holds_alternative<PreparedChange>(
      prepareCellChanges(book, nullptr, book.sheets[0].id, {{Address{0, 0}, inputCell("bad")}})));
  EXPECT_EQ(validateCellEntry(book.sheets[0], "=1", 0, 0, book, nullptr), std::nullopt);
}

TEST(CellEntry, TypedEntriesOfLockedCellsAndTableHeadersAreRefused) {
  Workbook book = budget();
  Sheet& sheet = book.sheets[0];
  EXPECT_EQ(validateCellEntry(sheet, "Name", 9, 0, book, nullptr), std::string(kTableHeaderEntryMessage));
  EXPECT_EQ(validateCellEntry(sheet, "Item", 9, 0, book, nullptr), std::nullopt);  // unchanged text
  EXPECT_EQ(validateCellEntry(sheet, "=A1", 0, 5, book, nullptr), std::string(kValidatedFormulaMessage));
  sheet.protection = EditingProtection{{{"sheet", "True"}}};
  // B7 lies outside the pivot, table and validated range, so protection is the only ground for
  // refusal. It has no stored style, and a cell counts as locked until its style says otherwise.
  EXPECT_EQ(validateCellEntry(sheet, "4", 6, 1, book, nullptr), lockedCellMessage(6, 1));
  Cell unlocked = inputCell("");
  CellStyle style;
  style.locked = false;
  unlocked.setStyle(style);
  // Once the stored style unlocks the cell, the same entry passes while the sheet stays protected.
  sheet.setCell(6, 1, unlocked);
  EXPECT_EQ(validateCellEntry(sheet, "4", 6, 1, book, nullptr), std::nullopt);
}

}  // namespace
}  // namespace tarnell
