// Subtotals… and Remove Subtotals… in the window: the form offers the list's columns with their
// headers, Apply inserts the summary rows as one undo step, the confirmation counts the rows
// that go, and Undo gives each step back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "commands/CommandRegistry.h"
#include "commands/PreparedWorkbooks.h"
#include "document/RecordJob.h"
#include "document/TarnellDocument.h"
#include "open_workbook_window.h"
#include "outline/OutlineChange.h"
#include "shell/ui/SheetWindowController.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Region, Amount; East 1, West 2, East 3, West 4.
Workbook subtotalWindowBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const std::vector<std::pair<std::string, std::string>> rows{
      {"Region", "Amount"}, {"East", "1"}, {"West", "2"}, {"East", "3"}, {"West", "4"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Cell region, amount;
    region.input = rows[r].first;
    amount.input = rows[r].second;
    sheet.setCell(static_cast<std::int64_t>(r), 0, region);
    sheet.setCell(static_cast<std::int64_t>(r), 1, amount);
  }
  return book;
}

QPushButton* subtotalWindowButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Runs `answer` on the next modal dialog once it shows.
void answerNextSubtotalDialog(bool& answered, std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [&answered, answer] {
    QWidget* modal = nullptr;
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    answer(modal);
    answered = true;
  });
}

class SubtotalsWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(subtotalWindowBook));
  }
  std::string input(std::int64_t row, std::int64_t col) const {
    return document->book().sheets[0].cellAt(row, col).input;
  }
};

TEST_F(SubtotalsWindow, AddThenRemoveSubtotalsEachUndoneInOneStep) {
  const std::size_t before = document->undoManager().undoCount();
  window->setSelection(Selection{{0, 0}, {4, 1}});
  bool answered = false;
  answerNextSubtotalDialog(answered, [](QWidget* modal) {
    const QList<QComboBox*> menus = modal->findChildren<QComboBox*>();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->itemText(0).toStdString(), "A \u00B7 Region");
    EXPECT_EQ(menus[0]->itemText(1).toStdString(), "B \u00B7 Amount");
    EXPECT_EQ(menus[1]->currentText().toStdString(), "Sum");
    auto* columns = modal->findChild<QLineEdit*>();
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->text().toStdString(), "B");
    QTest::mouseClick(subtotalWindowButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform("addSubtotals:");
  ASSERT_TRUE(answered);
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoCount(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Add Subtotals");
  // Sorted: East 1, East 3, subtotal, West 2, West 4, subtotal, grand total.
  EXPECT_EQ(input(3, 1), "=SUBTOTAL(9,B2:B3)");
  EXPECT_EQ(input(6, 1), "=SUBTOTAL(9,B5:B6)");
  EXPECT_EQ(input(7, 1), "=SUBTOTAL(9,B2:B7)");
  EXPECT_EQ(outlineStateAt(document->book().sheets[0].rowOutlines, 1).level, 2);

  window->setSelection(Selection{{0, 0}, {7, 1}});
  answered = false;
  answerNextSubtotalDialog(answered, [](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Remove 3 Subtotal Rows?");
    QTest::mouseClick(subtotalWindowButton(modal, QStringLiteral("Remove Subtotals")), Qt::LeftButton);
  });
  window->perform("removeSubtotals:");
  ASSERT_TRUE(answered);
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Subtotals");
  EXPECT_EQ(input(1, 1), "1");
  EXPECT_EQ(input(2, 1), "3");
  EXPECT_EQ(input(4, 1), "4");
  EXPECT_EQ(input(5, 1), "");
  EXPECT_FALSE(document->book().sheets[0].rowOutlines);

  window->undoAction();
  EXPECT_EQ(input(7, 1), "=SUBTOTAL(9,B2:B7)");
  window->undoAction();
  EXPECT_EQ(input(2, 0), "West");
  EXPECT_EQ(input(2, 1), "2");
  EXPECT_EQ(document->undoManager().undoCount(), before);
}

TEST_F(SubtotalsWindow, ASingleRowOrNoSubtotalsIsRefusedWithoutAForm) {
  window->setSelection(Selection{{1, 0}, {1, 1}});
  window->perform("addSubtotals:");
  window->perform("removeSubtotals:");
  EXPECT_EQ(alerts, (std::vector<std::string>{"Select a header and data rows before adding subtotals.",
                                              "Select the data and its SUBTOTAL rows first."}));
}


// 40,000 records in 250 groups of 160: long enough for the progress panel to show.
Workbook subtotalWindowLongBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  Cell head;
  head.input = "Group";
  sheet.setCell(0, 0, head);
  head.input = "Amount";
  sheet.setCell(0, 1, head);
  for (std::int64_t row = 1; row <= 40'000; ++row) {
    Cell group, amount;
    group.input = "G" + std::to_string((row - 1) / 160);
    amount.input = std::to_string(row);
    sheet.setCell(row, 0, group);
    sheet.setCell(row, 1, amount);
  }
  return book;
}

class SubtotalsLongWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(subtotalWindowLongBook));
  }
};

// Cancel in the progress panel ends the run at once and changes nothing: no undo step, no
// alert, every record where it was.
TEST_F(SubtotalsLongWindow, CancelInTheProgressPanelLeavesTheWorkbook) {
  const std::size_t before = document->undoManager().undoCount();
  const std::uint64_t generation = document->editGeneration;
  window->setSelection(Selection{{0, 0}, {40'000, 1}});
  const JobsHeldUntilCancelled held;
  bool answered = false;
  bool cancelled = false;
  answerNextSubtotalDialog(answered, [&cancelled](QWidget* modal) {
    // Once the form is answered the work runs, held until cancelled; its panel shows after 0.15
    // seconds.
    QTimer::singleShot(0, [&cancelled] { cancelled = cancelShownProgressPanel("Add Subtotals"); });
    QTest::mouseClick(subtotalWindowButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform("addSubtotals:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && cancelled; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoCount(), before);
  EXPECT_EQ(document->editGeneration, generation);
  EXPECT_EQ(document->book().sheets[0].cellAt(161, 0).input, "G1");
  EXPECT_FALSE(document->book().sheets[0].rowOutlines);
}

// A result worked out before the document changed is refused with the sentence, and the
// change made meanwhile stays.
TEST_F(SubtotalsWindow, AResultFromBeforeAnEditIsRefused) {
  const std::string key = holdPreparedWorkbook(document->book(), document->editGeneration);
  // An edit committed meanwhile (as another window's typing would be).
  Workbook edited = document->book();
  Cell total;
  total.input = "Total";
  edited.sheets[0].setCell(0, 1, total);
  ASSERT_TRUE(document->commitWorkbookEdit(edited, "Typing"));
  const std::string typed = document->undoManager().undoActionName();
  window->setSelection(Selection{{0, 0}, {4, 1}});
  window->perform("addSubtotals:", nlohmann::json{{"button", "Apply"}, {kPreparedWorkbookKey, key}});
  EXPECT_EQ(alerts, (std::vector<std::string>{kWorkbookChangedDuringJobMessage}));
  EXPECT_EQ(input(0, 1), "Total");
  EXPECT_EQ(document->undoManager().undoActionName(), typed);
}

}  // namespace
}  // namespace tarnell
