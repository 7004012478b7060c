/*
 * Searches for text rules that turn the source columns into the examples, and words the findings
 * for the chooser. `findTextPatterns` checks the limits, then uses the example with the lowest row
 * index to decide which rules are worth trying: first the rules on one column, then the joins of
 * two. Each rule goes as a function to one `TextPatternSearch`, which tests it on every example,
 * works out its results for all rows and keeps it if they are new. The order of trying therefore
 * matters: of two rules with equal results the earlier stays, and the search ends at the candidate
 * limit.
 */
#include "fill/TextPatterns.h"

#include <functional>
#include <optional>

#include "base/OperationCancellation.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace {

constexpr std::size_t kTextPatternMaxSourceBytes = 2'000'000;
// Results are bounded apart from the sources because a join may add up to 256 literal characters
// to each row: over 10,000 rows that is 2,560,000 characters more than was read.
constexpr std::size_t kTextPatternMaxCandidateBytes = 4'000'000;
constexpr std::size_t kTextPatternMaxParts = 8;
constexpr std::size_t kTextPatternMaxRunStart = 64;
constexpr std::size_t kTextPatternMaxLiteral = 256;

constexpr const char* kTextPatternSeparators[] = {" ", "-", "_", "@", ".", ",", "/", ":"};
constexpr const char* kTextPatternJoiners[] = {"", " ", ".", ", ", "-", "_", "@", " / "};
constexpr const char* kTextPatternModes[] = {"Original", "Lowercase", "Uppercase"};

using TextPatternRow = std::vector<std::string>;
// A rule's result for a row; none where the rule does not apply (a missing part, a text too
// short, a missing column): such a row gets the empty text and never matches an example.
using TextPatternRule = std::function<std::optional<std::string>(const TextPatternRow&)>;

// Rows may differ in length; a column past a row's end reads as empty text here, so the
// whole-column rules still give a result for that row.
std::string textPatternField(const TextPatternRow& row, std::size_t column) {
  return column < row.size() ? row[column] : std::string();
}

// Empty pieces are kept, so part numbers stay stable: "a--b" split at "-" gives "a", "" and "b",
// and a text without the separator is one piece. The separator must not be empty, as `start` moves
// on by its length.
std::vector<std::string> textPatternPieces(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The user-perceived characters first..first+count of `text`; none when it has fewer.
std::optional<std::string> textPatternCharacters(const std::string& text, std::size_t first, std::size_t count) {
  // The boundaries include both ends of the text, so three characters give four boundaries and the
  // character count is one less than the size.
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
  if (bounds.size() - 1 < first + count) return std::nullopt;
  return text.substr(bounds[first], bounds[first + count] - bounds[first]);
}

// The mode is the same word the description shows; whatever is neither "Lowercase" nor "Uppercase"
// leaves the text as it is.
std::string textPatternCased(const std::string& mode, const std::string& text) {
  if (mode == "Lowercase") return unicode::toLower(text);
  if (mode == "Uppercase") return unicode::toUpper(text);
  return text;
}

// Keeps the rules that pass, in the order tried. It holds the sources by reference, so they must
// outlive it, and it uses the example rows as indexes without a check, so they must be tested
// against the source size before it is built.
class TextPatternSearch {
 public:
  TextPatternSearch(const std::vector<TextPatternRow>& sources, const std::map<std::int64_t, std::string>& examples)
      : sources_(sources) {
    for (const auto& [row, text] : examples) examples_.emplace_back(static_cast<std::size_t>(row), unicode::nfc(text));
  }

  bool full() const { return found_.size() >= kTextPatternMaxCandidates; }

  // Tests the examples first, so a rule that fails costs a few rows rather than all of them. Only
  // a rule that passes is run over the whole source.
  void tryRule(std::string description, const TextPatternRule& rule) {
    checkCancellation();
    if (full()) return;
    for (const auto& [row, wanted] : examples_) {
      const std::optional<std::string> produced = rule(sources_[row]);
      // Both sides are compared in NFC, so an accented letter typed as one code point equals the
      // same letter made of a base and a combining mark.
      if (!produced || unicode::nfc(*produced) != wanted) return;
    }
    FlashFillCandidate candidate{std::move(description), {}};
    candidate.values.reserve(sources_.size());
    std::size_t bytes = 0;
    for (const TextPatternRow& row : sources_) {
      // A row the rule does not fit still takes a place as empty text, which keeps the index in
      // `values` equal to the data row's index.
      candidate.values.push_back(rule(row).value_or(std::string()));
      bytes += candidate.values.back().size();
      // A rule whose results grow too large is dropped whole; no shortened list is ever offered.
      if (bytes > kTextPatternMaxCandidateBytes) return;
    }
    // Only the results are compared, not the descriptions. If column 1 is all lower case,
    // "Lowercase column 1" repeats "Column 1" and is left out.
    for (const FlashFillCandidate& earlier : found_)
      if (earlier.values == candidate.values) return;
    found_.push_back(std::move(candidate));
  }

  std::vector<FlashFillCandidate> take() { return std::move(found_); }

 private:
  const std::vector<TextPatternRow>& sources_;
  std::vector<std::pair<std::size_t, std::string>> examples_;
  std::vector<FlashFillCandidate> found_;
};

}  // namespace

