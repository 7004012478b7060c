/*
 * Holds the current theme and pushes its colours out to the interface. Changes go through
 * setTheme, which updates the theme and its palette together, stores the choice if asked and then
 * recolours the open windows; chooseTheme reaches it from a raw text. The palette is a cache that
 * palette() fills on demand after construction or reload.
 */
#include "theme/ui/ThemeCenter.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {
// The application-wide colours of standard controls: light themes on their paper, Midnight
// dark, as the desktop's dark appearance would draw them.
QPalette applicationPalette(AppTheme theme, const InterfacePalette& colors) {
  QPalette palette;
  const bool dark = themeIsDark(theme);
  // Light themes use one near-black text instead of their ink; only the dark theme takes its ink.
  const QColor text = dark ? toQColor(colors.ink) : QColor(0x1D, 0x1D, 0x1F);
  palette.setColor(QPalette::Window, toQColor(colors.paper));
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, dark ? toQColor(colors.panel) : QColor(Qt::white));
  palette.setColor(QPalette::AlternateBase, toQColor(colors.headerSelection));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, toQColor(colors.panel));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, toQColor(colors.selection));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, toQColor(colors.panel));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, toQColor(colors.muted));
  palette.setColor(QPalette::Light, dark ? toQColor(colors.line).lighter(130) : QColor(Qt::white));
  palette.setColor(QPalette::Midlight, toQColor(colors.line));
  // In Qt a darker() factor below 100 lightens. For the dark theme 80 scales the brightness by
  // 1.25 and 60 by about 1.67, so these edges stand out from the dark background; 115 and 150
  // darken the line for light themes.
  palette.setColor(QPalette::Mid, toQColor(colors.line).darker(dark ? 80 : 115));
  palette.setColor(QPalette::Dark, toQColor(colors.line).darker(dark ? 60 : 150));
  palette.setColor(QPalette::Shadow, dark ? QColor(Qt::black) : QColor(0, 0, 0, 80));
  // The calls above set a role for all colour groups at once, so the disabled colours must come
  // after them or they would be overwritten.
  palette.setColor(QPalette::Disabled, QPalette::Text, toQColor(colors.muted));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, toQColor(colors.muted));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, toQColor(colors.muted));
  return palette;
}
}  // namespace

ThemeCenter& ThemeCenter::shared() {
  // Built on the first call, so the preferences are not read before then.
  static ThemeCenter center;
  return center;
}

ThemeCenter::ThemeCenter() : current_(storedTheme(standardUserDefaults())) {}

// Do not keep the returned reference across reload(), which empties the cache it points into.
const InterfacePalette& ThemeCenter::palette() {
  if (!palette_) palette_ = makeInterfacePalette(current_);
  return *palette_;
}

// Theme and palette are both set before the windows are recoloured, because that step reads them.
// Choosing the theme already in use still applies it again.
void ThemeCenter::setTheme(AppTheme theme, bool store) {
  current_ = theme;
  palette_ = makeInterfacePalette(theme);
  if (store) storeTheme(standardUserDefaults(), theme);
  applyToOpenWindows();
}

void ThemeCenter::chooseTheme(std::string_view raw) {
  if (const std::optional<AppTheme> theme = themeFromRawValue(raw)) setTheme(*theme, true);
}

// Only resets the state; open windows keep their colours until applyToOpenWindows runs.
void ThemeCenter::reload() {
  current_ = storedTheme(standardUserDefaults());
  palette_.reset();
}

void ThemeCenter::applyToOpenWindows() {
  // The cast fails when there is no widget application, and the recolouring is then skipped.
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    application->setPalette(applicationPalette(current_, palette()));
    // Widgets whose text colour was set explicitly do not take it from the application palette, so
    // the themed ones are visited here.
    for (QWidget* window : QApplication::topLevelWidgets()) applyThemeIdentifiers(window, palette());
  }
  // Calling an empty std::function throws, so the hook is tested for the case that none is
  // installed.
  if (applyToWorkbookWindows) applyToWorkbookWindows();
}

}  // namespace tarnell
