#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formatting/ui/ColorWell.h"
#include "formatting/ui/FoldingRow.h"
#include "formatting/ui/StyleToolbar.h"
#include "modal_answers.h"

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
  EXPECT_EQ(window->window()->minimumSize(), QSize(700, 520));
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

// The controls of a ribbon panel a person reaches: its buttons, pop-ups, fields and check boxes
// (not the parts a combo box or a field is made of, nor the "»" buttons themselves).
std::vector<QWidget*> panelControls(QWidget* panel) {
  std::vector<QWidget*> controls;
  for (QWidget* widget : panel->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                         qobject_cast<QLineEdit*>(widget);
    if (!control || qobject_cast<QComboBox*>(widget->parentWidget()) || qobject_cast<QLineEdit*>(widget->parentWidget()))
      continue;
    auto* row = dynamic_cast<FoldingRow*>(widget->parentWidget());
    if (!row || widget != row->overflowButton()) controls.push_back(widget);
  }
  return controls;
}

// The folding rows of a panel, the panel itself when it is one.
std::vector<FoldingRow*> foldingRowsOf(QWidget* panel) {
  std::vector<FoldingRow*> rows;
  if (auto* row = dynamic_cast<FoldingRow*>(panel)) rows.push_back(row);
  for (QWidget* widget : panel->findChildren<QWidget*>())
    if (auto* row = dynamic_cast<FoldingRow*>(widget)) rows.push_back(row);
  return rows;
}

// Two windows side by side on a 1,600-pixel screen: a window can be made 700 pixels wide, as no
// band asks for more. The ribbon's panels fold what does not fit behind their "»" buttons, whose
// popups hold the very controls: every control stays within reach and works from there.
TEST_F(Layout, ANarrowWindowFoldsItsRibbonAndKeepsEveryControlWithinReach) {
  launch();
  SheetWindowController* window = firstWindow();
  QWidget* top = window->window();
  EXPECT_LE(top->minimumWidth(), 700);
  EXPECT_LE(top->layout()->totalMinimumSize().width(), 700);
  top->resize(700, 780);
  ASSERT_TRUE(QTest::qWaitFor([&] { return top->width() == 700; }, kWindowWaitMs));
  const QRect inside = top->rect();
  std::size_t foldedCount = 0;
  for (int tab = 0; tab < 4; ++tab) {
    click(window->ribbonTabs->segment(tab));
    top->layout()->activate();
    window->ribbonBand->layout()->activate();
    QWidget* panel = window->ribbonPanels[static_cast<std::size_t>(tab)];
    std::vector<QWidget*> folded;
    for (FoldingRow* row : foldingRowsOf(panel)) {
      const std::vector<QWidget*> items = row->foldedItems();
      folded.insert(folded.end(), items.begin(), items.end());
      EXPECT_EQ(row->overflowButton()->isVisibleTo(top), !items.empty());
    }
    foldedCount += folded.size();
    const auto isFolded = [&folded](QWidget* control) {
      for (QWidget* item : folded)
        if (item == control || item->isAncestorOf(control)) return true;
      return false;
    };
    for (QWidget* control : panelControls(panel)) {
      SCOPED_TRACE("panel " + std::to_string(tab) + ": " + control->metaObject()->className() + " " +
                   control->accessibleName().toStdString() + control->toolTip().toStdString());
      if (isFolded(control)) {
        EXPECT_FALSE(control->isVisibleTo(top));
        continue;
      }
      ASSERT_TRUE(control->isVisibleTo(top));
      EXPECT_TRUE(inside.contains(QRect(control->mapTo(top, QPoint(0, 0)), control->size())));
    }
    // The "»" buttons show the folded controls, and take them back when their popup closes.
    for (FoldingRow* row : foldingRowsOf(panel)) {
      if (row->foldedItems().empty()) continue;
      click(row->overflowButton());
      QFrame* popup = row->foldedPopup();
      ASSERT_NE(popup, nullptr);
      EXPECT_TRUE(popup->isVisible());
      for (QWidget* item : row->foldedItems()) EXPECT_TRUE(item->isVisible() && popup->isAncestorOf(item));
      popup->close();
      EXPECT_EQ(row->foldedPopup(), nullptr);
      for (QWidget* item : row->foldedItems()) EXPECT_EQ(item->parentWidget(), row);
    }
  }
  EXPECT_GT(foldedCount, 0u);  // 700 pixels are too few for every control

  // The wrap toggle, folded, wraps the active cell from the popup.
  click(window->ribbonTabs->segment(0));
  window->ribbonBand->layout()->activate();
  StyleToolbar* toolbar = window->styleToolbar;
  const std::vector<QWidget*> folded = toolbar->foldedItems();
  ASSERT_NE(std::find(folded.begin(), folded.end(), toolbar->wrap), folded.end());
  click(toolbar->overflowButton());
  ASSERT_NE(toolbar->foldedPopup(), nullptr);
  click(toolbar->wrap);
  const Address active = window->grid->selection.active();
  EXPECT_EQ(window->currentSheet()->cellAt(active.row, active.col).style().wrapText, std::optional<bool>(true));
  // A colour well asks in a dialog, with the popup closed so that the dialog takes the clicks.
  bool asked = false;
  QWidget* popupWhileAsking = nullptr;
  answerNextModal(
      asked, [](QWidget* shown) { return qobject_cast<QColorDialog*>(shown) != nullptr; },
      [&](QWidget* shown) {
        popupWhileAsking = QApplication::activePopupWidget();
        qobject_cast<QDialog*>(shown)->reject();
      });
  click(toolbar->background);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, kWindowWaitMs));
  EXPECT_EQ(popupWhileAsking, nullptr);
  EXPECT_EQ(toolbar->foldedPopup(), nullptr);
}

}  // namespace
}  // namespace tarnell
