/*
 * Keeps the fixed list of themes and turns a theme into its texts, its position or its palette.
 * Lookups by theme go through themeIndex into kThemes, while lookups by text scan the same table.
 * The raw text is what storeTheme writes and storedTheme reads back.
 */
#include "theme/Theme.h"

namespace tarnell {

namespace {
struct ThemeInfo {
  AppTheme theme;
  std::string_view raw;
  std::string_view title;
};
// The entries must stay in the order of kAllThemes, because info() uses a position from that list
// as an index here. Changing a raw text makes a preference saved under the old one unknown.
constexpr std::array<ThemeInfo, 4> kThemes = {{
    {AppTheme::tarnell, "tarnell", "Tarnell Original"},
    {AppTheme::midnight, "midnight", "Midnight"},
    {AppTheme::ocean, "ocean", "Ocean"},
    {AppTheme::sand, "sand", "Sand"},
}};

const ThemeInfo& info(AppTheme theme) { return kThemes[static_cast<std::size_t>(themeIndex(theme))]; }

// Splits 0xRRGGBB into parts from 0 to 1 with full opacity: 0x256599 gives 37/255, 101/255 and
// 153/255, about 0.145, 0.396 and 0.6.
RGBColor hex(unsigned value) {
  return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}
}  // namespace

int themeIndex(AppTheme theme) {
  for (std::size_t i = 0; i < kAllThemes.size(); ++i) {
    if (kAllThemes[i] == theme) return static_cast<int>(i);
  }
  // A value outside the list counts as the first theme, which keeps the index in info() within
  // bounds.
  return 0;
}

std::optional<AppTheme> themeAtIndex(int index) {
  // The lower bound matters for Qt pop-ups, which report -1 when nothing is selected.
  if (index < 0 || index >= static_cast<int>(kAllThemes.size())) return std::nullopt;
  return kAllThemes[static_cast<std::size_t>(index)];
}

std::string_view themeRawValue(AppTheme theme) { return info(theme).raw; }
std::string_view themeTitle(AppTheme theme) { return info(theme).title; }

std::optional<AppTheme> themeFromRawValue(std::string_view raw) {
  for (const ThemeInfo& entry : kThemes) {
    if (entry.raw == raw) return entry.theme;
  }
  return std::nullopt;
}

bool themeIsDark(AppTheme theme) { return theme == AppTheme::midnight; }

// The colours are matched to the InterfacePalette fields by position alone, so reordering the
// fields means reordering each list here.
InterfacePalette makeInterfacePalette(AppTheme theme) {
  switch (theme) {
    case AppTheme::midnight:
      return {hex(0xE5ECE8), hex(0xA8B9B1), hex(0x7ED2B6), hex(0x1C2326),
              hex(0x252E32), hex(0x3A464A), hex(0x29483E), hex(0x176B57)};
    case AppTheme::ocean:
      return {hex(0x20374A), hex(0x5C7182), hex(0x256599), hex(0xF0F5FA),
              hex(0xFAFCFF), hex(0xD7E3EC), hex(0xDDECF8), hex(0x256599)};
    case AppTheme::sand:
      return {hex(0x463A2C), hex(0x7D705F), hex(0x8B6036), hex(0xF7F2E9),
              hex(0xFFFCF6), hex(0xE4DACA), hex(0xEEE1CD), hex(0x8B6036)};
    case AppTheme::tarnell:
      // Leaves the switch for the return below, which also serves a value that matches no case.
      break;
  }
  return {kDefaultInkColor,
          RGBColor{0.47, 0.52, 0.49, 1},
          kDefaultAccentColor,
          RGBColor{0.978, 0.981, 0.975, 1},
          RGBColor{1, 1, 1, 1},
          kDefaultLineColor,
          kDefaultHeaderSelectionColor,
          kDefaultAccentColor};
}

AppTheme storedTheme(const UserDefaults& defaults) {
  return themeFromRawValue(defaults.string(kThemeDefaultsKey).value_or("")).value_or(AppTheme::tarnell);
}

void storeTheme(UserDefaults& defaults, AppTheme theme) { defaults.setString(kThemeDefaultsKey, themeRawValue(theme)); }

}  // namespace tarnell
