// The Named Ranges form through the real window: it offers the selection as the range, defines
// a name as one undo step named Define Name, and a chosen listed name has its range changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "names/DefinedNameEdit.h"
#include "shell/ui/TarnellWindow.h"
#include "open_workbook_window.h"

namespace tarnell {
namespace {

// The book holds one listed name, Rates, on A1 of its first sheet. Its formula is written quoted
// and absolute, the form the window stores, so the checks can compare whole strings.
Workbook namesDialogBook() {
  Workbook book = newWorkbook();
  DefinedName existing;
  existing.id = "existing";
  existing.name = "Rates";
  existing.formula = "'" + book.sheets[0].name + "'!$A$1";
  book.names = std::vector<DefinedName>{existing};
  return book;
}

// Looks a control up by its type and its accessible name together; null when none matches. Title
// labels and object names play no part.
template <typename T>
T* namesDialogControl(QWidget* dialog, const QString& accessible) {
  for (T* control : dialog->findChildren<T*>())
    if (control->accessibleName() == accessible) return control;
  return nullptr;
}

class NamesDialogWindow : public OpenWorkbookWindow {
 protected:
  // A fatal failure inside openWindowWith leaves only that helper, so the macro passes it on.
  // GoogleTest then skips the test body, which would use `window` and `document`.
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(namesDialogBook));
  }
  // Call this before perform: the dialog blocks inside perform, and the zero timer first fires in
  // the dialog's own event loop. If no dialog shows within five seconds, `answered` stays false
  // and the test's check after perform reports it.
  void answerNamesDialog(std::function<void(QWidget*)> act) {
    answered = false;
    QTimer::singleShot(0, [this, act = std::move(act)] {
      QWidget* modal = nullptr;
      if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000)) return;
      // A failed ASSERT in `act` returns from `act` alone, so the press on Apply below still
      // follows.
      act(modal);
      for (QPushButton* button : modal->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Apply")) QTest::mouseClick(button, Qt::LeftButton);
      answered = true;
    });
  }
  bool answered = false;
};

TEST_F(NamesDialogWindow, DefinesANameForTheSelectionAndChangesAListedRange) {
  ASSERT_TRUE(window->answers("showNames:"));
  // Rows and columns count from zero, so {1, 1} to {2, 2} is B2:C3.
  window->setSelection(Selection{{1, 1}, {2, 2}});
  const std::string sheetName = document->book().sheets[0].name;
  answerNamesDialog([&](QWidget* dialog) {
    auto* reference = namesDialogControl<QLineEdit>(dialog, QStringLiteral("Refers to"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->text().toStdString(), "'" + sheetName + "'!$B$2:$C$3");
    auto* name = namesDialogControl<QLineEdit>(dialog, QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("Sales"));
  });
  window->perform("showNames:");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(alerts.empty());
  std::optional<DefinedName> sales = findListedDefinedName(document->book(), "Sales", std::nullopt);
  ASSERT_TRUE(sales);
  EXPECT_EQ(sales->formula, "'" + sheetName + "'!$B$2:$C$3");
  EXPECT_EQ(document->undoManager().undoActionName(), "Define Name");

  answerNamesDialog([&](QWidget* dialog) {
    auto* list = namesDialogControl<QTreeWidget>(dialog, QStringLiteral("Names"));
    ASSERT_NE(list, nullptr);
    // Rates from the book and Sales from the first round, in that order, so row 0 is Rates.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Rates"));
    list->setCurrentItem(list->topLevelItem(0));
    auto* reference = namesDialogControl<QLineEdit>(dialog, QStringLiteral("Refers to"));
    reference->setText(QStringLiteral("=A5:A9"));  // no sheet: refused
  });
  window->perform("showNames:");
  ASSERT_TRUE(answered);
  // The first round left `alerts` empty, so one entry is this refusal alone.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kNamesInvalidSentence);
  EXPECT_EQ(findListedDefinedName(document->book(), "Rates", std::nullopt)->formula, "'" + sheetName + "'!$A$1");

  answerNamesDialog([&](QWidget* dialog) {
    auto* list = namesDialogControl<QTreeWidget>(dialog, QStringLiteral("Names"));
    list->setCurrentItem(list->topLevelItem(0));
    // Choosing a listed name switches the action by itself; the test never sets it.
    EXPECT_EQ(namesDialogControl<QComboBox>(dialog, QStringLiteral("Action"))->currentText(),
              QStringLiteral("Apply Range"));
    // Lower-case relative input is stored as absolute upper case: a5:a9 becomes $A$5:$A$9.
    namesDialogControl<QLineEdit>(dialog, QStringLiteral("Refers to"))
        ->setText(QString::fromStdString("'" + sheetName + "'!a5:a9"));
  });
  window->perform("showNames:");
  ASSERT_TRUE(answered);
  EXPECT_EQ(findListedDefinedName(document->book(), "Rates", std::nullopt)->formula, "'" + sheetName + "'!$A$5:$A$9");
  // A single undo brings back $A$1, so the range change was one step.
  document->undoManager().undo();
  EXPECT_EQ(findListedDefinedName(document->book(), "Rates", std::nullopt)->formula, "'" + sheetName + "'!$A$1");
}

}  // namespace
}  // namespace tarnell
