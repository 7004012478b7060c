#pragma once
// Fill Text from Examples: the text rules (a column as it is or in another case, a part between
// separators, a run of characters, the last characters, two columns joined with literal text
// around them) that reproduce every example the user gave, each with its result for every data
// row. Nothing is guessed: the user chooses one rule and sees all of its results first.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

inline constexpr const char* kTextPatternLimits =
    "Select up to 10,000 rows / 8 source columns / 2 MB of text and enter at least one example.";
inline constexpr const char* kTextPatternExampleOutside = "Example row is outside the source.";
inline constexpr const char* kTextPatternNoneFound =
    "No consistent supported pattern matches every example. Add clearer examples or use Text to Columns.";
inline constexpr const char* kTextPatternSourceLimits = "Choose up to 8 source columns and 10,000 data rows.";
inline constexpr const char* kTextPatternTitle = "Fill Text from Examples";

inline constexpr std::size_t kTextPatternMaxColumns = 8;
inline constexpr std::size_t kTextPatternMaxRows = 10'000;
inline constexpr std::size_t kTextPatternMaxCandidates = 32;

// One rule: how it reads to the user, and its result for every data row in order.
struct FlashFillCandidate {
  std::string description;
  std::vector<std::string> values;
  friend bool operator==(const FlashFillCandidate&, const FlashFillCandidate&) = default;
};

// `sources`: per data row, the text of each source column; `examples`: data row index to the
// wanted (non-empty) text. The rules that reproduce every example, in the order tried, those
// whose results repeat an earlier rule's left out; at most 32. Checks the job's cancellation
// before each rule.
Outcome<std::vector<FlashFillCandidate>> findTextPatterns(const std::vector<std::vector<std::string>>& sources,
                                                          const std::map<std::int64_t, std::string>& examples);

// The preview of a candidate: one line per data row, "row number, three spaces, value".
std::string textPatternPreview(const FlashFillCandidate& candidate);
// "Review Text Pattern" for one candidate, "Choose a Text Pattern" for more, and the count line.
std::string textPatternChooserTitle(std::size_t count);
std::string textPatternChooserInformation(std::size_t count);

}  // namespace tarnell
