// Copy and paste of a large range in the real window: the copy is prepared on a worker while
// the status line says so, a paste asked for meanwhile waits for it (and is dropped when the
// selection moved), Escape stops it, and an edit or another program's clipboard text makes a
// cut or copy stale. Keys go to the grid and the Edit menu as a person's would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>

#include "commands/ui/MainMenuBar.h"
#include "data-tools/ClipboardCommands.h"
#include "data-tools/ClipboardCopyJob.h"
#include "data-tools/ClipboardPayload.h"
#include "formatting/CellValueText.h"
#include "formatting/EntryLocale.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "model/CellTextLimit.h"
#include "platform/Pasteboard.h"
#include "platform/TaskQueues.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

constexpr std::int64_t kClipboardWindowRows = 1200;  // 2,400 cells: over the immediate copy's 1,000

// A1:A1200 hold 1 … 1200, B1:B1200 twice the number to their left as a formula.
Workbook clipboardWindowBook() {
  Workbook book = newWorkbook();
  for (std::int64_t r = 0; r < kClipboardWindowRows; ++r) {
    Cell number;
    number.input = std::to_string(r + 1);
    book.sheets[0].setCell(r, 0, number);
    Cell formula;
    formula.input = "=A" + std::to_string(r + 1) + "*2";
    book.sheets[0].setCell(r, 1, formula);
  }
  return book;
}

class ClipboardWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(clipboardWindowBook));
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    QTest::qWait(0);
  }

  // The Edit menu's item that sends `action` (copy:, cut:, paste:), as its key does.
  void editMenu(const char* action) {
    std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
      for (QAction* item : actions) {
        if (item->property(kMenuActionProperty).toString() == QLatin1String(action)) return item;
        if (item->menu())
          if (QAction* inner = find(item->menu()->actions())) return inner;
      }
      return nullptr;
    };
    QAction* item = find(window->menuBar()->actions());
    ASSERT_NE(item, nullptr) << action;
    window->grid->setFocus();
    window->refreshCommandStates();
    item->trigger();
  }
  void select(const char* from, const char* to = nullptr) {
    const Address a = *parseAddress(from);
    window->setSelection(Selection{a, to ? *parseAddress(to) : a});
  }
  void selectLargeRange() { select("A1", ("B" + std::to_string(kClipboardWindowRows)).c_str()); }
  Cell cellAt(const char* at) const {
    const Address a = *parseAddress(at);
    return document->book().sheets[0].cellAt(a.row, a.col);
  }
  std::string status() const { return window->statusLabel->text().toStdString(); }
  QProgressBar* progress() const { return window->window()->findChild<QProgressBar*>(QStringLiteral("copyProgress")); }
  // Lets every worker end and its completion arrive.
  void settle() {
    ASSERT_TRUE(waitForGlobalQueue(std::chrono::milliseconds(kWindowWaitMs)));
    QTest::qWait(50);
  }
  std::string clipboardText() const { return QApplication::clipboard()->text().toStdString(); }
  // The text painted in a cell of the shown sheet.
  QString painted(std::int64_t row, std::int64_t col) {
    window->grid->repaint();
    const GridRect rect = window->grid->geometry().cellRect(row, col, window->grid->viewportRect());
    const CellPresentation presentation =
        window->grid->presentationAt(*window->currentSheet(), row, col, rect.width, rect.height);
    return presentation.text ? presentation.text->text() : QString();
  }
  std::size_t undoSteps() const { return document->undoManager().undoCount(); }
};

