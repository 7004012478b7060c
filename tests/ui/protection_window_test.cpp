// Protect / Unprotect Worksheet in the window: the password check runs in the background, a
// wrong password is refused with its sentence, the right one unprotects in one undo step, and
// Cancel in the progress panel of a long check leaves the sheet protected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "document/TarnellDocument.h"
#include "open_workbook_window.h"
#include "protection/ProtectionChange.h"
#include "shell/ui/SheetWindowController.h"
#include "window_wait.h"

namespace tarnell {
namespace {

QPushButton* protectionWindowButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Types `password` into the next Protect / Unprotect form once it shows and applies it; `then`
// runs once the form is answered (the check is running).
void answerNextProtectionForm(bool& answered, const QString& password, std::function<void()> then = {}) {
  QTimer::singleShot(0, [&answered, password, then] {
    QWidget* modal = nullptr;
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    auto* field = modal->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, password);
    answered = true;
    if (then) QTimer::singleShot(0, then);
    QTest::mouseClick(protectionWindowButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
  });
}

class ProtectionWindow : public OpenWorkbookWindow {
 protected:
  void openWithProtection(ProtectionAttributes attributes) {
    ASSERT_NO_FATAL_FAILURE(openWindowWith([attributes] {
      Workbook book = newWorkbook();
      book.sheets[0].protection = EditingProtection{attributes};
      return book;
    }));
  }
  bool protectedNow() const { return targetIsProtected(document->book(), false, document->book().sheets[0].id); }
};

TEST_F(ProtectionWindow, AWrongPasswordIsRefusedAndTheRightOneUnprotects) {
  ASSERT_NO_FATAL_FAILURE(openWithProtection({{"sheet", "1"}, {"password", "CBEB"}}));
  const std::size_t before = document->undoManager().undoCount();
  bool answered = false;
  answerNextProtectionForm(answered, QStringLiteral("Test"));
  window->perform("changeEditingProtection:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !alerts.empty(); }, kWindowWaitMs));
  EXPECT_EQ(alerts, (std::vector<std::string>{kProtectionPasswordMismatch}));
  EXPECT_TRUE(protectedNow());
  EXPECT_EQ(document->undoManager().undoCount(), before);

  alerts.clear();
  answered = false;
  answerNextProtectionForm(answered, QStringLiteral("test"));
  window->perform("changeEditingProtection:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !protectedNow(); }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoActionName(), "Unprotect Worksheet");
}

TEST_F(ProtectionWindow, CancelDuringALongCheckLeavesTheSheetProtected) {
  // A million rounds of SHA-512: long enough for the progress panel to show.
  ASSERT_NO_FATAL_FAILURE(openWithProtection({{"sheet", "1"},
                                              {"algorithmName", "SHA-512"},
                                              {"saltValue", "Wq5e2oy8ZLa/369T8z/Jaw=="},
                                              {"hashValue", "AAAA"},
                                              {"spinCount", "1000000"}}));
  const std::size_t before = document->undoManager().undoCount();
  bool answered = false;
  bool cancelled = false;
  answerNextProtectionForm(answered, QStringLiteral("secret"), [&cancelled] {
    QProgressDialog* panel = shownProgressPanel();
    if (!panel) return;
    QTest::mouseClick(protectionWindowButton(panel, QStringLiteral("Cancel")), Qt::LeftButton);
    cancelled = true;
  });
  window->perform("changeEditingProtection:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && cancelled; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_TRUE(protectedNow());
  EXPECT_EQ(document->undoManager().undoCount(), before);
}

}  // namespace
}  // namespace tarnell
