/*
 * Checks the style tables of a workbook in both directions. Resolving turns an index in cell_xfs
 * into a full Style by following its font, fill, border and number format ids; interning takes a
 * Style, reuses a parentless entry that resolves to an equal one, and otherwise appends an entry
 * with whichever pieces the tables lack. The derivation calls change one property of an existing
 * index and return the index of the result. Table sizes are checked along with indexes, because a
 * needless append would still resolve correctly.
 */
#include "styles/styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "styles/number_format_ids.h"

namespace vantrel {
namespace {

// Has to equal the font of Styles::new_default() field for field; otherwise the tests that count
// fonts would see one more appended.
Font default_font() {
  Font font;
  font.name = "Inter";
  font.sz = 12;
  font.family = 2;
  return font;
}

// The style that index 0 resolves to in new tables, and the base that other tests change one
// property of. Fill, border, alignment and quote prefix keep their initial values.
Style default_style() {
  Style style;
  style.num_fmt = "general";
  style.font = default_font();
  return style;
}

// GoogleTest builds a new fixture for each test, so entries pushed by one test never shift the
// indexes another expects.
class StylesTest : public ::testing::Test {
 protected:
  Styles styles = Styles::new_default();
};

TEST_F(StylesTest, NewTablesResolveIndexZeroToTheDefaultStyle) {
  auto style = styles.get_style(0);
  ASSERT_TRUE(style.ok());
  EXPECT_EQ(*style, default_style());
  EXPECT_TRUE(style->fill.is_none());
  EXPECT_FALSE(style->border.left.has_value());
  EXPECT_FALSE(style->alignment.has_value());
  // New tables hold two fills but one font and one border, so the first fill a test adds has index
  // 2 where the first font or border has index 1.
  EXPECT_EQ(styles.fills.size(), 2u);
  EXPECT_EQ(styles.cell_styles.at(0).name, "normal");
}

TEST_F(StylesTest, IndexOutOfRange) {
  // New tables have a single cell format, so 1 is the first index past the end.
  for (std::int32_t index : {-1, 1, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    auto style = styles.get_style(index);
    ASSERT_FALSE(style.ok()) << index;
    EXPECT_EQ(style.error().message, "Invalid index provided");
    EXPECT_EQ(styles.quote_prefix(index).error().message, "Invalid index provided");
  }
  // A derivation that fails must leave the tables as they were, with no format code added before
  // the index is checked.
  const Styles before = styles;
  EXPECT_EQ(styles.with_number_format(5, "0.00").error().message, "Invalid index provided");
  EXPECT_EQ(styles.with_quote_prefix(-1, true).error().message, "Invalid index provided");
  EXPECT_EQ(styles, before);
}

// Each piece differs from the default, so a piece left out of the resolution shows up as a default
// value.
TEST_F(StylesTest, ResolutionCopiesEveryPieceAndIgnoresTheParent) {
  Font bold = default_font();
  bold.bold = true;
  bold.color = Color::theme_color(4, -0.25);
  styles.fonts.push_back(bold);
  styles.fills.push_back(Color::rgb("FFFFFF00"));
  Border border;
  border.left = BorderItem{Color::rgb("FF000000"), 1};
  border.diagonal_up = true;
  styles.borders.push_back(border);
  CellFormat format;
  format.xf_id = 1;
  format.num_fmt_id = 47;
  format.font_id = 1;
  format.fill_id = 2;
  format.border_id = 1;
  format.alignment = Alignment{2, 1, 1};
  format.quote_prefix = true;
  format.apply_font = true;
  styles.cell_xfs.push_back(format);

  auto style = styles.get_style(1);
  ASSERT_TRUE(style.ok());
  EXPECT_EQ(style->num_fmt, "mm:ss.0");
  EXPECT_EQ(style->font, bold);
  EXPECT_EQ(style->fill, Color::rgb("FFFFFF00"));
  EXPECT_EQ(style->border, border);
  EXPECT_EQ(style->alignment, (Alignment{2, 1, 1}));
  EXPECT_TRUE(style->quote_prefix);

  // The parent and apply flags do not change the resolution.
  CellFormat plain = format;
  plain.xf_id = 0;
  plain.apply_font = false;
  styles.cell_xfs.push_back(plain);
  EXPECT_EQ(*styles.get_style(2), *style);

  // The copy is the caller's own.
  style->font.name = "Changed";
  EXPECT_EQ(styles.fonts[1].name, "Inter");
}

// Each row breaks one id through a member pointer and leaves the others at their initial values.
// The positive values are the first past the end of their table: 1 for fonts and borders, 2 for
// fills. A number format id fails only when negative, since unknown positive ones read as
// "general".
TEST_F(StylesTest, InconsistentTablesStopTheCall) {
  const struct {
    std::int32_t CellFormat::*field;
    std::int32_t value;
  } rows[] = {
      {&CellFormat::font_id, 1}, {&CellFormat::font_id, -1}, {&CellFormat::fill_id, 2},
      {&CellFormat::border_id, 1}, {&CellFormat::num_fmt_id, -3},
  };
  for (const auto& row : rows) {
    Styles broken = Styles::new_default();
    CellFormat format;
    format.*(row.field) = row.value;
    broken.cell_xfs.push_back(format);
    EXPECT_THROW((void)broken.get_style(1), EngineStop);
    // Interning resolves every candidate and meets the broken entry too.
    Style wanted = default_style();
    // A code that no entry has, so the search cannot end at index 0 before it reaches the broken
    // entry at 1.
    wanted.num_fmt = "0.0";
    EXPECT_THROW((void)broken.get_or_create_style_index(wanted), EngineStop);
  }
}

TEST_F(StylesTest, InterningTheDefaultStyleChangesNothing) {
  const Styles before = styles;
  EXPECT_EQ(styles.get_or_create_style_index(default_style()), 0);
  EXPECT_EQ(styles, before);
}

// "0.00%" is built-in id 10, so only a cell format is appended and the custom list stays empty.
// The second call must find that entry.
TEST_F(StylesTest, BuiltinCodeReusesEverything) {
  Style percent = default_style();
  percent.num_fmt = "0.00%";
  const std::int32_t index = styles.get_or_create_style_index(percent);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(styles.cell_xfs.size(), 2u);
  EXPECT_EQ(styles.cell_xfs[1].num_fmt_id, 10);
  EXPECT_EQ(styles.fonts.size(), 1u);
  EXPECT_EQ(styles.fills.size(), 2u);
  EXPECT_EQ(styles.borders.size(), 1u);
  EXPECT_TRUE(styles.num_fmts.empty());
  EXPECT_EQ(styles.get_or_create_style_index(percent), index);
  EXPECT_EQ(styles.cell_xfs.size(), 2u);
}

// A new code takes the lowest free id from 50 up. With 50 and 52 taken, the first code gets 51,
// the second skips 52 for 53, and the third gets 54. Taking the list's size or its last id plus
// one would fail some of these rows.
TEST_F(StylesTest, NewCustomFormatIdsSkipTakenOnes) {
  const struct {
    const char* what;
    std::vector<std::int32_t> existing;
    std::vector<std::int32_t> expected;  // ids of the new codes "0.000", "0.0000", ...
  } rows[] = {
      {"empty list", {}, {50, 51, 52}},
      {"50 and 52 taken", {50, 52}, {51, 53, 54}},
      {"taken out of order", {51, 50}, {52, 53, 54}},
      {"low ids do not count", {3, 49}, {50, 51, 52}},
  };
  for (const auto& row : rows) {
    Styles s = Styles::new_default();
    for (std::int32_t id : row.existing) s.num_fmts.push_back({"existing" + std::to_string(id), id});
    std::string code = "0.00";
    for (std::int32_t expected : row.expected) {
      // Each round adds a zero, so every code is new to the tables and needs its own id.
      code += "0";
      Style style = default_style();
      style.num_fmt = code;
      const std::int32_t index = s.get_or_create_style_index(style);
      EXPECT_EQ(s.cell_xfs.at(static_cast<std::size_t>(index)).num_fmt_id, expected) << row.what << " " << code;
      EXPECT_EQ(s.get_style(index)->num_fmt, code);
    }
    EXPECT_EQ(s.num_fmts.size(), row.existing.size() + row.expected.size()) << row.what;
  }
}

// The code is looked up among the custom entries before an id is chosen, so 164 is kept and 50 is
// not handed out.
TEST_F(StylesTest, ExistingCustomCodeKeepsItsId) {
  styles.num_fmts.push_back({"0.000", 164});
  Style style = default_style();
  style.num_fmt = "0.000";
  const std::int32_t index = styles.get_or_create_style_index(style);
  EXPECT_EQ(styles.cell_xfs[static_cast<std::size_t>(index)].num_fmt_id, 164);
  EXPECT_EQ(styles.num_fmts.size(), 1u);
}

// Codes are compared byte for byte, so "General" does not match built-in "general" and gets the
// first custom id.
TEST_F(StylesTest, CapitalGeneralIsACustomCode) {
  Style style = default_style();
  style.num_fmt = "General";
  const std::int32_t index = styles.get_or_create_style_index(style);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(styles.cell_xfs[1].num_fmt_id, 50);
  EXPECT_EQ(styles.num_fmts, (std::vector<NumberFormatEntry>{{"General", 50}}));
}

TEST_F(StylesTest, QuotePrefixSharesEveryPiece) {
  auto index = styles.with_quote_prefix(0, true);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 1);
  // Read this reference before the derivations below: an append to cell_xfs could move the
  // entries.
  const CellFormat& format = styles.cell_xfs[1];
  EXPECT_EQ(format.font_id, 0);
  EXPECT_EQ(format.fill_id, 0);
  EXPECT_EQ(format.border_id, 0);
  EXPECT_EQ(format.num_fmt_id, 0);
  EXPECT_TRUE(format.quote_prefix);
  EXPECT_TRUE(*styles.quote_prefix(1));
  EXPECT_FALSE(*styles.quote_prefix(0));
  // Clearing it finds the default style again; setting it again finds the new entry.
  EXPECT_EQ(*styles.with_quote_prefix(1, false), 0);
  EXPECT_EQ(*styles.with_quote_prefix(0, true), 1);
  EXPECT_EQ(styles.cell_xfs.size(), 2u);
}

// The source entry differs from the default in font and quote prefix, so a derivation that started
// from the default style would lose both.
TEST_F(StylesTest, NumberFormatDerivationKeepsTheRest) {
  styles.fonts.push_back(Font{"Carlito", Color::rgb("FF112233"), 10, 2, true, false, false, false, 1});
  CellFormat format;
  format.font_id = 1;
  format.quote_prefix = true;
  styles.cell_xfs.push_back(format);
  auto index = styles.with_number_format(1, "0.0");
  ASSERT_TRUE(index.ok());
  auto style = styles.get_style(*index);
  EXPECT_EQ(style->num_fmt, "0.0");
  EXPECT_EQ(style->font.name, "Carlito");
  EXPECT_TRUE(style->quote_prefix);
}

// An entry with a nonzero xf_id is passed over even when it resolves to the wanted style, so
// interning appends index 3 with parent 0.
TEST_F(StylesTest, ChildFormatsAreNeverReused) {
  CellFormat child;
  child.xf_id = 1;
  styles.cell_xfs.push_back(child);  // index 1
  Style quoted = default_style();
  quoted.quote_prefix = true;
  CellFormat quoted_child = child;
  quoted_child.quote_prefix = true;
  styles.cell_xfs.push_back(quoted_child);  // index 2 resolves exactly to `quoted`
  EXPECT_EQ(*styles.get_style(2), quoted);
  EXPECT_EQ(styles.get_or_create_style_index(quoted), 3);
  EXPECT_EQ(styles.cell_xfs[3].xf_id, 0);
}

// Id 77 and id 0 both resolve to "general". Comparing ids would miss the match and append a second
// entry for the same style.
TEST_F(StylesTest, ReuseComparesResolvedStylesNotIds) {
  CellFormat unknown_id;
  unknown_id.num_fmt_id = 77;  // no entry: resolves to "general"
  unknown_id.quote_prefix = true;
  styles.cell_xfs.push_back(unknown_id);
  Style quoted = default_style();
  quoted.quote_prefix = true;
  EXPECT_EQ(styles.get_or_create_style_index(quoted), 1);
  EXPECT_EQ(styles.cell_xfs.size(), 2u);
  EXPECT_TRUE(styles.num_fmts.empty());
}

// Fonts go from one to two, fills from two to three and borders from one to two; the second style
// must find all three new pieces again.
TEST_F(StylesTest, NewPiecesAreAppendedOnce) {
  Style style = default_style();
  style.font.italic = true;
  style.fill = Color::theme_color(2, 0.5);
  style.border.bottom = BorderItem{Color::none(), 2};
  style.alignment = Alignment{1, 0, 0};
  const std::int32_t index = styles.get_or_create_style_index(style);
  EXPECT_EQ(styles.fonts.size(), 2u);
  EXPECT_EQ(styles.fills.size(), 3u);
  EXPECT_EQ(styles.borders.size(), 2u);
  EXPECT_EQ(*styles.get_style(index), style);

  // Another style with the same font and fill but no alignment appends only a cell format.
  Style plain = style;
  plain.alignment.reset();
  const std::int32_t other = styles.get_or_create_style_index(plain);
  EXPECT_NE(other, index);
  EXPECT_EQ(styles.fonts.size(), 2u);
  EXPECT_EQ(styles.fills.size(), 3u);
  EXPECT_EQ(styles.borders.size(), 2u);
}

// Colours compare by kind and then by value: hex text is case-sensitive, an empty text is still
// not "none", and tints compare as doubles, so 0.0 equals -0.0 while NaN differs from itself.
TEST(StyleEquality, ColoursAndBorders) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Color a, b;
    bool equal;
  } colours[] = {
      {Color::none(), Color::none(), true},
      {Color::rgb("FF00FF00"), Color::rgb("FF00FF00"), true},
      {Color::rgb("FF00FF00"), Color::rgb("ff00ff00"), false},
      {Color::rgb(""), Color::none(), false},
      {Color::theme_color(1, 0.0), Color::theme_color(1, 0.0), true},
      {Color::theme_color(1, 0.0), Color::theme_color(1, -0.0), true},
      {Color::theme_color(1, 0.0), Color::theme_color(2, 0.0), false},
      {Color::theme_color(1, nan), Color::theme_color(1, nan), false},
      {Color::theme_color(0, 0.0), Color::none(), false},
  };
  for (const auto& row : colours) EXPECT_EQ(row.a == row.b, row.equal);