TEST_F(ClipboardWindow, ALargeCopyIsPreparedInTheBackgroundAndAWaitingPastePastesItsCells) {
  selectLargeRange();
  editMenu("copy:");
  EXPECT_EQ(status(), kPreparingCopyStatus);
  ASSERT_NE(progress(), nullptr);
  EXPECT_TRUE(progress()->isVisible());
  EXPECT_EQ(clipboardText(), "earlier");  // nothing is written before the copy is ready

  select("D3");
  const std::size_t before = undoSteps();
  editMenu("paste:");
  EXPECT_EQ(status(), kPreparingPasteStatus);
  EXPECT_TRUE(cellAt("D3").input.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cellAt("D3").input.empty(); }, kWindowWaitMs)) << status();
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  EXPECT_FALSE(progress()->isVisible());

  // The pasted block: numbers as they were, formulas moved three columns right and two down.
  EXPECT_EQ(cellAt("D3").input, "1");
  EXPECT_EQ(cellAt("E3").input, "=D3*2");
  EXPECT_EQ(cellAt("D1202").input, "1200");
  EXPECT_EQ(cellAt("E1202").input, "=D1202*2");
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Paste Cells");
  EXPECT_EQ(window->grid->selection, (Selection{*parseAddress("D3"), *parseAddress("E1202")}));

  // The clipboard holds the payload of the copied cells beside their values as text.
  const std::string text = clipboardText();
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "1\t2");
  EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), "1200\t2400");
  const std::optional<std::string> data = generalPasteboard().read(kClipboardCellsMimeType, kClipboardByteLimit);
  ASSERT_TRUE(data);
  const std::optional<ClipboardCells> payload = decodeClipboardCells(*data);
  ASSERT_TRUE(payload);
  EXPECT_FALSE(payload->cut);
  ASSERT_EQ(payload->grid.cells.size(), static_cast<std::size_t>(kClipboardWindowRows));
  EXPECT_EQ(payload->grid.cells[9][1].input, "=A10*2");
  ASSERT_TRUE(payload->grid.values);
  EXPECT_EQ((*payload->grid.values)[9], (std::vector<std::string>{"10", "20"}));
  ASSERT_TRUE(payload->grid.sourceRows);
  EXPECT_EQ(payload->grid.sourceRows->back(), kClipboardWindowRows - 1);
  EXPECT_EQ(payload->styleNamespace, window->commandContext().styleNamespace);
}

