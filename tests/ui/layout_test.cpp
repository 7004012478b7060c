#include <QCheckBox>
#include <QTest>
#include <QToolButton>

#include "shell/WorkspaceLayout.h"
#include "shell/ui/SegmentedControl.h"
#include "shell/ui/TarnellWindow.h"
#include "theme/ui/ThemedControls.h"
#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

std::vector<bool> bandsShown(const SheetWindowController& window) {
  return {window.commandBand->isVisible(), window.ribbonBand->isVisible(), window.formulaBand->isVisible(),
          window.tabsBand->isVisible(), window.statusBand->isVisible()};
}

int shownPanel(const SheetWindowController& window) {
  for (std::size_t i = 0; i < window.ribbonPanels.size(); ++i) {
    if (window.ribbonPanels[i]->isVisible()) return static_cast<int>(i);
  }
  return -1;
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }

class Layout : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  }
};

TEST_F(Layout, ANewWindowShowsEveryBandAndTheHomePanel) {
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(bandsShown(*window), (std::vector<bool>{true, true, true, true, true}));
  EXPECT_EQ(shownPanel(*window), 0);
  EXPECT_FALSE(window->focusExit->isVisible());
  EXPECT_TRUE(window->scrollView->isVisible());
  EXPECT_EQ(window->window()->minimumSize(), QSize(1120, 520));
}

TEST_F(Layout, TheViewPanelsCheckBoxesChangeTheBandsAndTheChoiceSurvivesARestart) {
  launch();
  SheetWindowController* window = firstWindow();
  click(window->ribbonTabs->segment(3));
  EXPECT_EQ(shownPanel(*window), 3);
  const int gridHeight = window->scrollView->height();
  click(window->visibilityButtons[4]);  // "Status bar"
  EXPECT_FALSE(window->statusBand->isVisible());
  EXPECT_FALSE(window->visibilityButtons[4]->isChecked());
  EXPECT_GT(window->scrollView->height(), gridHeight);  // the sheet takes the room
  EXPECT_EQ(storedSetting(QStringLiteral("workspaceLayout.v1")).toString(),
            QStringLiteral(R"({"commandBar":true,"ribbon":true,"formulaBar":true,"sheetTabs":true,"statusBar":false})"));

  launch();
  window = firstWindow();
  EXPECT_EQ(bandsShown(*window), (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(shownPanel(*window), 0);  // the selected tab is not remembered
  EXPECT_FALSE(window->visibilityButtons[4]->isChecked());
}

TEST_F(Layout, AStoredLayoutWithoutTheRibbonShowsTheExpandChevron) {
  presetSetting(QStringLiteral("workspaceLayout.v1"),
                QStringLiteral(R"({"commandBar":true,"ribbon":false,"formulaBar":true,"sheetTabs":true,"statusBar":false})"));
  launch();
  SheetWindowController* window = firstWindow();
  EXPECT_EQ(bandsShown(*window), (std::vector<bool>{true, false, true, true, false}));
  EXPECT_EQ(window->collapseRibbon->text(), symbolGlyph("chevron.down"));
  // Clicking a ribbon tab shows the ribbon again and remembers it.
  click(window->ribbonTabs->segment(2));
  EXPECT_TRUE(window->ribbonBand->isVisible());
  EXPECT_EQ(shownPanel(*window), 2);
  EXPECT_EQ(window->collapseRibbon->text(), symbolGlyph("chevron.up"));
  EXPECT_EQ(decodeWorkspaceLayout(storedSetting(QStringLiteral("workspaceLayout.v1")).toString().toStdString())->ribbon,
            true);
}

TEST_F(Layout, AnUnreadableStoredLayoutShowsEveryBand) {
  presetSetting(QStringLiteral("workspaceLayout.v1"),
                QStringLiteral(R"({"commandBar":false,"ribbon":false,"formulaBar":true,"sheetTabs":true})"));
  launch();
  EXPECT_EQ(bandsShown(*firstWindow()), (std::vector<bool>{true, true, true, true, true}));
}

TEST_F(Layout, FocusModeHidesEveryBandWithoutChangingTheStoredLayout) {
  launch();
  SheetWindowController* window = firstWindow();
  click(window->ribbonTabs->segment(3));
  click(window->visibilityButtons[2]);  // hide the formula bar
  const QVariant stored = storedSetting(QStringLiteral("workspaceLayout.v1"));

  window->toggleFocus();
  EXPECT_EQ(bandsShown(*window), (std::vector<bool>{false, false, false, false, false}));
  EXPECT_TRUE(window->focusExit->isVisible());
  EXPECT_EQ(storedSetting(QStringLiteral("workspaceLayout.v1")), stored);

  // Escape leaves focus mode and brings back exactly the layout's bands.
  QTest::keyClick(window->grid, Qt::Key_Escape);
  EXPECT_EQ(bandsShown(*window), (std::vector<bool>{true, true, false, true, true}));
  EXPECT_FALSE(window->focusExit->isVisible());

  // "Reset layout" in focus mode leaves it and shows all five bands.
  window->toggleFocus();
  window->restoreWorkspace();
  EXPECT_EQ(bandsShown(*window), (std::vector<bool>{true, true, true, true, true}));
  EXPECT_FALSE(window->focusExit->isVisible());
  EXPECT_EQ(decodeWorkspaceLayout(storedSetting(QStringLiteral("workspaceLayout.v1")).toString().toStdString()),
            WorkspaceLayout{});
}

TEST_F(Layout, TheCollapseButtonTogglesTheRibbon) {
  launch();
  SheetWindowController* window = firstWindow();
  click(window->collapseRibbon);
  EXPECT_FALSE(window->ribbonBand->isVisible());
  click(window->collapseRibbon);
  EXPECT_TRUE(window->ribbonBand->isVisible());
}

}  // namespace
}  // namespace tarnell
