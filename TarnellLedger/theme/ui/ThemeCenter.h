#pragma once
// The current theme of the application: read from the preferences at first use, changed by
// the Theme menu and the windows' theme pop-ups, and applied to every open window.
#include <functional>
#include <optional>

#include "theme/Theme.h"

namespace tarnell {

class ThemeCenter {
 public:
  static ThemeCenter& shared();

  AppTheme current() const { return current_; }
  const InterfacePalette& palette();

  // Makes the theme current, remembers it when asked, and repaints every window.
  void setTheme(AppTheme theme, bool store);
  // The application's colours (dark for Midnight), every window's themed controls, and every
  // workbook window's bands.
  void applyToOpenWindows();
  // The theme named by a menu item's raw value; an unknown text changes nothing.
  void chooseTheme(std::string_view raw);
  // Reads the remembered theme again (a new session of the preferences).
  void reload();

  // Gives every workbook window's bands the current palette; installed by the window layer,
  // which this one lies below.
  std::function<void()> applyToWorkbookWindows;

 private:
  ThemeCenter();
  AppTheme current_;
  std::optional<InterfacePalette> palette_;
};

}  // namespace tarnell
