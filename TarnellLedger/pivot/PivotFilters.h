#pragma once
// Which records pivot filters let through, and the first index of each item key.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnell {

// Pivot filters: (field index, allowed item indices). A record passes when every filter
// allows its item; an empty allowed set rejects every record.
using PivotIndexFilter = std::pair<std::size_t, std::set<std::int64_t>>;
bool recordPassesPivotFilters(const std::vector<PivotIndexFilter>& filters, const std::vector<std::int64_t>& record);

// Item key -> index of its first occurrence.
std::map<std::string, std::int64_t> firstIndexByPivotItemKey(const std::vector<std::pair<std::string, std::int64_t>>& items);

}  // namespace tarnell
