#include "package-reader/StylesImport.h"

#include <algorithm>
#include <map>

#include "common/number_text.h"
#include "model/UnicodeText.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

std::optional<std::int64_t> wholeNumberAttribute(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> value = xmlAttributeString(name, element);
  if (!value) return std::nullopt;
  const std::optional<long long> number = number_text::parse_integer(*value);
  if (!number) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

// An xf id: missing or unreadable counts as 0.
std::int64_t xfIdAttribute(pugi::xml_node xf, std::string_view name) { return wholeNumberAttribute(xf, name).value_or(0); }

pugi::xml_node elementAt(const std::vector<pugi::xml_node>& list, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= list.size()) return {};
  return list[static_cast<std::size_t>(index)];
}

// The records of a style list (fonts, fills, borders, formats) by position. A record a program
// wraps in markup-compatibility content (a choice for its own extensions, and a fallback for
// everyone else) holds its place in the list like any other: the fallback's record is read.
std::vector<pugi::xml_node> stylesImportRecords(pugi::xml_node list, std::string_view name) {
  std::vector<pugi::xml_node> records;
  for (const pugi::xml_node& child : list.children())
    if (child.type() == pugi::node_element &&
        (xmlLocalName(child.name()) == name || xmlLocalName(child.name()) == "AlternateContent"))
      records.push_back(listRecord(child, name));
  return records;
}

struct StyleParts {
  std::vector<pugi::xml_node> fonts;
  std::vector<pugi::xml_node> fills;
  std::vector<pugi::xml_node> borders;
};

StyleParts collectStyleParts(pugi::xml_node styleSheet) {
  return {stylesImportRecords(firstChildElement(styleSheet, "fonts"), "font"),
          stylesImportRecords(firstChildElement(styleSheet, "fills"), "fill"),
          stylesImportRecords(firstChildElement(styleSheet, "borders"), "border")};
}

enum class XfKind { cell, named };

void readXfAlignment(pugi::xml_node alignment, XfKind kind, CellStyle& style) {
  style.horizontal = xmlAttributeString("horizontal", alignment);
  style.vertical = xmlAttributeString("vertical", alignment);
  style.wrapText = xmlFlagAttribute("wrapText", alignment);
  if (kind == XfKind::cell) style.shrinkToFit = xmlFlagAttribute("shrinkToFit", alignment);
  style.indent = wholeNumberAttribute(alignment, "indent");
  style.textRotation = wholeNumberAttribute(alignment, "textRotation");
}

// The style of one `xf`, after the rules of cell styles or of named styles (which leave the
// font defaults, shrink-to-fit and protection unset).
CellStyle styleOfXf(pugi::xml_node xf, XfKind kind, const StyleParts& parts, const ThemePalette& palette,
                    const NumberFormatCodes& codes) {
  CellStyle style;
  if (kind == XfKind::cell) {
    style.fontName = "Calibri";
    style.fontSize = 11;
    style.foreground = "#000000";
  }
  style = applyFontProperties(elementAt(parts.fonts, xfIdAttribute(xf, "fontId")), std::move(style), palette);

  style.fill = "none";
  if (const pugi::xml_node fill = elementAt(parts.fills, xfIdAttribute(xf, "fillId"))) {
    const pugi::xml_node pattern = firstChildElement(fill, "patternFill");
    if (pattern && xmlAttributeString("patternType", pattern) == std::optional<std::string>("solid"))
      style.fill = parseColor(firstChildElement(pattern, "fgColor"), palette, "white", true);
  }

  if (const pugi::xml_node alignment = firstChildElement(xf, "alignment")) readXfAlignment(alignment, kind, style);

  const auto code = codes.find(xfIdAttribute(xf, "numFmtId"));
  style.numberCode = code == codes.end() ? std::string("General") : code->second;
  style.format = classifyNumberFormat(*style.numberCode);

  const std::int64_t borderId = xfIdAttribute(xf, "borderId");
  if (elementAt(parts.borders, borderId)) {
    CellBorders borders;
    borders.left = readBorderSide("left", parts.borders, borderId, palette);
    borders.right = readBorderSide("right", parts.borders, borderId, palette);
    borders.top = readBorderSide("top", parts.borders, borderId, palette);
    borders.bottom = readBorderSide("bottom", parts.borders, borderId, palette);
    if (borders.left || borders.right || borders.top || borders.bottom) style.borders = std::move(borders);
  }

  if (kind == XfKind::cell) {
    if (const pugi::xml_node protection = firstChildElement(xf, "protection")) {
      style.locked = xmlFlagAttribute("locked", protection);
      style.hiddenFormula = xmlFlagAttribute("hidden", protection);
    }
  }
  return style;
}

