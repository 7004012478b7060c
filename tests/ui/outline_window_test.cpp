// Visibility & Groups in the window: group and collapse rows on the grid's selection, hide the
// shown sheet, then Unhide Sheet… picks it from its form; each change is one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "document/TarnellDocument.h"
#include "open_workbook_window.h"
#include "outline/OutlineChange.h"
#include "shell/ui/SheetWindowController.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Workbook outlineWindowBook() {
  Workbook book = newWorkbook();
  Sheet second;
  second.id = "second";
  second.name = "Second";
  book.sheets.push_back(second);
  return book;
}

QPushButton* outlineWindowButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

class OutlineWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(outlineWindowBook));
  }
  std::size_t undoSteps() const { return document->undoManager().undoCount(); }
};

TEST_F(OutlineWindow, GroupCollapseHideAndUnhideASheet) {
  const std::size_t before = undoSteps();
  window->setSelection(Selection{{2, 0}, {4, 1}});
  window->perform("groupDimensions:", 0);
  window->perform("groupDimensions:", 2);
  const Sheet& first = document->book().sheets[0];
  EXPECT_EQ(outlineStateAt(first.rowOutlines, 3).level, 1);
  EXPECT_EQ(outlineStateAt(first.rowOutlines, 5), (OutlineState{0, true}));
  ASSERT_TRUE(first.hiddenRows);
  EXPECT_EQ(*first.hiddenRows, (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(undoSteps(), before + 2);
  EXPECT_EQ(document->undoManager().undoActionName(), "Collapse Rows");

  // Nothing hidden yet: no form opens (an open one would wait here) and nothing changes.
  window->perform("unhideSheet:");
  EXPECT_EQ(undoSteps(), before + 2);

  const std::string hiddenName = document->book().sheets[0].name;
  window->perform("hideCurrentSheet:");
  EXPECT_EQ(document->book().sheets[0].hidden, std::optional<bool>(true));
  EXPECT_EQ(undoSteps(), before + 3);

  bool answered = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = nullptr;
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    auto* sheets = modal->findChild<QComboBox*>();
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(sheets->count(), 1);
    EXPECT_EQ(sheets->currentText().toStdString(), hiddenName);
    QTest::mouseClick(outlineWindowButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
    answered = true;
  });
  window->perform("unhideSheet:");
  EXPECT_TRUE(answered);
  EXPECT_EQ(document->book().sheets[0].hidden, std::optional<bool>(false));
  EXPECT_EQ(document->undoManager().undoActionName(), "Unhide Sheet");
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace
}  // namespace tarnell
