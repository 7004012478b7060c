#pragma once
// Splitting text into lists and lower-casing lists of text.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell {

inline constexpr std::size_t kUnlimitedSplits = std::numeric_limits<std::size_t>::max();
// Splits at whitespace characters (line breaks included); the text after the last allowed
// split stays whole. With omitEmpty, runs of separators give no empty pieces.
std::vector<std::string> splitOnWhitespace(std::size_t maxSplits, bool omitEmpty, std::string_view text);
// Splits at ",", ";" and whitespace.
std::vector<std::string> splitOnListSeparators(std::size_t maxSplits, bool omitEmpty, std::string_view text);

std::vector<std::string> lowercasedStrings(const std::vector<std::string>& strings);

}  // namespace tarnell
