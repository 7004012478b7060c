/*
 * Turns stored colour texts and border style names into the values a border is stroked with.
 * borderLineStroke resolves its colour through colorFromHex, with the default ink as fallback,
 * then picks width and dashes from the style name independently of each other.
 */
#include "formatting/BorderStroke.h"

#include <cmath>
#include <cstddef>
#include <map>

#include "model/UnicodeText.h"

namespace tarnell {

RGBColor colorFromHex(std::string_view text, const RGBColor& fallback) {
  // A hex text: "#" first, or six or eight characters; the last six hex digits are the colour
  // (an ARGB text loses its alpha digits).
  if ((!text.empty() && text.front() == '#') || text.size() == 6 || text.size() == 8) {
    std::string digits;
    for (const char c : text) {
      if (c != '#') digits.push_back(c);
    }
    // Keeps the last six, so "FF176B57" becomes "176B57"; six hex digits also fit the 32-bit value
    // without overflow.
    if (digits.size() > 6) digits.erase(0, digits.size() - 6);
    std::uint32_t value = 0;
    bool readable = !digits.empty();
    for (const char c : digits) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        // Not a failure yet: "yellow" has six characters and so enters this branch, and must still
        // reach the name table below.
        readable = false;
        break;
      }
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (readable) {
      return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
    }
  }
  // The colour names the application's own styles use.
  static const std::map<std::string_view, std::string_view> kNames = {
      {"teal", "#176B57"}, {"mint", "#EAF5F0"}, {"yellow", "#FFF3CE"},
      {"blue", "#EAF0FF"}, {"rose", "#FCE8E6"}, {"default", "#243931"}};
  // The table's values are all "#" and six hex digits, so this recursion ends after one step.
  if (const auto found = kNames.find(text); found != kNames.end()) return colorFromHex(found->second, fallback);
  if (text == "white" || text == "none") return RGBColor{1, 1, 1, 1};
  return fallback;
}

std::optional<BorderStroke> borderLineStroke(const std::optional<std::string>& style, std::string_view colorText) {
  if (!style) return std::nullopt;
  BorderStroke stroke;
  stroke.color = colorFromHex(colorText, kDefaultInkColor);
  static const std::map<std::string, double> kWidths = {
      {"hair", 0.5}, {"thin", 1}, {"medium", 2}, {"thick", 3}, {"double", 3}};
  if (auto found = kWidths.find(*style); found != kWidths.end()) stroke.width = found->second;
  // The match ignores case and covers any name containing "dash"; "mediumDashed" is not in the
  // width table, so it keeps width 1.
  if (unicode::toLower(*style).find("dash") != std::string::npos) {
    stroke.dashes = {4, 3};
  } else if (*style == "dotted") {
    stroke.dashes = {1, 2};
  }
  return stroke;
}

}  // namespace tarnell
