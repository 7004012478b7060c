// A commit never leaves a workbook that every later save would refuse: a change that grows the
// workbook past 100 sheets or 200,000 stored cells is refused with the limit's sentence and the
// workbook, its undo history and its edited state stay as they were. Undo and redo, and edits of
// a workbook that was already past a limit, are not refused as long as they do not grow it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/CellChanges.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

class WorkbookLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // A workbook whose first sheet stores `count` numbers, column after column of 100,000 rows
  // (the sheet's height), and, with `half`, 50,000 more in the next column and one in D1.
  static Workbook filled(std::int64_t count, bool half = false) {
    Workbook book = newWorkbook();
    book.sheets[0].name = "Data";
    const std::int64_t total = count + (half ? 50'000 : 0);
    for (std::int64_t index = 0; index < total; ++index) {
      Cell cell;
      cell.input = std::to_string(index + 1);
      EXPECT_TRUE(book.sheets[0].setCell(index % kMaxRows, index / kMaxRows, cell));
    }
    if (half) {
      Cell cell;
      cell.input = "=A1*2";
      book.sheets[0].setCell(0, 3, cell);
    }
    return book;
  }

  void open(const Workbook& book) {
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }

  // Runs a registered command on the first sheet with `area` selected and commits it as the
  // window does.
  CommandCommitResult run(const std::string& id, const Selection& area, const nlohmann::json& args) {
    const std::string sheetID = document->book().sheets[0].id;
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
    const CommandRegistry& registry = CommandRegistry::shared();
    return commitCommandEffect(*document, sheetID, settleCommandJob(registry.run(id, context), *context.book, sheetID));
  }

  Workbook withCell(Workbook book, std::int64_t row, std::int64_t col, const std::string& input) {
    Cell cell;
    cell.input = input;
    book.sheets[0].setCell(row, col, cell);
    return book;
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

// Commands that add stored cells or sheets, each past the cell limit from a workbook under it.
TEST_F(WorkbookLimits, CommandsThatWouldGrowPastTheCellLimitAreRefusedBeforeTheyChangeAnything) {
  struct Case {
    const char* command;
    Selection area;
    nlohmann::json args;
  };
  // 150,001 cells: A1:A100000, B1:B50000 and D1, which Fill Down copies over the column.
  const Case cases[] = {
      {"duplicateSheet:", Selection{Address{0, 0}, Address{0, 0}}, nlohmann::json::object()},
      {"fillDown:", Selection{Address{0, 3}, Address{kMaxRows - 1, 3}}, nlohmann::json::object()},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.command);
    alerts.clear();
    open(filled(kMaxRows, true));
    const Workbook before = document->book();
    const CommandCommitResult result = run(each.command, each.area, each.args);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.message, kStoredCellLimitSentence);
    EXPECT_TRUE(document->book() == before);
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_FALSE(document->isEdited());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], kStoredCellLimitSentence);
  }
}

TEST_F(WorkbookLimits, TheCommitRefusesGrowthPastEitherLimitAndLetsTheLimitItselfThrough) {
  open(filled(static_cast<std::int64_t>(kMaxStoredCells) - 1));
  const Workbook before = document->book();
  // Up to the limit: accepted, and undo and redo go back and forth.
  const Workbook atLimit = withCell(before, 0, 3, "x");
  ASSERT_TRUE(document->commitWorkbookEdit(atLimit, "Typing"));
  EXPECT_EQ(document->book().storedCellCount(), kMaxStoredCells);
  // One past: refused, nothing changes, the step before stays the one to undo.
  EXPECT_FALSE(document->commitWorkbookEdit(withCell(atLimit, 0, 4, "y"), "Typing"));
  EXPECT_TRUE(document->book() == atLimit);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kStoredCellLimitSentence);
  ASSERT_TRUE(document->undo());
  EXPECT_TRUE(document->book() == before);
  ASSERT_TRUE(document->redo());
  EXPECT_TRUE(document->book() == atLimit);

  // Sheets: up to 100 accepted, the 101st refused with the sheet limit's sentence.
  alerts.clear();
  open(newWorkbook());
  Workbook sheets = document->book();
  while (sheets.sheets.size() < kMaxSheets) {
    Sheet added = defaultSheet();
    added.name = "S" + std::to_string(sheets.sheets.size());
    sheets.sheets.push_back(added);
  }
  ASSERT_TRUE(document->commitWorkbookEdit(sheets, "Add Sheet"));
  Workbook tooMany = sheets;
  tooMany.sheets.push_back(defaultSheet());
  tooMany.sheets.back().name = "One more";
  EXPECT_FALSE(document->commitWorkbookEdit(tooMany, "Add Sheet"));
  EXPECT_EQ(document->book().sheets.size(), kMaxSheets);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kSheetLimitSentence);
}

// A workbook past the limit (as another program may leave one) stays editable: changing or
// removing cells is accepted, undo brings them back, and only adding more is refused.
TEST_F(WorkbookLimits, AWorkbookAlreadyPastTheLimitIsEditedWithoutGrowing) {
  open(filled(static_cast<std::int64_t>(kMaxStoredCells) + 10));
  const Workbook opened = document->book();

  const Workbook retyped = withCell(opened, 5, 0, "changed");
  ASSERT_TRUE(document->commitWorkbookEdit(retyped, "Typing"));
  Workbook cleared = retyped;
  ASSERT_TRUE(cleared.sheets[0].cells.erase(Address{kMaxRows - 1, 0}));
  ASSERT_TRUE(document->commitWorkbookEdit(cleared, "Clear"));
  EXPECT_TRUE(alerts.empty());

  // Undo gives the removed cell back though the workbook then counts more than the limit.
  ASSERT_TRUE(document->undo());
  EXPECT_TRUE(document->book() == retyped);
  ASSERT_TRUE(document->redo());
  EXPECT_TRUE(document->book() == cleared);
  ASSERT_TRUE(document->undo());
  ASSERT_TRUE(document->undo());
  EXPECT_TRUE(document->book() == opened);
  EXPECT_TRUE(alerts.empty());

  EXPECT_FALSE(document->commitWorkbookEdit(withCell(opened, 0, 5, "more"), "Typing"));
  EXPECT_TRUE(document->book() == opened);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kStoredCellLimitSentence);
}

}  // namespace
}  // namespace tarnell
