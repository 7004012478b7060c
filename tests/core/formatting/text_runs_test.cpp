/*
 * Checks how styled runs follow their text: when the text is edited, when the cell's style
 * changes, and when a selected range is styled. Two helpers turn pairs of text and style into runs
 * and back, so expectations compare style values instead of shared style boxes. Edits are matched
 * by whole characters, while selections are given in UTF-16 units and widened to whole characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formatting/TextRuns.h"

namespace tarnell {
namespace {

// The font name serves as a label that makes the styles easy to tell apart.
CellStyle runsStyleNamed(const char* font, bool bold = false) {
  CellStyle style;
  style.fontName = font;
  style.bold = bold;
  return style;
}

std::vector<RichRun> textRunsMake(std::vector<std::pair<std::string, CellStyle>> parts) {
  std::vector<RichRun> runs;
  for (auto& [text, style] : parts) runs.push_back(RichRun{text, internStyle(style)});
  return runs;
}

// Missing runs and an empty list both come out empty here, so tests for missing runs check the
// optional itself.
std::vector<std::pair<std::string, CellStyle>> textRunsSpelled(const std::optional<std::vector<RichRun>>& runs) {
  std::vector<std::pair<std::string, CellStyle>> out;
  if (runs) {
    for (const RichRun& run : *runs) out.emplace_back(run.text, run.styleBox.value());
  }
  return out;
}

TEST(RemapTextRuns, CarriesStylesOverEditedText) {
  const CellStyle s1 = runsStyleNamed("One");
  const CellStyle s2 = runsStyleNamed("Two");
  const CellStyle t = runsStyleNamed("Three");
  struct Case {
    std::vector<std::pair<std::string, CellStyle>> runs;
    std::string text;
    std::vector<std::pair<std::string, CellStyle>> expected;
  };
  // Inserted text takes the style of the kept character before it, or of the first kept one when
  // it stands at the front: the X in "abXcd" and in "Xabcd" both get the first style. When nothing
  // is kept, the first run's style covers the text. Neighbours with equal styles are joined, and
  // empty runs disappear.
  const std::vector<Case> cases = {
      {{{"ab", s1}, {"cd", s2}}, "abXcd", {{"abX", s1}, {"cd", s2}}},
      {{{"ab", s1}, {"cd", s2}}, "Xabcd", {{"Xab", s1}, {"cd", s2}}},
      {{{"ab", s1}, {"cd", s2}}, "ab", {{"ab", s1}}},
      {{{"ab", s1}, {"cd", s2}}, "xy", {{"xy", s1}}},
      {{{"a", s1}, {"b", s1}, {"", t}}, "ab", {{"ab", s1}}},
      {{}, "abc", {{"abc", CellStyle{}}}},
      {{{"ab", s1}, {"cd", s2}}, "abcd!", {{"ab", s1}, {"cd!", s2}}},
      // A character outside the Basic Multilingual Plane and a combining mark each count once.
      {{{"a\xF0\x9F\x98\x80", s1}, {"e\xCC\x81z", s2}}, "a\xF0\x9F\x98\x80!e\xCC\x81z",
       {{"a\xF0\x9F\x98\x80!", s1}, {"e\xCC\x81z", s2}}},
      // Canonically equivalent characters are equal: precomposed é matches e + combining acute.
      {{{"x", s1}, {"e\xCC\x81", s2}}, "x\xC3\xA9", {{"x", s1}, {"\xC3\xA9", s2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textRunsSpelled(remapTextRuns(textRunsMake(c.runs), c.text)), c.expected);
  }
  // Empty text has no runs at all, rather than one empty run.
  EXPECT_FALSE(remapTextRuns(textRunsMake({{"ab", s1}}), ""));
  EXPECT_FALSE(remapTextRuns({}, ""));
}

TEST(RemapTextRuns, LongTextsUsePrefixAndSuffixBeyondTheLimitAndTheScriptBelowIt) {
  const CellStyle s1 = runsStyleNamed("One");
  const CellStyle s2 = runsStyleNamed("Two");
  const CellStyle s3 = runsStyleNamed("Three");
  // The first and the last character change, so there is no common prefix or suffix: the
  // linear rule gives every character the first run's style, the edit script keeps the rest.
  for (const std::size_t half : {2'998u, 4'000u}) {
    const std::string as(half, 'a');
    const std::string cs(half, 'c');
    const auto runs = textRunsMake({{"p", s2}, {as, s1}, {"q", s2}, {cs, s3}, {"r", s2}});
    const std::string newText = "P" + as + "q" + cs + "R";
    const auto result = textRunsSpelled(remapTextRuns(runs, newText));
    // The limit applies to the old and new lengths together, which are equal here. A half of 2,998
    // gives 5,999 characters each, 11,998 in sum; a half of 4,000 gives 8,003 each, 16,006 in sum.
    if (2 * newText.size() <= kRunEditScriptLimit) {
      // P has no kept character before it and takes the style of the "a" after it; R takes that of
      // the "c" before it.
      EXPECT_EQ(result, (std::vector<std::pair<std::string, CellStyle>>{{"P" + as, s1}, {"q", s2}, {cs + "R", s3}}));
    } else {
      EXPECT_EQ(result, (std::vector<std::pair<std::string, CellStyle>>{{newText, s2}}));
    }
  }
}

TEST(RemapTextRuns, EntirelyDifferentTextsOfTheLimitTakeTheFirstStyle) {
  const CellStyle s1 = runsStyleNamed("One");
  const CellStyle s2 = runsStyleNamed("Two");
  // 6,000 old and 6,000 new characters share nothing, so there is no style to carry over and the
  // result is a single run.
  const auto runs = textRunsMake({{std::string(3'000, 'a'), s1}, {std::string(3'000, 'b'), s2}});
  const auto result = textRunsSpelled(remapTextRuns(runs, std::string(6'000, 'z')));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].second, s1);
}

TEST(RunStyles, ChangedKeysDisplayStyleAndStyleAtSelection) {
  CellStyle a;
  CellStyle b = a;
  // An explicit false differs from an unset italic, so it counts as a change.
  b.italic = false;
  EXPECT_EQ(changedRunStyleKeys(a, b), (std::set<std::string>{"italic"}));
  b = a;
  // Fill belongs to the cell and not to its characters, so it is not reported.
  b.fill = "mint";
  EXPECT_TRUE(changedRunStyleKeys(a, b).empty());

  const CellStyle s1 = runsStyleNamed("One", true);
  const CellStyle s2 = runsStyleNamed("Two", false);
  Cell cell;
  cell.input = "abcd";
  cell.setRichRuns(textRunsMake({{"ab", s1}, {"cd", s2}}));
  // Differs from the cell's own style in the colour alone, so just the colour is passed down and
  // the first run stays bold.
  CellStyle red = cell.style();
  red.foreground = "#FF0000";
  const Cell shown = cellWithDisplayStyle(cell, red, {});
  EXPECT_EQ((*shown.richRuns())[0].styleBox->foreground, "#FF0000");
  EXPECT_TRUE((*shown.richRuns())[0].styleBox->bold);
  EXPECT_FALSE((*shown.richRuns())[1].styleBox->bold);
  // A listed key is passed down even when it did not change: the cell is not bold, so the run
  // loses its bold. Unknown keys are ignored.
  const Cell forced = cellWithDisplayStyle(cell, red, {"bold", "notAKey"});
  EXPECT_FALSE((*forced.richRuns())[0].styleBox->bold);

  const CellStyle base = runsStyleNamed("Base");
  // The position picks the character that starts there: 2 is "c", in the second run. Position 4 is
  // the end of the text and takes the last run; without runs the base style is returned.
  EXPECT_EQ(styleAtSelectedText(2, cell.richRuns(), base), s2);
  EXPECT_EQ(styleAtSelectedText(1, cell.richRuns(), base), s1);
  EXPECT_EQ(styleAtSelectedText(4, cell.richRuns(), base), s2);
  EXPECT_EQ(styleAtSelectedText(0, std::nullopt, base), base);
  // The emoji takes two UTF-16 units.
  const auto wide = textRunsMake({{"\xF0\x9F\x98\x80", s1}, {"x", s2}});
  // Position 1 falls inside the surrogate pair and still belongs to the emoji.
  EXPECT_EQ(styleAtSelectedText(1, wide, base), s1);
  EXPECT_EQ(styleAtSelectedText(2, wide, base), s2);
}

TEST(SelectedCharacterStyle, RunTransformsStyleWholeCharactersOnly) {
  CellStyle s;
  s.fontName = "Carlito";
  CellStyle bold = s;
  bold.bold = true;
  CellStyle upright = s;
  upright.italic = false;
  // Position 1 and length 3 select "ell", which splits one run into three.
  EXPECT_EQ(textRunsSpelled(applyBoldToTextRuns("Hello", std::nullopt, s, 1, 3, true)),
            (std::vector<std::pair<std::string, CellStyle>>{{"H", s}, {"ell", bold}, {"o", s}}));
  EXPECT_EQ(textRunsSpelled(applyBoldToTextRuns("Hello", std::nullopt, s, 0, 5, true)),
            (std::vector<std::pair<std::string, CellStyle>>{{"Hello", bold}}));
  const auto boldRuns = applyBoldToTextRuns("Hello", std::nullopt, s, 1, 3, true);
  // Bold off equals the starting style, so the three runs join again. Italic off is stored as an
  // explicit false, so in the next check "ell" stays a separate run.
  EXPECT_EQ(textRunsSpelled(applyBoldToTextRuns("Hello", boldRuns, s, 1, 3, false)),
            (std::vector<std::pair<std::string, CellStyle>>{{"Hello", s}}));
  const auto italic = applyItalicToTextRuns("Hello", std::nullopt, s, 1, 3, true);
  EXPECT_EQ(textRunsSpelled(applyItalicToTextRuns("Hello", italic, s, 1, 3, false)),
            (std::vector<std::pair<std::string, CellStyle>>{{"H", s}, {"ell", upright}, {"o", s}}));
  // Half of a surrogate pair, and a letter without its combining mark, style the whole character.
  EXPECT_EQ(textRunsSpelled(applyBoldToTextRuns("a\xF0\x9F\x98\x80" "b", std::nullopt, s, 1, 1, true)),
            (std::vector<std::pair<std::string, CellStyle>>{{"a", s}, {"\xF0\x9F\x98\x80", bold}, {"b", s}}));
  EXPECT_EQ(textRunsSpelled(applyBoldToTextRuns("xe\xCC\x81y", std::nullopt, s, 1, 1, true)),
            (std::vector<std::pair<std::string, CellStyle>>{{"x", s}, {"e\xCC\x81", bold}, {"y", s}}));
  // A range past the text leaves the starting runs; runs that do not spell the text restart.
  const auto stale = textRunsMake({{"Bye", bold}});
  // Position 4 plus length 2 ends at 6, past the 5 units of "Hello", so no bold is applied. The
  // stale runs spell "Bye" and are replaced by one run in the base style.
  EXPECT_EQ(textRunsSpelled(applyBoldToTextRuns("Hello", stale, s, 4, 2, true)),
            (std::vector<std::pair<std::string, CellStyle>>{{"Hello", s}}));
  CellStyle sized = s;
  sized.fontSize = 18;
  CellStyle named = s;
  named.fontName = "Liberation Mono";
  CellStyle colored = s;
  colored.foreground = "#123456";
  CellStyle underlined = s;
  underlined.underline = "single";
  // Just the first character is selected, so the front run shows the changed attribute on its own.
  EXPECT_EQ(textRunsSpelled(applyFontSizeToTextRuns("ab", std::nullopt, s, 0, 1, 18)).front().second, sized);
  EXPECT_EQ(textRunsSpelled(applyFontNameToTextRuns("ab", std::nullopt, s, 0, 1, "Liberation Mono")).front().second, named);
  EXPECT_EQ(textRunsSpelled(applyTextColorToTextRuns("ab", std::nullopt, s, 0, 1, "#123456")).front().second, colored);
  EXPECT_EQ(textRunsSpelled(applyUnderlineToTextRuns("ab", std::nullopt, s, 0, 1, true)).front().second, underlined);
}

}  // namespace
}  // namespace tarnell
