/*
 * Turns spreadsheet colour and font markup into the colour text, cell styles and rich text runs of
 * the model. parseColor picks a digit string from the element's attributes, checks that it is
 * hexadecimal, applies the tint and finally gives either a colour name or "#" with the digits.
 * applyFontProperties lays the children of a font element over a given style and uses parseColor
 * for the text colour. richTextRuns calls it once for each run that has properties, starting from
 * the same base style. Unreadable values lead to a fallback or leave the style as it was.
 */
#include "package-reader/ColorParsing.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "common/number_text.h"
#include "model/IndexedColors.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {

namespace {

// Changes ASCII letters only, independent of the locale. readHex and the name comparisons rely on
// it, because they know only upper-case digits.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// An unsigned hexadecimal number of at most 64 bits; upper-case digits expected.
std::optional<std::uint64_t> readHex(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = (value << 4) | digit;
  }
  return value;
}

// `x` is a hue shifted by at most a third of the circle, so it lies between -1/3 and 4/3 and a
// single step brings it back into 0 to 1. Over the circle the channel rises from p to q, stays at
// q, falls back and stays at p.
double hueToChannel(double p, double q, double x) {
  if (x < 0) x += 1;
  if (x > 1) x -= 1;
  if (x < 1.0 / 6) return p + (q - p) * 6 * x;
  if (x < 1.0 / 2) return q;
  if (x < 2.0 / 3) return p + (q - p) * (2.0 / 3 - x) * 6;
  return p;
}

std::string twoHexDigits(double channel) {
  // Rounded half away from zero and limited in floating point, so that no huge or invalid
  // value ever reaches an integer conversion.
  double v = std::round(channel * 255);
  // Written as a negation so that NaN, for which each comparison is false, also becomes 0. For a
  // normal value, 0.5 gives 127.5, rounds to 128 and is written as "80".
  if (!(v >= 0)) v = 0;
  if (v > 255) v = 255;
  const unsigned n = static_cast<unsigned>(v);
  constexpr const char* kDigits = "0123456789ABCDEF";
  return {kDigits[n >> 4], kDigits[n & 15u]};
}

// Works on hue, saturation and lightness so that a tint changes only the lightness. Pure red,
// FF0000, with tint 0.5 has hue 0, saturation 1 and lightness 0.5; the lightness becomes 0.75, q
// is 1 and p is 0.5, and the result is FF8080. Only the low 24 bits of `rgb` are used.
std::string applyTint(std::uint64_t rgb, double tint) {
  const double r = static_cast<double>((rgb >> 16) & 0xFF) / 255;
  const double g = static_cast<double>((rgb >> 8) & 0xFF) / 255;
  const double b = static_cast<double>(rgb & 0xFF) / 255;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double lightness = (max + min) / 2;
  double hue = 0, saturation = 0;
  // For a grey the spread is 0 and both divisions by it would fail, so hue and saturation stay 0
  // and the tinted lightness serves for all three channels.
  if (max != min) {
    const double d = max - min;
    saturation = lightness > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max == r) hue = ((g - b) / d + (g < b ? 6 : 0)) / 6;
    else if (max == g) hue = ((b - r) / d + 2) / 6;
    else hue = ((r - g) / d + 4) / 6;
  }
  // A negative tint scales the lightness towards black and a positive one moves it towards white:
  // white at -0.25 becomes BFBFBF, black at 0.5 becomes 808080.
  const double tinted = tint < 0 ? lightness * (1 + tint) : lightness * (1 - tint) + tint;
  double red = tinted, green = tinted, blue = tinted;
  if (saturation != 0) {
    const double q = tinted < 0.5 ? tinted * (1 + saturation) : tinted + saturation - tinted * saturation;
    const double p = 2 * tinted - q;
    red = hueToChannel(p, q, hue + 1.0 / 3);
    green = hueToChannel(p, q, hue);
    blue = hueToChannel(p, q, hue - 1.0 / 3);
  }
  return twoHexDigits(red) + twoHexDigits(green) + twoHexDigits(blue);
}

// Only an explicit 0 or false switches a property off. A bare b element without a value therefore
// means bold.
bool isOffFlag(const pugi::xml_node& element) {
  const std::optional<std::string> value = xmlAttributeString("val", element);
  return value && (*value == "0" || *value == "false");
}

}  // namespace

