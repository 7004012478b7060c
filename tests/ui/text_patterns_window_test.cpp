// Fill Text from Examples in the window: the form, then the chooser with its complete preview,
// then the chosen rule's results written into the output column as one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "document/TarnellDocument.h"
#include "fill/TextPatterns.h"
#include "open_workbook_window.h"
#include "shell/ui/SheetWindowController.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// A1:A3: Name, Ada Lovelace, John Smith; B2 holds the example Lovelace.
Workbook textPatternWindowBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (const auto& [row, col, text] : std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{
           {0, 0, "Name"}, {1, 0, "Ada Lovelace"}, {2, 0, "John Smith"}, {1, 1, "Lovelace"}}) {
    Cell cell;
    cell.input = text;
    sheet.setCell(row, col, cell);
  }
  return book;
}

QPushButton* textPatternWindowButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// The next modal dialog other than `previous`, once it shows (the progress panel of the
// background search is passed over).
QWidget* nextTextPatternDialog(QWidget* previous) {
  QWidget* modal = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        modal = QApplication::activeModalWidget();
        return modal != nullptr && modal != previous && !qobject_cast<QProgressDialog*>(modal);
      },
      kWindowWaitMs);
  return shown ? modal : nullptr;
}

class TextPatternWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(textPatternWindowBook));
  }
};

TEST_F(TextPatternWindow, FormChooserAndApplyInOneUndoStep) {
  const std::size_t before = document->undoManager().undoCount();
  window->setSelection(Selection{{0, 0}, {2, 0}});
  std::vector<std::string> offered;
  std::string preview;
  bool answered = false;
  QTimer::singleShot(0, [&] {
    QWidget* form = nextTextPatternDialog(nullptr);
    ASSERT_NE(form, nullptr);
    const QList<QLineEdit*> fields = form->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->text().toStdString(), "B");
    // The chooser opens once the form has closed and the search ran in the background: a
    // repeating timer looks for it without holding up the event loops in between.
    auto* poll = new QTimer(form->parentWidget());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [&, form, poll] {
      QWidget* chooser = QApplication::activeModalWidget();
      if (!chooser || chooser == form || qobject_cast<QProgressDialog*>(chooser)) return;
      poll->stop();
      poll->deleteLater();
      auto* patterns = chooser->findChild<QComboBox*>();
      ASSERT_NE(patterns, nullptr);
      for (int i = 0; i < patterns->count(); ++i) offered.push_back(patterns->itemText(i).toStdString());
      patterns->setCurrentIndex(2);  // the last 8 characters
      preview = chooser->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
      QTest::mouseClick(textPatternWindowButton(chooser, QStringLiteral("Apply")), Qt::LeftButton);
      answered = true;
    });
    poll->start();
    QTest::mouseClick(textPatternWindowButton(form, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform("exampleTextFill:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(offered, (std::vector<std::string>{"Column 1, part 2 separated by \u201C \u201D",
                                               "Column 1, characters 5\u201312", "Last 8 characters of column 1"}));
  EXPECT_EQ(preview, "1   Lovelace\n2   hn Smith");
  EXPECT_EQ(document->undoManager().undoCount(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Fill Text from Examples");
  EXPECT_EQ(document->book().sheets[0].cellAt(2, 1).input, "'hn Smith");
  window->undoAction();
  EXPECT_EQ(document->book().sheets[0].cellAt(2, 1).input, "");
}

TEST_F(TextPatternWindow, NoRuleFoundIsSaidAndNothingChanges) {
  const std::size_t before = document->undoManager().undoCount();
  window->setSelection(Selection{{0, 0}, {2, 0}});
  bool answered = false;
  QTimer::singleShot(0, [&] {
    QWidget* form = nextTextPatternDialog(nullptr);
    ASSERT_NE(form, nullptr);
    form->findChildren<QLineEdit*>()[1]->setText(QStringLiteral("ID-17"));
    QTest::mouseClick(textPatternWindowButton(form, QStringLiteral("Apply")), Qt::LeftButton);
    answered = true;
  });
  window->perform("exampleTextFill:");
  ASSERT_TRUE(answered);
  EXPECT_EQ(alerts, std::vector<std::string>{kTextPatternNoneFound});
  EXPECT_EQ(document->undoManager().undoCount(), before);
}

}  // namespace
}  // namespace tarnell
