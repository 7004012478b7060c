/*
 * Checks how a cell's style, value and conditional paint combine into the look that gets drawn,
 * and how such results are cached. Cells built here go to makeCellLook together with a value, the
 * paint and the display text, and the returned look is read field by field. For text colour the
 * order of precedence is error, conditional rule, number-format tag, then the style's own
 * foreground. The cache tests start with beginPass and then insert entries whose cost is chosen by
 * hand, so the count and byte limits can be hit exactly. Insertion order matters there, because
 * the oldest entry leaves first.
 */
#include <gtest/gtest.h>

#include "grid/CellLook.h"
#include "grid/PresentationCache.h"

namespace tarnell {
namespace {

// The style is not stored in the cell directly: it goes through the shared style store, and the
// cell keeps the box that comes back.
Cell cellWith(std::string input, const CellStyle& style = CellStyle{}) {
  Cell cell;
  cell.input = std::move(input);
  cell.styleBox = CellStyleStore::shared().box(style);
  return cell;
}

// With two sections the second takes negatives and zero stays with the first, so "0.00;[Red]-0.00"
// gives no colour at 0. A third section takes zero: "[Blue]0;[Red]0;[Green]0" at 0 gives green.
TEST(NumberFormatColor, PicksTheSectionThatApplies) {
  struct Case {
    std::optional<std::string> code;
    double number;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, -1, std::nullopt},
           {"0.00;[Red]-0.00", -3, "#FF0000"},
           {"0.00;[Red]-0.00", 3, std::nullopt},
           {"0.00;[Red]-0.00", 0, std::nullopt},
           {"[Blue]0;[Red]0;[Green]0", 0, "#008000"},
           {"[BLUE]0", 5, "#0000FF"},                         // any letter case
           {"[>100][Magenta]0;[Cyan]0", 150, "#FF00FF"},      // bracketed conditions decide
           {"[>100][Magenta]0;[Cyan]0", 50, "#00FFFF"},
           {"[Color10]0;[Orange]0", -1, std::nullopt},        // unknown names give no colour
           {"[Color10]0;[Orange]0", 1, "#008000"},            // palette colours by number
           {"\"[Red]\";0", 1, std::nullopt},                  // quoted text is shown, not a tag
           {"[Yellow][White]0", 1, "#FFFF00"},                // the first tag wins
           {"\"a;b\"[Black]0;[Red]0", -1, "#FF0000"},          // semicolons in quotes do not split
       }) {
    // The code and number are streamed because all rows share this one line, so a failure would
    // not otherwise say which row it came from.
    EXPECT_EQ(numberFormatColor(c.code, c.number), c.expected) << c.code.value_or("(none)") << " " << c.number;
  }
}

TEST(CellLook, BlankCellWithoutInputHasNoTextButKeepsItsFill) {
  CellStyle style;
  style.fill = "#FFEE00";
  ConditionalPaint conditional;
  // The bar has to survive even though the cell has no text, since paint is independent of
  // content.
  conditional.bar = ConditionalBar{0, 0.5, "#3366CC"};
  const CellLook look = makeCellLook(cellWith("", style), Value::blank(), conditional, "");
  EXPECT_FALSE(look.text.has_value());
  // Colour channels run from 0 to 1, so the hex byte EE (238) becomes about 0.933.
  EXPECT_NEAR(look.fill.green, 0xEE / 255.0, 1e-6);
  ASSERT_TRUE(look.bar.has_value());

  const CellLook formula = makeCellLook(cellWith("=A1"), Value::blank(), {}, "");
  EXPECT_TRUE(formula.text.has_value());  // a formula has input, so it shows its (empty) text

  CellStyle noFill;
  // The word "none" is a fill value in its own right and must come out as white, not as an
  // unreadable colour.
  noFill.fill = "none";
  const CellLook none = makeCellLook(cellWith("x", noFill), Value::text("x"), {}, "x");
  EXPECT_DOUBLE_EQ(none.fill.red, 1);
}

TEST(CellLook, TextColourFromErrorsFormatsAndRules) {
  CellStyle red;
  red.numberCode = "0;[Red]-0";
  red.foreground = "#123456";
  EXPECT_EQ(makeCellLook(cellWith("-4", red), Value::number(-4), {}, "-4").style.foreground, "#FF0000");
  EXPECT_EQ(makeCellLook(cellWith("4", red), Value::number(4), {}, "4").style.foreground, "#123456");

  ConditionalPaint rule;
  // The rule copies the whole style, number code included, so [Red] still applies to -4. The
  // expected #00AA00 therefore shows that a rule's foreground beats the format's tag.
  rule.style = red;
  rule.style->foreground = "#00AA00";
  EXPECT_EQ(makeCellLook(cellWith("-4", red), Value::number(-4), rule, "-4").style.foreground, "#00AA00");

  // An error is always drawn in the error colour.
  EXPECT_EQ(makeCellLook(cellWith("=1/0", red), Value::error("#DIV/0!"), rule, "#DIV/0!").style.foreground,
            kErrorTextColor);

  ConditionalPaint hidden;
  hidden.hideValue = true;
  EXPECT_FALSE(makeCellLook(cellWith("5"), Value::number(5), hidden, "5").text.has_value());
}

