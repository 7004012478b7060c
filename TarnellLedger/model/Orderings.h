#pragma once
// Every ordering of records the application uses: one stable sort per record kind.
//
// Keys are computed once per element before anything moves, and the sort compares only
// those keys, so no comparison can fail or disagree with itself mid-sort: a key function
// that can fail (the Sort Rows keys) fails before the array is touched.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"

namespace tarnell {

// Stable sort of `items` by `key(item)` under `less` (a strict weak order on keys).
template <typename T, typename KeyFn, typename Less = std::less<>>
void sortByKey(std::vector<T>& items, KeyFn key, Less less = {}) {
  using Key = std::decay_t<decltype(key(items.front()))>;
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(key(items[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](const auto& a, const auto& b) { return less(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
  items = std::move(sorted);
}

// As sortByKey with a key function returning Outcome<Key>: every key is computed first;
// the first failure is returned and the items stay as they were.
template <typename T, typename KeyFn, typename Less = std::less<>>
Outcome<void> sortByFallibleKey(std::vector<T>& items, KeyFn key, Less less = {}) {
  using Key = std::decay_t<decltype(key(items.front()).value())>;
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto computed = key(items[i]);
    if (!computed) return computed.error();
    keyed.emplace_back(std::move(computed).value(), i);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](const auto& a, const auto& b) { return less(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
  items = std::move(sorted);
  return {};
}

// ---- keys ----

// Text as the ordinary comparison orders it: code points after canonical composition.
std::string ordinaryTextKey(std::string_view text);
// The localized standard comparison (numbers by value, case ignored) as a sort key.
std::string localizedStandardKey(std::string_view text);
// A1 text by parsed address; text that is not a cell counts as A1.
Address cellTextKey(std::string_view text);
// The first present anchor index, or the largest integer (new drawings come last).
std::int64_t drawingOrderKey(std::initializer_list<std::optional<std::int64_t>> origins);

// ---- named orderings ----

void sortStringsAscending(std::vector<std::string>& texts);
void sortCellKeyTexts(std::vector<std::string>& keys);
void sortStringsLocalizedStandard(std::vector<std::string>& texts);
void sortAddresses(std::vector<Address>& addresses);
void sortDoublesAscending(std::vector<double>& values);  // not-a-number last
void sortIntsAscending(std::vector<std::int64_t>& values);
void sortIntsDescending(std::vector<std::int64_t>& values);
void sortDefinedNamesLocalized(std::vector<DefinedName>& names);
void sortDefinedNames(std::vector<DefinedName>& names);  // sheet-scoped first
void sortConditionalRules(std::vector<std::pair<std::size_t, ConditionalStyleRule>>& rules);
void sortConditionalRulesForDisplay(std::vector<ConditionalStyleRule>& rules);  // priority, then id
void sortStyleRulesByPriority(std::vector<ConditionalStyleRule>& rules);
void sortCellNotes(std::vector<CellNote>& notes);
void sortIndexPaths(std::vector<std::vector<std::int64_t>>& paths);
void sortAddressedCells(std::vector<std::pair<Address, Cell>>& cells);  // by column only

std::vector<std::string> sortedStringsFromSet(const std::set<std::string>& set);
std::vector<Address> sortedAddresses(const std::set<Address>& set);
std::vector<std::int64_t> sortedIntsFromSet(const std::set<std::int64_t>& set);
std::vector<std::vector<std::int64_t>> sortedIntArraysFromSet(const std::set<std::vector<std::int64_t>>& set);

// Orderings of records that other subsystems define, by the fields named here.

// Pairs ordered by their first member (an index or column): trend fits, import column
// types, indexed strings, indexed elements.
template <typename A, typename B>
void sortByFirst(std::vector<std::pair<A, B>>& pairs) {
  sortByKey(pairs, [](const std::pair<A, B>& p) { return p.first; });
}
// Pairs ordered by their second member: (element, index) pairs.
template <typename A, typename B>
void sortBySecond(std::vector<std::pair<A, B>>& pairs) {
  sortByKey(pairs, [](const std::pair<A, B>& p) { return p.second; });
}
// (CellKey, calculated cell) by the key's address; the sheet is not compared.
template <typename Calculated>
void sortCalculatedCells(std::vector<std::pair<CellKey, Calculated>>& cells) {
  sortByKey(cells, [](const std::pair<CellKey, Calculated>& p) { return p.first.address; });
}
// Cell-move pieces by the start of their range.
template <typename Piece>
void sortGeometryPieces(std::vector<Piece>& pieces) {
  sortByKey(pieces, [](const Piece& p) { return p.range.start; });
}
// (rule group, pieces) by the group's sheet text, then its row delta.
template <typename Group, typename Pieces>
void sortRuleGroups(std::vector<std::pair<Group, Pieces>>& groups) {
  sortByKey(groups, [](const std::pair<Group, Pieces>& g) {
    return std::make_pair(ordinaryTextKey(g.first.sheet), static_cast<std::int64_t>(g.first.rowDelta));
  });
}
// Recovery entries, newest first.
template <typename Entry>
void sortLocalEntriesNewestFirst(std::vector<Entry>& entries) {
  sortByKey(entries, [](const Entry& e) { return e.date; }, std::greater<>());
}
// Page breaks by id.
template <typename Break>
void sortPrintRecords(std::vector<Break>& breaks) {
  sortByKey(breaks, [](const Break& b) { return b.id; });
}

}  // namespace tarnell
