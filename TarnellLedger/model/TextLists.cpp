/*
 * Cuts text into pieces at separator characters and lower-cases lists of text. Both split
 * functions hand splitCharacters a test for one code point, and it walks the grapheme boundaries,
 * so no cluster is cut in two.
 */
#include "model/TextLists.h"

#include "model/UnicodeText.h"

namespace tarnell {

namespace {

template <typename IsSeparator>
std::vector<std::string> splitCharacters(std::size_t maxSplits, bool omitEmpty, std::string_view text,
                                         IsSeparator isSeparator) {
  std::vector<std::string> result;
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
  auto append = [&](std::size_t from, std::size_t to) {
    // A dropped empty piece does not use up a split: with maxSplits 1 and omitEmpty, "  a b c"
    // gives "a" and "b c".
    if (from == to && omitEmpty) return false;
    result.emplace_back(text.substr(from, to - from));
    return true;
  };
  if (maxSplits == 0 || text.empty()) {
    append(0, text.size());
    return result;
  }
  std::size_t start = 0;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::string_view character = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
    const std::u32string points = unicode::codePoints(character);
    // The first code point decides for the whole cluster, so CR LF makes one split, not two.
    if (points.empty() || !isSeparator(points.front())) continue;
    const bool appended = append(start, bounds[k]);
    start = bounds[k + 1];
    if (appended && result.size() == maxSplits) break;
  }
  // When empty pieces are kept, a separator at the end leaves one: "a," gives "a" and "".
  if (start != text.size() || !omitEmpty) result.emplace_back(text.substr(start));
  return result;
}

}  // namespace

std::vector<std::string> splitOnWhitespace(std::size_t maxSplits, bool omitEmpty, std::string_view text) {
  return splitCharacters(maxSplits, omitEmpty, text, [](char32_t c) { return unicode::isWhitespace(c); });
}

std::vector<std::string> splitOnListSeparators(std::size_t maxSplits, bool omitEmpty, std::string_view text) {
  return splitCharacters(maxSplits, omitEmpty, text,
                         [](char32_t c) { return c == U',' || c == U';' || unicode::isWhitespace(c); });
}

std::vector<std::string> lowercasedStrings(const std::vector<std::string>& strings) {
  std::vector<std::string> out;
  out.reserve(strings.size());
  for (const std::string& s : strings) out.push_back(unicode::toLower(s));
  return out;
}

}  // namespace tarnell
