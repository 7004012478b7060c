// What the style toolbar shows for a style.
#include <gtest/gtest.h>

#include "formatting/StyleControlsState.h"

namespace tarnell {
namespace {

// Builds the toolbar state from a style alone, first with nothing set, then with most attributes
// set, then for pairs of alignments.
TEST(StyleControlsState, DefaultsAlignmentsColoursAndFileStyles) {
  const StyleControlsState plain = styleControlsState(CellStyle{});
  EXPECT_EQ(plain.family, "Carlito");  // the font the grid draws for a style without one
  EXPECT_EQ(plain.size, "11");
  EXPECT_EQ(plain.horizontal, -1);  // general
  EXPECT_EQ(plain.vertical, 1);     // made here: centre
  EXPECT_EQ(plain.background, (RGBColor{1, 1, 1, 1}));

  CellStyle style;
  style.fontName = "Carlito";
  style.fontSize = 10.5;
  style.italic = true;
  style.underline = "single";
  // Centring across columns shows as the plain centre choice, index 1.
  style.horizontal = "centerContinuous";
  style.sourceStyleID = 3;  // read from a file: an open vertical alignment is bottom
  style.fill = "#FF0000";
  style.wrapText = true;
  const StyleControlsState shown = styleControlsState(style);
  EXPECT_EQ(shown.family, "Carlito");
  EXPECT_EQ(shown.size, "10.5");
  EXPECT_TRUE(shown.italic);
  EXPECT_TRUE(shown.underline);
  EXPECT_EQ(shown.horizontal, 1);
  EXPECT_EQ(shown.vertical, 2);
  EXPECT_EQ(shown.background, (RGBColor{1, 0, 0, 1}));
  EXPECT_TRUE(shown.wrap);

  // Indexes run left, centre, right and top, centre, bottom from 0. Justify has no choice of its
  // own: horizontally nothing is selected, -1, while vertically it shows as centre, 1.
  const struct {
    const char* horizontal;
    const char* vertical;
    int h, v;
  } alignments[] = {{"left", "top", 0, 0}, {"right", "bottom", 2, 2}, {"justify", "justify", -1, 1}, {"center", "center", 1, 1}};
  for (const auto& a : alignments) {
    CellStyle aligned;
    aligned.horizontal = a.horizontal;
    aligned.vertical = a.vertical;
    EXPECT_EQ(styleControlsState(aligned).horizontal, a.h) << a.horizontal;
    EXPECT_EQ(styleControlsState(aligned).vertical, a.v) << a.vertical;
  }
  CellStyle notUnderlined;
  // A stored "none" counts as not underlined, so a set value alone is not enough. A colour that
  // cannot be read falls back to the default ink.
  notUnderlined.underline = "none";
  notUnderlined.foreground = "not a colour";
  EXPECT_FALSE(styleControlsState(notUnderlined).underline);
  EXPECT_EQ(styleControlsState(notUnderlined).foreground, kDefaultInkColor);
}

}  // namespace
}  // namespace tarnell
