/*
 * Checks how colour attributes, font elements and rich text runs turn into the strings and styles
 * of the cell model. The tests build on each other: a colour is first resolved alone, then as part
 * of a font, and then fonts are applied to the runs of a text. Throughout, input that is missing
 * or unreadable must leave the fallback or the base style as it was. Small XML texts are parsed in
 * place and read with the default theme palette, so expected theme colours can be written as fixed
 * values.
 */
#include <gtest/gtest.h>

#include <string>

#include "package-reader/ColorParsing.h"
#include "package/XmlElements.h"
#include "import_helpers.h"

namespace tarnell {
namespace {

// Parses a single color element made from the given attributes. The document must stay alive while
// its root is read, so both happen in this function. The fallback is what comes back when no
// attribute gives a usable colour.
std::string colorOf(const std::string& attributes, bool names = false, const char* fallback = "#000000") {
  const XmlDocument doc = packagetest::parseXml("<color " + attributes + "/>");
  return parseColor(doc.root(), defaultThemePalette(), fallback, names);
}

TEST(ParseColor, ReadsRgbThemeAndIndexedInThatOrderOfStrength) {
  struct Case {
    const char* attributes;
    bool names;
    const char* expected;
  };
  // A known index beats a theme colour, and a theme colour beats rgb. A source that can't be used
  // is passed over, so the next one gets its turn. Tint is applied to the colour found: white has
  // lightness 1, a tint of -0.5 halves it, and half of 255 rounds to 128, hence #808080. Names are
  // given only for exact matches, as #E7F2EE shows.
  const Case cases[] = {
      {"rgb='FF4472C4'", false, "#4472C4"},
      {"rgb='4472c4'", false, "#4472C4"},
      {"theme='4'", false, "#4472C4"},
      {"theme='12' rgb='FF112233'", false, "#112233"},  // out-of-range theme falls back to rgb
      {"theme='12'", false, "#000000"},
      {"theme='-1'", false, "#000000"},
      {"theme='4' rgb='FF112233'", false, "#4472C4"},
      {"indexed='2' theme='4'", false, "#FF0000"},
      {"indexed='64'", false, "#000000"},
      {"indexed='65'", false, "#FFFFFF"},
      {"indexed='65'", true, "white"},
      {"indexed='66' theme='5'", false, "#ED7D31"},  // an unknown index changes nothing
      {"indexed='66'", false, "#000000"},
      {"indexed='63'", false, "#333333"},
      {"rgb='ZZZZZZ'", false, "#000000"},
      {"rgb=''", false, "#000000"},
      {"auto='1'", false, "#000000"},
      {"theme='0' tint='-0.5'", false, "#808080"},
      {"theme='0' tint='0'", true, "white"},
      {"theme='0' tint='nan'", false, "#FFFFFF"},
      {"theme='4' tint='0.39997558519241921'", false, "#8FAADC"},  // worked by hand through HSL
      {"theme='4' tint='-0.249977111117893'", false, "#2F5597"},
      {"rgb='FF000000' tint='1e300'", false, "#FFFFFF"},  // an absurd tint still gives a colour
      {"rgb='FFEAF5F0'", true, "mint"},
      {"rgb='FF176B57'", true, "teal"},
      {"rgb='FF147D64'", true, "teal"},
      {"rgb='FFFFF3CE'", true, "yellow"},
      {"rgb='FFEAF0FF'", true, "blue"},
      {"rgb='FFFCE8E6'", true, "rose"},
      {"rgb='FFE7F2EE'", true, "#E7F2EE"},
      {"rgb='FFEAF5F0'", false, "#EAF5F0"},
  };
  for (const Case& c : cases) EXPECT_EQ(colorOf(c.attributes, c.names), c.expected) << c.attributes;
  // Without a node the fallback is returned as given, even when it is a name and not a hex value.
  EXPECT_EQ(parseColor(pugi::xml_node(), defaultThemePalette(), "white", true), "white");
  EXPECT_EQ(colorOf("rgb='nothex'", true, "white"), "white");
}

TEST(ParseColor, NamedColorsUseTheLastSixDigits) {
  // The first two of eight digits are the alpha part and are ignored, as is the case of the
  // letters. Text with fewer than six digits has no name.
  EXPECT_EQ(namedColorForHex("FFeaf5f0"), "mint");
  EXPECT_EQ(namedColorForHex("FFFFFF"), "white");
  EXPECT_EQ(namedColorForHex("E7F2EE"), "none");
  EXPECT_EQ(namedColorForHex("123"), "none");
}

TEST(FontProperties, AppliesOnlyTheChildrenPresent) {
  const XmlDocument doc = packagetest::parseXml(
      "<fonts><font><b val='false'/><i/><strike val='0'/><u/><sz val='409'/><color theme='4'/><name val='Calibri'/></font>"
      "<font><b/><u val='double'/><sz val='0'/><rFont val='Arial'/></font>"
      "<font><sz val='410'/></font><font><sz val='eleven'/></font><font><color rgb='FFFFFFFF'/></font></fonts>");
  const std::vector<pugi::xml_node> fonts = childElements(doc.root(), "font");
  // The base has a value in fields that the fonts set and in fields they do not, so the checks can
  // tell an overwritten value from one that was kept.
  CellStyle base;
  base.fontSize = 11;
  base.bold = true;
  base.fill = "mint";
  base.numberCode = "0.00";

  const CellStyle first = applyFontProperties(fonts[0], base, defaultThemePalette());
  // The explicit false has to replace the bold of the base, while an element without a value, such
  // as the italic one, means true. Absent elements are a third case and change nothing.
  EXPECT_EQ(first.bold, false);
  EXPECT_EQ(first.italic, true);
  EXPECT_EQ(first.strike, false);
  EXPECT_EQ(first.underline, "single");
  // 409 is the largest size accepted; 410 in the third font is refused.
  EXPECT_EQ(first.fontSize, 409);
  EXPECT_EQ(first.foreground, "#4472C4");
  EXPECT_EQ(first.fontName, "Calibri");
  // Fields that are not font properties are never touched.
  EXPECT_EQ(first.fill, "mint");
  EXPECT_EQ(first.numberCode, "0.00");

  // Starting from an empty style shows what stays unset. A size of 0 is refused and leaves no
  // size, and the name is taken from rFont, the element that rich text runs use.
  const CellStyle second = applyFontProperties(fonts[1], CellStyle{}, defaultThemePalette());
  EXPECT_EQ(second.bold, true);
  EXPECT_EQ(second.underline, "double");
  EXPECT_EQ(second.fontSize, std::nullopt);
  EXPECT_EQ(second.fontName, "Arial");
  EXPECT_EQ(second.italic, std::nullopt);
  EXPECT_EQ(second.foreground, "default");

  // A size that is too large or not a number keeps the 11 of the base.
  EXPECT_EQ(applyFontProperties(fonts[2], base, defaultThemePalette()).fontSize, 11);
  EXPECT_EQ(applyFontProperties(fonts[3], base, defaultThemePalette()).fontSize, 11);
  // Fonts ask for colour names, so white comes back as a name, while #4472C4 above has none and
  // stays hex.
  EXPECT_EQ(applyFontProperties(fonts[4], base, defaultThemePalette()).foreground, "white");
  EXPECT_EQ(applyFontProperties(pugi::xml_node(), base, defaultThemePalette()), base);
}

TEST(RichText, RunsTakeTheirTextAndTheirOwnInternedStyles) {
  // The elements carry a prefix, so they must be found by local name. The third run has no text
  // element and still counts as a run. In the last run _x005F_ stands for an underscore, so the
  // text after it becomes _x0041_ and is not decoded a second time into A.
  const XmlDocument doc = packagetest::parseXml(
      "<x:si xmlns:x='urn:main'><x:r><x:t>plain </x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t>bold</x:t></x:r>"
      "<x:r><x:rPr><x:i/></x:rPr></x:r><x:r><x:rPr><x:b/></x:rPr><x:t>a_x000A_b_x005F_x0041_</x:t></x:r></x:si>");
  CellStyle base;
  base.fontName = "Calibri";
  const std::vector<RichRun> runs = richTextRuns(childElements(doc.root(), "r"), base, defaultThemePalette());
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "plain ");
  EXPECT_TRUE(runs[0].styleBox.isSameBox(internStyle(base)));  // no rPr: the cell style's own box
  EXPECT_EQ(runs[1].text, "bold");
  EXPECT_EQ(runs[1].styleBox->bold, true);
  // The run sets only bold; the font name comes from the base style.
  EXPECT_EQ(runs[1].styleBox->fontName, "Calibri");
  EXPECT_EQ(runs[2].text, "");
  EXPECT_EQ(runs[2].styleBox->italic, true);
  // Package escapes are decoded; equal run styles share one interned box.
  EXPECT_EQ(runs[3].text, "a\nb_x0041_");
  EXPECT_TRUE(runs[3].styleBox.isSameBox(runs[1].styleBox));
  EXPECT_TRUE(richTextRuns({}, base, defaultThemePalette()).empty());
}

}  // namespace
}  // namespace tarnell
