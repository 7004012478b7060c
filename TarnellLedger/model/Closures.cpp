/*
 * Answers small questions for charts, import previews, fill from examples, pivots and references.
 * The fill tests share one path: each passes a candidate transformation to a common helper, which
 * applies it to the source text of every example row and stops at the first result that differs
 * from the wanted text. The functions work from their arguments alone, apart from constant tables.
 */
#include "model/Closures.h"

#include <algorithm>

#include "model/Address.h"
#include "model/UnicodeText.h"

namespace tarnell {

std::string pieSliceColor(std::size_t index, const std::optional<std::map<std::int64_t, std::string>>& pointColors) {
  if (pointColors) {
    auto found = pointColors->find(static_cast<std::int64_t>(index));
    if (found != pointColors->end()) return found->second;
  }
  // Slice 7 without a colour of its own takes entry 7 % 6 = 1, "#3D73B9".
  return kDefaultSeriesPalette[index % kDefaultSeriesPalette.size()];
}

std::optional<std::string> conditionalErrorsWarning(std::int64_t evaluationErrors) {
  if (evaluationErrors < 1) return std::nullopt;
  return std::to_string(evaluationErrors) +
         " conditional expressions returned errors; their formatting was skipped. Rules remain saved.";
}

std::string importColumnTypeName(std::string_view caseName) {
  static const std::map<std::string_view, std::string_view> kNames = {
      {"automatic", "Automatic (keep zero IDs)"}, {"text", "Text"},
      {"number", "Number"},                       {"dateISO", "Date yyyy-MM-dd"},
      {"dateDMY", "Date dd/MM/yyyy"},             {"dateMDY", "Date MM/dd/yyyy"},
      {"skip", "Skip"}};
  auto found = kNames.find(caseName);
  // An unknown case name is shown as it stands instead of failing the preview.
  return found == kNames.end() ? std::string(caseName) : std::string(found->second);
}

std::string delimitedPreviewStatus(std::int64_t rows, std::int64_t columns,
                                   std::vector<std::pair<std::int64_t, std::string>> typedColumns) {
  // The list is this function's own copy, so sorting leaves the caller's order alone; entries for
  // the same column keep their given order.
  std::stable_sort(typedColumns.begin(), typedColumns.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string types;
  for (std::size_t i = 0; i < typedColumns.size(); ++i) {
    if (i > 0) types += "; ";
    types += columnLetters(typedColumns[i].first) + ": " + importColumnTypeName(typedColumns[i].second);
  }
  return std::to_string(rows) + " rows \u00D7 " + std::to_string(columns) + " columns. Types: " + types +
         ". Formula-looking text stays literal.";
}

std::string FillExamples::sourceText(std::int64_t row) const {
  // Rows may differ in length, so a missing row or cell reads as empty text, and an example there
  // is tested against "".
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

// An absent result means the candidate cannot apply to that source and counts as a mismatch.
// Without examples the answer is true, so a caller that needs evidence must check for examples
// itself.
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

bool examplesMatchSourceSlice(const FillExamples& data, std::size_t start) {
  const std::size_t length = data.firstExampleLength();
  return everyExample(data, [&](const std::string& s) -> std::optional<std::string> {
    // The boundaries include both ends, so "abc" has four for three characters. Cutting at them
    // keeps a multi-byte character whole. With start 5 and a first example of two characters,
    // "2024-05" yields "05"; the same length is used for every row.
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
    // A source no longer than the wanted length is its own suffix, where the slice test would
    // reject a short source.
    if (count <= length) return s;
    return s.substr(bounds[count - length]);
  });
}

bool recordPassesPivotFilters(const std::vector<PivotFilter>& filters, const std::vector<std::int64_t>& record) {
  for (const auto& [field, allowed] : filters) {
    // A field the record does not have rejects it, and the check must precede the indexing below.
    // With no filters, every record passes.
    if (allowed.empty() || field >= record.size()) return false;
    if (allowed.count(record[field]) == 0) return false;
  }
  return true;
}

std::map<std::string, std::int64_t> firstIndexByPivotItemKey(
    const std::vector<std::pair<std::string, std::int64_t>>& items) {
  std::map<std::string, std::int64_t> out;
  // emplace leaves an existing key alone, so ("a", 0), ("b", 1), ("a", 2) keeps 0 for "a".
  for (const auto& [key, index] : items) out.emplace(key, index);
  return out;
}

bool referencesShareSheet(const std::vector<std::string>& referenceSheets, std::string_view sheet) {
  // The comparison is exact, case included, and an empty list counts as sharing the sheet.
  for (const std::string& s : referenceSheets) {
    if (s != sheet) return false;
  }
  return true;
}

}  // namespace tarnell