bool containsAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

const NumberFormatCodes& builtinNumberFormats() {
  static const NumberFormatCodes codes = {
      {0, "General"},
      {1, "0"},
      {2, "0.00"},
      {3, "#,##0"},
      {4, "#,##0.00"},
      {9, "0%"},
      {10, "0.00%"},
      {11, "0.00E+00"},
      {12, "# ?/?"},
      {13, "# ?\?/??"},
      {14, "mm-dd-yy"},
      {15, "d-mmm-yy"},
      {16, "d-mmm"},
      {17, "mmm-yy"},
      {18, "h:mm AM/PM"},
      {19, "h:mm:ss AM/PM"},
      {20, "h:mm"},
      {21, "h:mm:ss"},
      {22, "m/d/yy h:mm"},
      {37, "#,##0 ;(#,##0)"},
      {38, "#,##0 ;[Red](#,##0)"},
      {39, "#,##0.00;(#,##0.00)"},
      {40, "#,##0.00;[Red](#,##0.00)"},
      {45, "mm:ss"},
      {46, "[h]:mm:ss"},
      {47, "mm:ss.0"},  // minutes, seconds and tenths
      {49, "@"},
  };
  return codes;
}

std::optional<std::pair<std::int64_t, std::string>> firstKeyForStringValue(const NumberFormatCodes& codes,
                                                                         std::string_view code) {
  for (const auto& [id, text] : codes)
    if (text == code) return std::make_pair(id, text);
  return std::nullopt;
}

std::string classifyNumberFormat(std::string_view code) {
  if (code == "General") return "general";
  // Quoted texts go first (an unclosed quote runs to the end), then bracketed sections (an
  // unclosed "[" stays an ordinary character).
  std::string unquoted;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] != '"') {
      unquoted += code[i];
      continue;
    }
    const std::size_t close = code.find('"', i + 1);
    if (close == std::string_view::npos) break;
    i = close;
  }
  std::string rest;
  for (std::size_t i = 0; i < unquoted.size(); ++i) {
    if (unquoted[i] == '[') {
      const std::size_t close = unquoted.find(']', i + 1);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    rest += unquoted[i];
  }
  rest = unicode::toLower(rest);
  if (rest.find('%') != std::string::npos) return "percent";
  if (containsAny(rest, "ymdhis") && rest.find("general") == std::string::npos) return "date";
  if (code.find('$') != std::string_view::npos || code.find("\u20AC") != std::string_view::npos ||
      code.find("\u00A3") != std::string_view::npos)
    return "currency";
  if (code == "@") return "general";
  return "number";
}

ThemePalette readThemePalette(pugi::xml_node themeRoot) {
  ThemePalette palette = defaultThemePalette();
  if (!themeRoot) return palette;
  const std::vector<pugi::xml_node> schemes = descendantElements(themeRoot, "clrScheme");
  if (schemes.empty()) return palette;
  static constexpr std::string_view kEntries[] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                                  "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  for (std::size_t index = 0; index < std::size(kEntries); ++index) {
    const pugi::xml_node entry = firstChildElement(schemes.front(), kEntries[index]);
    if (!entry) continue;
    // Only an element right at the start counts; a comment or whitespace first keeps the default.
    const pugi::xml_node first = entry.first_child();
    if (first.type() != pugi::node_element) continue;
    if (std::optional<std::string> value = xmlAttributeString("lastClr", first)) palette[index] = std::move(*value);
    else if (std::optional<std::string> val = xmlAttributeString("val", first)) palette[index] = std::move(*val);
  }
  return palette;
}

