#include "formatting/BorderStroke.h"

#include <cmath>
#include <cstddef>
#include <map>

#include "model/UnicodeText.h"

namespace tarnell {

RGBColor colorFromHex(std::string_view text, const RGBColor& fallback) {
  if (text == "white") return RGBColor{1, 1, 1, 1};
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return fallback;
  int components[3];
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[static_cast<std::size_t>(i * 2 + k)];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fallback;
      }
      value = value * 16 + digit;
    }
    components[i] = value;
  }
  return RGBColor{components[0] / 255.0, components[1] / 255.0, components[2] / 255.0, 1};
}

std::optional<BorderStroke> borderLineStroke(const std::optional<std::string>& style, std::string_view colorText) {
  if (!style) return std::nullopt;
  BorderStroke stroke;
  stroke.color = colorFromHex(colorText, kDefaultInkColor);
  static const std::map<std::string, double> kWidths = {
      {"hair", 0.5}, {"thin", 1}, {"medium", 2}, {"thick", 3}, {"double", 3}};
  if (auto found = kWidths.find(*style); found != kWidths.end()) stroke.width = found->second;
  if (unicode::toLower(*style).find("dash") != std::string::npos) {
    stroke.dashes = {4, 3};
  } else if (*style == "dotted") {
    stroke.dashes = {1, 2};
  }
  return stroke;
}

}  // namespace tarnell
