/*
 * Checks that a theme converts consistently between its enum value, raw text, title and index,
 * that the palette built from it holds the expected colours, and that a theme written to a
 * defaults store reads back, with unusable entries giving tarnell.
 */
#include <gtest/gtest.h>

#include "theme/Theme.h"

namespace tarnell {
namespace {

// Splits 0xRRGGBB into channels from 0 to 1 with alpha 1, so 0x8B6036 gives 139/255, 96/255 and
// 54/255. Bits above the lowest 24 are masked off.
RGBColor hex(unsigned value) {
  return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

TEST(AppTheme, RawValuesTitlesAndOrder) {
  const char* raws[] = {"tarnell", "midnight", "ocean", "sand"};
  const char* titles[] = {"Tarnell Original", "Midnight", "Ocean", "Sand"};
  for (int i = 0; i < 4; ++i) {
    const AppTheme theme = *themeAtIndex(i);
    EXPECT_EQ(themeRawValue(theme), raws[i]);
    EXPECT_EQ(themeTitle(theme), titles[i]);
    EXPECT_EQ(themeFromRawValue(raws[i]), theme);
    EXPECT_EQ(themeIndex(theme), i);
    EXPECT_EQ(themeIsDark(theme), theme == AppTheme::midnight);
  }
  // Indices just outside 0 to 3 give no theme. The raw text lookup is case-sensitive, so the title
  // "Midnight" is not accepted for "midnight".
  EXPECT_FALSE(themeAtIndex(4));
  EXPECT_FALSE(themeAtIndex(-1));
  EXPECT_FALSE(themeFromRawValue("Midnight"));
  EXPECT_FALSE(themeFromRawValue(""));
}

TEST(InterfacePalette, FollowsEachTheme) {
  const InterfacePalette original = makeInterfacePalette(AppTheme::tarnell);
  EXPECT_EQ(original.ink, kDefaultInkColor);
  EXPECT_EQ(original.accent, kDefaultAccentColor);
  EXPECT_EQ(original.selection, original.accent);
  EXPECT_EQ(original.panel, (RGBColor{1, 1, 1, 1}));
  EXPECT_EQ(original.line, kDefaultLineColor);
  EXPECT_EQ(original.headerSelection, kDefaultHeaderSelectionColor);

  const InterfacePalette midnight = makeInterfacePalette(AppTheme::midnight);
  EXPECT_EQ(midnight, (InterfacePalette{hex(0xE5ECE8), hex(0xA8B9B1), hex(0x7ED2B6), hex(0x1C2326), hex(0x252E32),
                                        hex(0x3A464A), hex(0x29483E), hex(0x176B57)}));
  const InterfacePalette ocean = makeInterfacePalette(AppTheme::ocean);
  EXPECT_EQ(ocean.paper, hex(0xF0F5FA));
  EXPECT_EQ(ocean.selection, ocean.accent);
  const InterfacePalette sand = makeInterfacePalette(AppTheme::sand);
  EXPECT_EQ(sand.ink, hex(0x463A2C));
  EXPECT_EQ(sand.selection, hex(0x8B6036));
}

// The steps share one store, each write replacing the entry before it, so their order matters.
TEST(StoredTheme, ReadsTheRawValueElseTarnellOriginal) {
  MemoryUserDefaults defaults;
  EXPECT_EQ(storedTheme(defaults), AppTheme::tarnell);
  storeTheme(defaults, AppTheme::midnight);
  EXPECT_EQ(defaults.string(kThemeDefaultsKey), "midnight");
  EXPECT_EQ(storedTheme(defaults), AppTheme::midnight);
  // With midnight stored just before, getting tarnell here shows that an unknown text resets to
  // the default rather than keeping the last valid theme.
  defaults.setString(kThemeDefaultsKey, "neon");
  EXPECT_EQ(storedTheme(defaults), AppTheme::tarnell);
  defaults.setBool(kThemeDefaultsKey, true);  // not a text
  EXPECT_EQ(storedTheme(defaults), AppTheme::tarnell);
}

}  // namespace
}  // namespace tarnell
