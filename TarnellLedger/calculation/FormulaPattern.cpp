/*
 * Wraps ICU regular expressions for searching formula text. Pattern text is compiled once into a
 * shared immutable pattern, and a search creates its own matcher from it, so no search state is
 * shared. The functions at the end hold the built-in patterns in local statics, compiled on first
 * call.
 */
#include "calculation/FormulaPattern.h"

#include <unicode/regex.h>

#include <cstdlib>

#include "calculation/FormulaTextSupport.h"

namespace tarnell {

std::optional<FormulaPattern> FormulaPattern::compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(formula_text::fromUtf8(pattern), 0, parseError, status));
  if (U_FAILURE(status) || !compiled) return std::nullopt;
  return FormulaPattern(std::shared_ptr<const icu::RegexPattern>(std::move(compiled)));
}

std::vector<FormulaPattern::Match> FormulaPattern::findAll(const icu::UnicodeString& text, std::size_t limit) const {
  std::vector<Match> matches;
  // The loop tests the limit only after storing a match, so zero has to be handled here.
  if (limit == 0) return matches;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return matches;
  const int32_t groups = matcher->groupCount();
  while (matcher->find(status) && U_SUCCESS(status)) {
    Match match;
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    match.whole = {start, end - start};
    for (int32_t g = 1; g <= groups; ++g) {
      const int32_t groupStart = matcher->start(g, status);
      if (U_FAILURE(status)) break;
      // ICU gives -1 for a group that took no part in the match; a group that matched empty text
      // gets a span of length 0 instead.
      if (groupStart < 0) {
        match.groups.emplace_back();
      } else {
        match.groups.emplace_back(Utf16Span{groupStart, matcher->end(g, status) - groupStart});
      }
    }
    // A match whose groups could not all be read is dropped; earlier ones are still returned.
    if (U_FAILURE(status)) break;
    matches.push_back(std::move(match));
    if (matches.size() >= limit) break;
  }
  return matches;
}

namespace {

FormulaPattern constantPattern(const char* text) {
  auto compiled = FormulaPattern::compile(text);
  // These patterns are part of the program; one that does not compile is a programming error.
  if (!compiled) std::abort();
  return std::move(*compiled);
}

}  // namespace

const FormulaPattern& functionNamePattern() {
  // The look-ahead keeps "(" out of the match: "SUM (" gives a whole span of length 3.
  static const FormulaPattern pattern =
      constantPattern(R"((?i)(?<![\p{L}\p{N}_.])([A-Z_][A-Z0-9_.]*)(?=\s*\())");
  return pattern;
}

const FormulaPattern& dynamicArrayDetectionPattern() {
  // Here the white space and "(" are consumed, so "SUM (" gives a whole span of length 5.
  static const FormulaPattern pattern = constantPattern(R"((?i)(?<![\p{L}\p{N}_.])([A-Z_][A-Z0-9_.]*)\s*\()");
  return pattern;
}

const FormulaPattern& referenceOffsetPattern() {
  // Barring "(" afterwards keeps LOG10( from being taken as column LOG, row 10. Row 0 does match.
  static const FormulaPattern pattern =
      constantPattern(R"((?<![\p{L}\p{N}_.\\])([$]?)([A-Za-z]{1,3})([$]?)([0-9]+)(?![\p{L}\p{N}_.\\!(]))");
  return pattern;
}

const FormulaPattern& referenceFindingPattern() {
  // In Sheet1!A1:B2 the groups are "Sheet1!", "A1" and "B2". An eight-digit row gives no match,
  // not a shortened one.
  static const FormulaPattern pattern = constantPattern(
      R"((?<![\p{L}\p{N}_.\\])((?:'(?:[^']|'')+'|[\p{L}_][\p{L}\p{N}_.]*)!)?(\$?[A-Za-z]{1,3}\$?[1-9][0-9]{0,6})(?::(\$?[A-Za-z]{1,3}\$?[1-9][0-9]{0,6}))?(?![\p{L}\p{N}_.\\]))");
  return pattern;
}

}  // namespace tarnell
