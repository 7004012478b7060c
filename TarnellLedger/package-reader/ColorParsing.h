#pragma once
// SpreadsheetML colours (ARGB, theme index with tint, legacy indexed palette) turned into the
// model's colour texts, font properties of `font` and `rPr` elements applied to a CellStyle,
// and rich-text runs with interned styles.
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Cell.h"
#include "model/CellStyle.h"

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

// `style` with the font properties found in a `font` or `rPr` element applied: name, size,
// bold, italic, underline, strike and colour. Absent children leave their fields as they were;
// no other field is touched. With no element the style comes back unchanged.
CellStyle applyFontProperties(pugi::xml_node font, CellStyle style, const ThemePalette& palette);

// The runs of a string item's `r` elements, in order: each run's text (its first `t`, decoded
// from the package's escapes) and the base style with its `rPr` applied, interned in the
// shared style store. A run without `rPr` shares the base style's box.
std::vector<RichRun> richTextRuns(const std::vector<pugi::xml_node>& runs, const CellStyle& base,
                                  const ThemePalette& palette);

}  // namespace tarnell
