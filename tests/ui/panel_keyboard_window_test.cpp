// The keyboard when a panel opens beside the window, typed as the platform delivers keys: to the
// window that has the keyboard at that moment. A window manager activates a new panel a little
// later than it shows it, so the first keys still arrive at the workbook window; they must reach
// the panel's field, not the grid. Every opening is checked, first and later ones alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <string>

#include "editing/ui/FindPanel.h"
#include "grid/ui/GridView.h"
#include "inspection/FormulaAudit.h"
#include "inspection/ui/FormulaAuditPanel.h"
#include "names/ui/NamesPanel.h"
#include "open_workbook_window.h"
#include "platform/TaskQueues.h"
#include "shell/ui/TarnellWindow.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Workbook panelKeyboardBook() {
  Workbook book = newWorkbook();
  Cell kept;
  kept.input = "Keep";
  book.sheets[0].setCell(0, 0, kept);
  Cell formula;
  formula.input = "=1+2";
  book.sheets[0].setCell(1, 1, formula);
  return book;
}

class PanelKeyboardWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(panelKeyboardBook));
    ASSERT_NO_FATAL_FAILURE(backToTheGrid());
  }
  QWindow* workbookWindow() const { return window->window()->windowHandle(); }
  // The window the platform sends the keys to now.
  static QWindow* keyboardWindow() { return QGuiApplication::focusWindow(); }
  static void type(QWindow* into, const std::string& text) {
    ASSERT_NE(into, nullptr);
    for (char letter : text) QTest::keyClick(into, letter);
  }
  // Each key to the window that has the keyboard when it is pressed.
  static void type(const std::string& text) {
    for (char letter : text) ASSERT_NO_FATAL_FAILURE(type(keyboardWindow(), std::string(1, letter)));
  }
  static void press(QWindow* into, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(into, nullptr);
    QTest::keyClick(into, key, modifiers);
  }
  // The workbook window active again with the grid taking the keys, as after a click in it.
  void backToTheGrid() {
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->window()->isActiveWindow(); }, kWindowWaitMs));
    window->grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->grid->hasFocus(); }, kWindowWaitMs));
  }
  // Nothing typed reached a cell: no edit committed, no editor open, the active cell in place.
  void expectGridUntouched(std::uint64_t generation, Address head, const std::string& what) {
    EXPECT_EQ(document->editGeneration, generation) << what;
    EXPECT_EQ(window->grid->editor(), nullptr) << what;
    EXPECT_TRUE(window->grid->selection.head == head) << what;
  }
};

// Find and Replace from the menu, Ctrl+F and Ctrl+H, also with a cell being typed: at its first
// opening and again after it was closed, the keys typed at once land in the Find field (its
// earlier text selected, so typing replaces it), Return there searches, and once the panel is
// active it holds the keyboard.
TARNELL_HEAVY_TEST_F(PanelKeyboardWindow, FindTakesTheTypingFromItsFirstOpening) {
  struct Opening {
    std::string name;
    std::function<void()> open;
    std::string typedFirst;  // typed into the grid before opening: the cell editor is open
  };
  const std::vector<Opening> openings = {
      {"menu", [this] { window->perform("showFind:"); }, ""},
      {"Ctrl+F", [this] { press(workbookWindow(), Qt::Key_F, Qt::ControlModifier); }, ""},
      {"Ctrl+H", [this] { press(workbookWindow(), Qt::Key_H, Qt::ControlModifier); }, ""},
      {"Ctrl+F with the editor open",
       [this] { press(workbookWindow(), Qt::Key_F, Qt::ControlModifier); }, "7"},
  };
  for (const Opening& opening : openings) {
    // A window of its own for each way in, so that each one is a first opening.
    TearDown();
    SetUp();
    const std::vector<std::string> texts = {"zzz", "qqq"};
    for (std::size_t round = 0; round < texts.size(); ++round) {
      const std::string what = opening.name + (round == 0 ? ", first opening" : ", second opening");
      if (!opening.typedFirst.empty()) {
        type(workbookWindow(), opening.typedFirst);
        ASSERT_NE(window->grid->editor(), nullptr) << what;
      }
      opening.open();
      auto* panel = dynamic_cast<FindPanel*>(window->openPanel("showFind:"));
      ASSERT_NE(panel, nullptr) << what;
      const std::uint64_t generation = document->editGeneration;
      const Address head = window->grid->selection.head;
      if (!opening.typedFirst.empty()) {
        // Opening committed the typed cell first.
        EXPECT_EQ(document->book().sheets[0].cellAt(head.row, head.col).input, opening.typedFirst) << what;
      }
      EXPECT_EQ(panel->find->selectedText(), panel->find->text()) << what;

      // Typed at once, while the keyboard is still the workbook window's.
      type(texts[round]);
      press(keyboardWindow(), Qt::Key_Return);
      EXPECT_EQ(panel->find->text().toStdString(), texts[round]) << what;
      expectGridUntouched(generation, head, what);

      // Active, the panel holds the keyboard in its Find field.
      ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isActiveWindow(); }, kWindowWaitMs)) << what;
      EXPECT_EQ(QApplication::focusWidget(), panel->find) << what;
      type("!");
      EXPECT_EQ(panel->find->text().toStdString(), texts[round] + "!") << what;
      expectGridUntouched(generation, head, what);

      ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->searching(); }, kWindowWaitMs)) << what;
      panel->close();
      ASSERT_NO_FATAL_FAILURE(backToTheGrid());
    }
    // Closed, the panel leaves the keys to the grid again.
    const Address head = window->grid->selection.head;
    type(workbookWindow(), "42");
    press(workbookWindow(), Qt::Key_Return);
    EXPECT_EQ(document->book().sheets[0].cellAt(head.row, head.col).input, "42") << opening.name;
  }
}

