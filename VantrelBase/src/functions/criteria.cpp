/*
 * Compiles a wildcard pattern into segments cut at its stars and tests text against them. The
 * constructor does all the preparation, including a bit mask for each literal character, and later
 * calls only read the result. A whole-text match pins the first and last segments to the ends of
 * the text and fits the middle ones in between, while a search lets the first segment float. Both
 * work from left to right, each placed segment limiting where the next may start.
 */
#include "functions/criteria.h"

#include <algorithm>

#include "expressions/text.h"

namespace vantrel::criteria {

WildcardPattern::WildcardPattern(std::string_view pattern) {
  const std::u32string cps = text::to_code_points(pattern);
  // One segment exists even for an empty pattern, so front() and back() are valid later.
  segments_.emplace_back();
  auto literal = [&](char32_t c) {
    segments_.back().chars.push_back(c);
    segments_.back().any.push_back(false);
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'~') {
      if (i + 1 >= cps.size()) break;  // a "~" at the end stands for nothing
      const char32_t next = cps[++i];
      literal(next);  // "~?", "~*", "~~" are literal; before any other character the "~" is dropped
    } else if (c == U'*') {
      ++star_count_;
      segments_.emplace_back();
    } else if (c == U'?') {
      // The 0 is a placeholder that keeps chars and any the same length; any decides the match.
      segments_.back().chars.push_back(0);
      segments_.back().any.push_back(true);
      segments_.back().has_any = true;
    } else {
      literal(c);
    }
  }
  for (Segment& s : segments_) {
    const std::size_t m = s.chars.size();
    const std::size_t words = (m + 63) / 64;
    // any_mask must be complete before the loop below, because each character's mask starts as a
    // copy of it. For "a?a" any_mask is binary 010 and the mask of "a" becomes 111.
    s.any_mask.assign(words, 0);
    for (std::size_t i = 0; i < m; ++i)
      if (s.any[i]) s.any_mask[i / 64] |= std::uint64_t{1} << (i % 64);
    for (std::size_t i = 0; i < m; ++i) {
      if (s.any[i]) continue;
      auto it = std::find_if(s.masks.begin(), s.masks.end(), [&](const auto& e) { return e.first == s.chars[i]; });
      if (it == s.masks.end()) it = s.masks.insert(s.masks.end(), {s.chars[i], s.any_mask});
      it->second[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    std::sort(s.masks.begin(), s.masks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

bool WildcardPattern::segment_at(const Segment& s, const std::u32string& text, std::size_t at) {
  if (at + s.chars.size() > text.size()) return false;
  for (std::size_t i = 0; i < s.chars.size(); ++i)
    if (!s.any[i] && s.chars[i] != text[at + i]) return false;
  return true;
}

std::optional<std::size_t> WildcardPattern::find_segment(const Segment& s, const std::u32string& text,
                                                         std::size_t from, std::size_t to) const {
  const std::size_t m = s.chars.size();
  if (m == 0) return from <= to ? std::optional<std::size_t>(from) : std::nullopt;
  if (to < from || to - from < m) return std::nullopt;
  // Bit-parallel matching (shift-and): bit i of the state says that the first i+1 pattern
  // characters end at the current text position. One pass over the text, no backtracking.
  const std::size_t words = (m + 63) / 64;
  std::vector<std::uint64_t> state(words, 0);
  const std::uint64_t last_bit = std::uint64_t{1} << ((m - 1) % 64);
  for (std::size_t p = from; p < to; ++p) {
    const char32_t c = text[p];
    auto it = std::lower_bound(s.masks.begin(), s.masks.end(), c, [](const auto& e, char32_t k) { return e.first < k; });
    // A character that the segment does not name can still stand at its "?" positions.
    const std::vector<std::uint64_t>& mask = (it != s.masks.end() && it->first == c) ? it->second : s.any_mask;
    // The 1 shifted in starts a new attempt at every text position; in longer segments the top bit
    // of each word moves into the next.
    std::uint64_t carry = 1;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t next_carry = state[w] >> 63;
      state[w] = ((state[w] << 1) | carry) & mask[w];
      carry = next_carry;
    }
    if (state[words - 1] & last_bit) return p + 1;
  }
  return std::nullopt;
}

bool WildcardPattern::matches(std::string_view utf8) const {
  const std::u32string t = text::to_code_points(utf8);
  if (segments_.size() == 1) return t.size() == segments_[0].chars.size() && segment_at(segments_[0], t, 0);
  const Segment& head = segments_.front();
  const Segment& tail = segments_.back();
  // Keeps head and tail from sharing characters: "ab*ba" needs four, so "aba" fails.
  if (head.chars.size() + tail.chars.size() > t.size()) return false;
  if (!segment_at(head, t, 0)) return false;
  const std::size_t tail_start = t.size() - tail.chars.size();
  if (!segment_at(tail, t, tail_start)) return false;
  std::size_t position = head.chars.size();
  // Taking the leftmost place for each middle segment leaves the most room for those after it, so
  // no earlier choice has to be revisited.
  for (std::size_t i = 1; i + 1 < segments_.size(); ++i) {
    auto end = find_segment(segments_[i], t, position, tail_start);
    if (!end) return false;
    position = *end;
  }
  return true;
}

std::optional<std::size_t> WildcardPattern::find(std::string_view utf8, std::size_t start) const {
  const std::u32string t = text::to_code_points(utf8);
  if (start > t.size()) return std::nullopt;
  std::size_t match_start = start;
  std::size_t position = start;
  std::size_t first = 0;
  // With a leading star the match begins at `start` itself. Otherwise "b*d" in "abcd" ends its
  // first segment at 2, which gives a match start of 1.
  if (!segments_.front().chars.empty()) {
    auto end = find_segment(segments_.front(), t, start, t.size());
    if (!end) return std::nullopt;
    match_start = *end - segments_.front().chars.size();
    position = *end;
    first = 1;
  }
  for (std::size_t i = first; i < segments_.size(); ++i) {
    auto end = find_segment(segments_[i], t, position, t.size());
    if (!end) return std::nullopt;
    position = *end;
  }
  return match_start;
}

}  // namespace vantrel::criteria
