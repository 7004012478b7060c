// Entering formulas from the keyboard in a real window offscreen: Ctrl+Shift+Return (the key
// other spreadsheets enter an array formula with) enters the cell or the formula bar's draft as
// Return does instead of leaving a line break at the formula's end; line breaks typed with
// Ctrl+Return lay a formula out and stay in it. Saved, the workbook holds those line breaks as
// characters, and LibreOffice and Gnumeric show what the window painted.
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/gnumeric_reading.h"
#include "../support/libreoffice_recalculated.h"
#include "document/OpenWorkbook.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

// D1:D3 hold 1, 2 and 3.
Workbook formulaEntryKeysBook() {
  Workbook book = newWorkbook();
  for (int row = 0; row < 3; ++row) {
    Cell number;
    number.input = std::to_string(row + 1);
    book.sheets[0].setCell(row, 3, number);
  }
  return book;
}

class FormulaEntryKeys : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    previousAlerts_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = openNewWorkbookDocument(formulaEntryKeysBook, false);
    window = windowOf(*document);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownCalculation(*window));
    grid = window->grid;
    grid->setFocus();
  }
  void TearDown() override {
    setAlertPresenter(previousAlerts_);
    WindowTest::TearDown();
  }

  QWidget* keyTarget() const { return grid->editor() ? static_cast<QWidget*>(grid->editor()) : grid; }
  // One key at a time: the first opens the editor, which takes the rest.
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(keyTarget(), QString(c));
  }
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(keyTarget(), key, modifiers); }
  void select(std::int64_t row, std::int64_t col) { window->setSelection(Selection{{row, col}, {row, col}}); }
  std::string input(std::int64_t row, std::int64_t col) const { return document->book().sheets[0].cellAt(row, col).input; }
  QString painted(std::int64_t row, std::int64_t col) {
    grid->repaint();
    const GridRect rect = grid->geometry().cellRect(row, col, grid->viewportRect());
    const CellPresentation presentation = grid->presentationAt(*window->currentSheet(), row, col, rect.width, rect.height);
    return presentation.text ? presentation.text->text() : QString();
  }
  bool paintsEventually(std::int64_t row, std::int64_t col, const QString& text) {
    return QTest::qWaitFor([&] { return painted(row, col) == text; }, 20000);
  }

  std::shared_ptr<TarnellDocument> document;
  SheetWindowController* window = nullptr;
  GridView* grid = nullptr;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previousAlerts_;
};

TEST_F(FormulaEntryKeys, ControlShiftReturnEntersAndTypedLineBreaksSaveAsCharacters) {
  const Qt::KeyboardModifiers arrayEntry = Qt::ControlModifier | Qt::ShiftModifier;
  // In the cell: the formula is entered, spills, and the active cell moves down.
  select(0, 0);
  type(QStringLiteral("=ROW(D1:D3)*3"));
  press(Qt::Key_Return, arrayEntry);
  EXPECT_EQ(grid->editor(), nullptr);
  EXPECT_EQ(input(0, 0), "=ROW(D1:D3)*3");
  EXPECT_EQ(grid->selection.head, (Address{1, 0}));

  // A long formula laid out over two lines keeps its line break; one left at its end goes.
  select(0, 1);
  type(QStringLiteral("=SUM(D1:D3)"));
  press(Qt::Key_Return, Qt::ControlModifier);
  type(QStringLiteral("*2"));
  press(Qt::Key_Return, Qt::ControlModifier);
  ASSERT_NE(grid->editor(), nullptr);
  press(Qt::Key_Return);
  EXPECT_EQ(input(0, 1), "=SUM(D1:D3)\n*2");

  // In the formula bar, the draft is entered (and closed, as Return closes it).
  select(0, 2);
  QTest::keyClicks(window->formulaField, QStringLiteral("=SUM(D1:D3"));
  QTest::keyClick(window->formulaField, Qt::Key_Return, arrayEntry);
  EXPECT_FALSE(window->formulaDraft.has_value());
  EXPECT_EQ(input(0, 2), "=SUM(D1:D3)");

  const std::vector<std::pair<Address, QString>> shown = {
      {{0, 0}, "3"}, {{1, 0}, "6"}, {{2, 0}, "9"}, {{0, 1}, "12"}, {{0, 2}, "6"}};
  for (const auto& [at, text] : shown) EXPECT_TRUE(paintsEventually(at.row, at.col, text)) << cellKey(at);
  EXPECT_TRUE(alerts.empty()) << alerts.front();

  // Saved as the window saves: the line break is a character of the formula.
  const std::filesystem::path folder = std::filesystem::path(settingsFile().toStdString()).parent_path();
  const std::filesystem::path file = folder / "entered.xlsx";
  const Outcome<void> saved = saveWorkbook(document->book(), file, document->currentCalculation());
  ASSERT_TRUE(saved) << saved.error().message;
  Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 0).input, "=ROW(D1:D3)*3");
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 1).input, "=SUM(D1:D3)\n*2");

  if (testlibreoffice::libreOfficeInstalled()) {
    const std::string name = document->book().sheets[0].name;
    const auto sheets = testlibreoffice::recalculatedSheets(file, folder, {name});
    ASSERT_EQ(sheets.count(name), 1u);
    for (const auto& [at, text] : shown)
      EXPECT_EQ(testlibreoffice::sheetField(sheets.at(name), static_cast<std::size_t>(at.row),
                                            static_cast<std::size_t>(at.col)),
                text.toStdString())
          << cellKey(at);
  }
  if (testgnumeric::gnumericInstalled()) {
    const testgnumeric::GnumericReading read = testgnumeric::gnumericReading(file, folder);
    ASSERT_TRUE(read.converted) << read.messages;
    EXPECT_EQ(read.messages.find("expression"), std::string::npos) << read.messages;
    for (const auto& [at, text] : shown)
      EXPECT_EQ(testgnumeric::gnumericField(read, static_cast<std::size_t>(at.row), static_cast<std::size_t>(at.col)),
                text.toStdString())
          << cellKey(at);
  }
}

}  // namespace
}  // namespace tarnell
