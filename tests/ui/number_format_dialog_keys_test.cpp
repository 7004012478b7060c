// The Custom Number Format dialog from the keyboard, offscreen: the keys go where the keyboard
// is, as a person types them. The code field takes the keyboard with its text selected, so
// typing replaces it, and Return takes the dialog's default button, as in Go To and Rename.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <string>

#include "open_workbook_window.h"

namespace tarnell {
namespace {

Workbook numberFormatKeysBook() {
  Workbook book = newWorkbook();
  Cell cell;
  cell.input = "1.5";
  book.sheets[0].setCell(0, 0, cell);
  return book;
}

class NumberFormatDialogKeys : public OpenWorkbookWindow {};

TEST_F(NumberFormatDialogKeys, TypingAndReturnApplyTheCode) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(numberFormatKeysBook));
  window->setSelection(Selection{{0, 0}, {0, 0}});
  const std::size_t steps = document->undoManager().undoCount();
  QString focused;
  bool typed = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = nullptr;
    // Typed once the dialog shows as the active window, as a person sees it.
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) && modal->isActiveWindow(); }, 5000))
      return;
    if (QWidget* focus = QApplication::focusWidget()) focused = focus->accessibleName();
    // No widget named: the keys go to the window that has the keyboard, and in it to its focus.
    QWidget* const keyboard = nullptr;
    QTest::keyClicks(keyboard, QStringLiteral("0.00"));
    QTest::keyClick(keyboard, Qt::Key_Return);
    typed = true;
  });
  window->perform("customNumberFormat:");
  ASSERT_TRUE(typed);
  EXPECT_EQ(focused, QStringLiteral("Excel number format code"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000));
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).style().numberCode, "0.00");
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace
}  // namespace tarnell
