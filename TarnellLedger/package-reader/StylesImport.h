#pragma once
// The theme and styles of a package: the theme palette every colour is resolved against, the
// number format codes, one CellStyle per `xf` of `cellXfs` (the list a cell's `s` indexes),
// and the workbook's named cell styles.
//
// Only what the model can show is read: fonts, solid fills, borders, number formats,
// alignment and protection. Anything out of range or unreadable falls back to a default
// without a warning; only a missing or unreadable styles part fails.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/CellStyle.h"
#include "model/Workbook.h"
#include "package-reader/ColorParsing.h"
#include "package/XmlDocument.h"

namespace tarnell {

class ExcelArchive;

// numFmtId to format code.
using NumberFormatCodes = std::map<std::int64_t, std::string>;

inline constexpr const char* kThemePartPath = "xl/theme/theme1.xml";
inline constexpr const char* kStylesPartPath = "xl/styles.xml";
inline constexpr std::size_t kMaxNamedCellStyles = 256;
// Spreadsheet programs keep at most 64,000 cell formats; a styles part with more than this is
// refused, so a small hostile part cannot expand into millions of styles.
inline constexpr std::size_t kMaxCellFormats = 65'536;
inline constexpr const char* kTooManyCellFormatsMessage = "Excel files are limited to 65,536 cell formats in this version.";

// The 27 built-in codes by numFmtId; built once, never changed. All codes differ.
const NumberFormatCodes& builtinNumberFormats();
// The first entry (in key order) whose code equals `code`, or nothing.
std::optional<std::pair<std::int64_t, std::string>> firstKeyForStringValue(const NumberFormatCodes& codes,
                                                                         std::string_view code);

// The coarse kind a style keeps beside its code: "general", "percent", "date", "currency" or
// "number".
std::string classifyNumberFormat(std::string_view code);

// The palette of a theme part's first colour scheme, the default palette where it says
// nothing readable (also for a null root).
ThemePalette readThemePalette(pugi::xml_node themeRoot);

// The built-in codes with the `numFmt` entries of a styles part written over them.
NumberFormatCodes readNumberFormatCodes(pugi::xml_node styleSheet);

// One side ("left", "right", "top" or "bottom") of the border at `index` of `borders`: its
// `style` as written with the colour of its first `color` child; nothing when the border or
// the side does not exist or the side has no `style`.
std::optional<BorderEdge> readBorderSide(std::string_view side, const std::vector<pugi::xml_node>& borders,
                                         std::int64_t index, const ThemePalette& palette);

// One CellStyle per `xf` of the first `cellXfs` (at most kMaxCellFormats of them), each
// carrying its position as sourceStyleID; the single default style when there are none.
// Never empty.
std::vector<CellStyle> readCellStyles(pugi::xml_node styleSheet, const ThemePalette& palette,
                                      const NumberFormatCodes& codes);

// Per `xf` of the first `cellXfs` (at most kMaxCellFormats), whether it carries `quotePrefix`:
// a text cell of that format was typed with a leading apostrophe.
std::vector<bool> readQuotePrefixes(pugi::xml_node styleSheet);

// The named styles of `cellStyles` (without "Normal"), at most 256; nothing when none.
std::optional<std::vector<NamedCellStyle>> readNamedCellStyles(pugi::xml_node styleSheet, const ThemePalette& palette,
                                                               const NumberFormatCodes& codes);

// What the theme and styles step hands to the later steps of an import.
struct ImportedStyles {
  ThemePalette palette;
  NumberFormatCodes numberFormatCodes;
  std::vector<CellStyle> styles;  // never empty
  std::vector<bool> quotePrefixed;  // by position in `styles`; may be shorter
  XmlDocument styleSheet;         // the parsed styles part, read again by later readers
};

// The theme and styles step: the theme part when the package has it, then the styles part
// when it has one (without it: one default style, an empty styleSheet). Fails as those parts
// fail to read or parse, and for more than kMaxCellFormats cell formats.
Outcome<ImportedStyles> importStyles(ExcelArchive& archive);

}  // namespace tarnell
