// The Insert Cells, Delete Cells and Move Selection forms, answered with keys and clicks, and
// their answers run through the commands.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "commands/CommandRegistry.h"
#include "structure/ui/MoveSelectionForm.h"
#include "structure/ui/ShiftCellsForm.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Builds a three-sheet workbook, opens the forms on it and hands each form's answer() as args to a
// registered command, so that form and command are checked as one chain. A click is queued before
// exec(), because exec() blocks until a button closes the dialog. The command context names sheet
// Data and cell B3, the same range the applied forms are given, and settleCommandJob turns the run
// into the effect the checks read. Addresses count row then column from zero, so {2, 1} is B3.
Workbook geometryFormBook() {
  Workbook book;
  for (const char* name : {"Data", "Other", "Secret"}) {
    Sheet sheet = defaultSheet();
    sheet.id = name;
    sheet.name = name;
    book.sheets.push_back(std::move(sheet));
  }
  // With Secret hidden the move form has two sheets to offer, and its last case can start on a
  // sheet missing from its own list.
  book.sheets[2].hidden = true;
  Cell cell;
  cell.input = "7";
  book.sheets[0].setCell(2, 1, cell);  // B3
  return book;
}

// Clicks the form's button with that title once the form shows.
void clickWhenShown(QMessageBox& form, const QString& title) {
  // The timer fires from the loop that exec() starts, while the caller is blocked there. The form
  // is captured by reference, so it must outlive the queued call.
  QTimer::singleShot(0, [&form, title] {
    // If the form does not show in time nothing is clicked, and exec() goes on waiting.
    if (!QTest::qWaitFor([&] { return form.isVisible(); }, kWindowWaitMs)) return;
    for (QAbstractButton* button : form.buttons())
      if (button->text() == title) QTest::mouseClick(button, Qt::LeftButton);
  });
}

CommandContext geometryFormContext(const Workbook& book, nlohmann::json args) {
  CommandContext context;
  // The context gets its own copy, so the caller's book stays as it was built.
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = "Data";
  context.selection = Selection{Address{2, 1}, Address{2, 1}};
  context.areas = {context.selection};
  context.args = std::move(args);
  return context;
}

TEST(CellGeometryForms, ShiftCellsRightThroughTheForm) {
  const Workbook book = geometryFormBook();
  ShiftCellsForm form(nullptr, false, MergeRange{{2, 1}, {2, 1}});
  EXPECT_TRUE(form.informativeText().startsWith(QStringLiteral("B3:B3: affected cells shift together")));
  ASSERT_EQ(form.directionMenu()->count(), 2);
  EXPECT_EQ(form.directionMenu()->currentText(), QStringLiteral("Shift cells down"));
  form.directionMenu()->setFocus();
  QTest::keyClick(form.directionMenu(), Qt::Key_Down);
  EXPECT_EQ(form.directionMenu()->currentText(), QStringLiteral("Shift cells right"));
  clickWhenShown(form, QStringLiteral("Apply"));
  form.exec();
  const nlohmann::json answer = form.answer();
  EXPECT_EQ(answer["button"], "Apply");
  // The answer goes in just as the form gave it, so the test fails if form and command stop
  // agreeing on its keys.
  const CommandEffect effect = settleCommandJob(
      CommandRegistry::shared().run("insertSelectedCells:", geometryFormContext(book, answer)), book, "Data");
  ASSERT_TRUE(std::holds_alternative<Workbook>(effect.change));
  const Workbook& after = std::get<Workbook>(effect.change);
  // Stops here when C3 is missing, since the next line dereferences the cell found.
  ASSERT_NE(after.sheets[0].cells.find(Address{2, 2}), nullptr);  // B3 went to C3
  EXPECT_EQ(after.sheets[0].cells.find(Address{2, 2})->input, "7");

  ShiftCellsForm deleting(nullptr, true, MergeRange{{2, 1}, {3, 2}});
  EXPECT_EQ(deleting.text(), QStringLiteral("Delete Cells"));
  EXPECT_EQ(deleting.directionMenu()->itemText(0), QStringLiteral("Shift cells up"));
  clickWhenShown(deleting, QStringLiteral("Cancel"));
  deleting.exec();
  const CommandEffect cancelled =
      CommandRegistry::shared().run("deleteSelectedCells:", geometryFormContext(book, deleting.answer()));
  // A monostate change stands for no new workbook: the cancelled answer reaches the command and
  // leaves the book alone.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(cancelled.change));
}

TEST(CellGeometryForms, MoveSelectionToAnotherSheet) {
  const Workbook book = geometryFormBook();
  MoveSelectionForm form(nullptr, book, "Data", MergeRange{{2, 1}, {2, 1}});
  EXPECT_TRUE(form.informativeText().startsWith(QStringLiteral("Move B3:B3, including hidden cells")));
  ASSERT_EQ(form.sheetMenu()->count(), 2);  // the hidden sheet is not offered
  EXPECT_EQ(form.sheetMenu()->currentText(), QStringLiteral("Data"));
  EXPECT_EQ(form.cellField()->text(), QStringLiteral("B3"));

  // keyClicks types at the cursor, so the old text is selected first and the typed text replaces
  // it.
  form.cellField()->selectAll();
  QTest::keyClicks(form.cellField(), QStringLiteral("D5:E6"));
  EXPECT_EQ(form.destinationRefusal(), std::optional<std::string>("Enter one destination cell, such as D5."));
  form.cellField()->selectAll();
  // Spaces and a small letter are accepted; " d5 " has to come out as D5, row 4 and column 3 in
  // the selection checked below.
  QTest::keyClicks(form.cellField(), QStringLiteral(" d5 "));
  EXPECT_FALSE(form.destinationRefusal());
  form.sheetMenu()->setCurrentIndex(1);
  clickWhenShown(form, QStringLiteral("Apply"));
  form.exec();
  const CommandEffect effect = settleCommandJob(
      CommandRegistry::shared().run("moveSelectedCells:", geometryFormContext(book, form.answer())), book, "Data");
  ASSERT_TRUE(std::holds_alternative<Workbook>(effect.change));
  EXPECT_EQ(effect.showSheet, std::optional<std::string>("Other"));
  EXPECT_EQ(effect.select, (Selection{Address{4, 3}, Address{4, 3}}));
  ASSERT_NE(std::get<Workbook>(effect.change).sheets[1].cells.find(Address{4, 3}), nullptr);

  // Hidden current sheet: the first listed sheet is chosen.
  MoveSelectionForm hidden(nullptr, book, "Secret", MergeRange{{0, 0}, {0, 0}});
  EXPECT_EQ(hidden.sheetMenu()->currentText(), QStringLiteral("Data"));
}

}  // namespace
}  // namespace tarnell
