/*
 * Turns a search text into the list of rows to show: the text is trimmed and case-folded once,
 * then sought as a plain substring in each cell's folded input.
 */
#include "grid/RowSearch.h"

#include <algorithm>

#include "model/UnicodeText.h"

namespace tarnell {

std::string trimmedSearchText(std::string_view text) {
  const std::u32string points = unicode::codePoints(text);
  std::size_t begin = 0, end = points.size();
  while (begin < end && unicode::isWhitespace(points[begin])) ++begin;
  while (end > begin && unicode::isWhitespace(points[end - 1])) --end;
  std::string trimmed;
  for (std::size_t i = begin; i < end; ++i) unicode::appendUtf8(trimmed, points[i]);
  return trimmed;
}

std::optional<std::vector<std::int64_t>> rowSearchRows(const Sheet& sheet, std::string_view text) {
  const std::string needle = unicode::foldCase(trimmedSearchText(text));
  if (needle.empty()) return std::nullopt;
  // Row 0 is seeded, so a search without a hit yields {0}, not an empty list.
  std::vector<std::int64_t> rows{0};
  for (const auto& [address, cell] : sheet.cells) {
    if (cell.input.empty()) continue;
    if (unicode::foldCase(cell.input).find(needle) != std::string::npos) rows.push_back(address.row);
  }
  // A row with several matching cells was pushed several times; unique drops only adjacent
  // duplicates, so the sort must come first.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace tarnell
