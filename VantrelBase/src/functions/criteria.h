#pragma once
// Wildcard patterns of criteria, lookups and SEARCH: "?" is any one character, "*" any run of
// characters (line feeds included, also none), "~" makes the next "?", "*" or "~" literal and
// is dropped before any other character. Matching takes time linear in the text for a given
// pattern: no backtracking, whatever the pattern.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::criteria {

class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern);

  // The whole text matches (criteria, database functions, lookups).
  bool matches(std::string_view text) const;
  // The code-point index at which the leftmost match starts, searching from the code point
  // `start` on (SEARCH); none when there is no match.
  std::optional<std::size_t> find(std::string_view text, std::size_t start = 0) const;

  // True when the pattern holds a wildcard, so that a plain comparison would not do.
  bool has_wildcards() const { return segments_.size() != 1 || star_count_ != 0 || segments_[0].has_any; }

 private:
  struct Segment {
    std::u32string chars;   // the literal characters; positions of "?" hold 0
    std::vector<bool> any;  // true where the pattern has "?"
    bool has_any = false;
    // Bit masks of the positions each character may take ("?" takes any).
    std::vector<std::uint64_t> any_mask;
    std::vector<std::pair<char32_t, std::vector<std::uint64_t>>> masks;
  };
  // Leftmost end (one past) of an occurrence of `s` in text[from, to), or none.
  std::optional<std::size_t> find_segment(const Segment& s, const std::u32string& text, std::size_t from,
                                          std::size_t to) const;
  static bool segment_at(const Segment& s, const std::u32string& text, std::size_t at);

  std::vector<Segment> segments_;  // the parts between the stars
  std::size_t star_count_ = 0;
};

}  // namespace vantrel::criteria
