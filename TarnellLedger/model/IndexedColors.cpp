/*
 * Holds the 64-entry palette behind both lookups: indexedColorDigits reads it directly and gives
 * an empty view past its end, while numberFormatPaletteColor shifts a one-based tag number into it
 * and adds the "#".
 */
#include "model/IndexedColors.h"

#include <array>

namespace tarnell {

namespace {

constexpr std::array<const char*, 64> kIndexedColors = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  //
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  //
    "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",  //
    "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",  //
    "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",  //
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",  //
    "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",  //
    "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333"};

}  // namespace

std::string_view indexedColorDigits(std::size_t index) {
  if (index >= kIndexedColors.size()) return {};
  return kIndexedColors[index];
}

std::optional<std::string> numberFormatPaletteColor(std::int64_t n) {
  // Colour 1 gives entry 8, "#000000", and colour 56 gives entry 63, "#333333". The check comes
  // before the cast, so a negative n never becomes a huge index.
  if (n < 1 || n > 56) return std::nullopt;
  std::string hex(1, '#');
  hex.append(indexedColorDigits(static_cast<std::size_t>(n + 7)));
  return hex;
}

}  // namespace tarnell
