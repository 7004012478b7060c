#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "shell/ui/TarnellWindow.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

Workbook threeSheets() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Hidden";
  book.sheets[0].hidden = true;
  for (const char* name : {"Plan", "Actuals"}) {
    Sheet sheet = defaultSheet();
    sheet.name = name;
    Cell cell;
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
