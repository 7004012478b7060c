#pragma once
// SpreadsheetML colours (ARGB, theme index with tint, legacy indexed palette) turned into the
// model's colour texts, and font properties of `font` and `rPr` elements.
//
// The model's CellStyle and RichRun are not used here yet: font properties are returned as a
// FontProperties overlay (every field optional) and rich-text runs as text with such an
// overlay, to be applied to a CellStyle and interned by the styles import.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace tarnell {

// 12 colour values of six hexadecimal digits without "#", by theme colour index: 0 lt1, 1 dk1,
// 2 lt2, 3 dk2, 4 to 9 accent1 to accent6, 10 hlink, 11 folHlink.
using ThemePalette = std::vector<std::string>;

// The palette of the default Office theme, for packages without a theme part.
const ThemePalette& defaultThemePalette();

// A colour element as a colour text: "#" and upper-case hexadecimal digits, or (when
// `allowNames`) one of the application's named fill colours, or `fallback` when the element is
// missing or gives no readable colour. `indexed` wins over `theme`, which wins over `rgb`,
// each only when valid; a non-zero finite `tint` recolours the value through HSL lightness.
std::string parseColor(pugi::xml_node color, const ThemePalette& palette, std::string_view fallback, bool allowNames);

// The named fill colour of a value (its last six characters, upper-cased), or "none".
std::string namedColorForHex(std::string_view value);

// The font fields a `font` or `rPr` element can set; absent fields leave a style as it was.
struct FontProperties {
  std::optional<std::string> fontName;
  std::optional<double> fontSize;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<std::string> underline;
  std::optional<bool> strike;
  std::optional<std::string> foreground;

  bool operator==(const FontProperties&) const = default;
};

// `style` with the properties found in the element applied (unchanged for no element).
FontProperties applyFontProperties(pugi::xml_node font, FontProperties style, const ThemePalette& palette);

// One run of rich cell text with its font properties (the base style with the run's rPr).
struct RichTextRun {
  std::string text;
  FontProperties font;
  bool operator==(const RichTextRun&) const = default;
};

// The runs of a string item's `r` elements, in order.
std::vector<RichTextRun> richTextRuns(const std::vector<pugi::xml_node>& runs, const FontProperties& base,
                                      const ThemePalette& palette);

}  // namespace tarnell