NumberFormatCodes readNumberFormatCodes(pugi::xml_node styleSheet) {
  NumberFormatCodes codes = builtinNumberFormats();
  // Built-in currency, accounting and engineering formats that writers often leave out of the
  // part, since every reader knows them. Kept out of the table above: that one also decides
  // which codes the writer may store by id alone.
  static const NumberFormatCodes kDisplayedBuiltins = {
      {5, "$#,##0_);($#,##0)"},
      {6, "$#,##0_);[Red]($#,##0)"},
      {7, "$#,##0.00_);($#,##0.00)"},
      {8, "$#,##0.00_);[Red]($#,##0.00)"},
      {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
      {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
      {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
      {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
      {48, "##0.0E+0"},
  };
  codes.insert(kDisplayedBuiltins.begin(), kDisplayedBuiltins.end());
  for (const pugi::xml_node& format : childElements(firstChildElement(styleSheet, "numFmts"), "numFmt")) {
    const std::optional<std::int64_t> id = wholeNumberAttribute(format, "numFmtId");
    if (!id) continue;
    std::optional<std::string> code = xmlAttributeString("formatCode", format);
    if (code) code = decodeEscapedText(*code);
    // An empty code formats nothing (some writers redefine General so): the id keeps its
    // built-in meaning, as a code written back by that id is read again.
    if (code && code->empty() && codes.count(*id)) continue;
    codes[*id] = code && !code->empty() ? *code : std::string("General");
  }
  return codes;
}

std::optional<BorderEdge> readBorderSide(std::string_view side, const std::vector<pugi::xml_node>& borders,
                                         std::int64_t index, const ThemePalette& palette) {
  const pugi::xml_node border = elementAt(borders, index);
  if (!border) return std::nullopt;
  const pugi::xml_node edge = firstChildElement(border, side);
  if (!edge) return std::nullopt;
  std::optional<std::string> style = xmlAttributeString("style", edge);
  if (!style) return std::nullopt;
  // A border's colour is always read as its hex code: the commands store one so, and a white or
  // mint edge read as a fill colour's name would no longer equal the edge that was saved.
  return BorderEdge{std::move(*style), parseColor(firstChildElement(edge, "color"), palette, "#000000", false)};
}

std::vector<CellStyle> readCellStyles(pugi::xml_node styleSheet, const ThemePalette& palette,
                                      const NumberFormatCodes& codes) {
  const StyleParts parts = collectStyleParts(styleSheet);
  std::vector<CellStyle> styles;
  const std::vector<pugi::xml_node> xfs = stylesImportRecords(firstChildElement(styleSheet, "cellXfs"), "xf");
  const std::size_t count = std::min(xfs.size(), kMaxCellFormats);
  styles.reserve(count);
  // The named style a cell format derives from (its xfId), by the name the file gives it; the
  // Normal style is every format's default and is not named.
  std::map<std::int64_t, std::string> namedByXf;
  for (const pugi::xml_node& entry : childElements(firstChildElement(styleSheet, "cellStyles"), "cellStyle")) {
    const std::optional<std::string> name = xmlAttributeString("name", entry);
    const std::optional<std::int64_t> xfId = wholeNumberAttribute(entry, "xfId");
    if (name && xfId && *name != "Normal") namedByXf.emplace(*xfId, *name);
  }
  const std::vector<pugi::xml_node> namedXfs = stylesImportRecords(firstChildElement(styleSheet, "cellStyleXfs"), "xf");
  for (std::size_t position = 0; position < count; ++position) {
    CellStyle style = styleOfXf(xfs[position], XfKind::cell, parts, palette, codes);
    style.sourceStyleID = static_cast<std::int64_t>(position);
    const std::optional<std::int64_t> xfId = wholeNumberAttribute(xfs[position], "xfId");
    if (xfId && *xfId != 0) {
      const auto named = namedByXf.find(*xfId);
      if (named != namedByXf.end()) style.namedStyle = named->second;
    }
    // A cell format that applies no alignment of its own shows its named style's (a cell of the
    // style "Middle" is centred): the model holds it, so every save writes it.
    const pugi::xml_node ownAlignment = firstChildElement(xfs[position], "alignment");
    const bool appliesOwn = xmlFlagAttribute("applyAlignment", xfs[position]).value_or(false);
    if (!ownAlignment && !appliesOwn && xfId && *xfId >= 0 && static_cast<std::size_t>(*xfId) < namedXfs.size()) {
      if (const pugi::xml_node inherited = firstChildElement(namedXfs[static_cast<std::size_t>(*xfId)], "alignment"))
        readXfAlignment(inherited, XfKind::cell, style);
    }
    styles.push_back(std::move(style));
  }
  if (styles.empty()) styles.emplace_back();
  return styles;
}

std::vector<bool> readQuotePrefixes(pugi::xml_node styleSheet) {
  const std::vector<pugi::xml_node> xfs = stylesImportRecords(firstChildElement(styleSheet, "cellXfs"), "xf");
  std::vector<bool> quoted(std::min(xfs.size(), kMaxCellFormats), false);
  for (std::size_t position = 0; position < quoted.size(); ++position)
    quoted[position] = xmlFlagAttribute("quotePrefix", xfs[position]).value_or(false);
  return quoted;
}

std::optional<std::vector<NamedCellStyle>> readNamedCellStyles(pugi::xml_node styleSheet, const ThemePalette& palette,
                                                               const NumberFormatCodes& codes) {
  const StyleParts parts = collectStyleParts(styleSheet);
  const std::vector<pugi::xml_node> xfs = stylesImportRecords(firstChildElement(styleSheet, "cellStyleXfs"), "xf");
  std::vector<NamedCellStyle> named;
  for (const pugi::xml_node& entry : childElements(firstChildElement(styleSheet, "cellStyles"), "cellStyle")) {
    if (named.size() >= kMaxNamedCellStyles) break;
    std::optional<std::string> name = xmlAttributeString("name", entry);
    if (!name || *name == "Normal") continue;
    const std::optional<std::int64_t> xfId = wholeNumberAttribute(entry, "xfId");
    if (!xfId || *xfId < 0 || static_cast<std::uint64_t>(*xfId) >= xfs.size()) continue;
    named.push_back({std::move(*name), styleOfXf(xfs[static_cast<std::size_t>(*xfId)], XfKind::named, parts, palette, codes)});
  }
  if (named.empty()) return std::nullopt;
  return named;
}

Outcome<ImportedStyles> importStyles(ExcelArchive& archive) {
  ImportedStyles imported;
  imported.palette = defaultThemePalette();
  if (archive.hasPart(kThemePartPath)) {
    Outcome<XmlDocument> theme = archive.xmlDocument(kThemePartPath);
    if (!theme) return theme.error();
    imported.palette = readThemePalette(theme->root());
  }
  // The styles part is optional in the format: without one every cell has the default style
  // and the number formats are the built-in ones.
  if (archive.hasPart(kStylesPartPath)) {
    Outcome<XmlDocument> styles = archive.xmlDocument(kStylesPartPath);
    if (!styles) return styles.error();
    imported.styleSheet = std::move(styles).value();
  }
  const pugi::xml_node root = imported.styleSheet.root();
  if (stylesImportRecords(firstChildElement(root, "cellXfs"), "xf").size() > kMaxCellFormats)
    return FileError(kTooManyCellFormatsMessage);
  imported.numberFormatCodes = readNumberFormatCodes(root);
  imported.styles = readCellStyles(root, imported.palette, imported.numberFormatCodes);
  imported.quotePrefixed = readQuotePrefixes(root);
  return imported;
}

}  // namespace tarnell
