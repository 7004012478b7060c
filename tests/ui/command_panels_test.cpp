// A command with a panel, through the real window: the menu's command opens it beside the
// window, a second run replaces it with the workbook as it is then, and it closes with the
// window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "printing/ui/PrintPreviewPanel.h"
#include "shell/ui/TarnellWindow.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Workbook commandPanelBook() {
  Workbook book = newWorkbook();
  for (std::int64_t r = 0; r < 120; ++r) {
    Cell cell;
    cell.input = std::to_string(r + 1);
    book.sheets[0].setCell(r, 0, cell);
  }
  return book;
}

class CommandPanelWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(commandPanelBook));
  }
  std::vector<PrintPreviewPanel*> previews() const {
    std::vector<PrintPreviewPanel*> shown;
    // The panel has no meta-object of its own, so findChildren<PrintPreviewPanel*> matches any dialog.
    for (QDialog* dialog : window->window()->findChildren<QDialog*>())
      if (auto* panel = dynamic_cast<PrintPreviewPanel*>(dialog))
        if (panel->isVisible()) shown.push_back(panel);
    return shown;
  }
};

TEST_F(CommandPanelWindow, PrintPreviewOpensFromItsCommandAndFollowsTheWorkbook) {
  EXPECT_TRUE(window->commandState("showPrintPreview:", 0).enabled);
  window->perform("showPrintPreview:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return previews().size() == 1; }, kWindowWaitMs));
  QPointer<PrintPreviewPanel> first = previews().front();
  const int firstPages = first->pageCount();
  EXPECT_GE(firstPages, 2);  // 120 rows do not fit on one page

  // Another 300 rows, then the preview again: it shows the longer sheet and replaces the first.
  Workbook longer = document->book();
  for (std::int64_t r = 120; r < 420; ++r) {
    Cell cell;
    cell.input = std::to_string(r + 1);
    longer.sheets[0].setCell(r, 0, cell);
  }
  ASSERT_TRUE(document->commitWorkbookEdit(std::move(longer), "Typing"));
  window->perform("showPrintPreview:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() || !first->isVisible(); }, kWindowWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return previews().size() == 1; }, kWindowWaitMs));
  EXPECT_GT(previews().front()->pageCount(), firstPages);
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace tarnell