  // Each border below differs from this one in a single field, so an equality that skipped the
  // field would fail.
  Border left;
  left.left = BorderItem{Color::none(), 1};
  Border thicker = left;
  thicker.left->style = 2;
  Border diagonal = left;
  diagonal.diagonal_down = true;
  EXPECT_NE(left, Border{});
  EXPECT_NE(left, thicker);
  EXPECT_NE(left, diagonal);
  EXPECT_EQ(left, Border(left));
}

// A NaN tint makes the font unequal to its own stored copy. Each call therefore appends a font and
// a cell format: one default font plus two gives three.
TEST_F(StylesTest, NanTintIsNeverReused) {
  Style style = default_style();
  style.font.color = Color::theme_color(1, std::numeric_limits<double>::quiet_NaN());
  const std::int32_t first = styles.get_or_create_style_index(style);
  const std::int32_t second = styles.get_or_create_style_index(style);
  EXPECT_NE(first, second);
  EXPECT_EQ(styles.fonts.size(), 3u);
}

// Format 45 resolves to its code, and interning the code finds the built-in id again.
TEST_F(StylesTest, MinutesSecondsFormatResolvesToItsCode) {
  CellFormat format;
  format.num_fmt_id = 45;
  styles.cell_xfs.push_back(format);
  const Style style = *styles.get_style(1);
  EXPECT_EQ(style.num_fmt, "mm:ss");
  // Interning the code finds id 45 again.
  EXPECT_EQ(styles.get_or_create_style_index(style), 1);
}

}  // namespace
}  // namespace vantrel
