/*
 * Tests records against pivot filters by item index and finds the first index of each item key,
 * without keeping any state.
 */
#include "pivot/PivotFilters.h"

#include <algorithm>

namespace tarnell {

bool recordPassesPivotFilters(const std::vector<PivotIndexFilter>& filters, const std::vector<std::int64_t>& record) {
  for (const auto& [field, allowed] : filters) {
    // A record too short to have the field fails instead of being read past its end.
    if (allowed.empty() || field >= record.size()) return false;
    if (allowed.count(record[field]) == 0) return false;
  }
  return true;
}

std::map<std::string, std::int64_t> firstIndexByPivotItemKey(
    const std::vector<std::pair<std::string, std::int64_t>>& items) {
  std::map<std::string, std::int64_t> out;
  // emplace leaves a key that is already there alone: (a, 0), (b, 1), (a, 2) keeps 0 for a.
  for (const auto& [key, index] : items) out.emplace(key, index);
  return out;
}

}  // namespace tarnell