// Another program gets each cell as the grid shows it: a date as a date, an amount with its
// separators, a percentage with its sign, a sum without its last binary digit, a long number
// with the fifteen digits General keeps (where a cell has room for 1.23457E+11 only), and a date
// in a column too narrow for it, which paints "###", as its date. A paste in this program,
// Paste Values too, keeps the full values; the text pasted back as another program's gives the
// same cells as shown, and the same numbers where the form holds them whole.
TEST_F(ClipboardWindow, TheClipboardsTextHoldsEachCellAsTheGridShowsIt) {
  setEntryLocale("en_US");
  struct Shown {
    const char* typed;
    const char* text;   // the text another program gets
    const char* value;  // the payload's value
    bool wholeInText;   // the text reads back as the same number
  };
  const std::vector<Shown> cells = {
      {"12/17/2026", "12/17/2026", "46373", true},
      {"1,250.00", "1,250.00", "1250", true},
      {"20%", "20%", "0.2", true},
      {"$1,234.50", "$1,234.50", "1234.5", true},
      {"=0.3+203.8", "204.1", "204.10000000000002", false},
      {"123456789012", "123456789012", "123456789012", true},
      {"=1/0", "#DIV/0!", "#DIV/0!", true},
      {"=1=1", "TRUE", "TRUE", true},
      {"Tea", "Tea", "Tea", true},
  };
  const std::int64_t first = 3;  // D1
  const auto last = static_cast<std::int64_t>(first + cells.size() - 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    window->setSelection(Selection{Address{0, first + static_cast<std::int64_t>(i)}, Address{0, first + static_cast<std::int64_t>(i)}});
    for (const char c : std::string(cells[i].typed)) {
      QWidget* target = window->grid->editor() ? static_cast<QWidget*>(window->grid->editor()) : window->grid;
      QTest::keyClicks(target, QString(QLatin1Char(c)));
    }
    ASSERT_NE(window->grid->editor(), nullptr) << cells[i].typed;
    QTest::keyClick(window->grid->editor(), Qt::Key_Return);
  }
  Workbook narrowed = document->book();
  narrowed.sheets[0].widths.edit()[std::to_string(first)] = 24;
  ASSERT_TRUE(document->commitWorkbookEdit(narrowed, "Column Width"));
  ASSERT_TRUE(shownCalculation(*window));
  EXPECT_TRUE(painted(0, first).startsWith(QLatin1Char('#'))) << painted(0, first).toStdString();
  EXPECT_EQ(painted(0, first + 5).toStdString(), "1.23457E+11");
  for (std::int64_t col = first + 1; col <= last; ++col) {
    if (col == first + 5) continue;
    EXPECT_EQ(painted(0, col).toStdString(), cells[col - first].text);
  }

  window->setSelection(Selection{Address{0, first}, Address{0, last}});
  QTest::keyClick(window->grid, Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(status(), "Copied 9 cells in 1 area(s).");
  std::string expected;
  for (const Shown& cell : cells) expected += (expected.empty() ? "" : "\t") + std::string(cell.text);
  EXPECT_EQ(clipboardText(), expected);
  const std::optional<std::string> data = generalPasteboard().read(kClipboardCellsMimeType, kClipboardByteLimit);
  ASSERT_TRUE(data);
  const std::optional<ClipboardCells> payload = decodeClipboardCells(*data);
  ASSERT_TRUE(payload && payload->grid.values);
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ((*payload->grid.values)[0][i], cells[i].value);

  const Sheet* shown = nullptr;
  const auto displayed = [&](std::int64_t row, std::int64_t col) {
    shown = &document->book().sheets[0];
    return window->displayedValue(row, col, shown->cellAt(row, col));
  };
  // A value's kind and whole text: an error is its code, whatever the formula said of it.
  const auto valueAt = [&](std::int64_t row, std::int64_t col) { return clipboardValueKindAndText(displayed(row, col)); };
  const auto textAt = [&](std::int64_t row, std::int64_t col) {
    const Value value = displayed(row, col);
    return formattedText(value, shown->cellAt(row, col).style());
  };
  // Pasted here, row 3 with the keys and row 5 as values: the full values.
  window->setSelection(Selection{Address{2, first}, Address{2, first}});
  QTest::keyClick(window->grid, Qt::Key_V, Qt::ControlModifier);
  window->setSelection(Selection{Address{4, first}, Address{4, first}});
  window->perform("showPasteSpecial:", nlohmann::json{{kPasteSpecialModeField, "Values"}});
  // The text alone, as another program puts it back, at row 7.
  QApplication::clipboard()->setText(QString::fromStdString(expected));
  QTest::qWait(0);
  window->setSelection(Selection{Address{6, first}, Address{6, first}});
  QTest::keyClick(window->grid, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(shownCalculation(*window));
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  for (std::int64_t col = first; col <= last; ++col) {
    const Shown& cell = cells[col - first];
    const auto original = valueAt(0, col);
    EXPECT_EQ(valueAt(2, col), original) << cell.typed;
    // (An error pasted as a value, or typed, is a constant of its code's text here.)
    EXPECT_EQ(valueAt(4, col).second, original.second) << cell.typed;
    EXPECT_EQ(textAt(6, col), textAt(0, col)) << cell.typed;
    if (cell.wholeInText) EXPECT_EQ(valueAt(6, col).second, original.second) << cell.typed;
  }
}

TEST_F(ClipboardWindow, AWaitingPasteIsDroppedWhenTheSelectionMovesAndSmallCopiesAreWrittenAtOnce) {
  selectLargeRange();
  editMenu("copy:");
  select("D3");
  editMenu("paste:");
  select("F3");  // another cell clicked before the copy is ready
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Copied 2400 cells in 1 area(s)."; }, kWindowWaitMs)) << status();
  settle();
  EXPECT_TRUE(cellAt("D3").input.empty());
  EXPECT_TRUE(cellAt("F3").input.empty());
  EXPECT_EQ(clipboardText().substr(0, 5), "1\t2\r\n");

  // 1,000 cells with the calculation idle: written before the command returns, and pasted at once.
  select("A1", "B500");
  editMenu("copy:");
  EXPECT_EQ(status(), "Copied 1000 cells in 1 area(s).");
  select("H1");
  editMenu("paste:");
  EXPECT_EQ(cellAt("H500").input, "500");
  EXPECT_EQ(cellAt("I1").input, "=H1*2");

  // While the workbook calculates, even one cell is prepared in the background, from values of
  // its own calculation.
  window->perform("recalculateWorkbook:");
  ASSERT_TRUE(document->engine().isCalculating() || document->engine().nativePending());
  select("B3");
  editMenu("copy:");
  EXPECT_EQ(status(), kPreparingCopyStatus);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "6"; }, kWindowWaitMs)) << clipboardText();
}