TEST(CellLook, AlignmentWrapRotationAndIndent) {
  EXPECT_EQ(makeCellLook(cellWith("5"), Value::number(5), {}, "5").kind, CellTextKind::numeric);
  EXPECT_EQ(makeCellLook(cellWith("TRUE"), Value::boolean(true), {}, "TRUE").kind, CellTextKind::boolean);
  struct Case {
    std::optional<std::string> horizontal;
    CellHorizontal expected;
  };
  // "fill" gives the same natural alignment as no setting at all, while "distributed" is drawn as
  // justified.
  for (const Case& c : std::vector<Case>{{std::nullopt, CellHorizontal::natural},
                                         {"centerContinuous", CellHorizontal::center},
                                         {"distributed", CellHorizontal::justify},
                                         {"right", CellHorizontal::right},
                                         {"fill", CellHorizontal::natural}}) {
    CellStyle style;
    style.horizontal = c.horizontal;
    EXPECT_EQ(makeCellLook(cellWith("a", style), Value::text("a"), {}, "a").horizontal, c.expected);
  }
  CellStyle madeHere;
  EXPECT_EQ(makeCellLook(cellWith("a", madeHere), Value::text("a"), {}, "a").vertical, CellVertical::center);
  CellStyle fromPackage;
  // A source style ID changes the default: with no vertical setting, a style that has one sits at
  // the bottom and a style without one is centred. An explicit "top" overrides the default.
  fromPackage.sourceStyleID = 3;
  EXPECT_EQ(makeCellLook(cellWith("a", fromPackage), Value::text("a"), {}, "a").vertical, CellVertical::bottom);
  fromPackage.vertical = "top";
  EXPECT_EQ(makeCellLook(cellWith("a", fromPackage), Value::text("a"), {}, "a").vertical, CellVertical::top);

  CellStyle turned;
  // A rotation of 255 is a marker for stacked letters, not an angle. An indent of 2 comes out as
  // 18, which is 9 units a level.
  turned.textRotation = 255;
  turned.wrapText = true;
  turned.indent = 2;
  const CellLook look = makeCellLook(cellWith("abc", turned), Value::text("abc"), {}, "abc");
  EXPECT_TRUE(look.stacked);
  EXPECT_TRUE(look.wrap);
  EXPECT_DOUBLE_EQ(look.indent, 18);
}

TEST(CellLook, LongTextIsCutToWhatCanBeSeen) {
  std::string text(20'000, 'x');
  // The first byte of the pair lands at index kShownTextLimit - 1 and the second at
  // kShownTextLimit. A plain cut at the limit would keep a lone lead byte, so the cut must fall
  // one byte earlier.
  text.replace(kShownTextLimit - 1, 2, "\xC3\xA9");  // "é" across the limit
  const CellLook look = makeCellLook(cellWith(text), Value::text(text), {}, text);
  ASSERT_TRUE(look.text.has_value());
  EXPECT_EQ(look.text->size(), kShownTextLimit - 1);  // never half a character
  EXPECT_EQ(boundedText("short"), "short");
}

// Minimal cache entry: its bytes field is the cost counted against the cache's byte limit.
struct Costed {
  std::int64_t bytes = 0;
};

PresentationKey keyAt(std::int64_t row, double width = 100) { return PresentationKey{Address{row, 0}, width, 29}; }

TEST(GridPresentationCache, EvictsFirstInFirstOut) {
  GridPresentationCache<Costed> cache;
  cache.beginPass(1, "s");
  // 4,096 entries of 256 bytes come to 1,048,576 bytes, well under the byte limit, so the next
  // insert evicts because of the entry count alone.
  for (std::int64_t row = 0; row < 4096; ++row) ASSERT_TRUE(cache.insert(keyAt(row), Costed{256}));
  ASSERT_NE(cache.find(keyAt(0)), nullptr);  // a hit does not protect the key
  cache.insert(keyAt(5000), Costed{256});
  EXPECT_EQ(cache.find(keyAt(0)), nullptr);
  EXPECT_NE(cache.find(keyAt(1)), nullptr);
  EXPECT_EQ(cache.size(), 4096u);

  // A new size is a new key; -0 and 0 are the same size.
  EXPECT_EQ(cache.find(keyAt(1, 101)), nullptr);
  // The two zeros compare equal but differ in their bits, so a hash taken from the raw bits would
  // miss this entry.
  cache.insert(PresentationKey{Address{9, 9}, 0.0, 29}, Costed{256});
  EXPECT_NE(cache.find(PresentationKey{Address{9, 9}, -0.0, 29}), nullptr);
}

TEST(GridPresentationCache, ByteLimitAndPasses) {
  GridPresentationCache<Costed> cache;
  cache.beginPass(1, "s");
  for (std::int64_t row = 0; row < 100; ++row) cache.insert(keyAt(row), Costed{1000});
  // An entry that could never fit is refused before anything is evicted, so the 100 entries stay.
  EXPECT_FALSE(cache.insert(keyAt(500), Costed{4'000'001}));
  EXPECT_EQ(cache.size(), 100u);
  // The limit is inclusive. This entry fills it alone, so all 100 earlier entries have to go.
  EXPECT_TRUE(cache.insert(keyAt(501), Costed{4'000'000}));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 4'000'000);

  // The spent prefix of the order is cut once more than 4,096 positions are spent.
  for (std::int64_t row = 0; row < 10'000; ++row) cache.insert(keyAt(row), Costed{1});
  EXPECT_LE(cache.head(), 4097u);
  // The order holds live keys plus spent positions: at most 4,096 live and 4,097 spent before the
  // prefix is cut.
  EXPECT_LE(cache.orderLength(), 4096u + 4097u);

  // Repeating the same content number and sheet keeps the entries. A change in either one empties
  // the cache and returns its byte count to zero.
  cache.beginPass(1, "s");
  EXPECT_FALSE(cache.size() == 0);
  cache.beginPass(2, "s");  // new content
  EXPECT_EQ(cache.size(), 0u);
  cache.insert(keyAt(1), Costed{1});
  cache.beginPass(2, "other");  // another sheet
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0);
}

}  // namespace
}  // namespace tarnell
