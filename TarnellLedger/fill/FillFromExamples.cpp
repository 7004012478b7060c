/*
 * Tests whether one simple rule turns the source text of each example row into the text wanted
 * there. Each check hands a candidate rule to a shared loop that stops at the first mismatch.
 * Slices and suffixes take their length from the first example alone, in characters, not bytes.
 */
#include "fill/FillFromExamples.h"

#include <algorithm>
#include <optional>

#include "model/UnicodeText.h"

namespace tarnell {

// A row or column out of range, or a row too short, reads as empty text.
std::string FillExamples::sourceText(std::int64_t row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return {};
  const std::vector<std::string>& cells = rows[static_cast<std::size_t>(row)];
  if (sourceColumn < 0 || static_cast<std::size_t>(sourceColumn) >= cells.size()) return {};
  return cells[static_cast<std::size_t>(sourceColumn)];
}

std::size_t FillExamples::firstExampleLength() const {
  if (examples.empty()) return 0;
  return unicode::characterCount(examples.begin()->second);
}

namespace {

// With no examples the answer is true, as nothing contradicts the candidate.
template <typename Candidate>
bool everyExample(const FillExamples& data, Candidate candidate) {
  for (const auto& [row, wanted] : data.examples) {
    const std::optional<std::string> produced = candidate(data.sourceText(row));
    if (!produced || *produced != wanted) return false;
  }
  return true;
}

}  // namespace

bool examplesMatchSource(const FillExamples& data) {
  return everyExample(data, [](const std::string& s) { return std::optional<std::string>(s); });
}

bool examplesMatchCasedSource(const FillExamples& data, bool upper) {
  return everyExample(data, [upper](const std::string& s) {
    return std::optional<std::string>(upper ? unicode::toUpper(s) : unicode::toLower(s));
  });
}

bool examplesMatchCapitalizedSource(const FillExamples& data) {
  return everyExample(data, [](const std::string& s) { return std::optional<std::string>(unicode::capitalizeWords(s)); });
}

// With "AB-123", start 3 and a first example of "123", the slice is "123". A source shorter than
// start plus length fails the check.
bool examplesMatchSourceSlice(const FillExamples& data, std::size_t start) {
  const std::size_t length = data.firstExampleLength();
  return everyExample(data, [&](const std::string& s) -> std::optional<std::string> {
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(s);
    const std::size_t count = bounds.size() - 1;
    if (count < start + length) return std::nullopt;
    return s.substr(bounds[start], bounds[start + length] - bounds[start]);
  });
}

bool examplesMatchSourceSuffix(const FillExamples& data) {
  const std::size_t length = data.firstExampleLength();
  return everyExample(data, [&](const std::string& s) -> std::optional<std::string> {
    const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(s);
    const std::size_t count = bounds.size() - 1;
    // A source no longer than the suffix is taken whole: "12" with length 3 gives "12".
    if (count <= length) return s;
    return s.substr(bounds[count - length]);
  });
}

}  // namespace tarnell