// The order is part of the contract, since parseColor uses the theme number as an index: 0 gives
// FFFFFF and 4 gives 4472C4.
const ThemePalette& defaultThemePalette() {
  static const ThemePalette palette = {"FFFFFF", "000000", "E7E6E6", "44546A", "4472C4", "ED7D31",
                                       "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
  return palette;
}

// Only the last six digits count, which drops a leading alpha pair: "FFEAF5F0" is looked up as
// EAF5F0 and gives mint. "none" tells the caller that the colour has no name.
std::string namedColorForHex(std::string_view value) {
  const std::string key = upper(value.size() > 6 ? value.substr(value.size() - 6) : value);
  if (key == "FFFFFF") return "white";
  if (key == "EAF5F0") return "mint";
  if (key == "176B57" || key == "147D64") return "teal";
  if (key == "FFF3CE") return "yellow";
  if (key == "EAF0FF") return "blue";
  if (key == "FCE8E6") return "rose";
  return "none";
}

// When several attributes are present, a valid indexed colour wins over a theme colour, and that
// one over rgb; an index out of range leaves the earlier choice standing. With the default
// palette, theme 1 and tint 0.5 start from 000000 and give "#808080". The fallback is returned
// exactly as passed, without tint or naming.
std::string parseColor(pugi::xml_node color, const ThemePalette& palette, std::string_view fallback, bool allowNames) {
  if (!color) return std::string(fallback);
  std::optional<std::string> candidate;
  if (const std::optional<std::string> rgb = xmlAttributeString("rgb", color))
    candidate = rgb->size() > 6 ? rgb->substr(rgb->size() - 6) : *rgb;
  if (const std::optional<std::string> theme = xmlAttributeString("theme", color)) {
    const std::optional<long long> index = number_text::parse_integer(*theme);
    if (index && *index >= 0 && static_cast<unsigned long long>(*index) < palette.size())
      candidate = palette[static_cast<std::size_t>(*index)];
  }
  if (const std::optional<std::string> indexed = xmlAttributeString("indexed", color)) {
    const std::optional<long long> index = number_text::parse_integer(*indexed);
    // The table is asked only for 0 to 63; 64 and 65 lie outside it and have fixed colours here.
    if (index && *index >= 0 && *index < 64) candidate = std::string(indexedColorDigits(static_cast<std::size_t>(*index)));
    else if (index && *index == 64) candidate = "000000";
    else if (index && *index == 65) candidate = "FFFFFF";
  }
  if (!candidate || candidate->empty()) return std::string(fallback);
  std::string value = upper(*candidate);
  const std::optional<std::uint64_t> number = readHex(value);
  if (!number) return std::string(fallback);

  if (const std::optional<std::string> tintText = xmlAttributeString("tint", color)) {
    // Only finite tints are applied; "inf" and "nan" are not numbers here.
    const std::optional<double> tint = number_text::parse_decimal(*tintText);
    if (tint && *tint != 0) value = applyTint(*number, *tint);
  }

  // Names are matched after the tint, so they describe the final colour and not the one the theme
  // or index supplied.
  if (allowNames) {
    if (value == "FFFFFF") return "white";
    if (value == "E7F2EE") return "#E7F2EE";
    std::string name = namedColorForHex(value);
    if (name != "none") return name;
  }
  return "#" + value;
}

// `style` is a copy that serves as the starting point: a property without an element keeps the
// value passed in. A font size outside the range above 0 up to 409 is ignored in the same way, but
// a colour element that cannot be read sets black instead of keeping the old colour.
CellStyle applyFontProperties(pugi::xml_node font, CellStyle style, const ThemePalette& palette) {
  if (!font) return style;
  pugi::xml_node name = firstChildElement(font, "name");
  // The font name stands in a name element in some places and in rFont in others, such as run
  // properties, so both are tried.
  if (!name) name = firstChildElement(font, "rFont");
  // The name is package text: a character the markup cannot hold (a line break) comes escaped.
  if (name)
    if (std::optional<std::string> value = xmlAttributeString("val", name)) style.fontName = decodeEscapedText(*value);

  if (const pugi::xml_node size = firstChildElement(font, "sz"))
    if (const std::optional<std::string> text = xmlAttributeString("val", size))
      if (const std::optional<double> points = number_text::parse_decimal(*text); points && *points > 0 && *points <= 409)
        style.fontSize = *points;

  if (const pugi::xml_node bold = firstChildElement(font, "b")) style.bold = !isOffFlag(bold);
  if (const pugi::xml_node italic = firstChildElement(font, "i")) style.italic = !isOffFlag(italic);
  if (const pugi::xml_node underline = firstChildElement(font, "u"))
    style.underline = xmlAttributeString("val", underline).value_or("single");
  if (const pugi::xml_node strike = firstChildElement(font, "strike")) style.strike = !isOffFlag(strike);
  if (const pugi::xml_node color = firstChildElement(font, "color"))
    style.foreground = parseColor(color, palette, "#000000", true);
  return style;
}

// Each run starts from `base` and not from the run before it, so formatting does not carry over
// between runs. Runs without properties share the one interned base style, and the result keeps
// the order of `runs`.
std::vector<RichRun> richTextRuns(const std::vector<pugi::xml_node>& runs, const CellStyle& base,
                                  const ThemePalette& palette) {
  std::vector<RichRun> result;
  result.reserve(runs.size());
  const CellStyleBox baseBox = internStyle(base);
  for (const pugi::xml_node& run : runs) {
    RichRun piece;
    piece.text = decodeEscapedText(xmlNodeText(firstChildElement(run, "t")));
    const pugi::xml_node properties = firstChildElement(run, "rPr");
    piece.styleBox = properties ? internStyle(applyFontProperties(properties, base, palette)) : baseBox;
    result.push_back(std::move(piece));
  }
  return result;
}

}  // namespace tarnell
