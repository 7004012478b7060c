#pragma once
// The four colour themes of the application's own interface and their palettes. Workbook
// colours are not themed: they are read by colorFromHex (model/Helpers.h).
#include <array>
#include <optional>
#include <string_view>

#include "formatting/BorderStroke.h"
#include "model/ValueText.h"
#include "platform/UserDefaults.h"

namespace tarnell {

enum class AppTheme { tarnell, midnight, ocean, sand };

inline constexpr std::array<AppTheme, 4> kAllThemes = {AppTheme::tarnell, AppTheme::midnight, AppTheme::ocean,
                                                       AppTheme::sand};
// Where the chosen theme is remembered: the raw value text of the theme.
inline constexpr const char* kThemeDefaultsKey = "appTheme.v1";

std::string_view themeRawValue(AppTheme theme);
std::string_view themeTitle(AppTheme theme);
// Absent for a text that names no theme (the comparison is exact).
std::optional<AppTheme> themeFromRawValue(std::string_view raw);
// Only Midnight has the dark appearance.
bool themeIsDark(AppTheme theme);
// Position in kAllThemes (the order of the theme pop-up and menu).
int themeIndex(AppTheme theme);
// The theme at a pop-up position; absent outside 0 to 3.
std::optional<AppTheme> themeAtIndex(int index);

// The eight interface colours of one theme.
struct InterfacePalette {
  RGBColor ink;              // label text, button tints
  RGBColor muted;            // secondary labels, unselected sheet tabs
  RGBColor accent;           // brand label, the "ƒx" label, the selected sheet tab
  RGBColor paper;            // window background; command, sheet-tab and status bands
  RGBColor panel;            // ribbon and formula bands
  RGBColor line;
  RGBColor headerSelection;
  RGBColor selection;

  friend bool operator==(const InterfacePalette&, const InterfacePalette&) = default;
};

InterfacePalette makeInterfacePalette(AppTheme theme);

// The Tarnell Original colours other code uses whatever the theme (the ink is kDefaultInkColor).
inline constexpr RGBColor kDefaultAccentColor{0.09, 0.42, 0.34, 1};
inline constexpr RGBColor kDefaultHeaderSelectionColor{0.918, 0.961, 0.941, 1};
inline constexpr RGBColor kDefaultLineColor{0.89, 0.91, 0.89, 1};

// The remembered theme; a missing or unknown text gives Tarnell Original.
AppTheme storedTheme(const UserDefaults& defaults);
void storeTheme(UserDefaults& defaults, AppTheme theme);

}  // namespace tarnell
