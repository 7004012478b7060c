/*
 * Sends wheel events to a real window's grid and checks where the scroll view's origin lands, then
 * closes windows and checks when their document closes too. The scrolling fixture launches the
 * program and keeps its first window, while the closing tests launch it themselves. Within a test
 * the steps build on each other, because the origin carries over from one wheel event to the next.
 * Closing a document's last window finishes later, from the event loop, so those tests wait for
 * the document's closed flag.
 */
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "base/InteractionMetrics.h"
#include "grid/ui/GridView.h"
#include "shell/ui/TarnellWindow.h"
#include "grid/ui/WorkbookScrollView.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Qt gives wheel angles in eighths of a degree, so 120 is one notch of a common mouse, and a
// negative y scrolls down. sendEvent delivers before it returns, so callers can read the new
// origin on the next line.
void wheel(QWidget* target, QPoint angle, QPoint pixels = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF position = QPointF(target->rect().center());
  QWheelEvent event(position, target->mapToGlobal(position), pixels, angle, Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

class Scrolling : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    window = firstWindow();
    ASSERT_NE(window, nullptr);
    // Fixes the application-wide lines per notch, so the expected distances do not depend on the
    // desktop's own setting.
    QApplication::setWheelScrollLines(3);
  }
  SheetWindowController* window = nullptr;
};

TEST_F(Scrolling, AWheelNotchOverTheSheetScrollsItsLines) {
  WorkbookScrollView* view = window->scrollView;
  // The metrics are shared, so they are emptied here for the count of six below to cover only this
  // test's events.
  InteractionMetrics::shared().clear();
  wheel(window->grid, QPoint(0, -120));  // one notch down
  EXPECT_DOUBLE_EQ(view->origin().y, 3 * kWheelLineScroll);
  EXPECT_DOUBLE_EQ(view->origin().x, 0);
  // At half the magnification a line covers twice the document points.
  view->setMagnification(0.5);
  wheel(window->grid, QPoint(0, -120));
  EXPECT_DOUBLE_EQ(view->origin().y, 3 * kWheelLineScroll + 6 * kWheelLineScroll);
  view->setMagnification(1.0);
  // Shift turns a wheel sideways; a touchpad's pixels scroll as they are, Shift or not.
  wheel(window->grid, QPoint(0, -120), {}, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(view->origin().x, 3 * kWheelLineScroll);
  wheel(window->grid, QPoint(0, -120), QPoint(-4, -25), Qt::ShiftModifier);
  // The pixel delta (-4, -25) adds 4 to x and 25 to y; the notch in the same event adds nothing.
  EXPECT_DOUBLE_EQ(view->origin().x, 3 * kWheelLineScroll + 4);
  EXPECT_DOUBLE_EQ(view->origin().y, 9 * kWheelLineScroll + 25);
  // Past the top-left corner it stops at the origin, and every event is recorded.
  wheel(window->grid, QPoint(0, 12000));
  // 12000 is a hundred notches, far more than the distance scrolled so far.
  wheel(window->grid, QPoint(12000, 0));
  EXPECT_EQ(view->origin(), (ScrollPoint{0, 0}));
  const auto events = InteractionMetrics::shared().events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].name, "scroll");
  EXPECT_DOUBLE_EQ(events[0].fields.at("after_y"), 30);
  // Event 3 is the touchpad one, the only event sent with a pixel delta.
  EXPECT_DOUBLE_EQ(events[3].fields.at("precise"), 1);
  EXPECT_EQ(InteractionMetrics::shared().samples("scroll.handler").size(), 6u);
}

TEST_F(Scrolling, ScrollingStopsAtTheEndOfTheSheet) {
  WorkbookScrollView* view = window->scrollView;
  // Far beyond any sheet, so the origin is held at the document size less the visible size.
  view->scrollToOrigin(ScrollPoint{1e9, 1e9});
  const QSizeF visible = view->visibleSize();
  EXPECT_DOUBLE_EQ(view->origin().x, view->documentSize().width() - visible.width());
  EXPECT_DOUBLE_EQ(view->origin().y, view->documentSize().height() - visible.height());
  EXPECT_GT(view->documentSize().height(), 10000 * GridGeometry::kDefaultRowHeight);
}

TEST_F(Scrolling, ABurstOfScrollsRefreshesTheCursorOnce) {
  for (int i = 0; i < 10; ++i) wheel(window->grid, QPoint(0, -120));
  // The ten events are delivered without a turn of the event loop, so the refresh is still pending
  // here; the wait below lets it run once for them all.
  EXPECT_TRUE(window->cursorUpdateScheduled);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->cursorUpdateScheduled; }, kWindowWaitMs));
  EXPECT_EQ(window->cursorRefreshCount, 1);
}

using Closing = WindowTest;

TEST_F(Closing, OneOfTwoWindowsClosesAloneAndTheLastClosesTheDocument) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  // This shared pointer keeps the document alive after it leaves the list, so its closed flag can
  // still be read.
  std::shared_ptr<TarnellDocument> document = documents().front();
  document->addWindowController(std::make_unique<SheetWindowController>(*document));
  windowOf(*document, 1)->showWindow();
  ASSERT_EQ(document->windowControllers().size(), 2u);

  windowOf(*document, 1)->window()->close();
  EXPECT_EQ(document->windowControllers().size(), 1u);
  EXPECT_FALSE(document->closed);
  QTest::qWait(10);

  TarnellWindow* last = windowOf(*document)->window();
  last->close();
  EXPECT_TRUE(last->isVisible());  // the close goes through the document, from the event loop
  EXPECT_TRUE(QTest::qWaitFor([&] { return document->closed; }, kWindowWaitMs));
  EXPECT_TRUE(documents().empty());
}

// Both requests are made before the event loop runs, so the second arrives while the first is
// still pending.
TEST_F(Closing, ASecondCloseRequestWhileOneRunsIsIgnored) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  std::shared_ptr<TarnellDocument> document = documents().front();
  SheetWindowController* window = windowOf(*document);
  window->window()->close();
  window->window()->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return document->closed; }, kWindowWaitMs));
  EXPECT_TRUE(documents().empty());
}

}  // namespace
}  // namespace tarnell
