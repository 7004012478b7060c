#pragma once
// A compiled regular expression over formula text (ICU syntax; positions in UTF-16 units).
// A compiled pattern is immutable and may be shared by any number of threads.
#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
class UnicodeString;
U_NAMESPACE_END

namespace tarnell {

// A range of UTF-16 units of a text.
struct Utf16Span {
  int32_t location = 0;
  int32_t length = 0;
  int32_t end() const { return location + length; }
  bool operator==(const Utf16Span&) const = default;
};

class FormulaPattern {
 public:
  struct Match {
    Utf16Span whole;
    std::vector<std::optional<Utf16Span>> groups;  // index 0 is group 1; unmatched groups are empty
  };

  // Nothing when the pattern does not compile.
  static std::optional<FormulaPattern> compile(std::string_view pattern);

  // The matches over a whole text from first to last, at most `limit` of them.
  std::vector<Match> findAll(const icu::UnicodeString& text, std::size_t limit = SIZE_MAX) const;

 private:
  explicit FormulaPattern(std::shared_ptr<const icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}
  std::shared_ptr<const icu::RegexPattern> pattern_;
};

// The constant patterns of the formula text services, compiled once per process.
// Function names: group 1 is a name followed by optional white space and "(", not preceded by
// a letter or digit of any script, "_" or ".". Case-insensitive.
const FormulaPattern& functionNamePattern();
// Function calls for dynamic-array detection: group 1 is a name before optional white space
// and "(", with the same look-behind as functionNamePattern. Case-insensitive.
const FormulaPattern& dynamicArrayDetectionPattern();
// Relative references to move: groups are the column's "$", the column letters, the row's "$"
// and the row digits. The reference may not sit inside a name: no letter or digit of any
// script, "_", "." or backslash before it; no letter or digit, "_", ".", backslash, "!" or "("
// after it.
const FormulaPattern& referenceOffsetPattern();
// References with an optional sheet prefix: group 1 the prefix with its "!", group 2 the first
// address, group 3 the second address of a range. None sits inside a name, as above.
const FormulaPattern& referenceFindingPattern();

}  // namespace tarnell
