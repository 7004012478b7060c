#pragma once
// Colours of cell text and lines, and how a border edge is stroked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell {

// An sRGB colour with components from 0 to 1.
struct RGBColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const RGBColor&) const = default;
};
// The standard ink of cell text and lines.
inline constexpr RGBColor kDefaultInkColor{0.14, 0.21, 0.18, 1};
// A stored colour text: "#RRGGBB", "RRGGBB" or an 8-digit ARGB text (the last six digits
// count), one of the style colour names ("teal", "mint", "yellow", "blue", "rose", "default"),
// or "white"/"none" (white); anything else gives the fallback.
RGBColor colorFromHex(std::string_view text, const RGBColor& fallback);

// How one border edge is stroked: width in points, dash pattern (empty = solid), colour.
struct BorderStroke {
  double width = 1;
  std::vector<double> dashes;
  RGBColor color = kDefaultInkColor;
  bool operator==(const BorderStroke&) const = default;
};
// Absent when there is no line to draw (no style). The painter strokes the result.
std::optional<BorderStroke> borderLineStroke(const std::optional<std::string>& style,
                                             std::string_view colorText = "");

}  // namespace tarnell
