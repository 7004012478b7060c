/*
 * Opens workbooks with hidden sheets in a real window and checks which sheet is shown, which
 * sheets get tabs, and what clicking or double-clicking a tab does. The tests share one
 * three-sheet workbook whose first sheet is hidden, so a tab's index is one less than its sheet's
 * index. Calculated values, the rename and the rebuilt tabs are waited for before they are
 * checked.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "modal_answers.h"
#include "shell/ui/TarnellWindow.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

// Sheet 0 is hidden; sheets 1 and 2, "Plan" and "Actuals", are visible. Each visible sheet's A1
// calculates to the sheet's own name, so the displayed value shows which sheet the window is
// reading.
Workbook threeSheets() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Hidden";
  book.sheets[0].hidden = true;
  for (const char* name : {"Plan", "Actuals"}) {
    Sheet sheet = defaultSheet();
    sheet.name = name;
    Cell cell;
    // For "Plan" this builds the formula ="Plan", quotes included: the formula field shows that
    // text, while the calculated value is Plan alone.
    cell.input = std::string("=\"") + name + "\"";
    sheet.setCell(0, 0, cell);
    book.sheets.push_back(sheet);
  }
  return book;
}

using Sheets = WindowTest;

TEST_F(Sheets, AWindowOpensOnTheFirstVisibleSheetAndItsTabsSwitchSheets) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  const auto document = openNewWorkbookDocument(threeSheets, false);
  SheetWindowController* window = windowOf(*document);
  ASSERT_NE(window, nullptr);
  // The first visible sheet is sheet 1, since sheet 0 is hidden.
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);
  ASSERT_EQ(window->tabButtons.size(), 2u);  // hidden sheets have no tab
  EXPECT_EQ(window->tabButtons[0]->text(), QStringLiteral("Plan"));
  EXPECT_TRUE(window->tabButtons[0]->isChecked());
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("=\"Plan\""));
  ASSERT_TRUE(shownCalculation(*window));
  EXPECT_EQ(window->displayedValue(0, 0, window->currentSheet()->cellAt(0, 0)), Value::text("Plan"));

  QTest::mouseClick(window->tabButtons[1], Qt::LeftButton);
  EXPECT_EQ(window->sheetID, document->book().sheets[2].id);
  EXPECT_TRUE(window->tabButtons[1]->isChecked());
  EXPECT_FALSE(window->tabButtons[0]->isChecked());
  EXPECT_EQ(window->displayedValue(0, 0, window->currentSheet()->cellAt(0, 0)), Value::text("Actuals"));

  // Its tab clicked again, the shown sheet stays shown and its tab stays marked.
  QTest::mouseClick(window->tabButtons[1], Qt::LeftButton);
  EXPECT_EQ(window->sheetID, document->book().sheets[2].id);
  EXPECT_TRUE(window->tabButtons[1]->isChecked());
  EXPECT_FALSE(window->tabButtons[0]->isChecked());
}

// A double click on a tab renames that tab's sheet: Rename Sheet opens on it with the name field
// between its texts and its buttons, holding the name, and what is typed there renames it.
TEST_F(Sheets, DoubleClickingATabRenamesItsSheet) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  const auto document = openNewWorkbookDocument(threeSheets, false);
  SheetWindowController* window = windowOf(*document);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->tabButtons.size(), 2u);
  bool answered = false;
  // Set up before the double click, so the answer is ready when the dialog opens. The first
  // function recognises the dialog by its name field, the second checks it and answers it.
  answerNextModal(
      answered, [](QWidget* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("sheetNameField")) != nullptr; },
      [](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("sheetNameField"));
        EXPECT_EQ(field->text(), QStringLiteral("Actuals"));
        EXPECT_EQ(dialog->focusWidget(), field);
        // Maps each widget's top edge into the dialog's coordinates, so widgets with different
        // parents can be compared.
        const auto top = [dialog](QWidget* widget) { return widget->mapTo(dialog, QPoint(0, 0)).y(); };
        const QLabel* information = nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>())
          if (label->text().startsWith(QStringLiteral("Choose a unique name"))) information = label;
        ASSERT_NE(information, nullptr);
        // The label's top plus its height is its bottom edge, and the field must start at or below
        // it. The loop after it makes the same comparison between the field and each button.
        EXPECT_GE(top(field), top(const_cast<QLabel*>(information)) + information->height());
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
          EXPECT_LE(top(field) + field->height(), top(button)) << button->text().toStdString();
        // Typing then replaces "Actuals" instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Final"));
        pressModalButton(dialog, QStringLiteral("Rename"));
      });
  // Tab 1 belongs to sheet 2. The window still shows "Plan" at this point, so the double click
  // also has to switch sheets.
  QTest::mouseDClick(window->tabButtons[1], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->book().sheets[2].name == "Final"; }, kWindowWaitMs));
  EXPECT_EQ(document->book().sheets[1].name, "Plan");
  EXPECT_EQ(window->sheetID, document->book().sheets[2].id);
  // The tabs catch up separately from the workbook, so they get their own wait. The size is tested
  // first to keep index 1 in range while they are being replaced.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->tabButtons.size() == 2 && window->tabButtons[1]->text() == QStringLiteral("Final"); },
                              kWindowWaitMs));
}

// With no visible sheet to choose, the window falls back to sheet 0 although it is hidden.
TEST_F(Sheets, AWorkbookWhoseSheetsAreAllHiddenOpensOnItsFirst) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  const auto document = openNewWorkbookDocument(
      [] {
        Workbook book = threeSheets();
        for (Sheet& sheet : book.sheets) sheet.hidden = true;
        return book;
      },
      false);
  EXPECT_EQ(windowOf(*document)->sheetID, document->book().sheets[0].id);
}

}  // namespace
}  // namespace tarnell
