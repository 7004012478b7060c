#pragma once
// Small shared helpers with decisions of their own: truth and text of calculated values,
// protection of table names while formulas are rewritten, on/off attributes, the check of
// custom number-format codes, digest text, splitting, and border strokes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/Cell.h"

namespace tarnell {

// A whole-text decimal number; leading or trailing blanks, "nan", "inf" and hex are refused.
std::optional<double> doubleFromString(std::string_view text);

// True when every value counts as true (an empty list too).
bool allValuesTruthy(const std::vector<Value>& values);
// The text of each value as CONCAT joins them ("%.15g" numbers, "TRUE"/"FALSE").
std::vector<std::string> valueTexts(const std::vector<Value>& values);
std::string valueText(const Value& value);

// Working state of one formula-rewriting pass of a structure edit.
struct TableTokenMap {
  std::map<std::string, std::string> tokensByPlaceholder;
  std::map<std::string, std::string> placeholdersByToken;
  std::string prefix;
  std::set<std::string> tableNames;  // lower-cased
};

// Replaces table names and structured references by placeholders (extending the map), so
// that a rewrite of cell references cannot alter them.
std::string formulaIdentifierTokens(std::string_view formula, TableTokenMap& map);

// "1" or any case of "true" is true, every other present value false; missing: default.
bool boolAttribute(const std::map<std::string, std::string>& attributes, const std::string& key, bool fallback);

// Checks a custom number-format code: 1 to 1,024 bytes, one to four sections, balanced
// brackets, quotes and escapes. Fails with the sentence to show.
Outcome<void> validateNumberFormatCode(std::string_view code);

std::string sha256Hex(const std::array<std::uint8_t, 32>& digest);
std::array<std::uint8_t, 32> sha256Digest(std::string_view bytes);

inline constexpr std::size_t kUnlimitedSplits = std::numeric_limits<std::size_t>::max();
// Splits at whitespace characters (line breaks included); the text after the last allowed
// split stays whole. With omitEmpty, runs of separators give no empty pieces.
std::vector<std::string> splitOnWhitespace(std::size_t maxSplits, bool omitEmpty, std::string_view text);
// Splits at ",", ";" and whitespace.
std::vector<std::string> splitOnListSeparators(std::size_t maxSplits, bool omitEmpty, std::string_view text);

std::vector<std::string> lowercasedStrings(const std::vector<std::string>& strings);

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
// "#RRGGBB", "RRGGBB" or "white"; "none" and unreadable text give the fallback.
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
