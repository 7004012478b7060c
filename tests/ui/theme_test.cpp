/*
 * Checks that a colour theme reaches the window's bands, fields, tab and labels, and that the
 * choice outlives a restart. The stored theme is written before launch(), so that the starting
 * session finds it, and the tests then compare palette colours with literal hex values. A further
 * launch() ends the running session and starts another on the same settings file, so window
 * pointers taken before it must be fetched again.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "shell/ui/TarnellWindow.h"
#include "theme/ui/ThemeCenter.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

QColor hex(const char* text) { return QColor(QString::fromLatin1(text)); }
// Reads the colour set in the widget's palette, not painted pixels, so no test here has to wait
// for a repaint.
QColor background(QWidget* widget) { return widget->palette().color(QPalette::Window); }

using Themes = WindowTest;

TEST_F(Themes, AStoredThemeColoursTheWindowAtLaunch) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  presetSetting(QStringLiteral("appTheme.v1"), QStringLiteral("midnight"));
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ThemeCenter::shared().current(), AppTheme::midnight);
  EXPECT_EQ(background(window->commandBand), hex("#1C2326"));
  EXPECT_EQ(background(window->ribbonBand), hex("#252E32"));
  EXPECT_EQ(background(window->statusBand), hex("#1C2326"));
  EXPECT_EQ(window->formulaField->palette().color(QPalette::Text), hex("#E5ECE8"));
  EXPECT_EQ(window->addressField->palette().color(QPalette::Text), hex("#E5ECE8"));
  // The application's own controls are dark too.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), hex("#1C2326"));
  // The pop-up's entries follow the theme index: Tarnell Original is 0, midnight 1 and sand 3.
  EXPECT_EQ(window->themePopup->currentIndex(), 1);
  // The current sheet's tab in accent, the labels in their roles.
  ASSERT_EQ(window->tabButtons.size(), 1u);
  EXPECT_EQ(window->tabButtons[0]->palette().color(QPalette::ButtonText), hex("#7ED2B6"));
  EXPECT_EQ(window->statusLabel->palette().color(QPalette::WindowText), hex("#A8B9B1"));
}

TEST_F(Themes, AnUnknownStoredThemeGivesTarnellOriginal) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  presetSetting(QStringLiteral("appTheme.v1"), QStringLiteral("neon"));
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ThemeCenter::shared().current(), AppTheme::tarnell);
  EXPECT_EQ(background(window->ribbonBand), QColor(Qt::white));
  // In Tarnell Original the fields keep the standard text colour.
  EXPECT_EQ(window->formulaField->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
  EXPECT_EQ(window->themePopup->currentIndex(), 0);
}

TEST_F(Themes, ChoosingAThemeRepaintsEveryWindowAndIsRemembered) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  ApplicationSession& session = launch();
  session.delegate().exampleWorkbook();
  // Both documents must exist before the lines below index them.
  ASSERT_EQ(documents().size(), 2u);
  SheetWindowController* first = windowOf(*documents()[0]);
  SheetWindowController* second = windowOf(*documents()[1]);

  // The user picks "Sand" in the first window's theme pop-up.
  first->themePopup->setCurrentIndex(3);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends the
  // signal itself.
  Q_EMIT first->themePopup->activated(3);
  // The choice was made in the first window only; the second must follow it, its pop-up included.
  for (SheetWindowController* window : {first, second}) {
    EXPECT_EQ(background(window->commandBand), hex("#F7F2E9"));
    EXPECT_EQ(background(window->formulaBand), hex("#FFFCF6"));
    EXPECT_EQ(window->themePopup->currentIndex(), 3);
    EXPECT_EQ(window->formulaField->palette().color(QPalette::Text), hex("#463A2C"));
  }
  EXPECT_EQ(storedSetting(QStringLiteral("appTheme.v1")).toString(), QStringLiteral("sand"));

  // After a restart the choice holds; each of the four themes can be chosen and comes back.
  launch();
  EXPECT_EQ(ThemeCenter::shared().current(), AppTheme::sand);
  EXPECT_EQ(background(firstWindow()->commandBand), hex("#F7F2E9"));
  const char* papers[] = {"#F9FAF9", "#1C2326", "#F0F5FA", "#F7F2E9"};
  // The restart in each round makes the check read a choice carried over from the previous
  // session. The entry in papers at the same index is that theme's command band colour.
  for (int index = 0; index < 4; ++index) {
    Q_EMIT firstWindow()->themePopup->activated(index);
    launch();
    EXPECT_EQ(themeIndex(ThemeCenter::shared().current()), index);
    EXPECT_EQ(background(firstWindow()->commandBand).name(), QColor(papers[index]).name()) << index;
  }
}

}  // namespace
}  // namespace tarnell