Outcome<std::vector<FlashFillCandidate>> findTextPatterns(const std::vector<std::vector<std::string>>& sources,
                                                          const std::map<std::int64_t, std::string>& examples) {
  if (examples.empty() || sources.size() > kTextPatternMaxRows) return FileError(kTextPatternLimits);
  std::size_t bytes = 0;
  std::size_t columns = 0;
  for (const TextPatternRow& row : sources) {
    if (row.size() > kTextPatternMaxColumns) return FileError(kTextPatternLimits);
    columns = std::max(columns, row.size());
    for (const std::string& text : row) bytes += text.size();
  }
  if (bytes > kTextPatternMaxSourceBytes) return FileError(kTextPatternLimits);
  // Has to come before the lookup of the first example's row below and before `tryRule`, which
  // both index the sources with these rows.
  for (const auto& [row, text] : examples)
    if (row < 0 || static_cast<std::size_t>(row) >= sources.size()) return FileError(kTextPatternExampleOutside);

  // The map is ordered by row, so this is the topmost example. It only narrows what is tried; the
  // other examples are checked in `tryRule`.
  const TextPatternRow& first = sources[static_cast<std::size_t>(examples.begin()->first)];
  const std::string& example = examples.begin()->second;
  const std::size_t exampleLength = unicode::characterCount(example);
  TextPatternSearch search(sources, examples);

  for (std::size_t c = 0; c < columns && !search.full(); ++c) {
    const std::string number = std::to_string(c + 1);
    const std::string firstText = textPatternField(first, c);
    search.tryRule("Column " + number, [c](const TextPatternRow& row) { return textPatternField(row, c); });
    search.tryRule("Uppercase column " + number,
                   [c](const TextPatternRow& row) { return unicode::toUpper(textPatternField(row, c)); });
    search.tryRule("Lowercase column " + number,
                   [c](const TextPatternRow& row) { return unicode::toLower(textPatternField(row, c)); });
    search.tryRule("Title case column " + number,
                   [c](const TextPatternRow& row) { return unicode::capitalizeWords(textPatternField(row, c)); });
    for (const std::string separator : kTextPatternSeparators) {
      // The first example's row sets how many parts are tried, up to 8: "a-b-c" gives three with
      // "-" and one with each separator it lacks.
      const std::size_t parts = std::min(kTextPatternMaxParts, textPatternPieces(firstText, separator).size());
      for (std::size_t p = 0; p < parts; ++p) {
        search.tryRule("Column " + number + ", part " + std::to_string(p + 1) + " separated by \u201C" + separator +
                           "\u201D",
                       [c, p, separator](const TextPatternRow& row) -> std::optional<std::string> {
                         std::vector<std::string> pieces = textPatternPieces(textPatternField(row, c), separator);
                         // Another row may have fewer parts than the first example's row; it then
                         // has no result, which rules the pattern out if that row is an example.
                         if (p >= pieces.size()) return std::nullopt;
                         return std::move(pieces[p]);
                       });
      }
    }
    const std::size_t firstLength = unicode::characterCount(firstText);
    // The lengths are unsigned, so this test must come before the subtraction below. An empty
    // example would match at every position and is kept out too.
    if (exampleLength > 0 && firstLength >= exampleLength) {
      const std::size_t lastStart = std::min(kTextPatternMaxRunStart, firstLength - exampleLength);
      for (std::size_t k = 0; k <= lastStart; ++k) {
        // Only positions where the first example really stands are tried. With "Ann Ann" and the
        // example "Ann", `k` runs from 0 to 4 and passes at 0 and 4, giving "characters 1–3" and
        // "characters 5–7".
        if (textPatternCharacters(firstText, k, exampleLength) != example) continue;
        search.tryRule("Column " + number + ", characters " + std::to_string(k + 1) + "\u2013" +
                           std::to_string(k + exampleLength),
                       [c, k, exampleLength](const TextPatternRow& row) {
                         return textPatternCharacters(textPatternField(row, c), k, exampleLength);
                       });
      }
      search.tryRule("Last " + std::to_string(exampleLength) + " characters of column " + number,
                     [c, exampleLength](const TextPatternRow& row) {
                       const std::string text = textPatternField(row, c);
                       const std::size_t length = unicode::characterCount(text);
                       // A text no longer than the example is returned whole, whereas the run rule
                       // above gives no result for a short text. Past this line the characters
                       // asked for exist, so the optional can be read directly.
                       if (length <= exampleLength) return text;
                       return *textPatternCharacters(text, length - exampleLength, exampleLength);
                     });
    }
  }

  // Every ordered pair is tried, since joining 1 + 2 differs from 2 + 1. Only columns present in
  // the first example's row take part.
  for (std::size_t a = 0; a < first.size() && !search.full(); ++a) {
    for (std::size_t b = 0; b < first.size() && !search.full(); ++b) {
      if (a == b) continue;
      for (const std::string joiner : kTextPatternJoiners) {
        for (const std::string mode : kTextPatternModes) {
          const std::string joined = textPatternCased(mode, first[a] + joiner + first[b]);
          // An empty text would be found at the start of any example and turn the whole example
          // into a literal prefix or suffix.
          if (joined.empty()) continue;
          // What surrounds the joined text becomes fixed text. With "Ann" and "Lee", the joiner "
          // " and the example "Dr. Ann Lee, MD", the prefix is "Dr. " and the suffix ", MD".
          const std::size_t at = example.find(joined);
          if (at == std::string::npos) continue;
          const std::string prefix = example.substr(0, at);
          const std::string suffix = example.substr(at + joined.size());
          if (unicode::characterCount(prefix) + unicode::characterCount(suffix) > kTextPatternMaxLiteral) continue;
          std::string description = mode + ": combine " + std::to_string(a + 1) + " + \u201C" + joiner + "\u201D + " +
                                    std::to_string(b + 1);
          if (!prefix.empty() || !suffix.empty()) description += "; add literal prefix/suffix";
          search.tryRule(std::move(description),
                         [a, b, joiner, mode, prefix, suffix](const TextPatternRow& row) -> std::optional<std::string> {
                           if (a >= row.size() || b >= row.size()) return std::nullopt;
                           // The case applies to the joined text alone; prefix and suffix are
                           // repeated exactly as the example has them.
                           return prefix + textPatternCased(mode, row[a] + joiner + row[b]) + suffix;
                         });
        }
      }
    }
  }
  return search.take();
}

std::string textPatternPreview(const FlashFillCandidate& candidate) {
  std::string text;
  for (std::size_t row = 0; row < candidate.values.size(); ++row) {
    if (row > 0) text += '\n';
    // The number counts data rows from 1 and is not the row number on the sheet.
    text += std::to_string(row + 1) + "   " + candidate.values[row];
  }
  return text;
}

std::string textPatternChooserTitle(std::size_t count) {
  return count == 1 ? "Review Text Pattern" : "Choose a Text Pattern";
}

std::string textPatternChooserInformation(std::size_t count) {
  return std::to_string(count) +
         " distinct results match your examples. Nothing is guessed or applied until you choose Apply.";
}

}  // namespace tarnell