// Named Ranges takes the typing into its Name field and Evaluate Formula's answer takes it from
// the grid, each time they open; the watch window floats in front and leaves the typing to the
// grid, each time too.
TEST_F(PanelKeyboardWindow, OtherPanelsTakeTheTypingOrLeaveItToTheGridAtEveryOpening) {
  for (int round = 0; round < 2; ++round) {
    const std::string what = round == 0 ? "first opening" : "second opening";
    window->grid->moveActiveCell(0, 0, false, true);
    const std::uint64_t generation = document->editGeneration;
    const Address head = window->grid->selection.head;

    window->perform("showNames:");
    auto* names = dynamic_cast<NamesPanel*>(window->openPanel("showNames:"));
    ASSERT_NE(names, nullptr);
    type("Total");
    QLineEdit* nameField = nullptr;
    for (QLineEdit* field : names->findChildren<QLineEdit*>())
      if (field->accessibleName() == QStringLiteral("Range name")) nameField = field;
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text().toStdString(), "Total") << "Named Ranges, " << what;
    expectGridUntouched(generation, head, "Named Ranges, " + what);
    ASSERT_TRUE(QTest::qWaitFor([&] { return names->isActiveWindow(); }, kWindowWaitMs));
    EXPECT_EQ(QApplication::focusWidget(), nameField);
    names->close();
    ASSERT_NO_FATAL_FAILURE(backToTheGrid());

    // Evaluate Formula on B2: its answer comes from a job, then takes the keyboard.
    window->grid->moveActiveCell(1, 1, false, true);
    window->perform("evaluateFormula:");
    FormulaAuditPanel* audit = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<FormulaAuditPanel*>(widget); found && found->isVisible()) audit = found;
          return audit != nullptr;
        },
        kWindowWaitMs));
    const std::uint64_t auditGeneration = document->editGeneration;
    type("zzz");
    press(keyboardWindow(), Qt::Key_Return);
    EXPECT_EQ(document->editGeneration, auditGeneration) << "Evaluate Formula, " << what;
    EXPECT_EQ(window->grid->editor(), nullptr) << "Evaluate Formula, " << what;
    ASSERT_TRUE(QTest::qWaitFor([&] { return audit->isActiveWindow(); }, kWindowWaitMs));
    audit->close();
    ASSERT_NO_FATAL_FAILURE(backToTheGrid());
    window->grid->moveActiveCell(4 + round, 2, false, true);

    // The watch window, opened and then raised again: the grid keeps the typing.
    for (int raise = 0; raise < 2; ++raise) {
      window->perform("showWatchWindow:");
      QWidget* watch = window->openPanel("showWatchWindow:");
      ASSERT_NE(watch, nullptr);
      QTest::qWait(100);
      EXPECT_TRUE(watch->isVisible());
      EXPECT_FALSE(watch->isActiveWindow()) << "watch window, " << what;
      EXPECT_EQ(keyboardWindow(), workbookWindow()) << "watch window, " << what;
    }
    const Address at = window->grid->selection.head;
    const std::string typed = std::to_string(10 + round);
    type(typed);
    press(keyboardWindow(), Qt::Key_Return);
    EXPECT_EQ(document->book().sheets[0].cellAt(at.row, at.col).input, typed) << "watch window, " << what;
    window->openPanel("showWatchWindow:")->close();
    ASSERT_NO_FATAL_FAILURE(backToTheGrid());
  }
}

// Evaluate Formula on a busy machine: the answer arrives as its progress panel comes due, and
// the window's event loop, back late, takes both in one pass. The answer's panel holds the
// keyboard all the same: no progress panel shows after it (one would take the keyboard, and
// hand it to the workbook window as it went, so that the person's typing reached the grid).
TEST_F(PanelKeyboardWindow, EvaluateFormulaKeepsTheKeyboardWhenItsAnswerAndProgressComeTogether) {
  const auto progressShown = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog*>(widget) && widget->isVisible()) return true;
    return false;
  };
  for (int round = 0; round < 2; ++round) {
    const std::string what = round == 0 ? "first opening" : "second opening";
    window->grid->moveActiveCell(1, 1, false, true);
    const std::uint64_t generation = document->editGeneration;
    const Address head = window->grid->selection.head;
    QElapsedTimer started;
    started.start();
    window->perform("evaluateFormula:");
    // The loop is busy until the answer has been posted and the progress panel is due.
    ASSERT_TRUE(waitForGlobalQueue(kHangWait));
    while (!started.hasExpired(kAuditProgressDelayMilliseconds)) QThread::msleep(10);

    FormulaAuditPanel* audit = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<FormulaAuditPanel*>(widget); found && found->isVisible()) audit = found;
          return audit != nullptr && (audit->isActiveWindow() || progressShown());
        },
        kWindowWaitMs))
        << what;
    EXPECT_FALSE(progressShown()) << what;
    ASSERT_TRUE(audit->isActiveWindow()) << what;
    type("zzz");
    press(keyboardWindow(), Qt::Key_Return);
    expectGridUntouched(generation, head, "Evaluate Formula, " + what);
    EXPECT_TRUE(audit->isActiveWindow()) << what;
    EXPECT_FALSE(progressShown()) << what;
    audit->close();
    ASSERT_NO_FATAL_FAILURE(backToTheGrid());
  }
}

}  // namespace
}  // namespace tarnell