TEST_F(ClipboardWindow, EscapeInTheGridStopsACopyBeingPreparedAndKeepsTheClipboard) {
  selectLargeRange();
  editMenu("copy:");
  ASSERT_EQ(status(), kPreparingCopyStatus);
  QTest::keyClick(window->grid, Qt::Key_Escape);
  EXPECT_NE(status(), kPreparingCopyStatus);
  EXPECT_FALSE(progress()->isVisible());
  settle();
  EXPECT_EQ(clipboardText(), "earlier");
  EXPECT_FALSE(generalPasteboard().has(kClipboardCellsMimeType));
  EXPECT_TRUE(alerts.empty());
  // A paste now does not wait for the stopped copy: it pastes the text there is.
  select("D3");
  editMenu("paste:");
  EXPECT_EQ(cellAt("D3").input, "earlier");
}

TEST_F(ClipboardWindow, EscapeStopsARunningDataToolJobBeforeTheCopy) {
  // A completed cut runs as the window's record job; a large copy is prepared beside it.
  select("A1", "A2");
  editMenu("cut:");
  select("D1");
  editMenu("paste:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  selectLargeRange();
  editMenu("copy:");
  ASSERT_EQ(status(), kPreparingCopyStatus);
  const Workbook before = document->book();
  QTest::keyClick(window->grid, Qt::Key_Escape);
  EXPECT_TRUE(window->dataJob.current()->token->isStopped());
  EXPECT_EQ(status(), kPreparingCopyStatus);  // the copy goes on
  QTest::keyClick(window->grid, Qt::Key_Escape);  // the next Escape stops it
  EXPECT_NE(status(), kPreparingCopyStatus);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  settle();
  EXPECT_EQ(document->book(), before);  // the move was stopped
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  EXPECT_EQ(clipboardText(), "1\r\n2");  // still the cut's text
}

TEST_F(ClipboardWindow, AnEditDuringALargeCutOrAnotherProgramsTextMakesTheCopyStale) {
  constexpr const char* kStale = kCopyStaleStatus;
  // A cell typed while a cut is prepared: the cut is dropped, the workbook and clipboard kept.
  selectLargeRange();
  editMenu("cut:");
  ASSERT_EQ(status(), kPreparingCopyStatus);
  select("J1");
  QTest::keyClicks(window->grid, QStringLiteral("7"));
  ASSERT_NE(window->grid->editor(), nullptr);
  QTest::keyClick(window->grid->editor(), Qt::Key_Return);
  ASSERT_EQ(cellAt("J1").input, "7");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kStale; }, kWindowWaitMs)) << status();
  EXPECT_EQ(clipboardText(), "earlier");
  EXPECT_EQ(cellAt("A1").input, "1");

  // The same edit during a copy: the copy of the cells as they were is written.
  selectLargeRange();
  editMenu("copy:");
  ASSERT_EQ(status(), kPreparingCopyStatus);
  select("J2");
  QTest::keyClicks(window->grid, QStringLiteral("8"));
  QTest::keyClick(window->grid->editor(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Copied 2400 cells in 1 area(s)."; }, kWindowWaitMs)) << status();

  // Another program's text put on the clipboard while a copy is prepared.
  selectLargeRange();
  editMenu("copy:");
  ASSERT_EQ(status(), kPreparingCopyStatus);
  QApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kStale; }, kWindowWaitMs)) << status();
  EXPECT_EQ(clipboardText(), "from elsewhere");
}

// Another program's text longer than a cell holds (32,767 characters) is refused with one
// sentence and changes nothing; one of exactly that length is pasted.
TEST_F(ClipboardWindow, AnotherProgramsTextLongerThanACellHoldsIsRefusedWithASentence) {
  select("D3");
  const std::size_t before = undoSteps();
  QApplication::clipboard()->setText(QString(static_cast<int>(kMaxCellTextUnits) + 1, QLatin1Char('q')));
  editMenu("paste:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, kWindowWaitMs)) << status();
  EXPECT_EQ(alerts.back(), kCellTextLimitSentence);
  EXPECT_TRUE(cellAt("D3").input.empty());
  EXPECT_EQ(undoSteps(), before);
  EXPECT_FALSE(document->isEdited());

  QApplication::clipboard()->setText(QString(static_cast<int>(kMaxCellTextUnits), QLatin1Char('q')));
  editMenu("paste:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cellAt("D3").input.empty(); }, kWindowWaitMs)) << status();
  EXPECT_EQ(cellAt("D3").input, std::string(kMaxCellTextUnits, 'q'));
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(alerts.size(), 1u);
}

}  // namespace
}  // namespace tarnell
