/*
 * Tests WildcardPattern through its two entry points: matches, which must account for the whole
 * text, and find, which returns the zero-based index of the leftmost match or nullopt. The table
 * test fixes the pattern language, the next one fixes search positions, and the last one uses
 * sizes at which trying every split of the text between stars could not finish.
 */
#include <gtest/gtest.h>

#include <string>

#include "functions/criteria.h"

namespace vantrel::criteria {
namespace {

TEST(Wildcards, WholeTextMatches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // A tilde makes a following ?, * or ~ literal, so "~~*" is a literal tilde and then a star: it
  // matches "~abc" but not "abc". Before another character, or at the end, the tilde drops out.
  // Regular expression signs stand for themselves.
  const std::vector<Case> cases = {
      {"a?c", "abc", true},      {"a?c", "ac", false},    {"a?c", "abbc", false},  {"a*", "a", true},
      {"a*", "abc", true},       {"*", "", true},         {"~*", "*", true},       {"~*", "a", false},
      {"~?", "?", true},         {"~?", "a", false},      {"~~", "~", true},       {"~a", "a", true},
      {"a~", "a", true},         {"1.5", "1.5", true},    {"1.5", "105", false},   {"(x)", "(x)", true},
      {"a+b", "a+b", true},      {"~~*", "~abc", true},   {"~~*", "abc", false},   {"~~~*", "~*", true},
      {"~~~*", "~x", false},     {"a", "A", false},       {"a*", "a\nb", true},    {"*b*", "a\nb\nc", true},
      {"?", "é", true},          {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false}, {"a*a", "a", false},
      {"*a*a*", "aa", true},     {"[a]", "[a]", true},    {"^$", "^$", true},      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardPattern(c.pattern).matches(c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(Wildcards, FindReturnsTheLeftmostStart) {
  EXPECT_EQ(WildcardPattern("b*d").find("abcde"), 1u);
  // The search starts at 3, past the "c" at 2, yet the result still counts from the start of the
  // text.
  EXPECT_EQ(WildcardPattern("c").find("abcabc", 3), 5u);
  EXPECT_EQ(WildcardPattern("x").find("abc"), std::nullopt);
  EXPECT_EQ(WildcardPattern("*c").find("abc"), 0u);
  EXPECT_EQ(WildcardPattern("?c").find("éabc"), 2u);  // counted in characters
  EXPECT_EQ(WildcardPattern("b?d").find("abxbcd"), 3u);
}

TEST(Wildcards, HostilePatternsStayLinear) {
  // A pattern that makes a backtracking matcher explode; matching must stay quick. (The check
  // is correctness; a hang would end the test run.)
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(20000, 'a');
  EXPECT_FALSE(WildcardPattern(pattern).matches(text));
  EXPECT_EQ(WildcardPattern(pattern).find(text), std::nullopt);
  // Long segments (over one machine word) with "?" in them.
  std::string long_segment(150, 'a');
  long_segment[70] = '?';
  std::string haystack(5000, 'a');
  haystack += 'b';
  EXPECT_TRUE(WildcardPattern("*" + long_segment + "*").matches(haystack));
  // The only "b" ends the haystack, so the 150 characters wanted after it cannot be found.
  EXPECT_FALSE(WildcardPattern("*" + long_segment + "b" + long_segment).matches(haystack));
}

}  // namespace
}  // namespace vantrel::criteria
