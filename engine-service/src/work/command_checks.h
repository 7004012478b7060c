#pragma once
// Checks shared by the command calls.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnell::service {

// A command's 64-bit row or column as the engine's 32-bit one. Values outside the grid stay
// outside it (-1 below, 1,000,000 above), so the grid checks still refuse them.
inline std::int32_t narrow(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, 1'000'000));
}

// True when every item has a key (`key(item)`, a text) and no two share one: results are matched
// to the caller's items by it.
template <typename Item, typename Key>
bool keys_unique(const std::vector<Item>& items, Key key) {
  std::vector<std::string_view> keys;
  keys.reserve(items.size());
  for (const Item& item : items) {
    const std::string_view k = key(item);
    if (k.empty()) return false;
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

}  // namespace tarnell::service
